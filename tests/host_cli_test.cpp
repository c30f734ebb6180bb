// The vedo-host command line, run as a process: exit statuses, what it
// prints, the trace and state files, session files.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "model_files.h"
#include "named_cases.h"
#include "plugin_harness.h"
#include "tcl_checker.h"
#include "temp_dir.h"

namespace {

using Json = nlohmann::json;
using vedo_test::PrintTo;
using vedo_test::run_vedo_host;

// Each test gets its own fixture object, so files written by one test are not seen by another.
// Tests that run the host more than once rely on `out_` and `err_` holding the output of the
// latest run alone.
class CliTest : public testing::Test {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    return dir_.write(name, text);
  }
  std::string read(const std::string& name) const { return dir_.read(name); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  // Hands over the temporary folder along with the arguments, so bare names such as "out.tcl" in a
  // command line mean files that `write` made or `read` can fetch. The returned number is the exit
  // status.
  int run(const std::vector<std::string>& args) {
    return run_vedo_host(args, &out_, &err_, dir_.path());
  }

  vedo_test::TempDir dir_{"vedo-cli"};
  std::string out_;
  std::string err_;
};

// One triangle part; `extra` adds to the part, `faults` to the file.
std::string part_model(const std::string& extra = "", const std::string& faults = "[]") {
  // `extra` is spliced in straight after the tessellation object's closing brace, so it must be
  // empty or begin with a comma, as in `, "features": [...]`. `faults` must be a whole JSON array.
  // The facet [0,1,2] indexes the three vertices, and each vertex has its own normal.
  return R"({"format": "vedo-host-model/1", "current": "BOLT",
    "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
    "models": {"BOLT": {"type": "part",
      "tessellation": {"surfaces": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                     "normals": [[0,0,1],[0,0,1],[0,0,1]],
                                     "facets": [[0,1,2]]}]})" +
         extra + R"(}}, "faults": )" + faults + "}";
}

TEST_F(CliTest, BadModelFileIsRefusedWithItsMessageBeforeThePlugInLoads) {
  write("model.json", R"({"format": "vedo-host-model/1",
    "models": {"A": {"type": "part", "features": [{"id": 1, "type": "hole"}]}}})");
  // Status 2 stands for input refused up front: a bad command line, model file or session file.
  // Status 1, tested further down, stands for a start, a run or an output that failed although the
  // input was acceptable.
  EXPECT_EQ(run({"model.json", "-o", "out.tcl"}), 2);
  EXPECT_EQ(err_, "model.json: models.A.features[0].type: expected an integer\n");
  EXPECT_EQ(out_, ""); // the plug-in never showed its start-up message
}

TEST_F(CliTest, BadCommandLinesExitWithTwo) {
  // Both files are valid, so the refusals below come from the arguments and not from a file that
  // could not be read. The one missing file, missing.json, is a case of its own.
  write("model.json", part_model());
  write("session.json", R"([{"press": "doit"}])");
  const std::vector<std::vector<std::string>> lines = {
      {},
      {"model.json", "--bogus"},
      {"model.json", "--set", "output_file"},
      {"model.json", "--set", "=x"},
      {"model.json", "--runs", "-1"},
      {"model.json", "--runs", "two"},
      {"model.json", "--session", "session.json", "--runs", "2"},
      {"model.json", "--session", "missing.json"},
      {"model.json", "--check", "get_normals", "facets_only"}, // one button an option
  };
  // Only the status and the presence of some message are checked here, not the wording. The joined
  // arguments go into the failure text, because the cases share one loop and would otherwise be
  // hard to tell apart.
  for (const std::vector<std::string>& args : lines) {
    std::string joined;
    for (const std::string& arg : args) joined += arg + " ";
    EXPECT_EQ(run(args), 2) << joined << "\n" << err_;
    EXPECT_FALSE(err_.empty()) << joined;
  }
}

