// The conversion run behind "doit": options and their corrections, files,
// log, name map, model checks, units and the release, through the stand-in host.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "conversion.h"
#include "model_files.h"
#include "named_cases.h"
#include "naming_state.h"
#include "script_text.h"
#include "sl.h"
#include "vedo_slv.h"

namespace {

using vedo_host::SessionStep;
using vedo_test::HarnessResult;
using vedo_test::json;
using vedo_test::kInches;
using vedo_test::kMillimetres;
using vedo_test::PluginHarness;
using Fields = std::vector<std::pair<std::string, std::string>>;

// Only the resources folder differs from the defaults of ConvertOptions. The radio group test uses
// this to run the conversion on an edited copy of the resources.
vedo_test::ConvertOptions with_resources(const std::string& resources_dir) {
  vedo_test::ConvertOptions options;
  options.resources_dir = resources_dir;
  return options;
}

// The part "BOX" of one triangle, displayed; `tessellation_extra` adds keys
// to its tessellation. Null `units`: the file gives none.
std::string box_model(const json& units = kMillimetres,
                      const json& tessellation_extra = json::object(),
                      const json& faults = json::array()) {
  // The extra keys are merged over the standard triangle, so a key that is already there is
  // replaced and a new one is added. A case can thus plant "refuse_error_above" without writing
  // out the geometry.
  json tessellation = vedo_test::triangle_tessellation();
  tessellation.update(tessellation_extra);
  const json part = {{"type", "part"}, {"tessellation", tessellation}};
  const json file = vedo_test::model_file({{"BOX", part}}, "BOX", units, faults);
  // A null unit is expressed by removing the "units" key, not by writing a null value into the
  // file. The text returned is what the harness loads as its model.
  return (units.is_null() ? vedo_test::without(file, {"units"}) : file).dump();
}

// A part "BOX" without a tessellation, in a file that displays no model and
// gives no units.
std::string undisplayed_model() {
  // Without "current" the host has no model to hand to the run, so this text leads to the
  // USER_NO_MODEL stop in both RunStop and CommandLine.
  return vedo_test::without(vedo_test::model_file({{"BOX", {{"type", "part"}}}}, "BOX"),
                            {"current", "units"})
      .dump();
}

// The units of another name and code, `inches` to the unit.
json units_of(int code, const char* name, const json& inches) {
  // `inches` is a json value and not a double because JSON has no literal for not-a-number or
  // infinity. The unit cases pass those as the strings "nan" and "inf".
  return {{"code", code}, {"name", name}, {"inches", inches}};
}

// A fault answering `answer` to `call` where `filters` match.
json fault(const char* call, int answer, const json& filters = json::object()) {
  // The filters end up in the same object as the call and its answer. Beside matching keys such as
  // "component", "dialog" or "text" they can carry "skip", "times" and "status", which say which
  // matching calls are hit and what status is handed back.
  json entry = {{"call", call}, {"answer", answer}};
  entry.update(filters);
  return entry;
}

// Makes the read of one input panel answer -1. The filter on the component leaves the other panels
// readable, so a test can tell exactly which field the run stumbled over.
json panel_fault(const char* panel) {
  return fault("ProUIInputpanelValueGet", -1, {{"component", panel}});
}

// The same for one check button. "elim_small" can't use this helper, because its state is also
// queried before the run, so its case needs a "skip" as well.
json button_fault(const char* button) {
  return fault("ProUICheckbuttonGetState", -1, {{"component", button}});
}

// Fields not listed in `changes` keep the values that every_field gives them, so a case names only
// what it varies. `check` lists the buttons to be checked, and `runs` above 1 repeats the
// conversion in one session, which shows what one run leaves behind for the next.
std::vector<SessionStep> one_run(const Fields& changes, const std::vector<std::string>& check = {},
                                 const std::string& log_type = "", int runs = 1) {
  return PluginHarness::session(vedo_test::every_field(changes), check, {}, log_type, runs);
}

// "Call:detail" for the calls named, detail being the text, component or dialog.
std::vector<std::string> calls_among(const HarnessResult& result,
                                     const std::vector<std::string>& names) {
  // A call that carries none of the four details comes back as its bare name, which is why
  // expectations read "ProMessageClear" but "ProUIDialogDestroy:vedo_slv". The order of the calls
  // is kept, and several tests rest on that.
  return vedo_test::calls_among(result, names, {"key", "text", "component", "dialog"});
}

// What the run showed, as "KEY|argument": the start-up's messages left out.
std::vector<std::string> run_messages(const HarnessResult& result) {
  // Success messages, which begin with "OK|", and the launch message are dropped. What remains is
  // compared whole, so an unexpected extra message from the run fails the test.
  std::vector<std::string> texts = vedo_test::message_texts(result);
  std::erase_if(texts, [](const std::string& text) {
    return text.starts_with("OK|") || text.ends_with("|Launching vedo_slv...");
  });
  return texts;
}

// A name map of one line, "BOX-1 bracket", as the file `name` of the harness's folder.
bool write_map(const PluginHarness& harness, const std::string& name) {
  // Binary mode writes the newline unchanged, so a test can later compare the map byte for byte.
  std::FILE* map = std::fopen(harness.path(name).c_str(), "wb");
  if (map == nullptr) return false;
  std::fputs("BOX-1 bracket\n", map);
  // Output is buffered, so a failed write may show only when the file is closed. The result of
  // fclose therefore decides whether the map counts as written.
  return std::fclose(map) == 0;
}

// Opening for reading creates nothing, so asking about a file can't itself make a later check of
// the folder wrong.
bool file_exists(const PluginHarness& harness, const std::string& name) {
  std::FILE* file = std::fopen(harness.path(name).c_str(), "rb");
  if (file == nullptr) return false;
  std::fclose(file);
  return true;
}

// The conversion fixture checks the allocations and the host's objects; the
// run's own state must be left released too.
void expect_run_state_released() {
  // These are process-wide objects that outlive a harness. A pointer left set here would be
  // carried into the next run and the next test, so nearly every test that converts a model ends
  // with this check.
  EXPECT_EQ(run_state.log.file(), nullptr);
  // -1 is the level that stands for no log, the same value that LogFunctions pairs with a null
  // file.
  EXPECT_EQ(run_state.log_level, -1);
  EXPECT_EQ(run_state.script, nullptr);
  EXPECT_EQ(run_state.point_tree, nullptr);
  EXPECT_EQ(run_state.normal_tree, nullptr);
  EXPECT_EQ(naming_state_of_run().part_name_map, nullptr);
  EXPECT_EQ(naming_state_of_run().db_name_set, nullptr);
}

using vedo_test::PrintTo;

// --- Options, corrections and the step rule ----------------------------------

struct OptionCase {
  const char* name;
  Fields fields;
  // The ident expected after the run. Leading blanks are skipped and reading ends at the first
  // letter, so " 25abc" gives 25. An empty, zero or negative text gives 1.
  int starting_ident;
  // The maximum after correction: it is raised when it lies below the minimum. With maximum 0.5
  // and minimum 2 it becomes 2, the bounds are then equal, and the 3 steps asked for shrink to 0.
  double max_error;
  double max_angle_ctrl;
  // The steps between the bounds, so tries number one more than this. 0 means a single try. It is
  // 0 when the step text gives no positive number and also when neither bound pair leaves a
  // difference to divide, whatever number was typed.
  int step_count;
  // The difference of the error bounds divided by the steps: from 1 down to 0.2 in 4 steps gives
  // 0.2. A difference of 1e-78 counts as none, while 1e-77 in 2 steps is still divided, into
  // 5e-78.
  double error_step;
  // Worked out from the angle bounds in the same way and independently of the error: 0.9 down to
  // 0.1 in 2 steps gives 0.4, while the error step stays 0 because its bounds are equal.
  double angle_step;
};

// Each row runs a whole conversion and then reads the global options and run state, so it checks
// the corrected values the run worked with and not only the parsing.
class Options : public ::testing::TestWithParam<OptionCase> {};

TEST_P(Options, AreCorrectedAsSoonAsRead) {
  const OptionCase& c = GetParam();
  // The options are global and keep what an earlier test left in them. Resetting them and planting
  // -99, which no row expects, makes sure that the values compared below were set by this run.
  run_options = RunOptions{};
  run_options.starting_ident = -99;
  run_state.step_count = -99;
  PluginHarness harness(box_model());
  const HarnessResult result = vedo_test::convert_model(harness, one_run(c.fields)).result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  EXPECT_EQ(run_options.starting_ident, c.starting_ident);
  // The bounds are compared exactly because they are either the number read or the other bound
  // copied over. The steps below come from a subtraction and a division, so they are compared with
  // a tolerance for rounding.
  EXPECT_EQ(run_options.max_error, c.max_error);
  EXPECT_EQ(run_options.max_angle_ctrl, c.max_angle_ctrl);
  EXPECT_EQ(run_state.step_count, c.step_count);
  // The option itself is corrected along with the run state. A typed "3" with equal bounds must
  // read 0 in both places.
  EXPECT_EQ(run_options.isteps, c.step_count);
  EXPECT_DOUBLE_EQ(run_state.error_step, c.error_step);
  EXPECT_DOUBLE_EQ(run_state.angle_step, c.angle_step);
  expect_run_state_released();
}

// One case a row, its expected values packed after its fields.
// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Table, Options,
    ::testing::Values(
        OptionCase{"EmptyIdentIsOne", {{"starting_ident", ""}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"ZeroIdentIsOne", {{"starting_ident", "0"}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"NegativeIdentIsOne", {{"starting_ident", "-5"}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"IdentStopsAtLetters", {{"starting_ident", " 25abc"}}, 25, 1, 0.5, 0, 0, 0},
        OptionCase{"HugeNegativeIdentIsOne", {{"starting_ident", "-99999999999999999999"}}, 1,
                   1, 0.5, 0, 0, 0},
        OptionCase{"MaxErrorRaisedToMin",
                   {{"max_error", "0.5"}, {"min_error", "2"}, {"isteps", "3"}}, 1, 2, 0.5, 0, 0,
                   0},
        OptionCase{"MaxAngleRaisedToMin",
                   {{"max_angle_ctrl", "0.1"}, {"min_angle_ctrl", "0.7"}, {"isteps", "3"}}, 1, 1,
                   0.7, 0, 0, 0},
        OptionCase{"EmptyStepsMeanOneTry",
                   {{"min_error", "0.2"}, {"isteps", ""}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"NegativeStepsMeanOneTry",
                   {{"min_error", "0.2"}, {"isteps", "-4"}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"FourErrorSteps", {{"min_error", "0.2"}, {"isteps", "4"}}, 1, 1, 0.5, 4, 0.2,
                   0},
        OptionCase{"StepsReadLikeAtoi", {{"min_error", "0.2"}, {"isteps", "4x"}}, 1, 1, 0.5, 4,
                   0.2, 0},
        OptionCase{"AngleStepsAlone",
                   {{"max_angle_ctrl", "0.9"}, {"min_angle_ctrl", "0.1"}, {"isteps", "2"}}, 1, 1,
                   0.9, 2, 0, 0.4},
        // The numeric text is cut to 80 bytes before it is read.
        OptionCase{"StepsWithin80Bytes",
                   {{"min_error", "0.2"}, {"isteps", std::string(79, ' ') + "4"}}, 1, 1, 0.5, 4,
                   0.2, 0},
        OptionCase{"StepsBeyond80BytesAreCut",
                   {{"min_error", "0.2"}, {"isteps", std::string(80, ' ') + "4"}}, 1, 1, 0.5, 0,
                   0, 0},
        OptionCase{"EqualBoundsMeanOneTry", {{"isteps", "3"}}, 1, 1, 0.5, 0, 0, 0},
        OptionCase{"DifferenceOf1e78IsNone",
                   {{"max_error", "1e-78"}, {"min_error", "0"}, {"isteps", "2"}}, 1, 1e-78, 0.5,
                   0, 0, 0},
        OptionCase{"DifferenceOf1e77IsDivided",
                   {{"max_error", "1e-77"}, {"min_error", "0"}, {"isteps", "2"}}, 1, 1e-77, 0.5,
                   2, 5e-78, 0},
        OptionCase{"RealsWithExponentAndJunk",
                   {{"max_error", " 2.5e0mm"}, {"min_error", "junk"}, {"isteps", "5"}}, 1, 2.5,
                   0.5, 5, 0.5, 0}),
    [](const auto& info) { return std::string(info.param.name); });
// clang-format on

// An empty part takes no ident, so the largest one is never advanced past.
TEST(Options, IdentBeyondTheIntegerRangeIsClampedNotWrapped) {
  const json part = {{"type", "part"}, {"tessellation", {{"empty", true}}}};
  // The file has no units either. That only brings the assumption of inches, so the run still
  // reaches "Conversion complete".
  PluginHarness harness(
      vedo_test::without(vedo_test::model_file({{"BOX", part}}, "BOX"), {"units"}).dump());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"starting_ident", "99999999999999999999"}}))
          .result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  // 2147483647 is the largest 32-bit signed integer. The 20 digits typed don't fit, and a wrapped
  // value could have come out negative and been turned into 1.
  EXPECT_EQ(run_options.starting_ident, 2147483647);
  expect_run_state_released();
}

// Checks the step rule from the host's side, by the errors it is really asked for, where the table
// above checks only the numbers computed beforehand.
TEST(Options, FiveTriesGoFromTheMaximumErrorDownToTheMinimum) {
  // Every try is refused, so all of them reach the host.
  PluginHarness harness(box_model(kMillimetres, {{"refuse_error_above", -1}}));
  // Four steps make five tries: (1 - 0.2) / 4 is 0.2, giving 1, 0.8, 0.6, 0.4 and 0.2. The planted
  // limit of -1 lies below each of these errors, so no success ends the series early.
  const HarnessResult result =
      vedo_test::convert_model(
          harness, one_run({{"min_error", "0.2"}, {"isteps", "4"}, {"max_angle_ctrl", "0.5"}}))
          .result;

  std::vector<double> errors;
  for (const json& call : vedo_test::traced_calls(result))
    if (call.value("call", "") == "ProPartTessellate") {
      errors.push_back(call.at("error").get<double>());
      // Both angle bounds are 0.5, so the angle step is 0 and the angle must stay exactly the same
      // from try to try.
      EXPECT_EQ(call.at("angle").get<double>(), 0.5);
    }
  const std::vector<double> expected = {1.0, 0.8, 0.6, 0.4, 0.2};
  // An assertion rather than an expectation: the loop below indexes `errors` by the expected
  // length and would read past its end if tries were missing.
  ASSERT_EQ(errors.size(), expected.size());
  // The tolerance is needed because 0.2 has no exact binary form, so values such as 0.4 reached by
  // stepping can differ from the literal in the last digits.
  for (std::size_t i = 0; i < expected.size(); ++i) EXPECT_NEAR(errors[i], expected[i], 1e-12);
  expect_run_state_released();
}

TEST(Options, MinimumsAreNotReadWithoutElimSmall) {
  // The 5.0 is planted so that the zeros checked below prove that the run clears the minimums.
  // Without it, leftover zeros would pass too.
  run_options.min_hole = run_options.min_chamfer = run_options.min_round = 5.0;
  // The three panels are made unreadable. If the run asked for one of them it would stop with that
  // field's message, so a completed conversion already shows that they were left alone.
  PluginHarness harness(box_model(kMillimetres, json::object(),
                                  json::array({panel_fault("min_hole"), panel_fault("min_chamfer"),
                                               panel_fault("min_round")})));
  const HarnessResult result = vedo_test::convert_model(harness, one_run({})).result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  EXPECT_EQ(run_options.elim_small, 0);
  EXPECT_EQ(run_options.min_hole, 0.0);
  EXPECT_EQ(run_options.min_chamfer, 0.0);
  EXPECT_EQ(run_options.min_round, 0.0);
  // The trace confirms it directly: the panels weren't even queried, which rules out a read whose
  // failure was ignored.
  for (const std::string& call : calls_among(result, {"ProUIInputpanelValueGet"})) {
    EXPECT_NE(call, "ProUIInputpanelValueGet:min_hole");
    EXPECT_NE(call, "ProUIInputpanelValueGet:min_chamfer");
    EXPECT_NE(call, "ProUIInputpanelValueGet:min_round");
  }
  expect_run_state_released();
}

// The counterpart of the test above: with "elim_small" checked the three panels are read, and a
// negative entry is replaced by 0. The "-2" typed for the round is the value that shows this.
TEST(Options, MinimumsWithElimSmallAreNeverNegative) {
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(
          harness, one_run({{"min_hole", "1.5"}, {"min_chamfer", "0.25"}, {"min_round", "-2"}},
                           {"elim_small", "facets_only", "get_normals"}))
          .result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  // The button options are tested as flags, where any value other than 0 means checked, so the
  // test doesn't depend on which one is stored.
  EXPECT_NE(run_options.elim_small, 0);
  EXPECT_NE(run_options.facets_only, 0);
  EXPECT_NE(run_options.get_normals, 0);
  EXPECT_EQ(run_options.min_hole, 1.5);
  EXPECT_EQ(run_options.min_chamfer, 0.25);
  EXPECT_EQ(run_options.min_round, 0.0);
  expect_run_state_released();
}

// --- A field that cannot be read ------------------------------------------------

struct ReadFailure {
  const char* name;
  // Handed to the host inside the model file. It spoils one query, so the run gets through the
  // fields read earlier and stops at this one.
  json fault;
  // Compared as the whole of standard error, so a second message, or one from a later step, fails
  // the case too.
  const char* stderr_text;
};

class FieldReadFailure : public ::testing::TestWithParam<ReadFailure> {};

// Covers each field the run reads in the dialog. The fields must be read in full before any file
// is created or the model is asked for, so a stop here leaves the folder as it was.
TEST_P(FieldReadFailure, StopsWithItsLineAndCreatesNoFile) {
  const ReadFailure& c = GetParam();
  PluginHarness harness(box_model(kMillimetres, json::object(), json::array({c.fault})));
  // "elim_small" is checked because the three minimum fields are read only then; without it their
  // cases would complete. A log file and the full trace are asked for so that a log opened too
  // early would show up on disk.
  const HarnessResult result =
      vedo_test::convert_model(harness,
                               one_run({{"log_file", "run.log"}}, {"elim_small"}, "Full trace"),
                               vedo_test::no_script())
          .result;

  EXPECT_EQ(result.stderr_text, c.stderr_text);
  EXPECT_FALSE(file_exists(harness, "out.tcl"));
  EXPECT_FALSE(file_exists(harness, "run.log"));
  EXPECT_TRUE(result.dialogs.empty());
  // The expected list has one entry, so the dialog must be destroyed, and just once, on this early
  // way out as well.
  EXPECT_EQ(calls_among(result, {"ProUIDialogDestroy"}),
            (std::vector<std::string>{"ProUIDialogDestroy:vedo_slv"}));
  // The query for the current model comes after the fields, so its absence from the trace shows
  // that the run really ended at the failed read.
  EXPECT_TRUE(calls_among(result, {"ProMdlCurrentGet"}).empty());
  expect_run_state_released();
}

// Both angle panels give the same line, so only the case name tells them apart in a report. The
// three minimums come last and rely on "elim_small" being checked by the test body.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldReadFailure,
    ::testing::Values(
        ReadFailure{"LogType", fault("ProUIRadiogroupSelectednamesGet", -1),
                    "Failed to get log file type\n"},
        ReadFailure{"LogFile", panel_fault("log_file"), "Failed to get log file name\n"},
        ReadFailure{"OutputFile", panel_fault("output_file"), "Failed to get output file name\n"},
        ReadFailure{"NameFile", panel_fault("name_file"),
                    "Failed to get name of part number to part name mapping file\n"},
        ReadFailure{"StartingIdent", panel_fault("starting_ident"),
                    "Failed to get starting ident\n"},
        ReadFailure{"MaxError", panel_fault("max_error"), "Failed to get max tesellation error\n"},
        ReadFailure{"MinError", panel_fault("min_error"), "Failed to get min tesellation error\n"},
        ReadFailure{"MaxAngle", panel_fault("max_angle_ctrl"), "Failed to get angle control\n"},
        ReadFailure{"MinAngle", panel_fault("min_angle_ctrl"), "Failed to get angle control\n"},
        ReadFailure{"Steps", panel_fault("isteps"), "Failed to get max to min steps\n"},
        ReadFailure{"FacetsOnly", button_fault("facets_only"),
                    "Failed to get checkbutton setting (facetize only)\n"},
        // The first state query of "elim_small" is its own action's, when checked.
        ReadFailure{
            "ElimSmall",
            fault("ProUICheckbuttonGetState", -1, {{"component", "elim_small"}, {"skip", 1}}),
            "Failed to get checkbutton setting (eliminate small features)\n"},
        ReadFailure{"GetNormals", button_fault("get_normals"),
                    "Failed to get checkbutton setting (extract surface normals)\n"},
        ReadFailure{"MinHole", panel_fault("min_hole"), "Failed to get minimum hole diameter\n"},
        ReadFailure{"MinChamfer", panel_fault("min_chamfer"),
                    "Failed to get minimum chamfer dimension\n"},
        ReadFailure{"MinRound", panel_fault("min_round"), "Failed to get minimum round radius\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Stops after the fields --------------------------------------------------------

struct StopCase {
  const char* name;
  std::string model;
  Fields fields;
  std::vector<std::string> messages; // "KEY|argument"
  std::string stderr_text;
  // Whether "out.tcl" exists afterwards. A stop after the output was opened leaves the file
  // behind, empty, and the test then also checks that nothing was written to it.
  bool output_left;
  // Whether "run.log" exists afterwards. Together with `output_left` this fixes how far the run
  // got: neither file, the output alone, or both.
  bool log_left;
  // Defaults to null, meaning that no allocation is refused, so the other rows can leave it out.
  // When set, it names the tag whose allocation fails.
  const char* refused_tag = nullptr; // memory the run is refused
};

class RunStop : public ::testing::TestWithParam<StopCase> {
 protected:
  // The refusal is a global switch that outlasts the harness. Clearing it in TearDown works even
  // after a failed assertion, so later tests don't run out of memory for no visible reason.
  void TearDown() override { sl_refuse_realloc(nullptr); }
};

TEST_P(RunStop, DestroysTheDialogAndReleasesEverything) {
  const StopCase& c = GetParam();
  PluginHarness harness(c.model);
  // Set before the run starts, because the tagged memory is asked for during the run and there is
  // no point at which the test could step in.
  if (c.refused_tag != nullptr) sl_refuse_realloc(c.refused_tag);
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run(c.fields, {}, "Failure"), vedo_test::no_script())
          .result;

  EXPECT_EQ(run_messages(result), c.messages);
  EXPECT_EQ(result.stderr_text, c.stderr_text);
  EXPECT_EQ(file_exists(harness, "out.tcl"), c.output_left);
  if (c.output_left) {
    EXPECT_EQ(harness.read_file("out.tcl"), "");
  }
  EXPECT_EQ(file_exists(harness, "run.log"), c.log_left);
  EXPECT_TRUE(result.dialogs.empty());
  EXPECT_EQ(calls_among(result, {"ProUIDialogDestroy"}),
            (std::vector<std::string>{"ProUIDialogDestroy:vedo_slv"}));
  // In each case the stop comes before the first tessellation, which is also why a left output
  // file must be empty.
  EXPECT_TRUE(calls_among(result, {"ProPartTessellate"}).empty());
  EXPECT_TRUE(result.error_dialogs.empty());
  expect_run_state_released();
}

// Naming a log in the later stops makes it visible on disk that the log was already open when the
// run ended.
const Fields kWithLog = {{"log_file", "run.log"}};

// The rows follow the order of the run: open the output, open the log, ask for the current model,
// its type and whether it is a solid, then allocate the vertex tree. A failure at one step leaves
// what the steps before it created, so the file flags turn from false to true down the table.
INSTANTIATE_TEST_SUITE_P(
    Table, RunStop,
    ::testing::Values(
        StopCase{"OutputNotCreated",
                 box_model(),
                 {{"output_file", "missing/out.tcl"},
                  {"log_file", "run.log"},
                  {"name_file", "names.txt"}},
                 {"USER_ERROR|Cannot open output file"},
                 "Cannot open output file\n\t: No such file or directory\n",
                 false,
                 false},
        StopCase{"LogNotCreated",
                 box_model(),
                 {{"log_file", "missing/run.log"}},
                 {"USER_ERROR|Cannot open log file"},
                 "Cannot open log file\n\t: No such file or directory\n",
                 true,
                 false},
        StopCase{"NoCurrentModel",
                 undisplayed_model(),
                 kWithLog,
                 {"USER_NO_MODEL|"},
                 "No model is displayed!!\n",
                 true,
                 true},
        StopCase{"TypeUnreadable",
                 box_model(kMillimetres, json::object(), json::array({fault("ProMdlTypeGet", -1)})),
                 kWithLog,
                 {"USER_NO_TYPE|"},
                 "Cannot get type of current model\n",
                 true,
                 true},
        StopCase{
            "NotASolid",
            vedo_test::without(vedo_test::model_file({{"DRW", {{"type", 4}}}}, "DRW"), {"units"})
                .dump(),
            kWithLog,
            {"USER_TYPE_NOT_SOLID|"},
            "Current model is not a solid object\n",
            true,
            true},
        StopCase{"NoVertexTree",
                 box_model(),
                 kWithLog,
                 {"USER_ERROR|Failed to allocate memory for part vertices"},
                 "Failed to allocate memory for part vertices\n",
                 true,
                 true,
                 "vertex tree"}),
    [](const auto& info) { return std::string(info.param.name); });

// The file failures and the model checks end with different steps. This one goes from the message
// straight to destroying the dialog, with no window refresh between them.
TEST(RunStop, OutputFailureRefreshesNothingAndOpensNoMap) {
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(
          harness, one_run({{"output_file", "missing/out.tcl"}, {"name_file", "names.txt"}}),
          vedo_test::no_script())
          .result;

  const std::vector<std::string> steps = calls_among(
      result, {"ProMessageDisplay", "ProMessageClear", "ProWindowRefresh", "ProUIDialogDestroy"});
  // Guards the iterator arithmetic below: going back three places from the end of a shorter list
  // would be undefined.
  ASSERT_GE(steps.size(), 3u);
  // Only the tail is compared, because the start-up shows messages of its own ahead of these.
  EXPECT_EQ(std::vector<std::string>(steps.end() - 3, steps.end()),
            (std::vector<std::string>{"ProMessageDisplay:USER_ERROR", "ProMessageClear",
                                      "ProUIDialogDestroy:vedo_slv"}));
  // "names.txt" doesn't exist here, and a map that can't be opened raises an error dialog. No such
  // dialog means that the map wasn't tried.
  EXPECT_TRUE(result.error_dialogs.empty());
}

// The longer ending, with a window refresh between clearing the message and destroying the dialog.
// Compare the three steps after a file failure in the test above.
TEST(RunStop, ModelChecksTakeAllFourMessageSteps) {
  PluginHarness harness(undisplayed_model());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({}), vedo_test::no_script()).result;

  const std::vector<std::string> steps = calls_among(
      result, {"ProMessageDisplay", "ProMessageClear", "ProWindowRefresh", "ProUIDialogDestroy"});
  ASSERT_GE(steps.size(), 4u);
  EXPECT_EQ(std::vector<std::string>(steps.end() - 4, steps.end()),
            (std::vector<std::string>{"ProMessageDisplay:USER_NO_MODEL", "ProMessageClear",
                                      "ProWindowRefresh", "ProUIDialogDestroy:vedo_slv"}));
}

// --- One file named twice ------------------------------------------------------------

// The map "names.txt" (and, where a case makes them, a hard link "hard.txt"
// and a symbolic link "soft.txt" to it) is in the folder before the run.
struct SameFileCase {
  const char* name;
  Fields fields;
  std::string message; // after "USER_ERROR|"
  // The paths are shown as they were typed, not resolved, so "./run.log" and "run.log" appear as
  // two spellings of one file.
  std::string paths;   // the two, as the stderr lines show them
};

class SameFile : public ::testing::TestWithParam<SameFileCase> {};

// The check has to come before any file is opened for writing, since that would empty an existing
// file and the user's map would be lost.
TEST_P(SameFile, StopsBeforeAnyFileIsCreatedAndLeavesTheMap) {
  const SameFileCase& c = GetParam();
  PluginHarness harness(box_model());
  ASSERT_TRUE(write_map(harness, "names.txt"));
  // A hard link is a second name for the same file, so comparing path texts can't detect it. Both
  // links are made for each case, though only two cases name one.
  std::filesystem::create_hard_link(harness.path("names.txt"), harness.path("hard.txt"));
  // The target of a symbolic link is resolved from the link's own folder, so the bare name is
  // enough here.
  std::filesystem::create_symlink("names.txt", harness.path("soft.txt"));
  // Run by hand: the output named may be the map, which holds text.
  const HarnessResult result = harness.run(one_run(c.fields, {}, "Full trace"));
  // convert_model is bypassed in this test, so the release check is called explicitly.
  vedo_test::expect_released(result);

  EXPECT_EQ(run_messages(result), std::vector<std::string>{"USER_ERROR|" + c.message});
  EXPECT_EQ(result.stderr_text, c.message + "\n" + c.paths);
  // The map must keep its one line, even in the cases where the output or the log points at it.
  EXPECT_EQ(harness.read_file("names.txt"), "BOX-1 bracket\n");
  EXPECT_FALSE(file_exists(harness, "out.tcl"));
  EXPECT_FALSE(file_exists(harness, "run.log"));
  EXPECT_EQ(calls_among(result, {"ProUIDialogDestroy"}),
            (std::vector<std::string>{"ProUIDialogDestroy:vedo_slv"}));
  expect_run_state_released();
}

// The cases cover the three possible pairs of output, log and map. In "LogIsTheOutput" and
// "SamePathWrittenOtherwise" the file doesn't exist yet, so sameness has to be recognised there
// without a file on disk to compare.
INSTANTIATE_TEST_SUITE_P(
    Table, SameFile,
    ::testing::Values(SameFileCase{"OutputIsTheMap",
                                   {{"output_file", "names.txt"}, {"name_file", "names.txt"}},
                                   "Cannot use one file as output file and part name file",
                                   "\t: names.txt\n\t: names.txt\n"},
                      SameFileCase{"LogIsTheMap",
                                   {{"log_file", "names.txt"}, {"name_file", "names.txt"}},
                                   "Cannot use one file as log file and part name file",
                                   "\t: names.txt\n\t: names.txt\n"},
                      SameFileCase{"LogIsTheOutput",
                                   {{"output_file", "out.tcl"}, {"log_file", "out.tcl"}},
                                   "Cannot use one file as output file and log file",
                                   "\t: out.tcl\n\t: out.tcl\n"},
                      SameFileCase{"SamePathWrittenOtherwise",
                                   {{"output_file", "./run.log"}, {"log_file", "run.log"}},
                                   "Cannot use one file as output file and log file",
                                   "\t: ./run.log\n\t: run.log\n"},
                      SameFileCase{"HardLinkToTheMap",
                                   {{"output_file", "hard.txt"}, {"name_file", "names.txt"}},
                                   "Cannot use one file as output file and part name file",
                                   "\t: hard.txt\n\t: names.txt\n"},
                      SameFileCase{"SymbolicLinkToTheMap",
                                   {{"log_file", "soft.txt"}, {"name_file", "names.txt"}},
                                   "Cannot use one file as log file and part name file",
                                   "\t: soft.txt\n\t: names.txt\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both fields hold "stderr", yet the run completes. As a log the name selects the stream, while as
// an output it is an ordinary file, so the two don't clash.
TEST(SameFile, StandardErrorAsTheLogIsNoFile) {
  PluginHarness harness(box_model());
  const vedo_test::Conversion run = vedo_test::convert_model(
      harness, one_run({{"output_file", "stderr"}, {"log_file", "stderr"}}, {}, "Full trace"));
  EXPECT_EQ(run.result.outcomes, std::vector<std::string>{"Conversion complete"});
  // The script went into a file called "stderr" in the harness's folder, and it starts with script
  // text and not with trace lines, so the two outputs weren't mixed.
  EXPECT_TRUE(harness.read_file("stderr").starts_with("put {s.box}"));
}

// --- The part-name map ----------------------------------------------------------------

struct MapCase {
  const char* name;
  // A folder needs a case of its own because on Linux fopen for reading succeeds on one, and the
  // error "Is a directory" comes only from reading it.
  bool folder; // the path names a folder, else nothing at all
  const char* reason;
};

class MapNotOpened : public ::testing::TestWithParam<MapCase> {};

// One failure is reported in four places: the message line, standard error, an error dialog and
// the log. The test compares each in full, since each has its own wording and layout.
TEST_P(MapNotOpened, ShowsTheReasonEverywhereAndStops) {
  const MapCase& c = GetParam();
  PluginHarness harness(box_model());
  // The map is given with its full path here, and that path must come back unshortened in each
  // report.
  const std::string map_path = harness.path("names.txt");
  if (c.folder) std::filesystem::create_directory(map_path);
  const HarnessResult result =
      vedo_test::convert_model(
          harness, one_run({{"log_file", "run.log"}, {"name_file", map_path}}, {}, "Full trace"),
          vedo_test::no_script())
          .result;

  const std::string reason = c.reason;
  EXPECT_EQ(run_messages(result),
            (std::vector<std::string>{"USER_ERROR|Cannot open part name file"}));
  EXPECT_EQ(result.stderr_text, "Cannot open part name file\n" + map_path + ": " + reason + "\n");
  EXPECT_EQ(result.error_dialogs, (std::vector<std::string>{"\n\tCannot open part name file (" +
                                                            map_path + ")\n\t" + reason}));
  // The log shows the clean-up after this stop: the parts list and the output are closed before
  // the log itself. The lines about freeing the name hash that end a completed run are absent.
  EXPECT_EQ(harness.read_file("run.log"), "Opening part name map file (" + map_path + ")\n" +
                                              "Failed to open part name map file (" + map_path +
                                              ")\n" + reason + "\n" +
                                              "Free empty parts list\nFree empty parts list done\n"
                                              "Closing output file\nClosing logger file\n");
  // The output was opened before the map was tried, so it stays behind as an empty file.
  EXPECT_TRUE(file_exists(harness, "out.tcl"));
  EXPECT_EQ(harness.read_file("out.tcl"), "");
  // The error dialog is dismissed before the main dialog goes.
  EXPECT_EQ(calls_among(result, {"ProUIDialogCreate", "ProUIDialogDestroy"}),
            (std::vector<std::string>{
                "ProUIDialogCreate:vedo_slv", "ProUIDialogCreate:vedo_slv_gen_error",
                "ProUIDialogDestroy:vedo_slv_gen_error", "ProUIDialogDestroy:vedo_slv"}));
  EXPECT_TRUE(result.dialogs.empty());
  expect_run_state_released();
}

INSTANTIATE_TEST_SUITE_P(NameMap, MapNotOpened,
                         ::testing::Values(MapCase{"Missing", false, "No such file or directory"},
                                           MapCase{"Folder", true, "Is a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(NameMap, ErrorDialogFailuresAreReportedAndTheStepsGoOn) {
  // Two steps of the error dialog are made to fail, setting its text (-2) and activating it (-3).
  // Distinct codes make it possible to tell in the output which failure each line reports.
  PluginHarness harness(box_model(
      kMillimetres, json::object(),
      json::array({fault("ProUITextareaValueSet", -2),
                   fault("ProUIDialogActivate", -3, {{"dialog", "vedo_slv_gen_error"}})})));
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"name_file", "names.txt"}}),
                               vedo_test::no_script())
          .result;

  // The second failure is reported after the first, so a dialog whose text couldn't be set is
  // still activated.
  EXPECT_EQ(result.stderr_text,
            "Cannot open part name file\nnames.txt: No such file or directory\n"
            "Failed to set message for error dialog (-2)\n"
            "Failed to activate error dialog (-3)\n");
  // Both outcomes are accepted: the error dialog may be gone, or it may be left over because its
  // activation failed. No other dialog may remain.
  EXPECT_TRUE(result.dialogs.empty() ||
              result.dialogs == std::vector<std::string>{"vedo_slv_gen_error"});
  expect_run_state_released();
}

TEST(NameMap, StatusShowsTheMapFileOnlyWhenOneIsNamed) {
  const std::vector<std::string> statuses = {"Not processing", "Processing part name file",
                                             "Conversion complete"};
  // The same steps run with and without a map, so the extra status is the only difference between
  // the two expectations.
  for (const bool with_map : {false, true}) {
    PluginHarness harness(box_model());
    if (with_map) {
      ASSERT_TRUE(write_map(harness, "names.txt"));
    }
    const HarnessResult result =
        vedo_test::convert_model(harness, one_run({{"name_file", with_map ? "names.txt" : ""}}))
            .result;

    std::vector<std::string> shown;
    // Only the three known texts are collected. The label also shows the name of the part being
    // processed, here "BOX", which would otherwise break the comparison.
    for (const json& call : vedo_test::traced_calls(result))
      if (call.value("call", "") == "ProUILabelTextSet" &&
          std::find(statuses.begin(), statuses.end(), call.value("text", "")) != statuses.end())
        shown.push_back(call.value("text", ""));
    const std::vector<std::string> expected =
        with_map ? statuses : std::vector<std::string>{"Not processing", "Conversion complete"};
    EXPECT_EQ(shown, expected);
    EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
    expect_run_state_released();
  }
}

// --- The log -------------------------------------------------------------------------

TEST(Log, StandardErrorCarriesTheTraceAndStaysOpenForTheNextRun) {
  // Two runs in one session, because closing the log at the end of the first must not close
  // standard error itself. If it did, the trace of the second run would be lost.
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"log_file", "stderr"}}, {}, "Full trace", 2))
          .result;

  EXPECT_EQ(result.outcomes,
            (std::vector<std::string>{"Conversion complete", "Conversion complete"}));
  const std::string first_line = "No name hash used\n";
  const std::string last_line = "Closing logger file\n";
  const std::size_t first = result.stderr_text.find(first_line);
  ASSERT_NE(first, std::string::npos) << result.stderr_text;
  // Searching from one character past the first hit finds a second occurrence of the opening line,
  // which proves that the second run could still write.
  EXPECT_NE(result.stderr_text.find(first_line, first + 1), std::string::npos)
      << "second run's log missing:\n"
      << result.stderr_text;
  EXPECT_TRUE(result.stderr_text.ends_with(last_line)) << result.stderr_text;
  // "stderr" as a log name stands for the stream, so no file of that name may appear in the
  // folder.
  EXPECT_FALSE(file_exists(harness, "stderr"));
  expect_run_state_released();
}

