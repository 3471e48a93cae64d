// URL activity subtasks in process, as the HTTP client task drives them, against
// HTTP servers (and a proxy) of the test on loopback: pages, redirections, error
// replies, proxy challenges, the HTTP 1.0 fall-back, time-outs, hostile answers,
// the pool's growth and its end.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "activity_fixture.h"
#include "eventually.h"
#include "test_http_server.h"
#include "trace_capture.h"
#include "url_management.h"
#include "url_monitoring_stop.h"

namespace {

// Registered during static initialisation, so that SetUp runs before the first test. GoogleTest
// owns the object and deletes it.
const auto* const kConsole = ::testing::AddGlobalTestEnvironment(new ConsoleCommandOnPath);

// No proxy here but where a test sets one.
class ActivitySubtaskTest : public ::testing::Test {
 protected:
  // A proxy set on the machine would take the requests away from the loopback servers. Taking the
  // messages here drops those of an earlier test, so that each test compares its own.
  void SetUp() override {
    for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY"}) unsetenv(name);
    ConsoleCommandOnPath::take();
  }
};

// The targets come in the order the server lists its requests, so a redirection chain can be
// compared step by step.
std::vector<std::string> TargetsOf(const TestHTTPServer& server) {
  std::vector<std::string> targets;
  for (const HTTPrequest& request : server.requests()) targets.push_back(request.target);
  return targets;
}

TEST_F(ActivitySubtaskTest, APageIsReadIntoTheLentBufferWithItsServerTypeAndVersion) {
  TestHTTPServer server([](const HTTPrequest& request) {
    if (request.target == "/old") return Page(200, "OK", "<html>old</html>", {"Server: NCSA/1.5"}, "HTTP/1.0");
    // The blank after the version ends the kept server type; neither the distribution nor the
    // hundred x's reach the entry.
    return Page(200, "OK", "<html><title>Shop</title></html>",
                {"Server: Apache/2.4.57 (Debian) " + std::string(100, 'x')});
  });
  ActivitySubtasks subtasks(1);
  PageCheck check = subtasks.checkPage(server.url("/index.html"));
  EXPECT_EQ(check.dispatched, 1);
  EXPECT_EQ(check.status, 0);
  // The tags and the title add up to 32: 6 + 7 + 4 + 8 + 7.
  EXPECT_EQ(check.pageLength, 32);
  EXPECT_EQ(check.page, "<html><title>Shop</title></html>");
  EXPECT_FALSE(check.bufferReplaced);
  EXPECT_EQ(check.serverType, "Apache/2.4.57") << "the first word";
  EXPECT_EQ(check.http11, 1);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("User-Agent"), "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT 4.0)");

  // This URL has an entry of its own, so its first request goes out in 1.1. The 1.0 reply sets
  // http11 to 0 in the entry, and the next check of the same URL starts from that.
  PageCheck old = subtasks.checkPage(server.url("/old"));
  EXPECT_EQ(old.status, 0);
  EXPECT_EQ(old.serverType, "NCSA/1.5");
  EXPECT_EQ(old.http11, 0) << "a 1.0 server";
  EXPECT_EQ(server.requests().back().version, "HTTP/1.1");
  EXPECT_EQ(subtasks.checkPage(server.url("/old")).http11, 0);
  EXPECT_EQ(server.requests().back().version, "HTTP/1.0") << "later requests of the URL in 1.0";

  // The second check of this URL finds the server type already in its entry; it stays at the 13
  // characters of "Apache/2.4.57" and is not added to.
  PageCheck longest(subtasks.checkPage(server.url("/index.html")));
  EXPECT_EQ(longest.serverType.size(), 13u) << "learned once";
}

TEST_F(ActivitySubtaskTest, TrailingHashMarksAreNotRequested) {
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "x"); });
  ActivitySubtasks subtasks(1);
  // The last path shows that a slash after the hash mark goes with it. The three URLs differ as
  // texts, so each has its own entry.
  for (const char* path : {"/x#", "/x###", "/x#/"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(subtasks.checkPage(server.url(path)).status, 0);
    EXPECT_EQ(server.requests().back().target, "/x");
  }
}

