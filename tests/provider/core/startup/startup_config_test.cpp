// The start-up configuration file: which metafiles a data provider loads when it
// starts, the packaged product's list, the auto-load without a file, and the
// file's upkeep as metafiles are imported and deleted. Each case runs in a process
// of its own: the product specification and the file's loaded state are settled
// once per process.
#include "startup_config.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <string>
#include <vector>

#include "accepted_registrations.h"
#include "application_entry.h"
#include "data_provider_run.h"
#include "dp_anchor.h"
#include "dp_shutdown.h"
#include "run_in_child.h"
#include "scratch_directory.h"
#include "zev0/storage.h"

namespace {

using Names = std::vector<std::string>;

// A data provider's anchor with a metafile directory and a directory for its
// start-up configuration file, whose applications register without an agent.
class StartUpConfig {
 public:
  // The three variables must be set before anchor() first runs, because ZEVP_StartupInitialization
  // derives its file names and directories from the environment. Any productLines go into the
  // product specification, which is read once, so each process can use one set of them.
  explicit StartUpConfig(const std::vector<std::string>& productLines = {}) {
    setenv("ZEV_WORK_PATH", work_.path().c_str(), 1);
    setenv("ZEVP_META_PATH", metafiles_.path().c_str(), 1);
    setenv("ZEVP_INIT_CONFIG_PATH", config_.path().c_str(), 1);
    UseProductSpec(productSpec_, productLines);
  }
  // The body runs before the members are destroyed, so the scratch directories and the accepting
  // agent still exist while the shutdown works. Both calls need the anchor, so the shutdown comes
  // before the release. An object whose anchor() was never called has nothing to undo.
  ~StartUpConfig() {
    if (anchor_ == nullptr) return;
    ZEVP_ShutdownCleanUp(anchor_, 1);
    ZEVP_ReleaseGlobalResources(anchor_);
  }

  // A metafile of an application of that name.
  void metafile(const std::string& fileName, const std::string& application) const {
    // One group with one attribute is enough for the application to pass the checks at the end of
    // its metafile; without an attribute it would be rejected.
    metafiles_.write(fileName, "//APPL " + application + "\n//NAME Grp E\n//ATTRIBUTES\nA1 D 8\n");
  }
  // The default is the name that start-up looks for when the product specification has no
  // INITCNFG_FILE_NAME line.
  void writeConfiguration(const std::string& text, const std::string& name = "ZEVPCNFG") const {
    config_.write(name, text);
  }
  std::string configuration(const std::string& name = "ZEVPCNFG") const { return config_.read(name); }
  const ScratchDirectory& metafiles() const { return metafiles_; }

  // Start-up waits for the first call, so a test can first write the metafiles and the
  // configuration file. Later calls return the same anchor. EXPECT is used because ASSERT cannot
  // leave a function that returns a value; a failed start-up is recorded and null is still
  // returned.
  DPAB* anchor() {
    if (anchor_ == nullptr) anchor_ = ZEVP_StartupInitialization();
    EXPECT_NE(anchor_, nullptr);
    return anchor_;
  }
  // Names come in the order of the anchor's chain, which the configuration tests compare with the
  // load order. The auto-load tests sort the result first.
  Names applications() {
    Names names;
    for (ApplicationEntry* application = anchor()->applications; application != nullptr;
         application = application->next)
      names.push_back(application->ApplName);
    return names;
  }