TEST(Log, StderrWithATrailingBlankNamesAFile) {
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"log_file", "stderr "}}, {}, "Full trace"))
          .result;

  // The name is compared exactly, blank included. Were it trimmed first, the trace would go to the
  // stream and no such file would exist.
  EXPECT_TRUE(harness.read_file("stderr ").starts_with("No name hash used\n"));
  EXPECT_EQ(result.stderr_text.find("No name hash used"), std::string::npos);
  expect_run_state_released();
}

// The file name alone decides whether there is a log. Even with the full trace selected nothing is
// opened, and nothing falls through to standard error.
TEST(Log, EmptyNameMeansNoLogWhateverTheLevel) {
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"log_file", ""}}, {}, "Full trace")).result;

  EXPECT_EQ(result.stderr_text, "");
  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  expect_run_state_released();
}

struct LevelCase {
  const char* log_type;
  // The three flags say whether lines of that kind must be present or must be absent, so a level
  // that logs too much fails as surely as one that logs too little.
  bool failure_lines;
  bool success_lines;
  bool trace_lines;
};

class LogLevel : public ::testing::TestWithParam<LevelCase> {};

// The first try (error 1) is refused, the second (0.5) succeeds.
TEST_P(LogLevel, PicksTheLinesOfItsLevel) {
  const LevelCase& c = GetParam();
  // One step between 1 and 0.5 gives exactly two tries. 1 lies above the limit of 0.7 and is
  // refused, 0.5 lies below it and is accepted, so a single run produces both a failure and a
  // success line.
  PluginHarness harness(box_model(kMillimetres, {{"refuse_error_above", 0.7}}));
  const HarnessResult result =
      vedo_test::convert_model(
          harness,
          one_run({{"log_file", "run.log"}, {"min_error", "0.5"}, {"isteps", "1"}}, {}, c.log_type))
          .result;

  const std::string log = harness.read_file("run.log");
  // The search result is turned into a bool and compared with the flag, which checks presence and
  // absence with the same statement.
  EXPECT_EQ(log.find("Failed to tessellate BOX using:  tessellation error - 1, angle - 0.5\n") !=
                std::string::npos,
            c.failure_lines)
      << log;
  EXPECT_EQ(log.find("Successfully tessellated BOX using: tessellation error - 0.5, angle - "
                     "0.5!!!\n") != std::string::npos,
            c.success_lines)
      << log;
  EXPECT_EQ(log.find("No name hash used\n") != std::string::npos, c.trace_lines) << log;
  // The closing line belongs to the full trace, so its absence at the lower levels is checked as
  // well as its presence at the highest.
  EXPECT_EQ(log.ends_with("Closing logger file\n"), c.trace_lines) << log;
  expect_run_state_released();
}

