// vedo-host: loads a model file and the plug-in, chooses "Vedo-SLV" from the
// "File" menu and plays the user's session in its dialog, printing what the
// host shows.
#include <dlfcn.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>

#include <CLI/CLI.hpp>

#include "vedo_host/host.h"

namespace {

// Exit statuses of the command.
enum : int { EXIT_DONE = 0, EXIT_RUN_FAILED = 1, EXIT_BAD_INPUT = 2 };

// play compares each outcome with this text by exact equality, so if the plug-in words its status
// label differently the run counts as failed.
constexpr const char* COMPLETED = "Conversion complete";

struct Arguments {
  std::string model;
  std::string output;
  std::vector<std::string> sets;
  std::vector<std::string> check;
  std::vector<std::string> uncheck;
  std::string log_type;
  int runs = 1;
  std::string session;
  std::string plugin;
  std::string resources = VEDO_DEFAULT_RESOURCES;
  std::string trace;
  std::string state_out;
  bool quiet = false;
};

void define_options(CLI::App& app, Arguments& a) {
  app.add_option("MODEL.json", a.model, "the model file")->required();
  app.add_option("-o", a.output, "the output script (short for --set output_file=OUT.tcl)");
  // One value each time, the option given again for more, so that the model
  // file may follow any of them instead of being taken for one more value.
  app.add_option("--set", a.sets, "set a dialog field: FIELD=VALUE (again for another)")
      ->allow_extra_args(false);
  app.add_option("--check", a.check, "set a check button (again for another)")
      ->allow_extra_args(false);
  app.add_option("--uncheck", a.uncheck, "clear a check button (again for another)")
      ->allow_extra_args(false);
  app.add_option("--log-type", a.log_type, "select the log type");
  app.add_option("--runs", a.runs, "press \"doit\" N times")->check(CLI::Range(0, 1000000));
  app.add_option("--session", a.session, "play these session steps instead");
  app.add_option("--plugin", a.plugin, "the plug-in library");
  app.add_option("--resources", a.resources, "the plug-in's text root");
  app.add_option("--trace", a.trace, "write every host call, one JSON object a line");
  app.add_option("--state-out", a.state_out, "write the host's state after the session");
  app.add_flag("-q", a.quiet, "leave out the status-label changes");
}

// Finds the library relative to the executable, not the working directory: /opt/v/bin/vedo-host
// gives /opt/v/bin/../lib/libvedo-slv.so. If the link cannot be resolved, `exe` is empty and the
// result is the relative path ../lib/libvedo-slv.so.
std::string default_plugin() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::canonical("/proc/self/exe", error);
  return (exe.parent_path() / ".." / "lib" / "libvedo-slv.so").string();
}

// The dialog fields the command line sets, in order; null when one is malformed.
std::optional<std::vector<std::pair<std::string, std::string>>> field_settings(const Arguments& a) {
  std::vector<std::pair<std::string, std::string>> fields;
  if (!a.output.empty()) fields.emplace_back("output_file", a.output);
  for (const std::string& set : a.sets) {
    const std::size_t equals = set.find('=');
    if (equals == std::string::npos || equals == 0) {
      std::cerr << "vedo-host: --set " << set << ": expected FIELD=VALUE\n";
      return std::nullopt;
    }
    fields.emplace_back(set.substr(0, equals), set.substr(equals + 1));
  }
  return fields;
}

// The session: the command line's fields, buttons and log type, then "doit"
// --runs times, or then the session file's steps.
std::vector<vedo_host::SessionStep> build_session(
    const Arguments& a, const std::vector<std::pair<std::string, std::string>>& fields) {
  // With a session file the default session presses nothing, but its fields and buttons are still
  // set before the file's steps.
  const int runs = a.session.empty() ? a.runs : 0;
  std::vector<vedo_host::SessionStep> steps =
      vedo_host::default_session(a.check, a.uncheck, fields, a.log_type, runs);
  if (!a.session.empty()) {
    std::vector<vedo_host::SessionStep> file = vedo_host::load_session_file(a.session);
    steps.insert(steps.end(), file.begin(), file.end());
  }
  return steps;
}

