// The scripts `vedo-host` writes for the bundled example (as `make run` runs
// it) and for the example of docs/model-file.md, compared byte for byte with
// the committed scripts under tests/golden/ and checked by the Tcl checker.
//
// After a change that is meant to alter a script, rewrite the committed ones
// with `VEDO_UPDATE_GOLDEN=1 ctest --test-dir build -R Golden` and review the
// difference before committing it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "named_cases.h"
#include "plugin_harness.h"
#include "tcl_checker.h"
#include "temp_dir.h"

namespace {

using vedo_test::PrintTo;

std::string read_source(const std::string& relative_path) {
  return vedo_test::read_text_file(std::string(VEDO_SOURCE_DIR) + "/" + relative_path);
}

// The first ```json block of a Markdown file, read as the test runs, so the
// documentation and its test cannot drift apart.
std::string json_block(const std::string& markdown) {
  const std::string open = "```json\n";
  const std::size_t start = markdown.find(open);
  if (start == std::string::npos) return "";
  const std::size_t body = start + open.size();
  const std::size_t end = markdown.find("```", body);
  return end == std::string::npos ? "" : markdown.substr(body, end - body);
}

struct GoldenCase {
  std::string name;
  // Model file written into the run's folder as model.json, or "" to give
  // `vedo-host` the source tree's `model_path` itself.
  std::string model_json;
  std::string model_path;
  std::vector<std::string> switches; // after `MODEL -o script.tcl`
  std::string golden;                // under tests/golden/
};

class GoldenScript : public testing::TestWithParam<GoldenCase> {};

TEST_P(GoldenScript, MatchesTheCommittedScript) {
  const GoldenCase& c = GetParam();
  vedo_test::TempDir dir("vedo-golden");
  std::string model = std::string(VEDO_SOURCE_DIR) + "/" + c.model_path;
  if (c.model_path.empty()) {
    ASSERT_FALSE(c.model_json.empty()) << "no model for " << c.name;
    model = dir.write("model.json", c.model_json);
  }
  std::vector<std::string> args{model, "-o", "script.tcl"};
  args.insert(args.end(), c.switches.begin(), c.switches.end());
  std::string out;
  std::string err;
  ASSERT_EQ(vedo_test::run_vedo_host(args, &out, &err, dir.path()), 0) << out << err;
  const std::string script = dir.read("script.tcl");

  const vedo_test::CheckResult checked = vedo_test::check_script(dir.path("script.tcl"));
  EXPECT_TRUE(checked.ok) << checked.error << "\n" << script;

  const std::string golden_path = std::string(VEDO_SOURCE_DIR) + "/tests/golden/" + c.golden;
  const char* update = std::getenv("VEDO_UPDATE_GOLDEN");
  if (update && std::string(update) == "1") {
    std::ofstream(golden_path, std::ios::binary) << script;
    std::cout << "rewrote " << golden_path << "\n";
    return;
  }
  EXPECT_EQ(script, read_source("tests/golden/" + c.golden))
      << "the script differs from " << golden_path
      << "; if that is meant, rewrite it with VEDO_UPDATE_GOLDEN=1";
}

INSTANTIATE_TEST_SUITE_P(
    Examples, GoldenScript,
    testing::Values(
        // As `make run` converts it.
        GoldenCase{
            "bundled_example", "", "examples/bracket_assembly.json", {}, "bracket_assembly.tcl"},
        // Run as the documentation says, `vedo-host model.json -o out.tcl` in the
        // model file's folder (its mesh paths, if it had any, are relative to
        // that folder). The fault refuses the first tessellation try; the hole
        // is suppressed while the part is tessellated and subtracted as a cone;
        // the normals are written.
        GoldenCase{"model_file_doc_example",
                   json_block(read_source("docs/model-file.md")),
                   "",
                   {"--check", "elim_small", "--check", "get_normals"},
                   "model_file_example.tcl"}),
    [](const testing::TestParamInfo<GoldenCase>& info) { return info.param.name; });

} // namespace
