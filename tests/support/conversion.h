// One conversion of a model through the stand-in host, with what every
// conversion must leave behind checked every time: no sl_ allocation alive,
// nothing the host handed out still outstanding, and, where the session wrote
// a script, a script the Tcl checker accepts. A test that expects otherwise
// says so in its ConvertOptions.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "plugin_harness.h"
#include "tcl_checker.h"

namespace vedo_test {

// What the scripts the session names are expected to be.
enum class ScriptExpected {
  accepted,    // written, and the Tcl checker accepts every one
  refused,     // written, and the checker refuses it with `refusal` in its error
  not_written, // the run stops before writing: nothing, or an empty file, is left
};

struct ConvertOptions {
  ScriptExpected script = ScriptExpected::accepted;
  std::string refusal; // a piece of the checker's error, for `refused`
  // The plug-in's entry as the harness takes it (null: its own, traced).
  vedo_host::Host::InitializeEntry initialize = nullptr;
  bool traced = true;        // with `initialize` only
  std::string resources_dir; // without `initialize` only; "": the project's resources/
  // Kinds of handed-out objects the host is expected to keep: only where a
  // test makes the host's own free fail.
  std::vector<std::string> held_by_host;
};

// The two expectations besides the default, said where a test needs them.
ConvertOptions no_script();
ConvertOptions refused_script(const std::string& refusal);

struct Conversion {
  HarnessResult result;
  std::string script_path; // the first script the session names, while the harness stands
  std::string script;      // its text, "" when none was written
  std::string log;         // the last log file the session names, "" when none
  CheckResult check;       // the first script as the Tcl checker loaded it
};

// The released state every session must end in: no sl_ allocation alive and
// nothing the host handed out still outstanding, but the kinds in `held`.
void expect_released(const HarnessResult& result, const std::vector<std::string>& held = {});

// Plays `session` in `harness` (which a test may furnish first, with a map
// file or resources of its own) and checks what the session leaves: the
// release, and every script the session names ("output_file" of its set
// steps, else the layout's own) as `options.script` says.
Conversion convert_model(PluginHarness& harness, const std::vector<vedo_host::SessionStep>& session,
                         const ConvertOptions& options = {});
// As above, in a fresh harness over the model file text `model_json`.
Conversion convert_model(const std::string& model_json,
                         const std::vector<vedo_host::SessionStep>& session,
                         const ConvertOptions& options = {});

// Every field the run reads, so that no layout default reaches a test (no
// log, no name map, ident 1, one try at error 1 and angle 0.5, script
// "out.tcl"); `changes` replaces or adds fields.
std::vector<std::pair<std::string, std::string>> every_field(
    const std::vector<std::pair<std::string, std::string>>& changes = {});

// Single session steps.
vedo_host::SessionStep press(const std::string& button);
vedo_host::SessionStep check(const std::string& button);
vedo_host::SessionStep uncheck(const std::string& button);
vedo_host::SessionStep set_fields(const std::vector<std::pair<std::string, std::string>>& fields);

} // namespace vedo_test
