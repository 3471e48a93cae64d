/*
 * Checks how host names, domains and addresses are chosen, looked up and remembered, without
 * depending on a real name service except for localhost. A fake resolver installs itself for its
 * lifetime, answers from a table that tests swap in mid-run, and records the questions, so a test
 * can tell a remembered answer from a fresh one. Choices made once per process are checked in
 * child processes, where the environment is set before the first call and the verdict comes back
 * as the exit code. Returned entries and names belong to the caller and are released with
 * ZEV0_FreeStorage.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "manual_clock.h"
#include "trace_capture.h"
#include "trc1.h"
#include "zev0/hostnames.h"
#include "zev0/storage.h"

namespace {

// One row of the fake name service. The name is the official one that answers carry, even when the
// question used an alias. Addresses must be valid dotted IPv4 text, because their conversion is
// not checked.
struct FakeHost {
  std::string name;
  std::vector<std::string> aliases;
  std::vector<std::string> addresses;
};

bool holds(const std::vector<std::string>& texts, const std::string& text) {
  return std::find(texts.begin(), texts.end(), text) != texts.end();
}

// Writes the entry as the system's re-entrant calls do: pointer lists first,
// then the addresses and strings, all inside buffer.
int packHostEntry(const FakeHost& host, hostent* entry, char* buffer, size_t size) {
  // The 2 counts the null pointers that end both lists. With 8-byte pointers, a 13-character name,
  // two 6-character aliases and two addresses need 6 * 8 + 2 * 4 + 14 + 14 = 84 bytes.
  size_t needed = (host.aliases.size() + host.addresses.size() + 2) * sizeof(char*) +
                  host.addresses.size() * sizeof(in_addr) + host.name.size() + 1;
  for (const std::string& alias : host.aliases) needed += alias.size() + 1;
  // Refuses before anything is written, with the code the re-entrant calls use for a buffer that
  // is too small. The copies below rely on this check and test no bounds themselves.
  if (needed > size) return ERANGE;

  // The pointer list starts right at the buffer, so the caller's buffer must be aligned for
  // pointers.
  auto** aliasList = reinterpret_cast<char**>(buffer);
  char** addressList = aliasList + host.aliases.size() + 1;
  char* next = reinterpret_cast<char*>(addressList + host.addresses.size() + 1);
  // Copies the bytes to the next free place, moves that place on and returns where the copy lies,
  // so the entry points into the caller's buffer and not into the FakeHost.
  auto place = [&next](const void* data, size_t length) {
    char* at = next;
    std::memcpy(at, data, length);
    next += length;
    return at;
  };
  // Addresses go in before the strings: straight after the pointers they are still aligned for
  // in_addr, which a string of odd length in front of them would spoil.
  for (size_t i = 0; i < host.addresses.size(); ++i) {
    in_addr address;
    inet_pton(AF_INET, host.addresses[i].c_str(), &address);
    addressList[i] = place(&address, sizeof address);
  }
  addressList[host.addresses.size()] = nullptr;
  for (size_t i = 0; i < host.aliases.size(); ++i)
    aliasList[i] = place(host.aliases[i].c_str(), host.aliases[i].size() + 1);
  aliasList[host.aliases.size()] = nullptr;
  entry->h_name = place(host.name.c_str(), host.name.size() + 1);
  entry->h_aliases = aliasList;
  entry->h_addrtype = AF_INET;
  entry->h_length = sizeof(in_addr);
  entry->h_addr_list = addressList;
  return 0;
}

// Answers from a table of hosts, records every question, and is the process's
// resolver while it lives.
class FakeResolver : public zev0::Resolver {
 public:
  // SetResolver hands back the resolver it replaces, and the destructor puts that one back. Fakes
  // whose lives overlap must therefore end in the reverse order of their creation, or a resolver
  // that is already gone could be installed again.
  FakeResolver() : previous_(zev0::SetResolver(this)) {}
  ~FakeResolver() override { zev0::SetResolver(previous_); }

  // Open to the tests, which replace the table between calls to play a name service whose answers
  // change.
  std::vector<FakeHost> hosts;
  std::string systemName = "sysname";
  // Questions are noted before the table is searched, so failed look-ups count too. An empty list
  // means that the resolver was not reached at all.
  std::vector<std::string> namesAsked;
  std::vector<std::string> addressesAsked;

  // Matches the official name or an alias exactly, case included. The first matching row wins.
  int hostByName(const char* name, hostent* entry, char* buffer, size_t size, int* hostError) override {
    namesAsked.push_back(name);
    for (const FakeHost& host : hosts)
      if (host.name == name || holds(host.aliases, name)) return answer(host, entry, buffer, size, hostError);
    *hostError = HOST_NOT_FOUND;
    return ENOENT;
  }

  // Turns the binary address back into text first, since the table and the record of questions
  // both hold dotted text.
  int hostByAddress(const in_addr& address, hostent* entry, char* buffer, size_t size, int* hostError) override {
    char text[INET_ADDRSTRLEN];
    inet_ntop(AF_INET, &address, text, sizeof text);
    addressesAsked.push_back(text);
    for (const FakeHost& host : hosts)
      if (holds(host.addresses, text)) return answer(host, entry, buffer, size, hostError);
    *hostError = HOST_NOT_FOUND;
    return ENOENT;
  }

  int systemHostName(char* name, size_t size) override {
    std::snprintf(name, size, "%s", systemName.c_str());
    return 0;
  }

 private:
  // A buffer that is too small is reported as NETDB_INTERNAL, not HOST_NOT_FOUND. The caller needs
  // that difference: a host that exists but does not fit must not be remembered as unresolvable.
  static int answer(const FakeHost& host, hostent* entry, char* buffer, size_t size, int* hostError) {
    int rc = packHostEntry(host, entry, buffer, size);
    if (rc != 0) *hostError = NETDB_INTERNAL;
    return rc;
  }

  zev0::Resolver* previous_;
};

// Null removes the variable while an empty text sets it to empty. The tests treat these as two
// different settings.
void setOrUnset(const char* variable, const char* value) {
  if (value != nullptr)
    setenv(variable, value, 1);
  else
    unsetenv(variable);
}

// Cases fill this by position: QFEB0, DCH, DP, domain. Whatever a case leaves out stays null and
// is removed from the environment, so nothing inherited from the caller's shell gets in.
struct HostEnvironment {
  const char* qfeb0 = nullptr;
  const char* dch = nullptr;
  const char* dp = nullptr;
  const char* domain = nullptr;
};

void setHostEnvironment(const HostEnvironment& environment) {
  setOrUnset("QFEB0_HOSTNAME", environment.qfeb0);
  setOrUnset("ZEV_DCH_HOSTNAME", environment.dch);
  setOrUnset("ZEV_DP_HOSTNAME", environment.dp);
  setOrUnset("ZEV_TCPIP_DOMAIN_NAME", environment.domain);
}

// True when the texts are equal (both null counts); says what differed otherwise.
bool sameText(const char* what, const char* got, const char* expected) {
  // With a null on either side only the pointers are compared, because strcmp must not be given
  // null.
  bool same = (got == nullptr || expected == nullptr) ? got == expected : std::strcmp(got, expected) == 0;
  if (!same)
    std::fprintf(stderr, "%s: got <%s>, expected <%s>\n", what, got ? got : "(null)",
                 expected ? expected : "(null)");
  return same;
}

// The host name in effect, the domain and the address text are chosen once per
// process: each case runs in a new process, where check is the first to ask.
void expectInFreshProcess(const std::function<bool()>& check) {
  // The threadsafe style starts the test program anew and runs the test up to this statement,
  // instead of merely forking. The child thus begins with fresh statics, even if the parent has
  // already made its choices.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // Only the exit code carries the verdict, 0 for a check that held. The empty pattern accepts
  // whatever the child wrote to stderr, so the messages there serve the reader alone.
  EXPECT_EXIT(std::exit(check() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

// Expects the data area to lie directly behind the hostent in one block, with its size of 8192
// bytes. It holds only while ZEV_HOSTENT_DATA_SIZE does not choose another size.
bool insideBlock(const void* pointer, const hostent* block) {
  auto* at = static_cast<const char*>(pointer);
  auto* start = reinterpret_cast<const char*>(block);
  return at >= start && at < start + sizeof(hostent) + 8192;
}

std::string dotted(const in_addr& address) {
  char text[INET_ADDRSTRLEN];
  inet_ntop(AF_INET, &address, text, sizeof text);
  return text;
}

// For valid dotted text only: the conversion result is not checked, and bad text would leave the
// address unset.
in_addr addressOf(const char* text) {
  in_addr address;
  inet_pton(AF_INET, text, &address);
  return address;
}

TEST(HostNameInEffectTest, ChoiceFollowsTheEnvironmentRules) {
  // Three lengths around the limit of 255: 300 is refused, 255 is kept, and 250 is accepted but
  // leaves no room for a domain, as 250 + 1 + 11 for ".example.com" makes 262. In that last case
  // the name stays whole and without a domain, not cut.
  const std::string tooLong(300, 'a');
  const std::string longest(255, 'c');
  const std::string almostLongest(250, 'b');
  struct Case {
    const char* title;
    HostEnvironment environment;
    std::string expected;
  };
  const Case cases[] = {
      {"QFEB0_HOSTNAME wins", {"qhost.site", "dch.site", "dp.site", nullptr}, "qhost.site"},
      {"ZEV_DCH_HOSTNAME alone", {nullptr, "dch.site", nullptr, nullptr}, "dch.site"},
      {"ZEV_DP_HOSTNAME alone", {nullptr, nullptr, "dp.site", nullptr}, "dp.site"},
      {"both equal", {nullptr, "pair.site", "pair.site", nullptr}, "pair.site"},
      {"both different: system name", {nullptr, "a.site", "b.site", nullptr}, "sysname"},
      {"none: system name", {}, "sysname"},
      {"short name gets the domain", {"short", nullptr, nullptr, "example.com"}, "short.example.com"},
      {"system name gets the domain", {nullptr, nullptr, nullptr, "example.com"}, "sysname.example.com"},
      {"dotted name keeps its own", {"db1.other.org", nullptr, nullptr, "example.com"}, "db1.other.org"},
      {"255 characters kept whole", {longest.c_str(), nullptr, nullptr, nullptr}, longest},
      {"over-long value ignored", {tooLong.c_str(), nullptr, "dp.site", nullptr}, "dp.site"},
      {"empty value ignored", {"", "dch.site", nullptr, nullptr}, "dch.site"},
      {"no room for the domain", {almostLongest.c_str(), nullptr, nullptr, "example.com"}, almostLongest},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    expectInFreshProcess([&c] {
      // The fake has to stand before the first question, because a case without a usable variable
      // takes the system name from it.
      FakeResolver resolver;
      setHostEnvironment(c.environment);
      return sameText(c.title, ZEV0_LocalHostNameString(), c.expected.c_str());
    });
  }
}

// Changes both variables after the first answer. The same pointer must come back, so callers may
// keep it, and the domain must stay the one that was joined to the name.
TEST(HostNameInEffectTest, FirstChoiceIsKeptForTheProcess) {
  expectInFreshProcess([] {
    FakeResolver resolver;
    setHostEnvironment({"first", nullptr, nullptr, "one.example"});
    const char* first = ZEV0_LocalHostNameString();
    setHostEnvironment({"second", nullptr, nullptr, "two.example"});
    return sameText("name", ZEV0_LocalHostNameString(), "first.one.example") &&
           ZEV0_LocalHostNameString() == first && sameText("domain", ZEV0_GetLocalDomainName(), "one.example");
  });
}

// Without a configured value the domain is what follows the first dot of the official name, and
// only if it contains a dot itself: "a.b.c" gives "b.c", while "sysname.lan" gives none. An
// over-long configured value gives none either, although the official name in that case would
// offer "a.b".
TEST(LocalDomainTest, DomainComesFromTheEnvironmentOrTheOfficialName) {
  const std::string tooLong(300, 'd');
  struct Case {
    const char* title;
    const char* configured;
    const char* officialName;  // of the system host; null: it does not resolve
    const char* expected;
  };
  const Case cases[] = {
      {"configured, unchanged", "Corp.Example", "sysname.a.b", "Corp.Example"},
      {"configured without a dot", "intranet", nullptr, "intranet"},
      {"after the first dot", nullptr, "sysname.dept.example.com", "dept.example.com"},
      {"three parts", nullptr, "a.b.c", "b.c"},
      {"one dot: none", nullptr, "sysname.lan", nullptr},
      {"no dot: none", nullptr, "sysname", nullptr},
      {"system name unresolved", nullptr, nullptr, nullptr},
      {"over-long configured value refused", tooLong.c_str(), "sysname.a.b", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    expectInFreshProcess([&c] {
      FakeResolver resolver;
      // The system host is found through its alias "sysname", the name the fake reports for the
      // system. A null official name leaves the table empty, so the look-up fails.
      if (c.officialName != nullptr) resolver.hosts.push_back({c.officialName, {"sysname"}, {"192.0.2.5"}});
      setHostEnvironment({nullptr, nullptr, nullptr, c.configured});
      return sameText(c.title, ZEV0_GetLocalDomainName(), c.expected);
    });
  }
}

// An empty domain is still a configured one: the answer is an empty text, not null, and the host
// name must not gain a trailing dot.
TEST(LocalDomainTest, EmptyConfiguredDomainIsNotAppended) {
  expectInFreshProcess([] {
    FakeResolver resolver;
    setHostEnvironment({"short", nullptr, nullptr, ""});
    return sameText("domain", ZEV0_GetLocalDomainName(), "") && sameText("name", ZEV0_LocalHostNameString(), "short");
  });
}

// Null is not remembered, so a name service that comes up late is still noticed. The third table
// proves the opposite for a domain once found: it holds although the official name has changed
// again.
TEST(LocalDomainTest, NoDomainIsTriedAgainAndAFoundOneKept) {
  expectInFreshProcess([] {
    FakeResolver resolver;
    setHostEnvironment({});
    resolver.hosts = {{"sysname.lan", {"sysname"}, {"192.0.2.5"}}};
    bool noneYet = sameText("first", ZEV0_GetLocalDomainName(), nullptr);
    resolver.hosts = {{"sysname.dept.example", {"sysname"}, {"192.0.2.5"}}};
    bool found = sameText("second", ZEV0_GetLocalDomainName(), "dept.example");
    resolver.hosts = {{"sysname.other.example", {"sysname"}, {"192.0.2.5"}}};
    return noneYet && found && sameText("kept", ZEV0_GetLocalDomainName(), "dept.example");
  });
}

// A failed look-up is not kept either. After the success the table is emptied, so the second call
// can only return the same pointer from memory; of the two addresses the first one is used.
TEST(LocalHostAddressTest, AddressOfTheNameInEffectOnceItResolves) {
  expectInFreshProcess([] {
    FakeResolver resolver;
    setHostEnvironment({"dbhost.example.com", nullptr, nullptr, nullptr});
    bool unresolved = sameText("before", ZEV0_LocalHostAddrString(), nullptr);
    resolver.hosts = {{"dbhost.example.com", {}, {"192.0.2.10", "192.0.2.11"}}};
    const char* address = ZEV0_LocalHostAddrString();
    resolver.hosts.clear();
    return unresolved && sameText("after", address, "192.0.2.10") && ZEV0_LocalHostAddrString() == address;
  });
}

// The address is taken from the name itself, and the empty list of questions proves that the
// resolver was not asked. The configured domain must not spoil the dotted text.
TEST(LocalHostAddressTest, DottedNameInEffectNeedsNoLookUp) {
  expectInFreshProcess([] {
    FakeResolver resolver;
    setHostEnvironment({"10.20.30.40", nullptr, nullptr, "example.com"});
    return sameText("address", ZEV0_LocalHostAddrString(), "10.20.30.40") && resolver.namesAsked.empty();
  });
}

// A missing domain on either side is forgiven: "dbhost" matches "dbhost.example.com", and the
// other way round. Two different domains do not match, and neither does a mere beginning of the
// name, as "db" or "DBHOST2" show.
TEST(OwnHostNameTest, MatchesIgnoringCaseAndALoneDomain) {
  struct Case {
    const char* inEffect;
    const char* name;
    int expected;
  };
  const Case cases[] = {
      {"dbhost.example.com", "dbhost.example.com", 1}, {"dbhost.example.com", "DBHOST.Example.COM", 1},
      {"dbhost.example.com", "DBHOST", 1},             {"dbhost.example.com", "dbhost", 1},
      {"dbhost.example.com", "dbhost.other.com", 0},   {"dbhost.example.com", "DBHOST2", 0},
      {"dbhost.example.com", "", 0},                   {"dbhost.example.com", nullptr, 0},
      {"dbhost", "DBHOST.example.com", 1},             {"dbhost", "db", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.inEffect) + " / " + (c.name ? c.name : "(null)"));
    expectInFreshProcess([&c] {
      FakeResolver resolver;
      setHostEnvironment({c.inEffect, nullptr, nullptr, nullptr});
      int got = ZEV0_IsOwnHostName(c.name);
      if (got != c.expected) std::fprintf(stderr, "got %d\n", got);
      return got == c.expected;
    });
  }
}

// Both entries are held at once, so the second look-up would expose storage shared with the first.
// The question by alias must still give the official name, and pointers into the block mean that
// freeing the entry frees its strings and lists as well.
TEST(ForwardLookUpTest, EntryOwnsItsNameAliasesAndAddresses) {
  FakeResolver resolver;
  resolver.hosts = {{"first.example", {"alias1", "alias2"}, {"192.0.2.1", "192.0.2.2"}},
                    {"second.example", {}, {"198.51.100.7"}}};
  hostent* first = ZEV0_GetHostByName("alias2");
  hostent* second = ZEV0_GetHostByName("second.example");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);

  EXPECT_STREQ(first->h_name, "first.example");
  EXPECT_TRUE(insideBlock(first->h_name, first));
  ASSERT_TRUE(insideBlock(first->h_aliases, first));
  EXPECT_STREQ(first->h_aliases[0], "alias1");
  EXPECT_STREQ(first->h_aliases[1], "alias2");
  EXPECT_EQ(first->h_aliases[2], nullptr);
  EXPECT_TRUE(insideBlock(first->h_aliases[1], first));
  ASSERT_TRUE(insideBlock(first->h_addr_list, first));
  EXPECT_EQ(first->h_length, 4);
  EXPECT_EQ(dotted(*reinterpret_cast<in_addr*>(first->h_addr_list[1])), "192.0.2.2");
  EXPECT_TRUE(insideBlock(first->h_addr_list[1], first));
  EXPECT_STREQ(second->h_name, "second.example");
  ZEV0_FreeStorage(&first);
  ZEV0_FreeStorage(&second);
}

TEST(ForwardLookUpTest, SystemResolverAnswersIntoTheBlock) {
  // localhost comes from the hosts file: no traffic.
  hostent* first = ZEV0_GetHostByName("localhost");
  hostent* second = ZEV0_GetHostByName("localhost");
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(insideBlock(first->h_name, first));
  EXPECT_TRUE(insideBlock(first->h_addr_list[0], first));
  // The same question twice must not give the same storage, which a call answering from a static
  // area would do.
  EXPECT_NE(first->h_name, second->h_name);
  EXPECT_EQ(dotted(*reinterpret_cast<in_addr*>(first->h_addr_list[0])), "127.0.0.1");
  ZEV0_FreeStorage(&first);
  ZEV0_FreeStorage(&second);
}

TEST(ForwardLookUpTest, UnknownNameGivesNullWithTrace) {
  FakeResolver resolver;
  // The mask 0x80 lets error lines through, the class this look-up reports its failure in.
  TraceCapture capture("*=0x80");
  EXPECT_EQ(ZEV0_GetHostByName("nohost.invalid"), nullptr);
  EXPECT_TRUE(capture.contains("***** gethostbyname failed, host<nohost.invalid> errno="));
  EXPECT_EQ(ZEV0_GetHostByName(nullptr), nullptr);
}

TEST(ReverseLookUpTest, FailedAddressIsNeverAskedAgain) {
  FakeResolver resolver;
  // Out of order on purpose: an address must be found again wherever it falls among those
  // remembered, be it the lowest, the highest or one between.
  const char* failing[] = {"203.0.113.9", "203.0.113.3", "203.0.113.7", "203.0.113.1"};
  for (const char* text : failing) {
    in_addr address = addressOf(text);
    EXPECT_EQ(ZEV0_GetHostByAddr(&address), nullptr) << text;
  }
  EXPECT_EQ(resolver.addressesAsked.size(), 4u);

  // The name service learns one of them later: it stays unresolvable.
  resolver.hosts = {{"late.example", {}, {"203.0.113.9"}}};
  // Forgets the first four questions, so that the empty list below speaks for the second round
  // alone.
  resolver.addressesAsked.clear();
  for (const char* text : failing) {
    in_addr address = addressOf(text);
    EXPECT_EQ(ZEV0_GetHostByAddr(&address), nullptr) << text;
  }
  EXPECT_TRUE(resolver.addressesAsked.empty());

  // Neighbours of remembered addresses are still asked.
  for (const char* text : {"203.0.113.2", "203.0.113.8", "203.0.113.10", "203.0.113.0"}) {
    in_addr address = addressOf(text);
    EXPECT_EQ(ZEV0_GetHostByAddr(&address), nullptr);
  }
  // The neighbours lie below, between and above the remembered addresses. A search that stopped at
  // the nearest entry would leave one of them out of this list.
  EXPECT_EQ(resolver.addressesAsked,
            (std::vector<std::string>{"203.0.113.2", "203.0.113.8", "203.0.113.10", "203.0.113.0"}));
}

// Only failures are remembered here: two rounds make two questions. Each round gets its own entry
// and has to free it.
TEST(ReverseLookUpTest, FoundAddressIsAskedEachTime) {
  FakeResolver resolver;
  resolver.hosts = {{"found.example", {}, {"192.0.2.30"}}};
  in_addr address = addressOf("192.0.2.30");
  for (int round = 0; round < 2; ++round) {
    hostent* entry = ZEV0_GetHostByAddr(&address);
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->h_name, "found.example");
    ZEV0_FreeStorage(&entry);
  }
  EXPECT_EQ(resolver.addressesAsked.size(), 2u);
  EXPECT_EQ(ZEV0_GetHostByAddr(nullptr), nullptr);
}

// The 9000-character name cannot fit the 8192-byte area, so the look-up fails for want of room,
// not for want of a name. Once a shorter name is in the table the same address must resolve, which
// it could not do had it been remembered as a failure.
TEST(ReverseLookUpTest, TooSmallAreaDoesNotMarkTheAddressUnresolvable) {
  FakeResolver resolver;
  resolver.hosts = {{std::string(9000, 'n'), {}, {"192.0.2.40"}}};
  in_addr address = addressOf("192.0.2.40");
  TraceCapture capture("*=0x80");
  EXPECT_EQ(ZEV0_GetHostByAddr(&address), nullptr);
  EXPECT_TRUE(capture.contains("***** host entry data area of 8192 bytes too small for address 192.0.2.40"));

  resolver.hosts = {{"fits.example", {}, {"192.0.2.40"}}};
  hostent* entry = ZEV0_GetHostByAddr(&address);
  ASSERT_NE(entry, nullptr);
  EXPECT_STREQ(entry->h_name, "fits.example");
  ZEV0_FreeStorage(&entry);
}

TEST(HostEntryDataSizeTest, SizeComesFromTheEnvironmentOnce) {
  struct Case {
    const char* value;
    bool longNameFits;
  };
  // The entry needs 129 bytes with 8-byte pointers: 24 for the lists, 4 for the address and 101
  // for the name. That is too much for 64 but fits 2048; the unusable values must still leave an
  // area large enough.
  const Case cases[] = {{"64", false}, {"2048", true}, {"lots", true}, {"0", true}, {"99999999999", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    expectInFreshProcess([&c] {
      FakeResolver resolver;
      resolver.hosts = {{std::string(100, 'h'), {}, {"192.0.2.50"}}};
      // Has to come before the first look-up of the child process, and each value gets a process
      // of its own, so no case can inherit the size of the one before.
      setenv("ZEV_HOSTENT_DATA_SIZE", c.value, 1);
      hostent* entry = ZEV0_GetHostByName(resolver.hosts[0].name.c_str());
      bool fits = entry != nullptr;
      ZEV0_FreeStorage(&entry);
      if (fits != c.longNameFits) std::fprintf(stderr, "fits %d\n", fits);
      return fits == c.longNameFits;
    });
  }
}

TEST(ConvertNameToAddrTest, DottedAddressesAndNames) {
  struct Case {
    const char* text;
    int expected;
    const char* address;
    bool askedByName;
  };
  const Case cases[] = {
      {"10.1.2.3", 1, "10.1.2.3", false},
      {"known.example", 1, "192.0.2.1", true},
      {"10.1.2", 0, "0.0.0.0", true},
      {"10.1.2.300", 0, "0.0.0.0", true},
      {"1.2.3.4.5", 0, "0.0.0.0", true},
      {"unknown.invalid", 0, "0.0.0.0", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    FakeResolver resolver;
    resolver.hosts = {{"known.example", {}, {"192.0.2.1", "192.0.2.2"}}};
    TraceCapture capture("*=0x80");
    sockaddr_in address;
    // Filled with a pattern so that fields the call leaves alone would show. Even a failed
    // conversion must set family, port, the zero address and the padding.
    std::memset(&address, 0xAB, sizeof address);
    EXPECT_EQ(ZEV0_ConvertNameToAddr(c.text, 1919, &address), c.expected);
    EXPECT_EQ(address.sin_family, AF_INET);
    EXPECT_EQ(address.sin_port, htons(1919));
    EXPECT_EQ(dotted(address.sin_addr), c.address);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(address.sin_zero), sizeof address.sin_zero),
              std::string(sizeof address.sin_zero, '\0'));
    EXPECT_EQ(holds(resolver.namesAsked, c.text), c.askedByName);
    EXPECT_EQ(capture.contains(std::string("cannot convert name <") + c.text + "> to address"), c.expected == 0);
  }
}

// For a caller that looks a name up at each try and says once itself that it has no
// address: the lines of the look-up and of the conversion come in the class it gives.
TEST(ConvertNameToAddrTest, ANameWithoutAnAddressIsTracedInTheClassGiven) {
  struct Case {
    uint32_t given;
    const char* traced;
    bool written;
  };
  // The same failure is written under 0x80 when given as an error, hidden there when given as
  // detail, and written again under 0x10. Both lines must follow the given class together.
  const Case cases[] = {
      {TRC_ERROR, "*=0x80", true},
      {TRC_DETAIL, "*=0x80", false},
      {TRC_DETAIL, "*=0x10", true},
  };
  FakeResolver resolver;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.given) + " traced " + c.traced);
    TraceCapture capture(c.traced);
    sockaddr_in address;
    EXPECT_EQ(zev0::ConvertNameToAddr("unknown.invalid", 1919, &address, c.given), 0);
    EXPECT_EQ(capture.contains("***** gethostbyname failed, host<unknown.invalid>"), c.written);
    EXPECT_EQ(capture.contains("cannot convert name <unknown.invalid> to address"), c.written);
  }
}

// The last argument chooses the form: 0 gives the full name, 1 the part before the first dot.
// Success overwrites the pointer without freeing the old text, hence the release between the
// calls.
TEST(ConvertAddrToNameTest, FullOrShortNameOrUntouched) {
  FakeResolver resolver;
  resolver.hosts = {{"db1.dept.example", {}, {"192.0.2.60"}}};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = addressOf("192.0.2.60");

  char* name = nullptr;
  ASSERT_EQ(ZEV0_ConvertAddrToName(&address, &name, 0), 1);
  EXPECT_STREQ(name, "db1.dept.example");
  ZEV0_FreeStorage(&name);
  ASSERT_EQ(ZEV0_ConvertAddrToName(&address, &name, 1), 1);
  EXPECT_STREQ(name, "db1");
  ZEV0_FreeStorage(&name);

  address.sin_addr = addressOf("203.0.113.61");
  // A local array, not storage to be freed: a failing call must neither release nor replace what
  // the caller's pointer holds.
  char sentinel[] = "untouched";
  name = sentinel;
  EXPECT_EQ(ZEV0_ConvertAddrToName(&address, &name, 1), 0);
  EXPECT_EQ(name, sentinel);
}

// A burst of messages from one sender asks the name service once; the answer holds
// for its seconds, for its form of the name, and for the resolver that gave it.
TEST(RecentNameOfAddressTest, AskedOnceWhileRecentThenAgain) {
  ManualClock clock;
  // Held by pointer so that the test can end this resolver before it installs the next one.
  auto resolver = std::make_unique<FakeResolver>();
  resolver->hosts = {{"db2.dept.example", {}, {"192.0.2.70"}}};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr = addressOf("192.0.2.70");

  std::string name;
  for (int message = 0; message < 3; ++message) {
    ASSERT_TRUE(zev0::RecentNameOfAddress(address, false, &name));
    EXPECT_EQ(name, "db2.dept.example");
  }
  EXPECT_EQ(resolver->addressesAsked.size(), 1u);
  // The short form is remembered apart from the full one, so it costs a second question although
  // the address is the same.
  ASSERT_TRUE(zev0::RecentNameOfAddress(address, true, &name));
  EXPECT_EQ(name, "db2");
  EXPECT_EQ(resolver->addressesAsked.size(), 2u);

  // One second before the limit the answer still holds, and at the limit itself it is asked for
  // again. The use in between must not renew it, or the third question would not come.
  clock.advance(zev0::kRecentNameSeconds - 1);
  ASSERT_TRUE(zev0::RecentNameOfAddress(address, false, &name));
  EXPECT_EQ(resolver->addressesAsked.size(), 2u);
  clock.advance(1);
  ASSERT_TRUE(zev0::RecentNameOfAddress(address, false, &name));
  EXPECT_EQ(resolver->addressesAsked.size(), 3u);

  // Another name service knows the address by another name.
  resolver.reset();
  // The full name was asked for again just now and is still recent, so only the change of resolver
  // can bring the new name. The old fake had to go first, or its destructor would have removed
  // this one.
  FakeResolver renamed;
  renamed.hosts = {{"db2-new.dept.example", {}, {"192.0.2.70"}}};
  ASSERT_TRUE(zev0::RecentNameOfAddress(address, false, &name));
  EXPECT_EQ(name, "db2-new.dept.example");

  // An address without a name is no name, and leaves the text alone.
  address.sin_addr = addressOf("203.0.113.71");
  name = "untouched";
  EXPECT_FALSE(zev0::RecentNameOfAddress(address, false, &name));
  EXPECT_EQ(name, "untouched");
}

// The block takes 255 characters and the ending null, so the 300-character name comes back cut and
// not refused. An address without a name and a null text both give null.
TEST(ResolveAddressToNameTest, NameInA256ByteBlock) {
  FakeResolver resolver;
  const std::string longName(300, 'x');
  resolver.hosts = {{"db2.example", {}, {"192.0.2.70"}}, {longName, {}, {"192.0.2.71"}}};

  char* name = ZEV0_ResolveAddressToName("192.0.2.70");
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "db2.example");
  ZEV0_FreeStorage(&name);

  name = ZEV0_ResolveAddressToName("192.0.2.71");
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(std::string(name), longName.substr(0, 255));
  ZEV0_FreeStorage(&name);

  EXPECT_EQ(ZEV0_ResolveAddressToName("203.0.113.72"), nullptr);
  EXPECT_EQ(ZEV0_ResolveAddressToName(nullptr), nullptr);
}

// The first two texts have enough dots and digits to pass for an address by shape, but fail a real
// conversion. No reverse question may be made from them.
TEST(ResolveAddressToNameTest, TextThatIsNoAddressIsNotLookedUp) {
  FakeResolver resolver;
  for (const char* text : {"10.1.2.300", "1.2.3.4.5", "db2.example", ""}) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ZEV0_ResolveAddressToName(text), nullptr);
  }
  EXPECT_TRUE(resolver.addressesAsked.empty());
}

}  // namespace