// The levels aren't a rising scale: "Success" leaves out the failure lines, and "Failure/Success"
// is the union of the first two. Only "Full trace" adds the trace lines.
INSTANTIATE_TEST_SUITE_P(Table, LogLevel,
                         ::testing::Values(LevelCase{"Failure", true, false, false},
                                           LevelCase{"Success", false, true, false},
                                           LevelCase{"Failure/Success", true, true, false},
                                           LevelCase{"Full trace", true, true, true}),
                         [](const auto& info) {
                           std::string name = info.param.log_type;
                           // GoogleTest accepts only letters, digits and underscores in parameter
                           // names, so "Failure/Success" becomes "Failure_Success" and "Full
                           // trace" becomes "Full_trace".
                           std::replace_if(
                               name.begin(), name.end(),
                               [](char ch) {
                                 // isalnum is undefined for negative values other than EOF, and a
                                 // plain char may be negative, hence the cast.
                                 return !std::isalnum(static_cast<unsigned char>(ch));
                               },
                               '_');
                           return name;
                         });

TEST(Log, ReleaseLinesEndACompletedFullTrace) {
  PluginHarness harness(box_model());
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"log_file", "run.log"}}, {}, "Full trace"))
          .result;

  // The order matters: the log reports the release of the others, so it has to be closed last. The
  // line on closing the output comes before those on freeing the names.
  EXPECT_TRUE(harness.read_file("run.log").ends_with(
      "Free empty parts list\nFree empty parts list done\nClosing output file\n"
      "freeing name hash\nfreeing name rb_tree\nClosing logger file\n"))
      << harness.read_file("run.log");
  expect_run_state_released();
}

