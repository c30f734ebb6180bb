// The in-process harness: one session of the plug-in inside the stand-in host,
// in a fresh folder, with the process's two streams captured around it.
#include "plugin_harness.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "ProHostTable.h"
#include "sl.h"

namespace vedo_test {

namespace {

// The rewind is needed because the descriptors that dup2 makes share one file offset with `file`:
// after the writing it stands at the end, and a read from there would get nothing.
std::string read_stream(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char buffer[4096];
  for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, file)) > 0;)
    text.append(buffer, got);
  return text;
}

// Buffered text goes to whatever descriptors 1 and 2 name at the moment of the flush, so this has
// to run before each switch of them. C++ streams go first, then fflush(nullptr) empties the output
// buffers of C stdio.
void flush_all() {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(nullptr);
}

// Sends file descriptors 1 and 2 to anonymous files while it stands.
class StreamCapture {
 public:
  // Text printed before the capture is flushed first, so that it reaches the old streams and not
  // the capture files. The old descriptors are then kept as duplicates, since dup2 closes the
  // originals.
  StreamCapture() : out_(std::tmpfile()), err_(std::tmpfile()) {
    if (!out_ || !err_) throw std::runtime_error("cannot create capture files");
    flush_all();
    saved_out_ = dup(1);
    saved_err_ = dup(2);
    dup2(fileno(out_), 1);
    dup2(fileno(err_), 2);
  }
  ~StreamCapture() {
    restore();
    std::fclose(out_);
    std::fclose(err_);
  }
  StreamCapture(const StreamCapture&) = delete;
  StreamCapture& operator=(const StreamCapture&) = delete;

  // Restores before reading, because the flush inside restore() brings the last buffered output
  // into the files. The files stay open for the destructor to close.
  void finish(std::string* out, std::string* err) {
    restore();
    *out = read_stream(out_);
    *err = read_stream(err_);
  }

 private:
  void restore() {
    // A saved descriptor of -1 means the streams are already back, so the destructor can call this
    // again after finish() without closing descriptors twice.
    if (saved_out_ < 0) return;
    // Flushed while 1 and 2 still name the capture files; after the dup2 calls the rest of the
    // captured text would land on the real streams.
    flush_all();
    dup2(saved_out_, 1);
    dup2(saved_err_, 2);
    close(saved_out_);
    close(saved_err_);
    saved_out_ = saved_err_ = -1;
  }

  std::FILE* out_;
  std::FILE* err_;
  int saved_out_ = -1;
  int saved_err_ = -1;
};

// Works in `dir` while it stands.
class WorkingDirectory {
 public:
  // The old folder is read in the initialiser, before the body changes it. If the change throws,
  // the destructor does not run and the process stays where it was.
  explicit WorkingDirectory(const std::string& dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~WorkingDirectory() {
    std::error_code ignored;
    // The overload with an error code does not throw on a failed change, which matters in a
    // destructor that may run while an exception unwinds.
    std::filesystem::current_path(old_, ignored);
  }
  WorkingDirectory(const WorkingDirectory&) = delete;
  WorkingDirectory& operator=(const WorkingDirectory&) = delete;

 private:
  std::filesystem::path old_;
};

// Copies what the test may check out of the host, so it must be called while the host still stands
// and after the trace file has been closed and read. An empty trace adds no lines.
void fill_result(const vedo_host::Host& host, const std::string& trace, HarnessResult& result) {
  std::istringstream lines(trace);
  for (std::string line; std::getline(lines, line);) result.trace.push_back(line);
  result.displayed = host.displayed_messages();
  result.error_dialogs = host.error_dialog_texts();
  result.outcomes = host.run_outcomes();
  result.state_json = host.state_json();
  result.host_leaks = host.leaks();
  result.dialogs = host.existing_dialogs();
  for (const vedo_host::Model& model : host.model().models) {
    // The subscript creates the entry, so a model without features still appears, with an empty
    // map. Models of the same name would share one entry.
    std::map<int, int>& statuses = result.feature_statuses[model.name];
    for (const vedo_host::Feature& feature : model.features) statuses[feature.id] = feature.status;
  }
}

} // namespace

PluginHarness::PluginHarness(const std::string& model_json) : dir_("vedo-harness") {
  dir_.write("model.json", model_json);
}

PluginHarness::~PluginHarness() = default;

std::string PluginHarness::read_file(const std::string& name) const { return dir_.read(name); }

HarnessResult PluginHarness::run(const std::vector<vedo_host::SessionStep>& session,
                                 const std::string& resources_dir) {
  return play(session, resources_dir, &user_initialize_plus, true);
}

HarnessResult PluginHarness::run_through(const std::vector<vedo_host::SessionStep>& session,
                                         vedo_host::Host::InitializeEntry initialize, bool traced) {
  return play(session, "", initialize, traced);
}