TEST_F(CliTest, CompletedRunsExitWithZeroAndWriteTheTraceAndState) {
  write("model.json", part_model());
  ASSERT_EQ(run({"model.json", "-o", "out.tcl", "--runs", "2", "--trace", "trace.jsonl",
                 "--state-out", "state.json"}),
            0)
      << err_;
  EXPECT_TRUE(out_.starts_with("[OK] ")) << out_;
  EXPECT_NE(out_.find("[USER_INFO] Launching vedo_slv...\n"), std::string::npos) << out_;
  std::size_t completions = 0;
  // The search resumes one character past the start of the last match. Without `++at` the same
  // match would be found forever. Two runs must give two completion lines.
  for (std::size_t at = 0;
       (at = out_.find("curr_proc: Conversion complete\n", at)) != std::string::npos; ++at)
    ++completions;
  EXPECT_EQ(completions, 2u) << out_;
  EXPECT_NE(read("out.tcl").find("put {s.bolt} bot"), std::string::npos);

  std::istringstream trace(read("trace.jsonl"));
  std::vector<Json> lines;
  // The trace holds one JSON object on each line. Json::parse throws on malformed text, which
  // fails the test, so a broken or half-written line cannot slip through.
  for (std::string line; std::getline(trace, line);) lines.push_back(Json::parse(line));
  // An assertion and not an expectation, because `front()` on an empty vector is undefined
  // behaviour.
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.front()["call"], "ProCmdActionAdd");
  int tessellations = 0;
  for (const Json& line : lines) {
    EXPECT_TRUE(line.contains("call") && line.contains("answer")) << line.dump();
    if (line["call"] == "ProPartTessellate") {
      // Counted over the whole trace: one part tessellated once in each of the two runs gives 2.
      ++tessellations;
      EXPECT_EQ(line["model"], "BOLT");
      EXPECT_EQ(line["suppressed"], Json::array());
      EXPECT_TRUE(line["error"].is_number() && line["angle"].is_number()) << line.dump();
    }
  }
  EXPECT_EQ(tessellations, 2);
  // Both sides are parsed first, so spacing and key order do not matter here. The exact bytes of
  // the state file are pinned by the last test.
  EXPECT_EQ(Json::parse(read("state.json")),
            Json::parse(R"({"models": {"BOLT": {"suppressed": [], "exploded": false}},
                            "dialogs": [], "leaks": {}})"));

  // A second run in the same folder, writing to another script name. `out_` now holds this run's
  // output, so the progress lines of the first run do not disturb the search.
  ASSERT_EQ(run({"model.json", "-o", "quiet.tcl", "-q"}), 0) << err_;
  EXPECT_EQ(out_.find("curr_proc:"), std::string::npos) << out_;
}

// One row for either of two suites, which put `args` in different places: UnwritableOutput adds
// them after its own `-o out.tcl -q`, OutputNamingAnotherFile straight after the model file.
struct CommandCase {
  // Becomes the last part of the test's name, so it must be unique in its table and made of
  // characters that GoogleTest accepts there, which rules out spaces and dashes.
  const char* name;
  std::vector<std::string> args; // after the model file
  std::string error;             // standard error, whole
};

// What a run shows of the dialog's fields in its script.
struct FieldsCase {
  const char* name;
  std::vector<std::string> args; // before `-o out.tcl -q`
  bool normals;                  // get_normals checked
  bool hole;                     // facets_only left unchecked: the hole is a cone
  std::string ident;             // starting_ident
  // The default lets rows that set no log leave the field out. Those rows then require that
  // run.log does not exist.
  bool log = false;              // log_file=run.log set
};

class OneValueAnOption : public CliTest, public testing::WithParamInterface<FieldsCase> {};

// --set, --check and --uncheck take one value each time they are given, so
// the model file may follow any of them and a repeated option adds its value.
TEST_P(OneValueAnOption, ModelFileMayFollowAndRepeatsAllApply) {
  // The part carries a feature besides its triangle so that facets_only has a visible effect: left
  // unchecked, the script contains a `tgc` solid, and checked, it does not.
  write("model.json", part_model(R"(, "features": [{"id": 5, "type": 911,
            "elements": [{"id": 1672, "int": 24}, {"id": 82, "real": 6.0},
                         {"id": 1663, "real": 20.0}],
            "dimensions": [{"type": 4, "value": 6.0}],
            "axes": [{"line": [[0,0,20],[0,0,0]]}]}])"));
  std::vector<std::string> args = GetParam().args;
  // Added after the row's own arguments, so the model file keeps the place the row gives it, right
  // behind an option's value.
  args.insert(args.end(), {"-o", "out.tcl", "-q"});
  ASSERT_EQ(run(args), 0) << err_;
  const std::string script = read("out.tcl");
  // Comparing the search result with the expected flag tests both directions: the text must be
  // there when the box is checked and absent when it is not.
  EXPECT_EQ(script.find("flags { has_normals use_normals }") != std::string::npos,
            GetParam().normals)
      << script;
  EXPECT_EQ(script.find(" tgc ") != std::string::npos, GetParam().hole) << script;
  // The spaces on both sides keep the number whole: " id 7 " does not match " id 70 ".
  EXPECT_NE(script.find(" id " + GetParam().ident + " "), std::string::npos) << script;
  EXPECT_EQ(std::filesystem::exists(path("run.log")), GetParam().log);
}