// The number of outcomes play expects. It counts presses in the finished step list, so those from
// a session file are included.
long doit_presses(const std::vector<vedo_host::SessionStep>& steps) {
  return std::count_if(steps.begin(), steps.end(), [](const vedo_host::SessionStep& step) {
    return step.kind == vedo_host::SessionStep::Kind::press && step.target == "doit";
  });
}

// Both pointers are non-null in any Plugin that load_plugin returns.
struct Plugin {
  vedo_host::Host::InitializeEntry initialize = nullptr;
  vedo_host::Host::TerminateEntry terminate = nullptr;
};

std::optional<Plugin> load_plugin(const std::string& path) {
  Plugin plugin;
  void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (library) {
    plugin.initialize =
        reinterpret_cast<vedo_host::Host::InitializeEntry>(dlsym(library, "user_initialize_plus"));
    plugin.terminate =
        reinterpret_cast<vedo_host::Host::TerminateEntry>(dlsym(library, "user_terminate_plus"));
  }
  if (plugin.initialize && plugin.terminate) return plugin;
  const char* reason = dlerror();
  std::cerr << "vedo-host: cannot load the plug-in " << path << ": "
            << (reason ? reason : "no entry points") << "\n";
  if (library) dlclose(library);
  return std::nullopt;
}

// The same file: the same path once absolute and normal, with the links of
// its existing part resolved, or the same existing file by device and inode,
// so that a hard link counts too.
bool same_file(const std::string& a, const std::string& b) {
  namespace fs = std::filesystem;
  const auto normal = [](const std::string& name) {
    std::error_code error;
    fs::path path = fs::absolute(name, error);
    if (error) path = name;
    const fs::path resolved = fs::weakly_canonical(path, error);
    return (error ? path : resolved).lexically_normal();
  };
  std::error_code error;
  return normal(a) == normal(b) || fs::equivalent(a, b, error);
}

// The trace and the state file may name no file the session reads or the
// plug-in writes, nor each other: opening one would destroy the other.
// Answers false, saying which, when one does.
bool outputs_apart(const Arguments& a, const std::vector<vedo_host::SessionStep>& steps) {
  std::vector<std::pair<std::string, std::string>> files = {{"the model file", a.model}};
  if (!a.session.empty()) files.emplace_back("the session file", a.session);
  bool output_set = false;
  for (const vedo_host::SessionStep& step : steps) {
    for (const auto& [field, value] : step.fields) {
      output_set = output_set || field == "output_file";
      if (value.empty()) continue;
      if (field == "output_file") files.emplace_back("the script (output_file)", value);
      if (field == "log_file" && value != "stderr") files.emplace_back("the log (log_file)", value);
      if (field == "name_file") files.emplace_back("the map file (name_file)", value);
    }
  }
  // A script no step names goes where the layout's field says.
  if (!output_set) {
    const std::string script =
        vedo_host::layout_panel_value(a.resources, "vedo_slv", "output_file");
    if (!script.empty()) files.emplace_back("the script (output_file)", script);
  }
  const std::pair<std::string, std::string> written[] = {{"--trace", a.trace},
                                                         {"--state-out", a.state_out}};
  for (const auto& [option, path] : written) {
    if (path.empty()) continue;
    for (const auto& [what, other] : files) {
      if (!same_file(path, other)) continue;
      std::cerr << "vedo-host: " << option << " " << path << " is the same file as " << what << " "
                << other << "\n";
      return false;
    }
    files.emplace_back(option, path);
  }
  return true;
}

// Opens an output file of the command; says why when it cannot.
bool open_output(std::ofstream& file, const std::string& path, const char* what) {
  file.open(path, std::ios::binary);
  if (file.is_open()) return true;
  std::cerr << "vedo-host: cannot create the " << what << " " << path << ": "
            << std::strerror(errno) << "\n";
  return false;
}

