// The conversion fixture: one session, then the release and the scripts checked.
#include "conversion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

namespace vedo_test {

namespace {

using vedo_host::SessionStep;
using Fields = std::vector<std::pair<std::string, std::string>>;

// The script a session writes when it names none: the layout's own.
constexpr const char* kLayoutOutputFile = "vedo_slv.tcl";

// The values a session's set steps give `field`, in order.
std::vector<std::string> values_set(const std::vector<SessionStep>& session,
                                    const std::string& field) {
  // Values come back with repeats and empty strings kept, because the callers treat them
  // differently: convert_model checks each distinct script once but looks only at the last log
  // name.
  std::vector<std::string> values;
  for (const SessionStep& step : session) {
    if (step.kind != SessionStep::Kind::set) continue;
    for (const auto& [name, value] : step.fields)
      if (name == field) values.push_back(value);
  }
  return values;
}

// An absolute name, such as /dev/full, is used as it stands; a relative one is resolved by the
// harness.
std::string path_in(const PluginHarness& harness, const std::string& name) {
  return std::filesystem::path(name).is_absolute() ? name : harness.path(name);
}

bool holds_text(const std::string& path) {
  // The error_code overloads make a missing path answer false instead of throwing out of the test.
  std::error_code error;
  return std::filesystem::is_regular_file(path, error) &&
         std::filesystem::file_size(path, error) > 0;
}

// The file's text; "" when no file is there (or a device, such as /dev/full).
std::string text_of(const std::string& path) {
  std::error_code error;
  if (!std::filesystem::is_regular_file(path, error)) return "";
  return read_text_file(path);
}

// Checks one script as `options` expects it; answers what the checker found.
CheckResult check_written(const std::string& path, const std::string& text,
                          const ConvertOptions& options) {
  // Stays default-constructed for not_written, where the checker is not run.
  CheckResult check;
  switch (options.script) {
    case ScriptExpected::accepted:
      check = check_script(path);
      EXPECT_TRUE(check.ok) << path << ": " << check.error << "\n" << text;
      break;
    case ScriptExpected::refused:
      check = check_script(path);
      EXPECT_FALSE(check.ok) << path << " was expected to be refused:\n" << text;
      // The refusal may stand anywhere in the error; an empty one matches every error, since find
      // then gives 0.
      EXPECT_NE(check.error.find(options.refusal), std::string::npos) << check.error;
      break;
    case ScriptExpected::not_written:
      // Only a regular file with content fails here, so a script opened and left at zero bytes
      // still passes.
      EXPECT_FALSE(holds_text(path)) << path << " was expected not to be written:\n" << text;
      break;
  }
  return check;
}

} // namespace

ConvertOptions no_script() {
  ConvertOptions options;
  options.script = ScriptExpected::not_written;
  return options;
}

ConvertOptions refused_script(const std::string& refusal) {
  ConvertOptions options;
  options.script = ScriptExpected::refused;
  options.refusal = refusal;
  return options;
}

void expect_released(const HarnessResult& result, const std::vector<std::string>& held) {
  EXPECT_EQ(result.live_allocations, 0);
  // Only the kinds are compared, not their counts, and as vectors: `held` must list them in the
  // order host_leaks yields them.
  std::vector<std::string> kept;
  for (const auto& [kind, count] : result.host_leaks) kept.push_back(kind);
  EXPECT_EQ(kept, held) << "kinds of objects the host still holds";
}

Conversion convert_model(PluginHarness& harness, const std::vector<SessionStep>& session,
                         const ConvertOptions& options) {
  Conversion conversion;
  conversion.result = options.initialize != nullptr
                          ? harness.run_through(session, options.initialize, options.traced)
                          : harness.run(session, options.resources_dir);
  // These expectations are non-fatal, so a leak is reported and the scripts below are still
  // checked.
  expect_released(conversion.result, options.held_by_host);

  // Distinct names in order of first use: "a.tcl", "b.tcl", "a.tcl" gives two entries. A script
  // written twice is therefore checked once, as the session finally left it.
  std::vector<std::string> scripts;
  for (const std::string& name : values_set(session, "output_file"))
    if (std::find(scripts.begin(), scripts.end(), name) == scripts.end()) scripts.push_back(name);
  // Applies only when no set step gives output_file; a name set to "" still counts as given.
  if (scripts.empty()) scripts.push_back(kLayoutOutputFile);
  for (std::size_t i = 0; i < scripts.size(); ++i) {
    const std::string path = path_in(harness, scripts[i]);
    const std::string text = text_of(path);
    CheckResult check = check_written(path, text, options);
    // Every script goes through check_written, but only the first is handed back to the test.
    if (i > 0) continue;
    conversion.script_path = path;
    conversion.script = text;
    conversion.check = std::move(check);
  }

  const std::vector<std::string> logs = values_set(session, "log_file");
  // "stderr" is standard error; any other name, "stderr " too, is a file.
  if (!logs.empty() && !logs.back().empty() && logs.back() != "stderr")
    conversion.log = text_of(path_in(harness, logs.back()));
  return conversion;
}

Conversion convert_model(const std::string& model_json, const std::vector<SessionStep>& session,
                         const ConvertOptions& options) {
  // This harness ends with the call, so a test that needs its files afterwards must own one and
  // use the other overload.
  PluginHarness harness(model_json);
  return convert_model(harness, session, options);
}

Fields every_field(const Fields& changes) {
  Fields fields = {{"output_file", "out.tcl"}, {"log_file", ""},          {"name_file", ""},
                   {"starting_ident", "1"},    {"max_error", "1"},        {"min_error", "1"},
                   {"max_angle_ctrl", "0.5"},  {"min_angle_ctrl", "0.5"}, {"isteps", "0"}};
  // A replaced field keeps its place and a new one goes to the end. The search covers fields
  // already added, so the last of repeated changes wins: {"x", "1"}, {"x", "2"} leaves one "x" of
  // "2".
  for (const auto& change : changes) {
    auto same = std::find_if(fields.begin(), fields.end(),
                             [&](const auto& field) { return field.first == change.first; });
    if (same != fields.end())
      same->second = change.second;
    else
      fields.push_back(change);
  }
  return fields;
}

SessionStep press(const std::string& button) { return {SessionStep::Kind::press, button, {}, ""}; }
SessionStep check(const std::string& button) { return {SessionStep::Kind::check, button, {}, ""}; }
SessionStep uncheck(const std::string& button) {
  return {SessionStep::Kind::uncheck, button, {}, ""};
}
// A set step carries no button; its pairs are what values_set later reads to find the scripts and
// the log.
SessionStep set_fields(const Fields& fields) { return {SessionStep::Kind::set, "", fields, ""}; }

} // namespace vedo_test
