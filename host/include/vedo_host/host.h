// The stand-in host: answers the toolkit's host table over a loaded model
// file, shows dialogs and messages, and plays the user through a session.
//
// One Host is current at a time (the host table is plain C function
// pointers); constructing one makes it current, destroying it clears it.
#pragma once

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "ProHostTable.h"
#include "vedo_host/model.h"

namespace vedo_host {

// One step of the simulated user in the dialog "vedo_slv".
struct SessionStep {
  enum class Kind { set, check, uncheck, select, press } kind;
  std::string target;                                      // button, radio group or field
  std::vector<std::pair<std::string, std::string>> fields; // for `set`, in order
  std::string value;                                       // for `select`: the choice's name
};

struct HostOptions {
  std::string resources_dir;       // the plug-in's text root
  std::ostream* display = nullptr; // "[KEY] text" lines, dialog texts, labels; null: none
  bool quiet = false;              // leave out status-label changes
  // The trace, one JSON object a line for each host operation, written as the
  // calls happen; null: no trace is kept. A target that can seek keeps only
  // the open calls in memory (see docs/stand-in-host.md).
  std::ostream* trace = nullptr;
};

class Host {
 public:
  Host(ModelFile model, HostOptions options);
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  const ProHostTable* table() const;

  // Calls the plug-in's user_initialize_plus (found by dlsym, or linked in
  // for in-process tests) with the table and the resources; answers its
  // result. `err_buff` receives the plug-in's failure text (UTF-8).
  using InitializeEntry = int (*)(const ProHostTable*, const char*, int, char**, const char*,
                                  const char*, ProWchar*);
  using TerminateEntry = void (*)();
  int initialize_plugin(InitializeEntry entry, std::string* err_buff = nullptr);
  void terminate_plugin(TerminateEntry entry);

  // Plays the user: chooses the menu button (running its command, which opens
  // "vedo_slv" and waits in its activation while the session is played).
  // Answers false when "File" has no such button.
  void set_session(std::vector<SessionStep> steps);
  bool choose_menu_button(const std::string& menu, const std::string& button);

  // Session result: the status label's texts after each "doit", in order.
  const std::vector<std::string>& run_outcomes() const;

  // What the host holds now.
  const ModelFile& model() const;
  std::vector<std::string> existing_dialogs() const;
  std::vector<int> suppressed_features(const std::string& model) const; // not suppressed at load
  bool exploded(const std::string& model) const;
  // Objects handed out and never handed back, by kind ("wide string", ...).
  std::vector<std::pair<std::string, long>> leaks() const;
  std::string state_json() const; // the --state-out object

  // Every message-area display as shown: "[KEY] text".
  const std::vector<std::string>& displayed_messages() const;
  // Text of every error dialog the simulated user read.
  const std::vector<std::string>& error_dialog_texts() const;
  std::string label_text(const std::string& dialog, const std::string& label) const;
  std::string panel_value(const std::string& dialog, const std::string& panel) const;
  bool panel_editable(const std::string& dialog, const std::string& panel) const;
  // Registered commands and menu buttons ("File" -> "Vedo-SLV").
  bool has_command(const std::string& name) const;
  bool has_menu_button(const std::string& menu, const std::string& button) const;

 private:
  struct Impl;
  Impl* impl_;
};

// The default session of the command line: check buttons, text fields and the
// radio group, then "doit" `runs` times.
std::vector<SessionStep> default_session(
    const std::vector<std::string>& check, const std::vector<std::string>& uncheck,
    const std::vector<std::pair<std::string, std::string>>& fields, const std::string& log_type,
    int runs);
// Parses a session file (a JSON list of steps); throws ModelFileError.
std::vector<SessionStep> load_session_file(const std::string& path);

// The text an input panel of the plug-in's layout `dialog` holds before any
// step sets it (UTF-8): "" when the layout cannot be read or has no such panel.
std::string layout_panel_value(const std::string& resources_dir, const std::string& dialog,
                               const std::string& panel);

} // namespace vedo_host
