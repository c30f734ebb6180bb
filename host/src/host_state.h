// The stand-in host's inner state, shared by its source files (not installed).
//
// The host table is plain C function pointers, so the operations reach the
// one current host through current_host(). Each concern installs its own
// operations into the table: models and their properties, features,
// tessellation, assemblies, user interface.
#pragma once

#include <map>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "dialog_layout.h"
#include "message_file.h"
#include "vedo_host/host.h"

namespace vedo_host {

using Json = nlohmann::ordered_json;

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

std::u16string utf16_from_utf8(const std::string& text);
std::string utf8_from_utf16(const ProWchar* text); // null: ""
std::string utf8_from_utf16(const std::u16string& text);
// Narrow text in the host's language (an ICU converter name) and UTF-8.
std::string utf8_from_narrow(const char* text, const std::string& encoding); // null: ""
std::string narrow_from_utf8(const std::string& text, const std::string& encoding);
// Copies a wide text into a host name buffer, cut to 31 characters.
void copy_to_name(const std::u16string& text, ProName r_name);

// ---------------------------------------------------------------------------
// Models
// ---------------------------------------------------------------------------

// What the host keeps beside each model of the file; a ProMdl points at one.
struct ModelState {
  Model* model = nullptr;
  std::u16string wide_name;
  std::unordered_map<int, std::size_t> feature_index; // id -> index in model->features
  std::vector<int> load_status;                       // per feature, as loaded
  std::map<int, int> status_before_suppression;       // id -> status
  // Dimension and axis ids number the model's dimensions and axes across all
  // its features, in model order: id -> (feature index, index in the feature).
  std::vector<std::pair<std::size_t, std::size_t>> dimensions;
  std::vector<std::pair<std::size_t, std::size_t>> axes;

  Feature* feature(int id);
  ProMdl handle() { return reinterpret_cast<ProMdl>(this); }
};

// Item kinds in ProModelitem::type for features and dimensions (geometry
// items carry their geometry type, PRO_AXIS).
enum : int { ITEM_FEATURE = 101, ITEM_DIMENSION = 111 };

// ---------------------------------------------------------------------------
// Handed-out objects
// ---------------------------------------------------------------------------

// The objects of one kind handed out to the plug-in, owned here until it
// hands them back: each under the address the plug-in holds. What is out
// is what is counted, so no count is kept beside the objects.
template <typename T>
class HandedOut {
 public:
  // `name` names the kind in the list of leaks ("wide string").
  explicit HandedOut(const char* name) : name_(name) {}

  // Owns `object` from now on, out under `handle`.
  void hand_out(const void* handle, std::unique_ptr<T> object) {
    objects_.emplace(handle, std::move(object));
  }
  // The object out under `handle`; null when none is (a null handle included).
  T* find(const void* handle) const {
    const auto found = objects_.find(handle);
    return found == objects_.end() ? nullptr : found->second.get();
  }
  // The first object out for which `match` holds, null when none does.
  template <typename Match>
  T* find_if(Match match) const {
    for (const auto& [handle, object] : objects_)
      if (match(*object)) return object.get();
    return nullptr;
  }
  // Takes back the object out under `handle`: 0, and 0 for a null handle
  // (nothing to hand back); -2 when none is out under it.
  ProError hand_back(const void* handle) {
    if (!handle) return PRO_TK_NO_ERROR;
    return objects_.erase(handle) == 0 ? PRO_TK_BAD_INPUTS : PRO_TK_NO_ERROR;
  }
  // The same through the plug-in's variable that holds the handle, set to
  // null once handed back; -2 without a variable.
  template <typename Handle>
  ProError hand_back_through(Handle* variable) {
    if (!variable) return PRO_TK_BAD_INPUTS;
    const ProError answer = hand_back(*variable);
    if (answer == PRO_TK_NO_ERROR) *variable = nullptr;
    return answer;
  }

  const char* name() const { return name_; }
  long count() const { return static_cast<long>(objects_.size()); }