 private:
  ScratchDirectory work_;
  ScratchDirectory metafiles_;
  ScratchDirectory config_;
  ProdSpecDirectory productSpec_;
  // Constructed before any anchor exists and destroyed after the destructor body, so registrations
  // are accepted for the anchor's whole life.
  AcceptedRegistrations agent_;
  // Null until anchor() is called; the destructor uses this to tell whether there is a start-up to
  // shut down.
  DPAB* anchor_ = nullptr;
};

TEST(StartUpConfigTest, FileNamesTheMetafilesToLoadInOrder) {
  // An asterisk marks a comment only in the first column. In "   * b.mdl" it is read as a name of
  // its own, so the count is 2 while b.mdl alone loads.
  struct Case {
    const char* label;
    std::string file;  // empty: no file
    // Names read from the file, loaded or not: a.mdl, b.mdl and c.mdl on one line and c.mdl again
    // on the next give 4, although three applications result. Without a file the result is 0; a
    // file that holds no name gives -1.
    int count;
    Names loaded;
  } cases[] = {
      {"no file", "", 0, {}},
      {"only comments", "* first\n*second\r\n\n", -1, {}},
      {"three names on a line, one on the next", "  a.mdl   b.mdl  c.mdl\r\n* c.mdl\nc.mdl\n", 4,
       {"APPLA", "APPLB", "APPLC"}},
      {"an asterisk after blanks is a name", "   * b.mdl\n", 2, {"APPLB"}},
      {"names that do not load count all the same", "missing.mdl\n", 1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunInChild([&] {
      StartUpConfig config;
      for (const char* name : {"a", "b", "c"}) config.metafile(std::string(name) + ".mdl", std::string("APPL") + static_cast<char>(std::toupper(name[0])));
      if (!c.file.empty()) config.writeConfiguration(c.file);
      EXPECT_EQ(ZEVP_ProcessStartUpConfig(config.anchor()), c.count);
      // The flag is set in every case, also when there was no file to process.
      EXPECT_EQ(config.anchor()->startupConfigDone.load(), 1);
      EXPECT_EQ(config.applications(), c.loaded);
      // Depends on the file's presence, not on its names: a file of comments counts as loaded
      // although the result above is -1.
      EXPECT_EQ(zevp::StartUpConfigLoaded(), !c.file.empty());
    });
  }
}

// Packaged metafiles are added to the file's names but are counted differently: a name in the file
// counts even if it does not load, a packaged one only if it does. "a.mdl, missing.mdl ,b.mdl"
// therefore gives 2, and a lone missing.mdl beside a file of comments leaves the -1.
TEST(StartUpConfigTest, ProductSpecificationNamesTheFileAndThePackagedMetafiles) {
  struct Case {
    const char* label;
    // METAFILES_TO_LOAD separates its names by commas, and blanks on either side of a comma do not
    // belong to the name.
    std::vector<std::string> productLines;
    // Empty means that no file is written. An empty text with a name still creates an empty file,
    // unlike in the test above, where an empty text stands for no file.
    std::string fileName;
    std::string file;
    int count;
    Names loaded;
  } cases[] = {
      {"a file of another name", {"INITCNFG_FILE_NAME=MYCNFG"}, "MYCNFG", "a.mdl\n", 1, {"APPLA"}},
      {"an empty file and a packaged metafile", {"METAFILES_TO_LOAD=b.mdl"}, "ZEVPCNFG", "", 1, {"APPLB"}},
      {"no file and packaged metafiles", {"METAFILES_TO_LOAD=a.mdl, missing.mdl ,b.mdl"}, "", "", 2,
       {"APPLA", "APPLB"}},
      {"a file and a packaged metafile", {"METAFILES_TO_LOAD=c.mdl"}, "ZEVPCNFG", "a.mdl\n", 2, {"APPLA", "APPLC"}},
      {"a packaged metafile that does not load", {"METAFILES_TO_LOAD=missing.mdl"}, "ZEVPCNFG", "* none\n", -1, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    RunInChild([&] {
      StartUpConfig config(c.productLines);
      for (const char* name : {"a", "b", "c"}) config.metafile(std::string(name) + ".mdl", std::string("APPL") + static_cast<char>(std::toupper(name[0])));
      if (!c.fileName.empty()) config.writeConfiguration(c.file, c.fileName);
      EXPECT_EQ(ZEVP_ProcessStartUpConfig(config.anchor()), c.count);
      // The file's names load before the packaged ones: a.mdl in the file and c.mdl in the
      // specification give APPLA, then APPLC.
      EXPECT_EQ(config.applications(), c.loaded);
    });
  }
}

// With a metafile directory set, the name of an entry does not matter: "Two", which has no
// extension, loads like "one.mdl".
TEST(StartUpConfigTest, AutoLoadLoadsEveryEntryOfTheMetafileDirectory) {
  RunInChild([] {
    StartUpConfig config;
    config.metafile("one.mdl", "One");
    config.metafile("Two", "Two");
    ZEVP_DoApplicationAutoLoad(config.anchor());
    Names loaded = config.applications();
    // The order in which a directory lists its entries is not defined, so the names are sorted
    // before the comparison.
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (Names{"One", "Two"}));
  });
}

TEST(StartUpConfigTest, AutoLoadWithoutMetafileDirectoryTakesMetafilesOfTheCurrentDirectoryByName) {
  RunInChild([] {
    StartUpConfig config;
    // Accepted are the extensions .mdl and .MDL and names without a dot. The exceptions among the
    // latter are those beginning with zev or ZEV and those with ATR or cat inside; the mixed-case
    // "Cat" does not exclude abcCatx.
    const Names candidates = {"one.mdl", "two.MDL", "three.txt", "four", "zevfive", "ZEVsix", "abcATRx", "abccatx",
                              "abcCatx", "seven.Mdl.x"};
    // The index in the application name tells which candidate was loaded: Appl3 comes from "four",
    // Appl8 from "abcCatx".
    for (size_t i = 0; i < candidates.size(); ++i) config.metafile(candidates[i], "Appl" + std::to_string(i));
    DPAB* anchor = config.anchor();
    // Cleared on the finished anchor because leaving ZEVP_META_PATH unset would not do: start-up
    // then falls back to "./metafiles/".
    ZEV0_FreeStorage(&anchor->metafileDirectory);
    char previous[512];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The current directory belongs to the whole process; it is changed just for the auto-load and
    // put back before the scratch directories are removed.
    ASSERT_EQ(chdir(config.metafiles().path().c_str()), 0);
    ZEVP_DoApplicationAutoLoad(anchor);
    ASSERT_EQ(chdir(previous), 0);
    Names loaded = config.applications();
    std::sort(loaded.begin(), loaded.end());
    EXPECT_EQ(loaded, (Names{"Appl0", "Appl1", "Appl3", "Appl8"}));
  });
}

TEST(StartUpConfigTest, RemovalDropsEveryNameThatBeginsWithTheGivenOneAndKeepsTheRest) {
  RunInChild([] {
    StartUpConfig config;
    config.writeConfiguration("* kept comment\n  a.mdl Orders.mdl c.mdl\r\norders_old.mdl\n\n  * indented\nz.mdl\n");
    DPAB* anchor = config.anchor();
    // The file has to be processed first: the upkeep writes to a file only if it was there at the
    // start.
    ZEVP_ProcessStartUpConfig(anchor);
    std::string directory = config.metafiles().path();
    // The directory is stripped and case ignored, so ORDERS removes both Orders.mdl and
    // orders_old.mdl. The rewrite puts one name on a line, drops leading blanks and empty lines,
    // and leaves the carriage return with c.mdl, the last name of its line.
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(anchor, (directory + "ORDERS").c_str()), 1);
    EXPECT_EQ(config.configuration(), "* kept comment\na.mdl\nc.mdl\r\n* indented\nz.mdl\n");
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(anchor, "c.mdl"), 1) << "a name in the metafile directory";
    EXPECT_EQ(config.configuration(), "* kept comment\na.mdl\n* indented\nz.mdl\n");
    EXPECT_EQ(ZEVP_AppendMetafileToStartUpConfig(anchor, "new.mdl"), 1);
    EXPECT_EQ(config.configuration(), "* kept comment\na.mdl\n* indented\nz.mdl\nnew.mdl\n");
    // Null and empty names are turned down with 0; as a beginning, an empty name would match every
    // entry.
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(anchor, nullptr), 0);
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(anchor, ""), 0);
  });
}