TEST_F(ActivitySubtaskTest, RedirectionsAreFollowedByTheirRulesAndBounded) {
  // The file really exists and holds the word looked for below, so a subtask that followed the
  // file: location would show it in the page.
  ScratchDirectory local("zev_local");
  const std::string secret = local.write("secret.html", "<html>local secret</html>");
  // With the 17 characters before the a's, the location is 1117 characters long.
  const std::string longLocation = "http://127.0.0.1/" + std::string(1100, 'a');
  TestHTTPServer server([&](const HTTPrequest& request) {
    const std::string& target = request.target;
    if (target == "/d1/d2/page") return Page(302, "Found", "", {"Location: /a"});
    if (target == "/d1/page") return Page(301, "Moved", "", {"Location: b.html"});
    // The prefix is tested first, so std::stoi is reached just for the /hop targets, which end in
    // a number. /hop1 to /hop6 each lead to the next, and /hop7 falls through to the page at the
    // end.
    if (target.rfind("/hop", 0) == 0 && std::stoi(target.substr(4)) < 7)
      return Page(302, "Found", "", {"Location: /hop" + std::to_string(std::stoi(target.substr(4)) + 1)});
    if (target == "/long") return Page(302, "Found", "", {"Location: " + longLocation});
    if (target == "/short") return Page(302, "Found", "", {"Location: http:/"});
    if (target == "/local") return Page(302, "Found", "", {"Location: file://" + secret});
    return Page(200, "OK", "<html>at " + target + "</html>");
  });
  ActivitySubtasks subtasks(1);
  // The targets list every request the server should see for the case. From /hop1 five
  // redirections are followed and the sixth, to /hop7, is refused, so /hop6 is the last request.
  // From /hop2 the fifth redirection reaches /hop7, which answers with a page.
  struct Case {
    const char* what;
    std::string path;
    int32_t status;
    std::vector<std::string> targets;
  } cases[] = {
      {"rooted, from two levels down: stays in its directory", "/d1/d2/page", 0, {"/d1/d2/page", "/d1/d2/a"}},
      {"relative: in place of the last segment", "/d1/page", 0, {"/d1/page", "/d1/b.html"}},
      {"six redirections", "/hop1", VMO1_TOO_MANY_REDIRECTIONS,
       {"/hop1", "/hop2", "/hop3", "/hop4", "/hop5", "/hop6"}},
      {"five redirections", "/hop2", 0, {"/hop2", "/hop3", "/hop4", "/hop5", "/hop6", "/hop7"}},
      {"a location of 1100 characters", "/long", VMO1_TOO_MANY_REDIRECTIONS, {"/long"}},
      {"a location no longer than a scheme", "/short", VMO1_INVALID_URI, {"/short"}},
      {"a file: location is refused, not read", "/local", VMO1_SCHEME_NOT_SUPPORTED, {"/local"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The server keeps the requests of all cases, so each case compares just those added after
    // this count.
    const size_t before = server.requests().size();
    PageCheck check = subtasks.checkPage(server.url(c.path));
    EXPECT_EQ(check.status, c.status);
    std::vector<std::string> targets = TargetsOf(server);
    EXPECT_EQ(std::vector<std::string>(targets.begin() + static_cast<long>(before), targets.end()), c.targets);
    // The page names the target it was served for, which proves that the content comes from the
    // last step of the chain.
    if (c.status == 0) {
      EXPECT_EQ(check.page, "<html>at " + c.targets.back() + "</html>");
    } else {
      EXPECT_EQ(check.page.find("secret"), std::string::npos);
      EXPECT_EQ(check.pageLength, 0);
    }
  }
}

TEST_F(ActivitySubtaskTest, AnAbsoluteLocationGoesToItsOwnServer) {
  // Declared before the origin server, whose handler uses it by reference, so it also outlives
  // that server. The two listen on different ports, so the location leads to another server
  // although the host is the same.
  TestHTTPServer target([](const HTTPrequest&) { return Page(200, "OK", "<html>there</html>"); });
  TestHTTPServer origin([&](const HTTPrequest&) { return Page(302, "Found", "", {"Location: " + target.url("/t")}); });
  ActivitySubtasks subtasks(1);
  EXPECT_EQ(subtasks.checkPage(origin.url("/here")).page, "<html>there</html>");
  EXPECT_EQ(TargetsOf(target), std::vector<std::string>{"/t"});
}

TEST_F(ActivitySubtaskTest, AnErrorReplyKeepsItsCodeAndReasonPhrase) {
  TestHTTPServer server([](const HTTPrequest& request) {
    // The servers' own phrases, "Gone away" and "Broken", differ from the standard ones on
    // purpose: the kept text must be the standard phrase of the code. The 404 also carries a body,
    // which must not count as page content.
    return request.target == "/missing" ? Page(404, "Gone away", "no such page") : Page(500, "Broken", "");
  });
  ActivitySubtasks subtasks(1);
  for (const auto& [path, code, text] : {std::make_tuple("/missing", 404, "Not Found"),
                                         std::make_tuple("/broken", 500, "Internal Server Error")}) {
    SCOPED_TRACE(path);
    PageCheck check = subtasks.checkPage(server.url(path));
    EXPECT_EQ(check.status, VMO1_HTTP_ERROR_REPLY);
    EXPECT_EQ(check.httpCode, code);
    EXPECT_EQ(check.text, text);
    EXPECT_EQ(check.pageLength, 0);
  }
}

// A proxy that asks for Basic credentials and, given them, answers the page.
HTTPanswer ProxyAnswer(const HTTPrequest& request) {
  if (request.header("Proxy-Authorization").empty())
    return Page(407, "Proxy Authentication Required", "", {"Proxy-Authenticate: Basic realm=\"zev\""});
  return Page(200, "OK", "<html>through the proxy</html>");
}

TEST_F(ActivitySubtaskTest, AProxysChallengeIsAnsweredOnceWithItsCredentials) {
  TestHTTPServer proxy(ProxyAnswer);
  const std::string page = "http://127.0.0.1:9/page";  // reached through the proxy only
  {
    // Without a userid and password the 407 ends the request at once. The proxy outlives the three
    // blocks of this test, so its request count runs on from one to the next.
    ActivitySubtasks subtasks(1, {{"http_proxy", proxy.url("")}});
    PageCheck check = subtasks.checkPage(page);
    EXPECT_EQ(check.status, VMO1_AUTHENTICATION_REQUIRED) << "without credentials";
    EXPECT_EQ(proxy.requests().size(), 1u) << "no retry";
  }
  {
    ActivitySubtasks subtasks(1, {{"http_proxy", proxy.url("")},
                                  {"ZEVP_HTTP_PROXY_USERID", "agent"},
                                  {"ZEVP_HTTP_PROXY_PASSWORD", "s3cret"}});
    PageCheck check = subtasks.checkPage(page);
    EXPECT_EQ(check.status, 0);
    EXPECT_EQ(check.page, "<html>through the proxy</html>");
    // One request comes from the block before; this one adds the challenged request and its repeat
    // with credentials, which are therefore at index 1 and 2.
    ASSERT_EQ(proxy.requests().size(), 3u);
    EXPECT_EQ(proxy.requests()[1].header("Proxy-Authorization"), "");
    // Basic authentication sends the userid and password, joined by a colon, in base64.
    EXPECT_EQ(proxy.requests()[2].header("Proxy-Authorization"), "Basic YWdlbnQ6czNjcmV0");
    // A request through a proxy names the full URL, not just the path.
    EXPECT_EQ(proxy.requests()[2].target, page);
  }
  {
    TraceCapture trace("*=0x90");
    // Userid, colon and password come to 300 + 1 + 100 = 401 characters. The request is sent once
    // without credentials, and after the challenge nothing more is sent, which makes the fourth
    // request in all.
    ActivitySubtasks subtasks(1, {{"http_proxy", proxy.url("")},
                                  {"ZEVP_HTTP_PROXY_USERID", std::string(300, 'u')},
                                  {"ZEVP_HTTP_PROXY_PASSWORD", std::string(100, 'p')}});
    EXPECT_EQ(subtasks.checkPage(page).status, VMO1_AUTHENTICATION_REQUIRED) << "credentials too long to encode";
    EXPECT_EQ(proxy.requests().size(), 4u);
    EXPECT_TRUE(trace.contains("longer than Basic authentication takes"));
  }
}

// The fault: a web server's own Basic challenge was answered with the proxy's
// password.
TEST_F(ActivitySubtaskTest, RegressionAServersChallengeNeverGetsTheProxysCredentials) {
  TestHTTPServer server([](const HTTPrequest&) {
    return Page(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"site\""});
  });
  // The credentials are set but no proxy is, so the 401 comes straight from the web server. A
  // single request shows that no answer to the challenge was tried.
  ActivitySubtasks subtasks(1, {{"ZEVP_HTTP_PROXY_USERID", "agent"}, {"ZEVP_HTTP_PROXY_PASSWORD", "s3cret"}});
  PageCheck check = subtasks.checkPage(server.url("/private"));
  EXPECT_EQ(check.status, VMO1_AUTHENTICATION_REQUIRED);
  EXPECT_EQ(check.httpCode, 401);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].header("Authorization"), "");
  EXPECT_EQ(server.requests()[0].header("Proxy-Authorization"), "");
}