// --- Units ----------------------------------------------------------------------------

struct UnitCase {
  const char* name;
  std::string model;
  // Millimetres to one model unit: the inches per unit times 25.4. A foot of 12 inches gives
  // 304.8, and a file in millimetres gives 1.
  double unit_factor;
  // True where the run has to fall back to inches. The factor is then 25.4, the same as for a file
  // really in inches, so the message is what tells the two apart.
  bool no_units_message;
};

class Units : public ::testing::TestWithParam<UnitCase> {};

TEST_P(Units, GiveTheFactorAndTheMergeDistance) {
  const UnitCase& c = GetParam();
  // No valid run produces -1, so values left by an earlier test can't satisfy the comparisons
  // below.
  run_state.unit_factor = run_state.merge_distance = run_state.merge_distance_sq = -1.0;
  PluginHarness harness(c.model);
  const HarnessResult result = vedo_test::convert_model(harness, one_run({})).result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  EXPECT_EQ(run_state.unit_factor, c.unit_factor);
  // The merge distance is 0.005 mm expressed in model units, so it shrinks as the unit grows:
  // 0.005 for millimetres, about 0.000197 for inches.
  EXPECT_EQ(run_state.merge_distance, 0.005 / c.unit_factor);
  EXPECT_EQ(run_state.merge_distance_sq, run_state.merge_distance * run_state.merge_distance);
  const std::vector<std::string> messages = run_messages(result);
  const bool shown =
      std::find(messages.begin(), messages.end(), "USER_NO_UNITS|") != messages.end();
  EXPECT_EQ(shown, c.no_units_message);
  // The warning has to appear both as a message and on standard error, or in neither place.
  EXPECT_EQ(result.stderr_text.find("No units specified, assuming inches\n") != std::string::npos,
            c.no_units_message);
  expect_run_state_released();
}