// A full disk may show only here, when the last of the buffer goes out.
bool close_output(std::ofstream& file, const std::string& path, const char* what) {
  file.close();
  if (file) return true;
  std::cerr << "vedo-host: cannot write the " << what << " " << path << "\n";
  return false;
}

// Answers whether the trace and the state file, where asked for, are whole.
bool write_outputs(const vedo_host::Host& host, const Arguments& a, std::ofstream& trace) {
  bool written = true;
  if (trace.is_open()) written = close_output(trace, a.trace, "trace");
  if (!a.state_out.empty()) {
    std::ofstream state;
    if (open_output(state, a.state_out, "state")) {
      state << host.state_json() << '\n';
      written = close_output(state, a.state_out, "state") && written;
    } else {
      written = false;
    }
  }
  for (const auto& [kind, count] : host.leaks())
    std::cerr << "vedo-host: leak: " << count << " " << kind << " never handed back\n";
  return written;
}

// Plays the whole session; answers whether it went as a completed session should.
bool play(const Plugin& plugin, vedo_host::ModelFile model, const Arguments& a,
          std::vector<vedo_host::SessionStep> steps) {
  const long presses = doit_presses(steps);
  // The host writes the trace as the calls happen.
  std::ofstream trace;
  const bool traced = a.trace.empty() || open_output(trace, a.trace, "trace");
  vedo_host::Host host(std::move(model),
                       {a.resources, &std::cout, a.quiet, trace.is_open() ? &trace : nullptr});
  host.set_session(std::move(steps));
  std::string err_buff;
  const int init = host.initialize_plugin(plugin.initialize, &err_buff);
  bool done = init == 0;
  if (!done) {
    std::cerr << "vedo-host: the plug-in's initialisation answered " << init
              << (err_buff.empty() ? "" : ": " + err_buff) << "\n";
  } else if (!host.choose_menu_button("File", "Vedo-SLV")) {
    std::cerr << "vedo-host: the menu File has no button Vedo-SLV\n";
    done = false;
  }
  host.terminate_plugin(plugin.terminate);
  std::cout.flush();
  const std::vector<std::string>& outcomes = host.run_outcomes();
  if (static_cast<long>(outcomes.size()) != presses ||
      !std::all_of(outcomes.begin(), outcomes.end(),
                   [](const std::string& outcome) { return outcome == COMPLETED; }))
    done = false;
  const bool written = write_outputs(host, a, trace);
  return done && written && traced;
}

} // namespace

int main(int argc, char** argv) {
  CLI::App app{"Plays the CAD host for the vedo-slv plug-in.", "vedo-host"};
  Arguments a;
  define_options(app, a);
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? EXIT_DONE : EXIT_BAD_INPUT;
  }
  if (!a.session.empty() && app.count("--runs") > 0) {
    std::cerr << "vedo-host: --runs and --session do not go together: the session file "
                 "presses \"doit\" itself\n";
    return EXIT_BAD_INPUT;
  }
  const auto fields = field_settings(a);
  if (!fields) return EXIT_BAD_INPUT;
  vedo_host::ModelFile model;
  std::vector<vedo_host::SessionStep> steps;
  try {
    model = vedo_host::load_model_file(a.model);
    steps = build_session(a, *fields);
  } catch (const std::exception& error) {
    std::cerr << error.what() << "\n";
    return EXIT_BAD_INPUT;
  }
  if (!outputs_apart(a, steps)) return EXIT_BAD_INPUT;
  const std::optional<Plugin> plugin = load_plugin(a.plugin.empty() ? default_plugin() : a.plugin);
  if (!plugin) return EXIT_RUN_FAILED;
  // The plug-in stays loaded until the process ends, as in the real host:
  // unloading it would strand whatever its own statics still hold.
  return play(*plugin, std::move(model), a, std::move(steps)) ? EXIT_DONE : EXIT_RUN_FAILED;
}