HarnessResult PluginHarness::play(const std::vector<vedo_host::SessionStep>& session,
                                  const std::string& resources_dir,
                                  vedo_host::Host::InitializeEntry initialize, bool traced) {
  HarnessResult result;
  WorkingDirectory here(dir_.path());
  vedo_host::ModelFile model = vedo_host::load_model_file(path("model.json"));
  std::ostringstream display;
  // A file, as the command line writes it: writing it takes no memory.
  TempDir trace_dir("vedo-trace");
  std::ofstream trace(trace_dir.path("trace.jsonl"), std::ios::binary);
  // The options hold plain pointers to `display` and `trace`, which is why both are declared
  // outside the block and outlive the host.
  vedo_host::HostOptions options{resources_dir.empty() ? VEDO_DEFAULT_RESOURCES : resources_dir,
                                 &display, false, traced ? &trace : nullptr};
  {
    StreamCapture capture;
    vedo_host::Host host(std::move(model), options);
    host.set_session(session);
    result.init_answer = host.initialize_plugin(initialize, &result.err_buff);
    // Only an answer of 0 opens the menu; after a failed initialisation the session is not
    // started, but the plug-in is still terminated below.
    if (result.init_answer == 0) host.choose_menu_button("File", "Vedo-SLV");
    // Termination comes before finish(), so what the plug-in prints while unloading is captured
    // too.
    host.terminate_plugin(&user_terminate_plus);
    capture.finish(&result.stdout_text, &result.stderr_text);
    // Closing flushes the stream; without it the read on the next line could miss the end of the
    // trace. In an untraced run the file is simply empty.
    trace.close();
    fill_result(host, trace_dir.read("trace.jsonl"), result);
  }
  // Read after the block, when the host and the capture have been destroyed.
  result.live_allocations = sl_live_allocations(nullptr);
  return result;
}

std::vector<vedo_host::SessionStep> PluginHarness::session(
    const std::vector<std::pair<std::string, std::string>>& fields,
    const std::vector<std::string>& check, const std::vector<std::string>& uncheck,
    const std::string& log_type, int runs) {
  return vedo_host::default_session(check, uncheck, fields, log_type, runs);
}

int run_vedo_host(const std::vector<std::string>& args, std::string* out, std::string* err,
                  const std::string& working_dir) {
  std::FILE* out_file = std::tmpfile();
  std::FILE* err_file = std::tmpfile();
  if (!out_file || !err_file) throw std::runtime_error("cannot create capture files");
  // `words` owns the characters that `argv` points into, so it must not change once the pointers
  // are taken. execv needs the null pointer as the end of the list.
  std::vector<std::string> words{VEDO_HOST_BIN};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  // Empties the buffers before the fork copies them. The child leaves by execv or _exit, and
  // neither flushes stdio.
  flush_all();
  const pid_t child = fork();
  if (child == 0) {
    // The child must not return into the test process's code, so each failure ends in _exit: 126
    // when the folder cannot be entered, 127 when the program cannot be started.
    if (!working_dir.empty() && chdir(working_dir.c_str()) != 0) _exit(126);
    dup2(fileno(out_file), 1);
    dup2(fileno(err_file), 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  // A failed fork or wait is marked by -1, which becomes the answer below once the files have been
  // read and closed.
  if (child < 0 || waitpid(child, &status, 0) < 0) status = -1;
  if (out) *out = read_stream(out_file);
  if (err) *err = read_stream(err_file);
  std::fclose(out_file);
  std::fclose(err_file);
  if (status == -1) return -1;
  // A child ended by a signal answers 128 plus the signal number, as shells report it: SIGKILL, 9,
  // gives 137.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Each line must be a complete JSON value; parse throws on anything else, and the exception ends
// the test that asked.
std::vector<nlohmann::json> traced_calls(const HarnessResult& result) {
  std::vector<nlohmann::json> calls;
  calls.reserve(result.trace.size());
  for (const std::string& line : result.trace) calls.push_back(nlohmann::json::parse(line));
  return calls;
}

std::vector<nlohmann::json> traced_calls(const HarnessResult& result, const std::string& call) {
  std::vector<nlohmann::json> calls;
  for (const std::string& line : result.trace) {
    nlohmann::json entry = nlohmann::json::parse(line);
    // An entry without a "call" field counts as "", so it matches no real call name.
    if (entry.value("call", "") == call) calls.push_back(std::move(entry));
  }
  return calls;
}

// With names {"ProMessageDisplay"} and detail fields {"key", "text"}, a call whose key is "OK" is
// listed as "ProMessageDisplay:OK"; its text is not looked at.
std::vector<std::string> calls_among(const HarnessResult& result,
                                     const std::vector<std::string>& names,
                                     const std::vector<std::string>& detail_fields) {
  std::vector<std::string> seen;
  for (const nlohmann::json& call : traced_calls(result)) {
    const std::string name = call.value("call", "");
    if (std::find(names.begin(), names.end(), name) == names.end()) continue;
    std::string detail;
    for (const std::string& field : detail_fields) {
      if (call.contains(field)) {
        // The field must hold a string, or get throws. An empty string still ends the search, and
        // the call is then listed by its name alone.
        detail = call[field].get<std::string>();
        break;
      }
    }
    seen.push_back(detail.empty() ? name : name + ":" + detail);
  }
  return seen;
}

} // namespace vedo_test