// The missing query is written out by hand because it carries "absent" in place of an answer. In
// the overflow case 1e308 is itself a finite double, but multiplied by 25.4 it exceeds the largest
// one, about 1.8e308, and becomes infinite.
INSTANTIATE_TEST_SUITE_P(
    Table, Units,
    ::testing::Values(
        UnitCase{"Millimetres", box_model(), 1.0, false},
        UnitCase{"Inches", box_model(kInches), 25.4, false},
        UnitCase{"Feet", box_model(units_of(2, "foot", 12)), 12 * 25.4, false},
        UnitCase{"NoUnits", box_model(nullptr), 25.4, true},
        UnitCase{"HostWithoutTheQuery",
                 box_model(kMillimetres, json::object(),
                           json::array({{{"call", "prodb_get_model_units"}, {"absent", true}}})),
                 25.4, true},
        // Conversions that give no positive, finite factor count as no units.
        UnitCase{"ZeroConversion", box_model(units_of(1, "x", 0)), 25.4, true},
        UnitCase{"NegativeConversion", box_model(units_of(1, "x", -2)), 25.4, true},
        UnitCase{"NotANumberConversion", box_model(units_of(1, "x", "nan")), 25.4, true},
        UnitCase{"InfiniteConversion", box_model(units_of(1, "x", "inf")), 25.4, true},
        UnitCase{"OverflowingConversion", box_model(units_of(1, "x", 1e308)), 25.4, true}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Status and the end of a run ----------------------------------------------------------

TEST(Status, FailedLabelIsReportedAndTheDialogStillActivated) {
  // The first activation of "vedo_slv" is the command's own, so "skip" 1 aims the fault at the
  // run's first one, and "times" 1 limits it to that call. The status 9 is what the error line
  // must repeat.
  PluginHarness harness(box_model(
      kMillimetres, json::object(),
      json::array({fault("ProUILabelTextSet", -1, {{"text", "Not processing"}}),
                   fault("ProUIDialogActivate", -3,
                         {{"dialog", "vedo_slv"}, {"skip", 1}, {"times", 1}, {"status", 9}})})));
  const HarnessResult result = vedo_test::convert_model(harness, one_run({})).result;

  // The label fails first and the activation after it, and both are reported. The conversion goes
  // on regardless, as a faulty status display doesn't stop it.
  EXPECT_TRUE(result.stderr_text.starts_with(
      "Failed to update dialog label for currently processed part\n"
      "Error in proe-slv Dialog, error = -3\n\t dialog returned 9\n"))
      << result.stderr_text;
  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  // "Conversion complete" is set without activating the dialog again.
  const std::vector<std::string> ui =
      calls_among(result, {"ProUILabelTextSet", "ProUIDialogActivate"});
  // The command's own activation comes first.
  ASSERT_GE(ui.size(), 4u);
  // The first three calls are tied to their positions: the command's activation, then the label,
  // then the activation that follows the failed label.
  EXPECT_EQ(ui[0], "ProUIDialogActivate:vedo_slv");
  EXPECT_EQ(ui[1], "ProUILabelTextSet:Not processing");
  EXPECT_EQ(ui[2], "ProUIDialogActivate:vedo_slv");
  EXPECT_EQ(ui.back(), "ProUILabelTextSet:Conversion complete");
  expect_run_state_released();
}

// The run hands both of its activations one status place, 0 only at its start.
TEST(Status, TheMapFileStatusReusesTheRunsStatusPlace) {
  // The first fault hits the run's first activation and sets the status 9. The second hits the
  // next one and supplies no status of its own.
  PluginHarness harness(box_model(
      kMillimetres, json::object(),
      json::array({fault("ProUIDialogActivate", -3,
                         {{"dialog", "vedo_slv"}, {"skip", 1}, {"times", 1}, {"status", 9}}),
                   fault("ProUIDialogActivate", -4,
                         {{"dialog", "vedo_slv"}, {"skip", 2}, {"times", 1}})})));
  ASSERT_TRUE(write_map(harness, "names.txt"));
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"name_file", "names.txt"}})).result;

  // The second line shows 9 although its call set nothing. The value left by the first activation
  // is still in the shared place.
  EXPECT_TRUE(result.stderr_text.starts_with(
      "Error in proe-slv Dialog, error = -3\n\t dialog returned 9\n"
      "Error in proe-slv Dialog, error = -4\n\t dialog returned 9\n"))
      << result.stderr_text;
  // Each label but the last is followed by an activation, so a run with a map and one part
  // activates the dialog four times, the command's own included.
  EXPECT_EQ(calls_among(result, {"ProUILabelTextSet", "ProUIDialogActivate"}),
            (std::vector<std::string>{
                "ProUIDialogActivate:vedo_slv", "ProUILabelTextSet:Not processing",
                "ProUIDialogActivate:vedo_slv", "ProUILabelTextSet:Processing part name file",
                "ProUIDialogActivate:vedo_slv", "ProUILabelTextSet:BOX",
                "ProUIDialogActivate:vedo_slv", "ProUILabelTextSet:Conversion complete"}));
  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  expect_run_state_released();
}