 private:
  const char* name_;
  std::unordered_map<const void*, std::unique_ptr<T>> objects_;
};

struct ElementNode {
  int id = 0;
  ProValueData value{};
};
// An element tree: the root element and its children, all handed out at once.
struct ElementTree {
  std::string model;
  int feature = 0;
  std::vector<ElementNode> nodes;
  bool owns(const void* element) const;
};

struct StringArray {
  std::vector<std::string> strings;
  std::vector<char*> pointers; // one past the last is null, so never empty
};

struct TessellationBlock {
  std::string model;
  int count = 0;                                    // surface records
  std::vector<ProSurfaceTessellationData> surfaces; // at least one slot: never empty
  std::vector<std::unique_ptr<double[]>> doubles;
  std::vector<std::unique_ptr<int[]>> ints;
};

struct GeometryBlock {
  std::string model;
  int feature = 0;
  ProGeomitemdata data{};
  ProCurvedata curve{};
};

// ---------------------------------------------------------------------------
// User interface
// ---------------------------------------------------------------------------

// Dialogs and their components are read from layout files (dialog_layout.h),
// message texts from message files (message_file.h).

struct Command {
  std::string name;
  ProCmdAction action = nullptr;
  ProCmdAccessFn access = nullptr;
  ProCmdId id = 0;
};

struct MenuButton {
  std::string name;
  std::string label;
  std::string help;
  ProCmdId command = 0;
};

// ---------------------------------------------------------------------------
// The trace
// ---------------------------------------------------------------------------

// Writes trace lines as the calls end, in the order the calls started. A call
// that other calls nest in (an activation, a visit) is written when the first
// of them is, with room for its end ("answer": null until then), and its end
// is written into that room when it answers. A target that cannot seek gets
// the lines held in memory from the first open one until every open one has
// ended.
class TraceWriter {
 public:
  // The longest end of a line: `"absent"`, `"failed"` with its longest reason,
  // the widest answer and the closing brace.
  static constexpr std::size_t END_ROOM =
      std::string_view(R"(,"absent":true,"failed":"internal error","answer":-2147483648})").size();

  explicit TraceWriter(std::ostream& target);

  // A whole line: `head` is the call's object without its closing brace,
  // `end` its remaining fields and the brace.
  void line(std::string_view head, std::string_view end);
  // The head and room for its end; answers where the room starts.
  std::streamoff open_line(std::string_view head);
  void close_line(std::streamoff room, std::string_view end);

 private:
  std::ostream& out() { return holding() ? held_ : target_; }
  bool holding() const { return !seekable_ && open_lines_ > 0; }

  std::ostream& target_;
  const bool seekable_;
  std::stringstream held_; // lines held for a target that cannot seek
  long open_lines_ = 0;
};

class Call;

// ---------------------------------------------------------------------------
// The host
// ---------------------------------------------------------------------------

struct HostState {
  HostState(ModelFile model_file, HostOptions host_options);

  ModelFile file;
  HostOptions options;
  ProHostTable table{};
  std::vector<ModelState> models;                           // parallel to file.models
  std::unordered_map<std::string, std::size_t> model_index; // host name -> index in models
  ModelState* current = nullptr;

  std::vector<long> fault_matches;    // per fault: matching calls so far
  std::unique_ptr<TraceWriter> trace; // null: no trace asked for
  Call* innermost = nullptr;          // the call running now, null between calls

  // Objects still out, by kind, in the order of their names: the order
  // leaks() lists them in.
  HandedOut<ElementTree> element_trees{"element tree"};
  HandedOut<GeometryBlock> geometry{"geometry data"};
  HandedOut<StringArray> string_arrays{"string array"};
  HandedOut<TessellationBlock> tessellations{"tessellation"};
  HandedOut<std::u16string> wide_strings{"wide string"};

  std::map<std::string, std::shared_ptr<Dialog>> dialogs;
  std::map<std::string, std::shared_ptr<const MessageTexts>> message_files;
  std::vector<Command> commands;
  std::map<std::string, std::vector<MenuButton>> menus;

  std::vector<SessionStep> session;
  std::size_t next_step = 0;
  std::vector<std::string> outcomes;
  std::vector<std::string> displayed;
  std::vector<std::string> error_texts;

  ModelState* state(ProMdl handle);
  ModelState* state(const std::string& name);
  // Each kind with objects still out, and how many.
  std::vector<std::pair<std::string, long>> leaks() const;
  void show(const std::string& line); // one line on the display
  std::shared_ptr<Dialog> dialog(const char* name);
  std::shared_ptr<const MessageTexts> messages(const std::string& path);
};

// The current host, null when none exists.
HostState* current_host();
// The current host, for the operations: they run only while one exists.
inline HostState& host() { return *current_host(); }

// Each concern installs its operations into the table.
void install_model_operations(ProHostTable& table);
void install_feature_operations(ProHostTable& table);
void install_tessellation_operations(ProHostTable& table);
void install_assembly_operations(ProHostTable& table);
void install_ui_operations(ProHostTable& table);

// Marks the dialog destroyed (ending its activation) and forgets it.
void destroy_dialog(HostState& host, Dialog& dialog);

// The dialog the session is played in.
inline constexpr const char* SESSION_DIALOG = "vedo_slv";

// Plays the session in the dialog "vedo_slv" (activated at top level) until it
// is destroyed; reads and dismisses every other dialog. Answers the status of
// the activation.
ProError play_dialog(HostState& host, const std::shared_ptr<Dialog>& dialog);

// A warning of the host on standard error: "warning: <text>".
void warn(const std::string& text);

// ---------------------------------------------------------------------------
// One traced call
// ---------------------------------------------------------------------------

struct Host::Impl : HostState {
  using HostState::HostState;
};

// Collects the call's context (for fault filters and the trace line), finds
// the fault that applies, and writes the trace line when the call answers.
// Each field is given once, before the fault is looked for, that is before
// the call changes anything or runs the plug-in's code: the line's text is
// made as the fields come, so that ending the call, however it ends, needs no
// memory. Only run_operation looks for the fault and ends the call.
class Call {
 public:
  Call(HostState& host, const char* name) noexcept;
  ~Call();
  Call(const Call&) = delete;
  Call& operator=(const Call&) = delete;