// A web server's 401 reached through a proxy ends the request with the server's
// status: the server's challenge is never answered, the proxy's only once.
TEST_F(ActivitySubtaskTest, AServersChallengeReachedThroughAProxyIsNotAnswered) {
  const std::string page = "http://127.0.0.1:9/private";  // reached through the proxy only
  // Both cases end in the server's 401 but by different ways, which the trace tells apart: in the
  // first the server's challenge is the first one met, in the second the proxy's challenge has
  // already been answered when it comes.
  const struct {
    const char* what;
    bool proxyAsks;
    size_t requests;
    const char* traced;
  } cases[] = {
      {"a proxy that lets the request through", false, 1,
       "Web server challenge <Basic realm=\"site\"> for URL <http://127.0.0.1:9/private> not answered"},
      {"a proxy that asks first", true, 2,
       "Authentication attempt failed. Unable to obtain status for URL <http://127.0.0.1:9/private>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The server is made anew for each case, so its request count starts at zero, and the case it
    // refers to outlives it.
    TestHTTPServer proxy([&c](const HTTPrequest& request) {
      if (c.proxyAsks && request.header("Proxy-Authorization").empty())
        return Page(407, "Proxy Authentication Required", "", {"Proxy-Authenticate: Basic realm=\"zev\""});
      return Page(401, "Unauthorized", "", {"WWW-Authenticate: Basic realm=\"site\""});
    });
    TraceCapture trace("*=0x90");
    ActivitySubtasks subtasks(1, {{"http_proxy", proxy.url("")},
                                  {"ZEVP_HTTP_PROXY_USERID", "agent"},
                                  {"ZEVP_HTTP_PROXY_PASSWORD", "s3cret"}});
    PageCheck check = subtasks.checkPage(page);
    EXPECT_EQ(check.status, VMO1_AUTHENTICATION_REQUIRED);
    EXPECT_EQ(check.httpCode, 401);
    ASSERT_EQ(proxy.requests().size(), c.requests);
    // The Authorization header is the one meant for a web server. It must be missing even from the
    // request that carries the proxy's credentials.
    for (const HTTPrequest& request : proxy.requests()) {
      EXPECT_EQ(request.target, page);
      EXPECT_EQ(request.header("Authorization"), "");
    }
    // Where the proxy asks, the last request is the repeat with credentials; where it does not,
    // nothing may have been sent unasked.
    EXPECT_EQ(proxy.requests().back().header("Proxy-Authorization"), c.proxyAsks ? "Basic YWdlbnQ6czNjcmV0" : "");
    EXPECT_TRUE(trace.contains(c.traced));
  }
}

TEST_F(ActivitySubtaskTest, AServerThatDropsHTTP11IsRetriedOnceInHTTP10) {
  TestHTTPServer server([](const HTTPrequest& request) {
    // An empty answer stands for a connection closed without a reply.
    return request.version == "HTTP/1.1" ? HTTPanswer{} : Page(200, "OK", "<html>1.0 only</html>", {}, "HTTP/1.0");
  });
  ActivitySubtasks subtasks(1);
  PageCheck check = subtasks.checkPage(server.url("/p"));
  EXPECT_EQ(check.status, 0);
  EXPECT_EQ(check.page, "<html>1.0 only</html>");
  EXPECT_EQ(check.http11, 0);
  subtasks.checkPage(server.url("/p"));
  std::vector<std::string> versions;
  for (const HTTPrequest& request : server.requests()) versions.push_back(request.version);
  // The first check makes two requests, the dropped one and its retry. The second check makes one,
  // in 1.0 from the start, because the entry now has http11 at 0.
  EXPECT_EQ(versions, (std::vector<std::string>{"HTTP/1.1", "HTTP/1.0", "HTTP/1.0"}));
}

TEST_F(ActivitySubtaskTest, AFailedHTTP10RetryIsNeverMadeAgainAndAnAnswerCutShortGivesNoPage) {
  TestHTTPServer server([](const HTTPrequest& request) {
    // The header promises 1000 bytes but 10 follow, so the answer breaks off in the middle of its
    // page.
    if (request.target == "/cut") return HTTPanswer{"HTTP/1.1 200 OK\r\nContent-Length: 1000\r\n\r\n<html>part"};
    return HTTPanswer{};
  });
  ActivitySubtasks subtasks(1);
  PageCheck check = subtasks.checkPage(server.url("/dropped"));
  EXPECT_EQ(check.status, VMO1_CONNECTION_ABANDONED);
  EXPECT_EQ(check.text, "client connection has been lost");
  // The failed retry is remembered in the entry while http11 stays at 1. The next check of this
  // URL therefore asks in 1.1 and gives up when that is dropped too, three requests in all.
  EXPECT_EQ(check.noHTTP10retry, 1);
  EXPECT_EQ(check.http11, 1);
  subtasks.checkPage(server.url("/dropped"));
  std::vector<std::string> versions;
  for (const HTTPrequest& request : server.requests()) versions.push_back(request.version);
  EXPECT_EQ(versions, (std::vector<std::string>{"HTTP/1.1", "HTTP/1.0", "HTTP/1.1"}));

  PageCheck cut = subtasks.checkPage(server.url("/cut"));
  EXPECT_EQ(cut.status, VMO1_CONNECTION_ABANDONED);
  // The 10 bytes that did arrive are not passed on as a page.
  EXPECT_EQ(cut.pageLength, 0);
  EXPECT_EQ(cut.page, "");
}

TEST_F(ActivitySubtaskTest, ARequestSlowerThanTheReplyWaitTimesOutAndItsSubtaskIsSoonFree) {
  // The answer is held back for 60000 ms, far beyond the reply wait of one second set below.
  TestHTTPServer server([](const HTTPrequest&) { return HTTPanswer{Page(200, "OK", "late").bytes, 0, 60000}; });
  ActivitySubtasks subtasks(1, {{"ZEVP_URL_MAX_REPLY_WAIT", "1"}});
  const std::string url = server.url("/slow");
  auto start = std::chrono::steady_clock::now();
  PageCheck check = subtasks.checkPage(url);
  // 0 tells the requester that the wait ran out; the console message is the other trace of it.
  EXPECT_EQ(check.dispatched, 0);
  EXPECT_EQ(ConsoleCommandOnPath::take(),
            "-s Warning -c ActionStatus URL " + url + " request timeout. Retry at next scheduled sample interval\n");
  // Free long before the late reply (a minute), however busy the machine.
  EXPECT_TRUE(subtasks.allFree()) << "its request ends at the reply wait too";
  // Measured from before the request, so it covers the reply wait and the subtask's release. Half
  // a minute is still well before the late answer, so the subtask cannot have become free by
  // receiving it.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  URLrequestEntry* entry = subtasks.entry(url);
  // The lock is needed because these fields are shared with the subtasks. checkPage had set
  // ObjConfirmCount to 1 for its request.
  BSV1_GetLock(&entry->EntryLock);
  EXPECT_EQ(entry->ObjConfirmCount, 0);
  EXPECT_EQ(entry->PageLength, 0) << "an abandoned request leaves the entry alone";
  BSV1_ReleaseLock(&entry->EntryLock);
}

// The fault: a subtask told no requester of a request whose URL went while it was
// served, so the requester sat out the whole reply wait (45 seconds, beyond the state
// wait), holding its client task and the data provider's end: SIGTERM soon after a
// situation stopped ended the agent only then. The answer is held until the URL has gone.
TEST_F(ActivitySubtaskTest, RegressionTheRequesterOfAURLStoppedWhileItsPageIsRequestedIsToldOfTheAnswer) {
  // Declared before the server, whose handler reads it by reference, so that it is still there
  // while a handler runs.
  std::atomic<bool> stopped{false};
  TestHTTPServer server([&stopped](const HTTPrequest&) {
    Eventually([&stopped] { return stopped.load(); }, kStateWaitMs);
    return Page(200, "OK", "<title>late</title>");
  });
  ActivitySubtasks subtasks(1);
  const std::string url = server.url("/stopped");
  // Found before the thread starts, so checkPage gets this same entry from the list. The hold
  // keeps it in being after the stop, while checkPage still copies its fields.
  URLrequestEntry* page = subtasks.entry(url);
  // Held as its client task holds the entry it checks: the removal leaves it to the last hold.
  ASSERT_EQ(zevp::HoldURE(page), 1);
  std::atomic<bool> returned{false};
  // checkPage blocks until it has its answer, so it runs on a thread of its own while this one
  // stops the URL.
  std::thread requester([&] {
    subtasks.checkPage(url);
    returned = true;
  });
  // Once the server has the request, the subtask is surely in the middle of serving it, and the
  // stop below falls into that time.
  EXPECT_TRUE(Eventually([&] { return !server.requests().empty(); }, kStateWaitMs));
  EXPECT_EQ(ZEVP_StopActionURLrequest(subtasks.urls().anchor(), url.c_str(), "u"), 1);
  // The answer is let go after the stop has returned, so it always meets a URL that is no longer
  // monitored.
  stopped = true;
  EXPECT_TRUE(Eventually([&] { return returned.load(); }, kStateWaitMs)) << "the requester waits for the answer";
  requester.join();
  EXPECT_TRUE(subtasks.allFree());
  EXPECT_EQ(ConsoleCommandOnPath::take(), "") << "no time-out is reported";
  // Comes after the join, as the requester uses the entry to its end. The entry must not be
  // touched from here on.
  zevp::LetGoURE(page);
}

TEST_F(ActivitySubtaskTest, ALargePageGetsABufferOfItsOwnAndHostileAnswersGiveAStatus) {
  // 1 << 20 is 1048576 bytes, far more than the 64000 lent, so the page cannot fit without another
  // buffer.
  const std::string megabyte(1 << 20, 'm');
  TestHTTPServer server([&](const HTTPrequest& request) {
    const std::string& target = request.target;
    if (target == "/large") return Page(200, "OK", megabyte);
    // The body is one byte past 16 MiB, and no Content-Length announces it, so its size shows only
    // as it is read.
    if (target == "/endless") return HTTPanswer{"HTTP/1.1 200 OK\r\n\r\n", (16u << 20) + 1};
    if (target == "/garbage") return HTTPanswer{"SPEAK FRIEND\r\n\r\n"};
    // The 200 header lines of 208 characters make 41600 bytes, and the Server line adds some 20000
    // more. Such headers are no error: the page must still arrive with status 0.
    std::vector<std::string> headers(200, "X-Many: " + std::string(200, 'h'));
    headers.push_back("Server: " + std::string(20000, 's'));
    return Page(200, "OK", "<html>hostile</html>", headers);
  });
  // A megabyte and an answer past 16 MiB take seconds through a sanitizer: the
  // requester waits as long as the product does by default, rather than the fixture's
  // two seconds, after which it would leave them and find no status.
  ActivitySubtasks subtasks(1, {{"ZEVP_URL_MAX_REPLY_WAIT", "45"}});
  PageCheck large = subtasks.checkPage(server.url("/large"));
  EXPECT_EQ(large.status, 0);
  EXPECT_TRUE(large.bufferReplaced);
  // The new buffer's size is compared exactly: it is the page's own length, without any reserve
  // counted in.
  EXPECT_EQ(large.bufferSize, 1 << 20);
  EXPECT_EQ(large.pageLength, 1 << 20);
  EXPECT_EQ(large.page, megabyte);

  EXPECT_EQ(subtasks.checkPage(server.url("/endless")).status, VMO1_ENTITY_TOO_LARGE);
  EXPECT_EQ(subtasks.checkPage(server.url("/garbage")).status, VMO1_REPLY_NOT_UNDERSTOOD);
  PageCheck hostile = subtasks.checkPage(server.url("/hostile"));
  EXPECT_EQ(hostile.status, 0);
  EXPECT_EQ(hostile.page, "<html>hostile</html>");
}

TEST_F(ActivitySubtaskTest, AnObjectRequestAddsItsSizeWritesItsFileAndAsksForItsRow) {
  ScratchDirectory output("zev_url_output");
  TestHTTPServer server([](const HTTPrequest&) { return Page(200, "OK", "GIF89a-bytes"); });
  ActivitySubtasks subtasks(1, {{"ZEVP_URL_OUTPUT_DIR", output.path()}});
  URLrequestEntry* page = subtasks.entry(server.url("/index.html"));
  BSV1_GetLock(&page->EntryLock);
  page->OutputObjectContent = 1;
  // Stands for the one object request dispatched below; the subtask must bring it back to 0 when
  // it is done.
  page->ObjRequestOutstanding = 1;
  BSV1_ReleaseLock(&page->EntryLock);
  TraceCapture trace("*=0x90");
  URLactivityTaskBlock* block = ZEVP_LocateFreeActivitySubtask();
  const std::string object = server.url("/img/logo.gif");
  // Unlike a page request, this returns 1 as soon as the subtask has the work. The wait for all
  // subtasks to be free is what makes the results below ready to read.
  EXPECT_EQ(ZEVP_DispatchActivitySubtask(block, page, object.c_str(), ZEVP_URL_OBJECT_REQUEST, 0, 0, 0), 1);
  ASSERT_TRUE(subtasks.allFree());
  BSV1_GetLock(&page->EntryLock);
  // "GIF89a-bytes" has 12 characters, and the total started at 0.
  EXPECT_EQ(page->TotalObjectSize, 12);
  EXPECT_EQ(page->ObjRequestOutstanding, 0);
  BSV1_ReleaseLock(&page->EntryLock);
  const std::string host = "127.0.0.1:" + std::to_string(server.port());
  // The file lies in a directory named after host and port and takes the last segment of the path;
  // the img directory is not repeated.
  EXPECT_EQ(output.read(host + "/logo.gif"), "GIF89a-bytes");
  // Its row goes to the application's URL_Objects source, which this anchor has not.
  EXPECT_TRUE(trace.contains("DCH Update not performed. HTTP URL Object application is not available for DP type HTTP"))
      << trace.take();
}

// The fault: a request refused for its length left its subtask reserved, one more at
// each check of such a URL.
TEST_F(ActivitySubtaskTest, RegressionARequestRefusedForItsLengthLeavesItsSubtaskFree) {
  ActivitySubtasks subtasks(1);
  // No server is needed: each request is refused before anything is sent.
  URLrequestEntry* page = subtasks.entry("http://127.0.0.1:9/p");
  TraceCapture trace("*=0x90");
  for (int i = 0; i < 3; ++i) {
    URLactivityTaskBlock* block = ZEVP_LocateFreeActivitySubtask();
    const std::string tooLong = "http://127.0.0.1:9/" + std::string(1006 + i, 'x');  // 1025-1027 characters
    // The part before the x's has 19 characters, so the first URL is 19 + 1006 = 1025 long, one
    // more than the maximum.
    EXPECT_EQ(ZEVP_DispatchActivitySubtask(block, page, tooLong.c_str(), ZEVP_URL_OBJECT_REQUEST, 1, 0, 0), 0);
    EXPECT_EQ(block->State.load(), ZEVP_SUBTASK_FREE);
  }
  EXPECT_EQ(subtasks.pool().size(), 1u) << "no subtask was left reserved, so none was added";
  EXPECT_EQ(trace.count("longer than supported maximum 1024. Not dispatched"), 3);
}

TEST_F(ActivitySubtaskTest, WithEverySubtaskBusyTheRequesterWaitsThenThePoolGrowsByOne) {
  // The busy subtask's answer waits until the requester has a subtask: had it come
  // free first, it would have been handed out again.
  std::atomic<bool> requesterServed{false};
  // The wait in the handler is bounded, so a requester that never gets a subtask fails the test
  // rather than hanging it.
  TestHTTPServer server([&requesterServed](const HTTPrequest&) {
    Eventually([&requesterServed] { return requesterServed.load(); }, kStateWaitMs);
    return Page(200, "OK", "late");
  });
  ActivitySubtasks subtasks(1, {{"ZEVP_URL_INIT_TASKS", "1"}});
  URLrequestEntry* page = subtasks.entry(server.url("/busy"));
  URLactivityTaskBlock* busy = ZEVP_LocateFreeActivitySubtask();
  // Returns without waiting for the answer, so the pool's one subtask is in use when the next one
  // is asked for.
  ASSERT_EQ(ZEVP_DispatchActivitySubtask(busy, page, page->URL, ZEVP_URL_OBJECT_REQUEST, 0, 0, 0), 1);

  auto start = std::chrono::steady_clock::now();
  // No subtask comes free during the wait, so the call ends by adding one to the pool and handing
  // it out.
  URLactivityTaskBlock* added = ZEVP_LocateFreeActivitySubtask();
  requesterServed = true;
  // The limit lies a little under the full second of the setting.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(900)) << "the free-subtask wait";
  EXPECT_NE(added, busy);
  EXPECT_EQ(subtasks.pool().size(), 2u);
  EXPECT_EQ(subtasks.urls().block()->ActivitySubtasks, 2);
  EXPECT_EQ(ConsoleCommandOnPath::take(), "-s Notify -c ActionStatus Active URL monitoring task limit increased to 2\n");
  // The added subtask gets work too, so both may still have a request in hand when they are told
  // to end.
  ASSERT_EQ(ZEVP_DispatchActivitySubtask(added, page, page->URL, ZEVP_URL_OBJECT_REQUEST, 0, 0, 0), 1);

  // The end comes to each subtask after the request in hand.
  TraceCapture trace("*=0x90");
  // Returns after both subtasks have ended and their blocks are freed, so neither busy nor added
  // may be used any more.
  zevp::EndActivitySubtasks(subtasks.urls().block());
  EXPECT_TRUE(subtasks.pool().empty());
  EXPECT_EQ(trace.count("ended. Thread:"), 2);
  EXPECT_EQ(trace.count("Freeing URLactivityTaskBlock @"), 2);
}

}  // namespace