TEST(Status, ASecondRunStartsAfresh) {
  PluginHarness harness(box_model());
  // The part takes one ident per run. If the counter weren't reset between the runs, the second
  // script would start at 8.
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"starting_ident", "7"}}, {}, "", 2)).result;

  EXPECT_EQ(result.outcomes,
            (std::vector<std::string>{"Conversion complete", "Conversion complete"}));
  EXPECT_EQ(result.dialogs, std::vector<std::string>{});
  const std::string script = harness.read_file("out.tcl");
  // The second run writes over the same file, so this is its script. The blanks on both sides keep
  // a longer number such as 70 from matching.
  EXPECT_NE(script.find(" id 7 "), std::string::npos) << script;
  EXPECT_EQ(script.find(" id 8 "), std::string::npos) << script;
  expect_run_state_released();
}

TEST(Status, AScriptThatCannotBeWrittenFailsTheRun) {
  PluginHarness harness(box_model());
  // "/dev/full" is a Linux device that opens normally but refuses each write with "No space left
  // on device". The failure therefore shows only once the script is written out, well after the
  // point where a bad path would have stopped the run.
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"output_file", "/dev/full"}}),
                               vedo_test::no_script())
          .result;

  // Unlike the stops before conversion, this run gets as far as an outcome in the dialog, and it
  // has to be the failed one.
  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion failed"}));
  EXPECT_EQ(run_messages(result),
            (std::vector<std::string>{"USER_ERROR|Cannot write output file"}));
  EXPECT_NE(result.stderr_text.find("Cannot write output file\n\t: No space left on device\n"),
            std::string::npos)
      << result.stderr_text;
  expect_run_state_released();
}

