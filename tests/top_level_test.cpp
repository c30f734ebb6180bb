// The written-model lists, the empty-part list and its removal records, and
// the top-level object end to end through the stand-in host and the checker.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "conversion.h"
#include "model_files.h"
#include "script_writer.h"
#include "tcl_checker.h"
#include "temp_dir.h"
#include "vedo_slv.h"

namespace {

using Json = vedo_test::json;
using vedo_test::CheckResult;
using vedo_test::component;
using vedo_test::Conversion;
using vedo_test::model_file;
using vedo_test::PluginHarness;

// The lists of one run, with a full-trace log and a script file.
class WrittenModelsTest : public testing::Test {
 protected:
  void SetUp() override {
    // Taken before the test adds to any list, so TearDown can compare the count with it.
    baseline_ = sl_live_allocations(nullptr);
    log_ = std::tmpfile();
    run_state.log.use(log_);
    run_state.log_level = 3;
    script_path_ = script_dir_.path("top_level_test.tcl");
    run_state.script = std::make_unique<ScriptWriter>(std::fopen(script_path_.c_str(), "wb"), 8);
  }

  // The order matters: the lists are released while the log is still in use, the script writer
  // goes before the allocations are counted, and the log lets go of `log_` before the file is
  // closed.
  void TearDown() override {
    release();
    run_state.script.reset();
    run_state.log.close();
    run_state.log_level = -1;
    std::fclose(log_);
    EXPECT_EQ(sl_live_allocations(nullptr), baseline_) << "the lists leak";
  }

  // As the run releases the lists.
  void release() { release_written_models(); }

  // Answers what was logged since the last call and starts a new file, so each expectation sees
  // only the lines of the step before it.
  std::string take_log() {
    std::fflush(log_);
    std::rewind(log_);
    std::string text;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, log_)) > 0;)
      text.append(buffer, n);
    std::fclose(log_);
    log_ = std::tmpfile();
    // The log must be pointed at the new file at once, because the old one has just been closed.
    run_state.log.use(log_);
    return text;
  }

  // Closes the writer first, so that the whole script is on disk before it is read; call it when
  // the test has written all it wants to compare.
  std::string script() {
    EXPECT_TRUE(run_state.script->close());
    return vedo_test::read_text_file(script_path_);
  }

  std::FILE* log_ = nullptr;
  vedo_test::TempDir script_dir_{"top-level"};
  std::string script_path_;
  long baseline_ = 0;
};

// Names that differ in case, or are longer or shorter by one character, must not match. Parts and
// assemblies are kept apart: "Bolt" as a done assembly does not make a part "Bolt" done.
TEST_F(WrittenModelsTest, DoneListsCompareExactly) {
  EXPECT_FALSE(is_done_part(u"BOLT"));
  EXPECT_FALSE(is_done_assembly(u"BOLT"));
  add_done_part(u"BOLT");
  add_done_part(u"BOLT");
  add_done_assembly(u"Bolt");
  EXPECT_TRUE(is_done_part(u"BOLT"));
  EXPECT_FALSE(is_done_part(u"Bolt"));
  EXPECT_FALSE(is_done_part(u"BOLT2"));
  EXPECT_FALSE(is_done_part(u"BOL"));
  EXPECT_TRUE(is_done_assembly(u"Bolt"));
  EXPECT_FALSE(is_done_assembly(u"BOLT"));
  // The second add of BOLT is logged like the first but leaves only one stored copy of the name.
  EXPECT_EQ(sl_live_allocations("part name for done list"), 1);
  EXPECT_EQ(take_log(),
            "Added BOLT to list of done parts\n"
            "Added BOLT to list of done parts\n"
            "Added Bolt to list of done assemblies\n");
  release();
  EXPECT_FALSE(is_done_part(u"BOLT"));
}

