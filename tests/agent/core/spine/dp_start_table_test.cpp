// The data providers the agent starts, from its arguments, ZEVA_STARTUP_DP and the
// product specification.
#include "dp_start_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "trace_capture.h"

namespace {

// One row gives the arguments and the variable's value to one build of the table and says what
// must come out; a null startupDP stands for the variable not being set.
struct StartCase {
  const char* title;
  std::vector<std::string> arguments;
  const char* startupDP;
  std::vector<std::string> expected;  // type names in table order
  const char* traced;                 // a line that must be traced, or null
};

// Reads only the first DPsToStartCount entries, so whatever the slots behind them hold has no part
// in a comparison.
std::vector<std::string> TypeNames(const DPstartTable& table) {
  std::vector<std::string> names;
  for (int i = 0; i < table.DPsToStartCount; ++i) names.emplace_back(table.entries[i].typeName);
  return names;
}

TEST(DPstartTableTest, ArgumentsAndTheStartupVariableNameTheDataProviders) {
  // Rows are chosen for how names act on each other. With apis, sock, asfs, post, the ASFS entry
  // takes the place of APIS and SOCK while POST stays, which leaves ASFS, POST. With FILE, NODP,
  // SOCK and the variable set to HTTP the table ends empty: NODP drops the FILE before it, and
  // neither SOCK nor the variable is used after it.
  const StartCase cases[] = {
      {"nothing named", {}, nullptr, {"ASFS"}, "No command line arguments: Starting DP ASFS thread."},
      {"names in any case, in order", {"file", "sock"}, nullptr, {"FILE", "SOCK"}, "DV Argument 2 was <SOCK>"},
      {"ASFS serves files", {"ASFS", "FILE"}, nullptr, {"ASFS"},
       "Warning: Argument <FILE> is not valid combined with argument ASFS."},
      {"ASFS after the others", {"apis", "sock", "asfs", "post"}, nullptr, {"ASFS", "POST"}, nullptr},
      {"a repeat", {"FILE", "FILE"}, nullptr, {"FILE"}, "Warning: Argument <FILE> specified more than once."},
      {"a part of an earlier name", {"FILE", "FIL"}, nullptr, {"FILE"},
       "Warning: Argument <FIL> specified more than once."},
      {"NODP", {"NODP"}, nullptr, {}, nullptr},
      {"NODP ends the list", {"FILE", "NODP", "SOCK"}, "HTTP", {}, nullptr},
      {"TEST takes the variable", {"TEST"}, "snmp,file", {"SNMP", "FILE"}, nullptr},
      {"TEST last takes the variable", {"FILE", "TEST"}, "sock", {"SOCK"}, nullptr},
      {"TEST alone", {"TEST"}, nullptr, {"ASFS"}, nullptr},
      {"the variable without arguments", {}, "post,,http", {"POST", "HTTP"}, nullptr},
      {"the variable's names with blanks around them", {}, " post ,\thttp, , ", {"POST", "HTTP"}, nullptr},
      {"the variable of blanks only, as unset", {}, "  ", {"ASFS"}, nullptr},
      {"arguments before the variable", {"FILE"}, "SOCK", {"FILE"}, nullptr},
      {"a name that is none", {"XYZ"}, nullptr, {}, "Error: DV Argument 1 of <XYZ> is invalid."},
      {"the primary switch", {"ZEVCMA_PRIMARY", "post"}, nullptr, {"POST"}, nullptr},
      {"APPC is entered", {"APPC"}, nullptr, {"APPC"}, nullptr},
      {"several names in one argument", {"file,sock"}, nullptr, {"FILE", "SOCK"}, nullptr},
  };
  for (const StartCase& startCase : cases) {
    SCOPED_TRACE(startCase.title);
    TraceCapture trace;
    DPstartInputs inputs;
    inputs.arguments = startCase.arguments;
    inputs.startupDP = startCase.startupDP;
    DPstartTable table;
    // An invalid name is no failure of the build: the XYZ row too comes back ready, with an empty
    // table and a traced error.
    EXPECT_EQ(buildDPstartTable(inputs, &table), DPstartOutcome::ready);
    EXPECT_EQ(TypeNames(table), startCase.expected);
    // Building the table only lists the data providers; each entry must still be marked as not
    // started.
    for (int i = 0; i < table.DPsToStartCount; ++i) EXPECT_EQ(table.entries[i].started, 0);
    if (startCase.traced != nullptr) {
      EXPECT_TRUE(trace.contains(startCase.traced)) << trace.take();
    }
  }
}

// The words the command line may give; zeva350 refuses any other before it starts.
TEST(DPstartTableTest, AnArgumentNamesOnlyWhatTheTableTakes) {
  // Stricter than the table's own handling: one bad name refuses the whole argument, so file,xyz
  // is not taken although file alone is. An argument that holds no name at all, empty or just a
  // comma, is refused as well. Case does not matter, but a part of a name such as FIL does not
  // pass.
  const std::pair<const char*, bool> cases[] = {
      {"file", true},  {"FILE,sock", true}, {"NODP", true},  {"test", true},      {"zevcma_primary", true},
      {"APPC", true},  {"msmq", true},      {"xyz", false},  {"FIL", false},      {"file,xyz", false},
      {"", false},     {",", false},        {"--help", false}, {"NODPX", false},
  };
  for (const auto& [argument, taken] : cases) EXPECT_EQ(isStartArgument(argument), taken) << argument;
}

TEST(DPstartTableTest, TheFirstNameThatIsNoneIsKept) {
  DPstartInputs inputs;
  // FILE is entered, fiel is the first name that matches nothing and is kept in upper case, and
  // the later xyz does not replace it.
  inputs.startupDP = "file,fiel,xyz";
  DPstartTable table;
  ASSERT_EQ(buildDPstartTable(inputs, &table), DPstartOutcome::ready);
  EXPECT_EQ(TypeNames(table), std::vector<std::string>{"FILE"});
  EXPECT_EQ(table.invalidName, "FIEL");
  // The same table is built again on purpose: a second build must clear the name that the first
  // one left behind.
  inputs.startupDP = "sock";
  ASSERT_EQ(buildDPstartTable(inputs, &table), DPstartOutcome::ready);
  EXPECT_EQ(table.invalidName, "") << "forgotten with the table";
}

TEST(DPstartTableTest, EachEntryCarriesItsTypeIndex) {
  DPstartInputs inputs;
  inputs.arguments = {"HTTP", "SNMP", "APIS"};
  DPstartTable table;
  ASSERT_EQ(buildDPstartTable(inputs, &table), DPstartOutcome::ready);
  ASSERT_EQ(table.DPsToStartCount, 3);
  // The type belongs to the data provider, not to its place in the table: HTTP comes first here
  // and still has 8.
  EXPECT_EQ(table.entries[0].type, 8);
  EXPECT_EQ(table.entries[1].type, 5);
  EXPECT_EQ(table.entries[2].type, 0);
}

TEST(DPstartTableTest, ThePackagedProductStartsWhatItsSpecificationLists) {
  struct ProductCase {
    const char* dpToStart;
    DPstartOutcome outcome;
    std::vector<std::string> expected;
    const char* traced;
  };
  // The list holds type indexes: 1,2 gives FILE and SOCK, 4 is POST and 8 is HTTP. An unknown
  // number among good ones is traced and passed over, so 4,99,8 still starts two. A missing list,
  // one without numbers, or -1 alone is fatal.
  const ProductCase cases[] = {
      {"1,2", DPstartOutcome::ready, {"FILE", "SOCK"}, "ZEV0_QueryProductSpec(ZEV2_DP_TO_START) returned <1,2>"},
      {"3", DPstartOutcome::ready, {"ASFS"}, nullptr},
      {"4,99,8", DPstartOutcome::ready, {"POST", "HTTP"}, "DP type <99>"},
      {nullptr, DPstartOutcome::fatal, {}, "Error: ZEV0_QueryProductSpec(ZEV2_DP_TO_START) returned NULL."},
      {",", DPstartOutcome::fatal, {}, "Error: processing DPs to start from <,>"},
      {"-1", DPstartOutcome::fatal, {}, "Error: processing DPs to start from <-1>"},
  };
  for (const ProductCase& productCase : cases) {
    // The row without a list has a null dpToStart and needs a label of its own.
    SCOPED_TRACE(productCase.dpToStart != nullptr ? productCase.dpToStart : "(none)");
    TraceCapture trace;
    DPstartInputs inputs;
    inputs.arguments = {"FILE"};  // the product's list wins over arguments and variable
    inputs.startupDP = "SOCK";
    inputs.packagedProduct = "Y";
    inputs.dpToStart = productCase.dpToStart;
    DPstartTable table;
    EXPECT_EQ(buildDPstartTable(inputs, &table), productCase.outcome);
    // In the fatal rows FILE and SOCK are still given as argument and variable, so an empty table
    // shows that neither serves as a fallback.
    EXPECT_EQ(TypeNames(table), productCase.expected);
    if (productCase.traced != nullptr) {
      EXPECT_TRUE(trace.contains(productCase.traced)) << trace.take();
    }
  }
}

// Neither the table nor the argument list takes more than its room.
TEST(DPstartTableTest, NamesBeyondTheRoomAreRefused) {
  std::string many;
  // The variable's repeats each take an entry, unlike repeated arguments, so one name is enough to
  // fill the table. The comma at the end adds no further name.
  for (int i = 0; i < DPstartTable::kRoom + 5; ++i) many += "FILE,";
  TraceCapture trace;
  DPstartInputs fromVariable;
  fromVariable.startupDP = many.c_str();
  DPstartTable table;
  EXPECT_EQ(buildDPstartTable(fromVariable, &table), DPstartOutcome::ready);
  EXPECT_EQ(table.DPsToStartCount, DPstartTable::kRoom);
  // One line for each name beyond the room: 25 names for 20 entries leave five refused, and the
  // build is still ready.
  EXPECT_EQ(trace.count("the start table holds 20 data providers at most"), 5);

  std::string numbers;
  for (int i = 0; i < DPstartTable::kRoom + 1; ++i) numbers += "2,";
  DPstartInputs fromProduct;
  fromProduct.packagedProduct = "Y";
  fromProduct.dpToStart = numbers.c_str();
  EXPECT_EQ(buildDPstartTable(fromProduct, &table), DPstartOutcome::ready);
  EXPECT_EQ(table.DPsToStartCount, DPstartTable::kRoom);

  DPstartInputs longArguments;
  // An argument of this length no longer fits the list and is left out whole; the shorter SOCK
  // after it still gets in.
  longArguments.arguments = {std::string(DPstartTable::kArgumentListRoom, 'F'), "SOCK"};
  EXPECT_EQ(buildDPstartTable(longArguments, &table), DPstartOutcome::ready);
  EXPECT_EQ(TypeNames(table), std::vector<std::string>{"SOCK"});
  EXPECT_TRUE(trace.contains("the argument list holds 255 characters at most"));

  // The variable is not bound by the argument list's 255 characters: the name of 300 is passed
  // over and FILE behind it is still read.
  std::string longVariable = std::string(300, 'X') + ",FILE";
  DPstartInputs longStartup;
  longStartup.startupDP = longVariable.c_str();
  EXPECT_EQ(buildDPstartTable(longStartup, &table), DPstartOutcome::ready);
  EXPECT_EQ(TypeNames(table), std::vector<std::string>{"FILE"});
}

}  // namespace