TEST(Paths, LongerThan127BytesAreHeldWhole) {
  PluginHarness harness(box_model());
  // 220 bytes, most of them in two-byte characters.
  std::string stem(20, 'p');
  // Each pass adds one character of two bytes, so the stem is 20 + 100 * 2 = 220 bytes. With its
  // 4-byte ending the name stays below the 255 bytes that common Linux file systems allow.
  for (int i = 0; i < 100; ++i) stem += "\xC3\xA9";
  ASSERT_TRUE(write_map(harness, stem + ".map"));
  const HarnessResult result =
      vedo_test::convert_model(harness, one_run({{"output_file", harness.path(stem + ".tcl")},
                                                 {"log_file", harness.path(stem + ".log")},
                                                 {"name_file", harness.path(stem + ".map")}},
                                                {}, "Full trace"))
          .result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  EXPECT_TRUE(file_exists(harness, stem + ".tcl"));
  // The log repeats the full path, so a path cut short would break the match. The line about
  // creating the hash follows directly, which shows that the map was really opened under that
  // name.
  EXPECT_NE(harness.read_file(stem + ".log")
                .find("Opening part name map file (" + harness.path(stem + ".map") +
                      ")\nCreating name hash\n"),
            std::string::npos);
  expect_run_state_released();
}