// The repeated options are chosen so that losing one shows. In RepeatedChecksAndSets, keeping just
// the last --check would drop the normals, and keeping just the last --set would leave no run.log.
// RepeatedUnchecks undoes both checks, so normals are off and the hole is back. An ident of "1" is
// what the script has when no starting_ident is given.
INSTANTIATE_TEST_SUITE_P(
    Table, OneValueAnOption,
    testing::Values(
        FieldsCase{
            "ModelFileAfterCheck", {"--check", "get_normals", "model.json"}, true, true, "1"},
        FieldsCase{
            "ModelFileAfterSet", {"--set", "starting_ident=7", "model.json"}, false, true, "7"},
        FieldsCase{"ModelFileAfterUncheck",
                   {"--check", "get_normals", "--uncheck", "get_normals", "model.json"},
                   false,
                   true,
                   "1"},
        FieldsCase{"RepeatedChecksAndSets",
                   {"--check", "get_normals", "--check", "facets_only", "--set", "log_file=run.log",
                    "--set", "starting_ident=7", "model.json"},
                   true,
                   false,
                   "7",
                   true},
        FieldsCase{"RepeatedUnchecks",
                   {"--check", "get_normals", "--check", "facets_only", "--uncheck", "get_normals",
                    "--uncheck", "facets_only", "model.json"},
                   false,
                   true,
                   "1"}),
    [](const auto& info) { return std::string(info.param.name); });

class UnwritableOutput : public CliTest, public testing::WithParamInterface<CommandCase> {};

// Covers two kinds of failure: a file that cannot be created, as in a missing folder, and one that
// opens but cannot take data. Linux offers /dev/full for the second: opening it works and each
// write reports a full disk. Cases that need it are skipped where it does not exist.
TEST_P(UnwritableOutput, ExitsWithOneAndSaysWhich) {
  const std::vector<std::string>& extra = GetParam().args;
  if (std::find(extra.begin(), extra.end(), "/dev/full") != extra.end() &&
      !std::filesystem::exists("/dev/full"))
    GTEST_SKIP() << "no /dev/full";
  write("model.json", part_model());
  std::vector<std::string> args = {"model.json", "-o", "out.tcl", "-q"};
  args.insert(args.end(), extra.begin(), extra.end());
  EXPECT_EQ(run(args), 1);
  EXPECT_EQ(err_, GetParam().error);
  // Checked for each row, so even a trace that could not be created must not keep the script from
  // being written. The failure shows in the exit status and the message.
  EXPECT_NE(read("out.tcl").find("put {s.bolt} bot"), std::string::npos); // the session ran
}