TEST(StartUpConfigTest, RemovingTheLastNameLeavesTheComment) {
  RunInChild([] {
    StartUpConfig config;
    config.writeConfiguration("only.mdl\n");
    ZEVP_ProcessStartUpConfig(config.anchor());
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(config.anchor(), "only.mdl"), 1);
    // The comment is written by the removal itself, since the file held nothing but the name; the
    // file is not left empty.
    EXPECT_EQ(config.configuration(), "* Dorvane Agent Configuration file\n");
  });
}

TEST(StartUpConfigTest, FileIsNotWrittenWhenItWasNotThereAtStart) {
  RunInChild([] {
    StartUpConfig config;
    EXPECT_EQ(ZEVP_ProcessStartUpConfig(config.anchor()), 0);
    // Appending and removing report success with 1 even though no file is written.
    EXPECT_EQ(ZEVP_AppendMetafileToStartUpConfig(config.anchor(), "new.mdl"), 1);
    EXPECT_EQ(ZEVP_RemoveMetafileFromStartUpConfig(config.anchor(), "new.mdl"), 1);
    EXPECT_EQ(config.configuration(), "");
    // The scratch path ends in a slash, so this looks in the parent of the metafile directory, in
    // case the file was created there.
    EXPECT_FALSE(std::ifstream(config.metafiles().path() + "../ZEVPCNFG").good());
  });
}

}  // namespace