TEST(Log, ARadioGroupWithoutSelectionGivesTheFullTrace) {
  PluginHarness harness(box_model());
  // The project's resources with the radio group's selection taken out.
  const std::filesystem::path resources = harness.path("resources");
  // The copy lives in the harness's folder, so the edit below doesn't touch the project's own
  // resources.
  std::filesystem::copy(std::string(VEDO_SOURCE_DIR) + "/resources", resources,
                        std::filesystem::copy_options::recursive);
  const std::filesystem::path layout = resources / "resource" / "vedo_slv.res";
  std::string text = harness.read_file("resources/resource/vedo_slv.res");
  const std::string selection = " selected=\"Failure\"";
  const std::size_t at = text.find(selection);
  // If the layout no longer contained this text, erasing at npos would throw. The assertion ends
  // the test with a clear cause instead.
  ASSERT_NE(at, std::string::npos);
  text.erase(at, selection.size());
  // Opening with "w" empties the file first, which is needed because the new text is shorter than
  // the old one.
  std::FILE* file = std::fopen(layout.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fputs(text.c_str(), file);
  std::fclose(file);

  // The log type passed is empty, so the session doesn't pick one either and the group stays
  // without a selection up to the run.
  const HarnessResult result =
      vedo_test::convert_model(
          harness,
          PluginHarness::session(vedo_test::every_field({{"log_file", "run.log"}}), {}, {}, "", 1),
          with_resources(resources.string()))
          .result;

  EXPECT_EQ(result.outcomes, (std::vector<std::string>{"Conversion complete"}));
  // "No name hash used" is written only at the full trace, as the LogLevel cases show, so finding
  // it first in the file identifies the level.
  EXPECT_TRUE(harness.read_file("run.log").starts_with("No name hash used\n"))
      << harness.read_file("run.log");
  expect_run_state_released();
}

// --- Through the command line ---------------------------------------------------------------

TEST(CommandLine, ExitsWithZeroAfterACompletedRunAndOneAfterAStop) {
  // Pairs a model that converts with one that stops at the first model check, so both exit codes
  // come from the same command line.
  struct Case {
    std::string model;
    int exit_status;
    const char* shown; // a line on standard output
  };
  for (const Case& c :
       {Case{box_model(), 0, "[OK]"}, Case{undisplayed_model(), 1, "[USER_NO_MODEL]"}}) {
    PluginHarness harness(c.model);
    std::string out;
    std::string err;
    // The output name is relative and the harness's folder is passed along, and that is where the
    // checks below look for "out.tcl".
    const int status = vedo_test::run_vedo_host({harness.path("model.json"), "-o", "out.tcl", "-q"},
                                                &out, &err, harness.dir());
    EXPECT_EQ(status, c.exit_status) << out << err;
    EXPECT_NE(out.find(c.shown), std::string::npos) << out;
    EXPECT_TRUE(file_exists(harness, "out.tcl"));
    // The file exists in both cases, as the output is created before the model is checked. Only
    // the completed run has written to it, so being empty must go together with a non-zero exit
    // status.
    EXPECT_EQ(harness.read_file("out.tcl").empty(), c.exit_status != 0);
  }
}

// --- The log functions ---------------------------------------------------------------------

TEST(LogFunctions, WriteOnlyAtTheirLevels) {
  struct Case {
    int level;
    const char* expected;
  };
  // Level 0 lets failures through, 1 successes, 2 both, and 3 adds the trace. "any" appears at
  // each of these, and at -1, where there is no file, nothing may be written.
  for (const Case& c :
       {Case{-1, ""}, Case{0, "any\nfailure\n"}, Case{1, "any\nsuccess\n"},
        Case{2, "any\nfailure\nsuccess\n"}, Case{3, "any\nfailure\nsuccess\ntrace 3\n"}}) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // For -1 the log gets a null file, so the calls below also check that logging without a file
    // does nothing.
    run_state.log.use(c.level < 0 ? nullptr : file);
    run_state.log_level = c.level;
    log_levels(LOG_ANY_LEVEL, "any\n");
    log_levels(LOG_FAILURE_LEVELS, "failure\n");
    log_levels(LOG_SUCCESS_LEVELS, "success\n");
    log_trace("trace %d\n", 3);
    log_flush();
    // The log only borrowed the file: closing it must leave the FILE open, because the test still
    // rewinds and reads it.
    run_state.log.close();
    // Puts back the value for no log, which expect_run_state_released requires in other tests.
    run_state.log_level = -1;
    std::rewind(file);
    char text[128] = {};
    const std::size_t length = std::fread(text, 1, sizeof text - 1, file);
    std::fclose(file);
    // Built with the length that was read, so the comparison covers exactly the bytes in the file.
    // The longest expected text is 28 bytes, well within the buffer of 128.
    EXPECT_EQ(std::string(text, length), c.expected) << "level " << c.level;
  }
}

} // namespace