TEST_F(WrittenModelsTest, EmptyPartsKeepTheirOrderAndAreRemovedOnce) {
  // Six adds leave three names in the order of first appearance: washer, nut, pin. The repeats of
  // washer and nut are not next to each other, so comparing with the last entry alone would not
  // pass.
  for (const char* name : {"washer", "nut", "washer", "pin", "pin", "nut"}) add_empty_part(name);
  // Drops the lines logged by the adds, so the next comparison starts at the removal.
  take_log();
  write_empty_part_removal();
  EXPECT_EQ(take_log(), "Adding code to remove empty parts:\n\twasher\n\tnut\n\tpin\n");
  std::string expected;
  // One block of Tcl is expected for each name: it looks up the combinations that refer to the
  // name and takes it out of each. The catch keeps one failing rm from ending the script.
  for (const char* name : {"washer", "nut", "pin"}) {
    expected += std::string("set combs [dbfind ") + name +
                "]\nforeach comb $combs {\n\tcatch {rm $comb " + name + "}\n}\n";
  }
  EXPECT_EQ(script(), expected);
  free_empty_parts();
  EXPECT_EQ(take_log(), "Free empty parts list\nFree empty parts list done\n");
  write_empty_part_removal(); // nothing is left to remove
  EXPECT_EQ(take_log(), "Adding code to remove empty parts:\n");
}

// The heading is logged even when the list is empty, but the script must stay without a single
// byte.
TEST_F(WrittenModelsTest, NoEmptyPartWritesNothing) {
  write_empty_part_removal();
  EXPECT_EQ(take_log(), "Adding code to remove empty parts:\n");
  EXPECT_EQ(script(), "");
}

// --- end to end ----------------------------------------------------------------

const Json kBox = {{"type", "part"}, {"tessellation", vedo_test::triangle_tessellation()}};

// One "doit" with every field set and a full-trace log, in `harness`, whose
// folder keeps the script for the checks against databases that hold objects.
Conversion convert(PluginHarness& harness) {
  return vedo_test::convert_model(
      harness, PluginHarness::session(vedo_test::every_field({{"log_file", "run.log"}}), {}, {},
                                      "Full trace"));
}

// The script picks the top name when it runs, not when the model is converted, so one conversion
// is enough to check it against four different databases.
TEST(TopLevel, PartUnderTheFirstFreeTopName) {
  PluginHarness harness(model_file({{"BOX", kBox}}, "BOX").dump());
  const Conversion run = convert(harness);
  ASSERT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  EXPECT_NE(run.log.find("Output top level object (BOX)\n"), std::string::npos);
  EXPECT_NE(
      run.script.find(
          "  put $topname comb region no tree {l box {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}\n}\n"),
      std::string::npos);

  // The script writes the matrix in whole numbers and the checker prints them as decimals, so the
  // same sixteen values are expected here in another form.
  const std::string axes = "0.0 0.0 1.0 0.0 1.0 0.0 0.0 0.0 0.0 1.0 0.0 0.0 0.0 0.0 0.0 1.0";
  struct Case {
    std::vector<std::string> existing;
    std::string top;
  };
  // The plain name is tried first, then the numbers from 0: with "top" taken the result is
  // "top.0", with "top.0" taken as well it is "top.1", and with only "top.0" taken it is still
  // "top".
  for (const Case& c : {Case{{}, "top"}, Case{{"top"}, "top.0"}, Case{{"top", "top.0"}, "top.1"},
                        Case{{"top.0"}, "top"}}) {
    const CheckResult check = vedo_test::check_script(run.script_path, c.existing);
    ASSERT_TRUE(check.ok) << check.error;
    ASSERT_EQ(check.objects.count(c.top), 1u) << check.database;
    EXPECT_EQ(check.objects.at(c.top).field("tree"), "l box {" + axes + "}");
    // The conversion adds three objects, the wrapper and two for the part, so a database that held
    // two names ends with five.
    EXPECT_EQ(check.objects.size(), 3 + c.existing.size()) << check.database;
  }
}

// The list holds 1001 names, "top" and "top.0" to "top.999". The script must still end without an
// error, leaving the part's two objects beside them and no wrapper: 2 + 1001 = 1003.
TEST(TopLevel, AllThousandNamesTakenMakeNoTop) {
  PluginHarness harness(model_file({{"BOX", kBox}}, "BOX").dump());
  const Conversion run = convert(harness);
  std::vector<std::string> taken = {"top"};
  for (int i = 0; i < 1000; ++i) taken.push_back("top." + std::to_string(i));
  const CheckResult check = vedo_test::check_script(run.script_path, taken);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.objects.size(), 2 + taken.size());
  // An empty tree for every taken name shows that the script did not write the wrapper over an
  // object that was already there.
  for (const std::string& name : taken) EXPECT_EQ(check.objects.at(name).field("tree"), "") << name;
}

