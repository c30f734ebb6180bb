// Drives the plug-in through the stand-in host, in-process: the model file is
// given as JSON text, the user's session as steps; everything the host showed
// and the plug-in printed comes back for the test to check.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json.hpp>
#include <utility>
#include <vector>

#include "temp_dir.h"
#include "vedo_host/host.h"

namespace vedo_test {

struct HarnessResult {
  int init_answer = 0;                // user_initialize_plus
  std::string err_buff;               // its error buffer, UTF-8
  std::vector<std::string> displayed; // "[KEY] text" message-area lines
  std::vector<std::string> error_dialogs;
  std::vector<std::string> outcomes; // "curr_proc" after each "doit"
  std::vector<std::string> trace;    // one JSON object per host call
  std::string stdout_text;           // what the plug-in printed
  std::string stderr_text;
  std::string state_json; // the --state-out object
  std::vector<std::pair<std::string, long>> host_leaks;
  long live_allocations = 0;        // sl_ allocations not freed after the session
  std::vector<std::string> dialogs; // dialogs still existing
  // Every feature's status in the host's model after the session, by model
  // and feature id (the state object lists only what was suppressed since load).
  std::map<std::string, std::map<int, int>> feature_statuses;
};

class PluginHarness {
 public:
  // Writes `model_json` as model.json in a fresh temporary folder, which is
  // also the working directory of the session (so relative paths land there).
  explicit PluginHarness(const std::string& model_json);
  ~PluginHarness();

  const std::string& dir() const { return dir_.path(); }
  std::string path(const std::string& name) const { return dir_.path(name); }
  std::string read_file(const std::string& name) const; // "" when missing

  // Loads the model, initialises the plug-in, chooses "File" > "Vedo-SLV"
  // (unless initialisation failed), plays `session`, then unloads the plug-in.
  // `resources_dir` empty: the project's resources/.
  HarnessResult run(const std::vector<vedo_host::SessionStep>& session,
                    const std::string& resources_dir = "");
  // As run(), with the plug-in initialised through `initialize` (which may
  // stand between the plug-in and the host's table) and, unless `traced`, no
  // trace kept by the host.
  HarnessResult run_through(const std::vector<vedo_host::SessionStep>& session,
                            vedo_host::Host::InitializeEntry initialize, bool traced);

  // The default command-line session: fields set, "doit" `runs` times.
  static std::vector<vedo_host::SessionStep> session(
      const std::vector<std::pair<std::string, std::string>>& fields,
      const std::vector<std::string>& check = {}, const std::vector<std::string>& uncheck = {},
      const std::string& log_type = "", int runs = 1);

 private:
  HarnessResult play(const std::vector<vedo_host::SessionStep>& session,
                     const std::string& resources_dir, vedo_host::Host::InitializeEntry initialize,
                     bool traced);

  TempDir dir_;
};

// The traced host calls, parsed, in call order; or only those of `call`.
std::vector<nlohmann::json> traced_calls(const HarnessResult& result);
std::vector<nlohmann::json> traced_calls(const HarnessResult& result, const std::string& call);
// The calls among `names`, in trace order, each as "Call" or "Call:detail",
// detail being the first of the fields `detail_fields` that the call has.
std::vector<std::string> calls_among(const HarnessResult& result,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& detail_fields);

// Runs the vedo-host command line with `args`; answers its exit status and
// fills the two streams.
int run_vedo_host(const std::vector<std::string>& args, std::string* out, std::string* err,
                  const std::string& working_dir = "");

} // namespace vedo_test