  Call& model(const ModelState* model);
  Call& model(const std::string& name);
  Call& feature(int id);
  // A feature the call concerns among several (the fault filter "feature"
  // matches any of them); traced by the operation's own fields.
  Call& concerns(int id);
  Call& dialog(const char* name);
  Call& component(const char* name);
  Call& text(const std::string& utf8);
  // A name the fault filter "text" also looks at (key, panel, command names).
  Call& name_text(const std::string& name);
  // An operation-specific trace field.
  Call& field(const char* name, const std::string& text);
  Call& field(const char* name, int number);
  Call& field(const char* name, double number);
  Call& field(const char* name, const std::vector<int>& numbers);

 private:
  template <typename Operation, typename... Args>
  friend ProError run_operation(const char* name, Operation operation, Args... args) noexcept;

  // The first fault that applies to this call, or null; counts the call for
  // every fault it matches. Called once.
  const Fault* fault();
  // Answers as the fault says: its answer, or -1 for an absent operation.
  ProError faulted(const Fault& fault);
  ProError finish(ProError answer);
  // Ends a call that could not be carried out (`reason`: "out of memory" or
  // "internal error"): it answers -1, traced with "failed".
  ProError failed(const char* reason) noexcept;

  bool matches(const Fault& fault) const;
  void append(const char* name, const std::string& value_json);
  // The line so far; one without fields is made in `bare` from the name.
  static constexpr std::size_t BARE_HEAD = 64;
  std::string_view head(char (&bare)[BARE_HEAD]) const;
  void write_open();
  void write_end(const char* failure, ProError answer);

  HostState& host_;
  const char* name_;
  Call* outer_; // the call this one runs inside, null at top level
  bool absent_ = false;
  // The trace line so far, without its closing brace ("" until a field comes).
  std::string head_;
  std::optional<std::streamoff> room_; // where its end goes, once written open
  std::optional<std::string> model_;
  std::vector<int> features_;
  std::optional<std::string> dialog_;
  std::optional<std::string> component_;
  std::vector<std::string> texts_;
};

// An operation's work together with what a fault that answers in its place
// still does to the host (the fault's "suppressed", its "status").
template <typename Work, typename FaultEffect>
struct WorkWithFaultEffect {
  Work work;
  FaultEffect fault_effect; // called with the fault
  ProError operator()() const { return work(); }
};

// Runs one host operation as the call `name`. The operation gives the call
// its fields and answers its work: what the call does, and answers, unless a
// fault answers in its place. The work captures what it needs by value; it
// runs while the call is open. The call ends with the fault's answer, the
// work's or a failure, on every path. Whatever is thrown inside (the host
// cannot allocate, say) ends the call as failed instead of reaching the
// plug-in. A call nested in it ends through this same path, so its failure
// answers the plug-in's code that made it and goes no further.
template <typename Operation, typename... Args>
ProError run_operation(const char* name, Operation operation, Args... args) noexcept {
  Call call(*current_host(), name);
  try {
    const auto work = operation(call, args...);
    if (const Fault* fault = call.fault()) {
      if constexpr (requires { work.fault_effect(*fault); }) {
        if (!fault->absent) work.fault_effect(*fault);
      }
      return call.faulted(*fault);
    }
    return call.finish(work());
  } catch (const std::bad_alloc&) {
    return call.failed("out of memory");
  } catch (...) {
    return call.failed("internal error");
  }
}

// Installs `function` as the table's operation `name` (traced by that name):
// `function` takes the Call and the operation's arguments and answers its
// work, as run_operation runs it.
#define VEDO_INSTALL_OPERATION(table, name, function) \
  (table).name = [](auto... args) { return ::vedo_host::run_operation(#name, function, args...); }

} // namespace vedo_host