// The members overwrite cur_name; the wrapper still names the assembly, and
// an empty top-level part leaves the wrapper naming a removed member.
TEST(TopLevel, AssemblyWrapperAndEmptyPartRemoval) {
  const Json models = {{"Top_Asm",
                        {{"type", "assembly"},
                         {"features", Json::array({component(1, "BOX"), component(2, "HOLLOW")})}}},
                       {"BOX", kBox},
                       {"HOLLOW", {{"type", "part"}, {"tessellation", {{"empty", true}}}}}};
  PluginHarness harness(model_file(models, "Top_Asm").dump());
  const Conversion run = convert(harness);
  ASSERT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  EXPECT_NE(run.log.find("Output top level object (Top_Asm)\n"), std::string::npos);
  // The removal has to follow the wrapper: its dbfind runs when the script does and finds only
  // combinations that exist by then.
  const std::string tail =
      "  put $topname comb region no tree {l top_asm.c {0 0 1 0 1 0 0 0 0 1 0 0 0 0 0 1}}\n}\n"
      "set combs [dbfind hollow]\nforeach comb $combs {\n\tcatch {rm $comb hollow}\n}\n";
  // Guards the subtraction below: with a script shorter than `tail` the unsigned difference would
  // wrap and substr would throw.
  ASSERT_GE(run.script.size(), tail.size());
  EXPECT_EQ(run.script.substr(run.script.size() - tail.size()), tail);

  const CheckResult check = vedo_test::check_script(run.script_path);
  ASSERT_TRUE(check.ok) << check.error;
  // The script put both members into the assembly; only box is left once the removal has run.
  EXPECT_EQ(check.objects.at("top_asm.c").field("tree"), "l box");
  EXPECT_NE(check.objects.at("top").field("tree").find("l top_asm.c"), std::string::npos);
}

// Looks at both stages: the script text still places hollow in the wrapper, and running it takes
// hollow out again.
TEST(TopLevel, EmptyTopPartIsTakenOutOfTheWrapper) {
  PluginHarness harness(
      model_file({{"HOLLOW", {{"type", "part"}, {"tessellation", {{"empty", true}}}}}}, "HOLLOW")
          .dump());
  const Conversion run = convert(harness);
  EXPECT_NE(run.script.find("{l hollow {0 0 1 0"), std::string::npos);
  const CheckResult check = vedo_test::check_script(run.script_path);
  ASSERT_TRUE(check.ok) << check.error;
  // Compares the whole database: the wrapper alone remains, with an empty tree, and there is no
  // object named hollow.
  EXPECT_EQ(check.database, "top comb {region no tree {}} {}\n");
}

// Without its name the top part is written under "noname", the name the
// writers read for names and attributes, and the wrapper places that region.
TEST(TopLevel, FailedNameQueryNamesNoname) {
  // The fault makes the name query for BOX answer -1, an error, while the conversion as a whole is
  // still expected to complete.
  const Json faults =
      Json::array({{{"call", "ProMdlNameGet"}, {"model", "BOX"}, {"times", 1}, {"answer", -1}}});
  PluginHarness harness(model_file({{"BOX", kBox}}, "BOX", vedo_test::kMillimetres, faults).dump());
  const Conversion run = convert(harness);
  ASSERT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  EXPECT_NE(std::find(run.result.displayed.begin(), run.result.displayed.end(),
                      "[USER_ERROR] Error: Could not get name for part!!"),
            run.result.displayed.end());
  // Standard error gets the words without "!!" and without a line end.
  const std::string said = "Could not get name for part";
  const std::size_t at = run.result.stderr_text.find(said);
  ASSERT_NE(at, std::string::npos) << run.result.stderr_text;
  // Takes the message plus the one character after it, which must be neither a line end nor an
  // exclamation mark. If the output stops right there, substr answers the message alone and both
  // checks hold.
  EXPECT_NE(run.result.stderr_text.substr(at, said.size() + 1), said + "\n");
  EXPECT_NE(run.result.stderr_text.substr(at, said.size() + 1), said + "!");
  EXPECT_NE(run.log.find("Output top level object (noname)\n"), std::string::npos);
  const CheckResult check = vedo_test::check_script(run.script_path);
  ASSERT_TRUE(check.ok) << check.error;
  EXPECT_EQ(check.objects.at("noname").attributes.at("Vedo_Name"), "noname");
  // The opening brace in the searched text shows that a matrix follows the name, and it keeps a
  // longer name that starts with noname from matching.
  EXPECT_NE(check.objects.at("top").field("tree").find("l noname {"), std::string::npos);
}

} // namespace