// A short trace or state fails when it is closed, a long trace while the
// session still runs.
INSTANTIATE_TEST_SUITE_P(
    Table, UnwritableOutput,
    testing::Values(
        CommandCase{
            "FullTrace", {"--trace", "/dev/full"}, "vedo-host: cannot write the trace /dev/full\n"},
        CommandCase{"FullLongTrace",
                    {"--trace", "/dev/full", "--runs", "40"},
                    "vedo-host: cannot write the trace /dev/full\n"},
        CommandCase{"FullState",
                    {"--state-out", "/dev/full"},
                    "vedo-host: cannot write the state /dev/full\n"},
        CommandCase{
            "TraceInNoFolder",
            {"--trace", "no/such/folder/trace.jsonl"},
            "vedo-host: cannot create the trace no/such/folder/trace.jsonl: No such file or "
            "directory\n"},
        CommandCase{"StateInNoFolder",
                    {"--state-out", "no/such/folder/state.json"},
                    "vedo-host: cannot create the state no/such/folder/state.json: No such file or "
                    "directory\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The same table is used to write the files and, after the run, to compare them. The session file
// names session.tcl as its script, which the last case of the suite depends on.
class OutputNamingAnotherFile : public CliTest, public testing::WithParamInterface<CommandCase> {
 protected:
  // Every file a case names, as it stood before the run.
  std::vector<std::pair<std::string, std::string>> files_ = {
      {"model.json", part_model()},
      {"out.tcl", "old script\n"},
      {"run.log", "old log\n"},
      {"names.txt", "P1 bolt\n"},
      {"trace.jsonl", "old trace\n"},
      {"session.json", R"([{"set": {"output_file": "session.tcl"}}, {"press": "doit"}])"}};
};

TEST_P(OutputNamingAnotherFile, IsRefusedBeforeThePlugInLoadsAndChangesNothing) {
  for (const auto& [name, text] : files_) write(name, text);
  // A symbolic link's target is resolved from the link's own folder, so the bare name is enough.
  // The hard link is made at once by this process, which works in another folder, so it needs both
  // full paths.
  std::filesystem::create_symlink("run.log", path("link.log"));
  std::filesystem::create_hard_link(path("names.txt"), path("hard.txt"));
  std::vector<std::string> args = {"model.json"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  EXPECT_EQ(run(args), 2);
  EXPECT_EQ(err_, GetParam().error);
  EXPECT_EQ(out_, ""); // the plug-in never showed its start-up message
  // Catches a host that opens an output for writing, and so empties it, before it compares the
  // names.
  for (const auto& [name, text] : files_) EXPECT_EQ(read(name), text) << name;
  const auto entries = std::filesystem::directory_iterator(dir_.path());
  // Six files and two links make eight entries. A ninth would mean the host had created an output
  // before refusing the command line. The cast keeps the comparison between signed types.
  EXPECT_EQ(std::distance(begin(entries), end(entries)), std::ptrdiff_t(files_.size()) + 2)
      << "a file was created"; // beside the two links
}

INSTANTIATE_TEST_SUITE_P(
    Table, OutputNamingAnotherFile,
    testing::Values(
        CommandCase{
            "TraceIsTheModelFile",
            {"--trace", "model.json"},
            "vedo-host: --trace model.json is the same file as the model file model.json\n"},
        CommandCase{"StateIsTheModelFileThroughAMissingFolder",
                    {"--state-out", "missing/../model.json"},
                    "vedo-host: --state-out missing/../model.json is the same file as the model "
                    "file model.json\n"},
        CommandCase{"TraceIsTheScript",
                    {"-o", "out.tcl", "--trace", "./out.tcl"},
                    "vedo-host: --trace ./out.tcl is the same file as the script (output_file) "
                    "out.tcl\n"},
        CommandCase{"StateIsTheLogThroughASymbolicLink",
                    {"-o", "out.tcl", "--set", "log_file=run.log", "--state-out", "link.log"},
                    "vedo-host: --state-out link.log is the same file as the log (log_file) "
                    "run.log\n"},
        CommandCase{"TraceIsTheMapFileThroughAHardLink",
                    {"-o", "out.tcl", "--set", "name_file=names.txt", "--trace", "hard.txt"},
                    "vedo-host: --trace hard.txt is the same file as the map file (name_file) "
                    "names.txt\n"},
        CommandCase{
            "StateIsTheTrace",
            {"-o", "out.tcl", "--trace", "trace.jsonl", "--state-out", "sub/../trace.jsonl"},
            "vedo-host: --state-out sub/../trace.jsonl is the same file as --trace "
            "trace.jsonl\n"},
        // Not the log: it goes to the standard error stream.
        CommandCase{"StateIsTheTraceNamedLikeALogOnStandardError",
                    {"--set", "log_file=stderr", "--trace", "stderr", "--state-out", "./stderr"},
                    "vedo-host: --state-out ./stderr is the same file as --trace stderr\n"},
        // No -o: the script goes where the layout's field says.
        CommandCase{"TraceIsTheLayoutsScript",
                    {"--trace", "vedo_slv.tcl"},
                    "vedo-host: --trace vedo_slv.tcl is the same file as the script (output_file) "
                    "vedo_slv.tcl\n"},
        CommandCase{"TraceIsTheSessionFile",
                    {"--session", "session.json", "--trace", "session.json"},
                    "vedo-host: --trace session.json is the same file as the session file "
                    "session.json\n"},
        CommandCase{"TraceIsTheScriptOfTheSessionFile",
                    {"--session", "session.json", "--trace", "session.tcl"},
                    "vedo-host: --trace session.tcl is the same file as the script (output_file) "
                    "session.tcl\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// The model files here are accepted, so each failure comes later and gives 1, not 2: the script's
// folder is missing, the start fails with a `wchar_width` of 4, or the plug-in cannot be loaded.
TEST_F(CliTest, RunThatStopsEarlyOrFailedStartExitsWithOne) {
  write("model.json", part_model());
  EXPECT_EQ(run({"model.json", "-o", "no/such/folder/out.tcl"}), 1);
  EXPECT_NE(out_.find("[USER_ERROR]"), std::string::npos) << out_;

  write("narrow.json", R"({"format": "vedo-host-model/1", "toolkit": {"wchar_width": 4},
                           "models": {}})");
  EXPECT_EQ(run({"narrow.json"}), 1);
  EXPECT_EQ(run({"model.json", "--plugin", "no-such-plugin.so"}), 1);
  EXPECT_NE(err_.find("cannot load the plug-in"), std::string::npos) << err_;
}

TEST_F(CliTest, SessionFileStepsArePlayedInOrder) {
  write("model.json", part_model());
  // starting_ident is set once, before the first press. Finding "id 7 " in second.tcl as well
  // shows that the dialog's fields keep their values from one press to the next. No `-o` is given,
  // as the steps name the scripts.
  write("session.json", R"([{"set": {"output_file": "first.tcl", "starting_ident": "7"}},
                            {"press": "doit"},
                            {"set": {"output_file": "second.tcl"}},
                            {"select": {"log_file_type_rg": "Full trace"}},
                            {"press": "doit"},
                            {"press": "quit"}])");
  ASSERT_EQ(run({"model.json", "--session", "session.json"}), 0) << err_;
  EXPECT_NE(read("first.tcl").find("id 7 "), std::string::npos) << read("first.tcl");
  EXPECT_NE(read("second.tcl").find("id 7 "), std::string::npos) << read("second.tcl");

  // The number 3 stands where text is needed. The path in the message counts steps from zero, so
  // [0] is the first one.
  write("bad.json", R"([{"set": {"output_file": 3}}])");
  EXPECT_EQ(run({"model.json", "--session", "bad.json"}), 2);
  EXPECT_EQ(err_, "bad.json: [0].set.output_file: expected a string\n");
}

struct BadSession {
  const char* name;
  std::string json;
  std::string message; // after "bad.json: "
};

class BadSessionFile : public CliTest, public testing::WithParamInterface<BadSession> {};

// The empty standard output shows that the whole session file is checked before any step is
// played: in RepeatedStep the first step is valid, yet it must have no effect.
TEST_P(BadSessionFile, IsRefusedWithPathAndReasonBeforeThePlugInLoads) {
  write("model.json", part_model());
  write("bad.json", GetParam().json);
  EXPECT_EQ(run({"model.json", "--session", "bad.json"}), 2);
  EXPECT_EQ(err_, "bad.json: " + GetParam().message + "\n");
  EXPECT_EQ(out_, "");
}

// Repeated keys need a check during parsing, because a parsed JSON object keeps one value for a
// key and the repetition is lost. In NotJson the stray brace is the 12th character, hence column
// 12. 1e400 is beyond the largest double, about 1.8e308. Names of 100 characters are cut to 64 and
// end in "...", which keeps messages short whatever the file holds.
INSTANTIATE_TEST_SUITE_P(
    Table, BadSessionFile,
    testing::Values(
        BadSession{"RepeatedField",
                   R"([{"set": {"output_file": "a.tcl", "output_file": "b.tcl"}}])",
                   "[0].set.output_file: repeated key"},
        BadSession{"RepeatedStep", R"([{"press": "doit"}, {"press": "doit", "press": "quit"}])",
                   "[1].press: repeated key"},
        BadSession{"NotJson", R"([{"press": }])",
                   "invalid JSON: parse error at line 1, column 12: syntax error while parsing "
                   "value - unexpected '}'; expected '[', '{', or a literal"},
        BadSession{"NumberBeyondADouble", R"([{"set": {"starting_ident": 1e400}}])",
                   "[0].set.starting_ident: number 1e400 out of range"},
        BadSession{"LongFieldName", R"([{"set": {")" + std::string(100, 'f') + R"(": 3}}])",
                   "[0].set." + std::string(64, 'f') + "...: expected a string"},
        BadSession{"LongStepName", R"([{")" + std::string(100, 's') + R"(": "doit"}])",
                   "[0]: unknown step \"" + std::string(64, 's') + "...\""}),
    [](const auto& info) { return std::string(info.param.name); });

// On Linux a folder can be opened for reading and fails at the first read, so a check on opening
// alone would miss it. The reason in the message is the system's own text.
TEST_F(CliTest, SessionFileThatIsAFolderIsRefusedWithTheSystemReason) {
  write("model.json", part_model());
  std::filesystem::create_directory(path("steps"));
  EXPECT_EQ(run({"model.json", "--session", "steps"}), 2);
  EXPECT_EQ(err_, "steps: cannot read: Is a directory\n");
}

// Assemblies A1 > A2 > ... > A<depth>, the innermost placing the part P.
std::string nested_assemblies(int depth) {
  // With a depth of 2, A1 places A2 and A2 places P. The depth counts assemblies only; the part at
  // the bottom is not a level.
  Json models = Json::object();
  for (int level = 1; level <= depth; ++level) {
    const std::string placed = level < depth ? "A" + std::to_string(level + 1) : "P";
    // Json::array makes `features` a list although it has one element. The inner pairs in braces
    // become the keys of a single feature object.
    models["A" + std::to_string(level)] = {
        {"type", "assembly"},
        {"features", Json::array({{{"id", 1}, {"type", 1000}, {"model", placed}}})}};
  }
  models["P"] = {{"type", "part"}, {"tessellation", vedo_test::triangle_tessellation()}};
  return vedo_test::model_file(models, "A1").dump();
}

TEST_F(CliTest, AssembliesNestAThousandDeepAndNoDeeper) {
  write("deepest.json", nested_assemblies(1000));
  ASSERT_EQ(run({"deepest.json", "-o", "out.tcl", "-q"}), 0) << err_;
  const vedo_test::CheckResult check = vedo_test::check_script(path("out.tcl"));
  ASSERT_TRUE(check.ok) << check.error;
  // One combination for each assembly plus the three objects named in the comment: 1003 in all.
  EXPECT_EQ(check.objects.size(), 1000u + 3u) << check.database; // s.p, p and top
  for (int level = 1; level <= 1000; ++level) {
    const std::string name = "a" + std::to_string(level) + ".c";
    // Must stop the test on failure, because `at(name)` below throws for a missing object.
    ASSERT_EQ(check.objects.count(name), 1u) << name;
    // Follows the chain down: a1.c holds a2.c, and so on until a1000.c holds the part's p.
    const std::string placed = level < 1000 ? "a" + std::to_string(level + 1) + ".c" : "p";
    EXPECT_EQ(vedo_test::split_tcl_list(check.objects.at(name).field("tree")),
              (std::vector<std::string>{"l", placed}))
        << name;
  }

  // One level over the limit. It is refused as a bad model file, with status 2 and nothing on
  // standard output.
  write("deeper.json", nested_assemblies(1001));
  EXPECT_EQ(run({"deeper.json", "-o", "out.tcl", "-q"}), 2);
  EXPECT_EQ(err_, "deeper.json: models.A1: assemblies nested 1001 deep (at most 1000)\n");
  EXPECT_EQ(out_, "");
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// For compilers with `__has_feature`, such as Clang. The test is nested and not joined with `&&`,
// because a preprocessor without that feature cannot parse the call even when the left side is
// false.
#define VEDO_ADDRESS_SANITIZER 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
// For compilers that announce the sanitizer with a macro, such as GCC. If both branches apply,
// defining the macro again with the same value is allowed.
#define VEDO_ADDRESS_SANITIZER 1
#endif

TEST_F(CliTest, LoaderOutOfMemoryIsABadFile) {
#ifdef VEDO_ADDRESS_SANITIZER
  GTEST_SKIP() << "the sanitizer's shadow memory cannot live under an address-space limit";
#endif
  // Two million empty faults: 6 MB of text, some 300 MB of parsed file, while
  // the host itself starts in less than 60 MB.
  std::string faults;
  // The first element has no comma before it, so the array stays valid JSON. Each later one adds
  // three bytes, which gives the 6 MB.
  for (int i = 0; i < 2'000'000; ++i) faults += i == 0 ? "{}" : ",{}";
  write("model.json", R"({"format": "vedo-host-model/1", "faults": [)" + faults + "]}");
  // The shell is needed to set the limit, which then binds the host and not the test process.
  // `ulimit -v` counts in units of 1024 bytes, so 120000 is about 123 MB: above what the host
  // needs to start and well below what the parsed file needs. `exec` puts the host in the shell's
  // place, so the status below is the host's own.
  const std::string command = "cd '" + path("") + "' && ulimit -v 120000 && exec '" +
                              VEDO_HOST_BIN + "' model.json >out.txt 2>err.txt";
  const int status = std::system(command.c_str());
  // False when the host was killed by a signal, for instance by aborting on an uncaught exception.
  // Running out of memory has to end in an ordinary exit.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 2);
  EXPECT_EQ(read("err.txt"), "model.json: out of memory\n");
  EXPECT_EQ(read("out.txt"), "");
}

TEST_F(CliTest, FeaturesLeftSuppressedAndUnexplodedAssembliesShowInTheState) {
  // The feature's dimension of 0.5 is below the min_round of 1 set below, so elim_small suppresses
  // feature 6. The fault makes the call that should resume it answer -1, so the feature is still
  // suppressed at the end. TOP starts exploded and must end unexploded.
  write("model.json", R"({"format": "vedo-host-model/1", "current": "TOP",
    "units": {"code": 11, "name": "millimeter", "inches": 0.03937007874015748},
    "models": {
      "TOP": {"type": "assembly", "exploded": true,
              "features": [{"id": 40, "type": 1000, "model": "BOLT",
                            "transform": [[1,0,0,0],[0,1,0,0],[0,0,1,0],[0,0,0,1]]}]},
      "BOLT": {"type": "part",
        "tessellation": {"surfaces": [{"vertices": [[0,0,0],[1,0,0],[0,1,0]],
                                       "normals": [[0,0,1],[0,0,1],[0,0,1]],
                                       "facets": [[0,1,2]]}]},
        "features": [{"id": 6, "type": 913, "dimensions": [{"type": 3, "value": 0.5}]}]}},
    "faults": [{"call": "ProFeatureResume", "answer": -1}]})");
  // The status is still 0: the failed resume shows in the state file and the trace, not in the
  // exit status.
  EXPECT_EQ(run({"model.json", "-o", "out.tcl", "--check", "elim_small", "--set", "min_round=1",
                 "--trace", "trace.jsonl", "--state-out", "state.json"}),
            0)
      << err_;
  // Byte for byte, the models in file order.
  EXPECT_EQ(read("state.json"), R"({"models":{"TOP":{"suppressed":[],"exploded":false},)"
                                R"("BOLT":{"suppressed":[6],"exploded":false}},)"
                                R"("dialogs":[],"leaks":{}})"
                                "\n");

  std::istringstream trace(read("trace.jsonl"));
  // Starts false, so a trace without a tessellation call fails the test too.
  bool suppressed_at_tessellation = false;
  for (std::string line; std::getline(trace, line);) {
    const Json call = Json::parse(line);
    if (call["call"] == "ProFeatureSuppress") {
      // Whole objects are compared, so a missing, added or changed key fails, while key order does
      // not matter.
      EXPECT_EQ(call, Json::parse(R"({"call": "ProFeatureSuppress", "model": "BOLT", "ids": [6],
                                      "answer": 0})"));
    }
    // Shows that the suppression was in force while the part was tessellated, which the state
    // file, written at the end, cannot tell.
    if (call["call"] == "ProPartTessellate")
      suppressed_at_tessellation = call["suppressed"] == Json::parse("[6]");
    if (call["call"] == "ProFeatureResume") {
      EXPECT_EQ(call, Json::parse(R"({"call": "ProFeatureResume", "model": "BOLT", "ids": [6],
                                      "options": [], "answer": -1})"));
    }
  }
  EXPECT_TRUE(suppressed_at_tessellation);
}

} // namespace
