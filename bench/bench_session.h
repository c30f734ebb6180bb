// What the benchmarks that drive the plug-in in-process share: one "doit"
// through the stand-in host, and a script file of the process's own.
#pragma once

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "ProHostTable.h"
#include "vedo_host/host.h"
#include "vedo_host/model.h"

namespace vedo_bench {

using Fields = std::vector<std::pair<std::string, std::string>>;

// A script path in $TMPDIR (or /tmp) that no other process uses.
inline std::string temp_script_path(const std::string& stem) {
  const char* tmp = std::getenv("TMPDIR");
  return std::string(tmp && *tmp ? tmp : "/tmp") + "/" + stem + "_" + std::to_string(getpid()) +
         ".tcl";
}

// A model file in millimetres of one part, `name`, which is displayed; the
// caller gives the part what it needs (models[0]).
inline vedo_host::ModelFile one_part_model(const std::string& name) {
  vedo_host::ModelFile file;
  file.path = "bench.json";
  file.current = name;
  file.units = vedo_host::Units{11, "millimeter", 1.0 / 25.4};
  vedo_host::Model part;
  part.name = name;
  part.type = 2;
  file.models.push_back(std::move(part));
  return file;
}

// One "doit" of the plug-in on `model`, initialised through `initialize`;
// answers false unless the run completed.
inline bool convert(vedo_host::ModelFile model, const std::vector<std::string>& check,
                    const std::vector<std::string>& uncheck, const Fields& fields,
                    vedo_host::Host::InitializeEntry initialize = &user_initialize_plus) {
  vedo_host::Host host(std::move(model), {VEDO_DEFAULT_RESOURCES, nullptr, true});
  host.set_session(vedo_host::default_session(check, uncheck, fields, "", 1));
  if (host.initialize_plugin(initialize) != 0) return false;
  host.choose_menu_button("File", "Vedo-SLV");
  host.terminate_plugin(&user_terminate_plus);
  return host.run_outcomes() == std::vector<std::string>{"Conversion complete"};
}

} // namespace vedo_bench
