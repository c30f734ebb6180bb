// The simulated user: the menu choice, the session played in "vedo_slv", the
// reading and dismissal of every other dialog, and session files.
#include <algorithm>

#include "host_state.h"
#include "json_reader.h"

namespace vedo_host {

namespace {

// What every run of the plug-in shows in this label when it has completed.
constexpr const char* STATUS_LABEL = "curr_proc";

// The action is handed copies of both names, which live only until it returns, so it must not keep
// the pointers. Callers check that the action is set before coming here.
void run_action(const Dialog& dialog, const Component& component) {
  std::string dialog_name = dialog.name;
  std::string component_name = component.name;
  component.action(dialog_name.data(), component_name.data(), component.data);
}

// A component of the wrong kind is treated like a missing one: a warning and null. Callers then
// skip just that step or field, and the session goes on.
Component* session_component(Dialog& dialog, const std::string& name, Component::Kind kind) {
  Component* component = dialog.find(name);
  if (component && component->kind == kind) return component;
  warn(dialog.name + " has no " + component_kind_name(kind) + " \"" + name +
       "\"; the step is left out");
  return nullptr;
}

// Fields are entered in the order given, and no action runs for them. A missing or read-only panel
// costs only its own field; the rest are still entered.
void set_fields(Dialog& dialog, const SessionStep& step) {
  for (const auto& [field, value] : step.fields) {
    Component* panel = session_component(dialog, field, Component::Kind::inputpanel);
    if (!panel) continue;
    if (!panel->editable) {
      warn("the input panel \"" + field + "\" of " + dialog.name + " is read-only; \"" + value +
           "\" was not entered");
      continue;
    }
    panel->text = utf16_from_utf8(value);
  }
}

void set_check(Dialog& dialog, const SessionStep& step, bool state) {
  Component* button = session_component(dialog, step.target, Component::Kind::checkbutton);
  // A button already in the wanted state is left alone, so checking a checked button does not run
  // its action again.
  if (!button || button->state == state) return;
  // The state changes before the action runs, so an action that looks at the button finds the new
  // state.
  button->state = state;
  if (button->action) run_action(dialog, *button);
}

void select_choice(Dialog& dialog, const SessionStep& step) {
  Component* group = session_component(dialog, step.target, Component::Kind::radiogroup);
  if (!group) return;
  // The value must equal one of the choices exactly. Unlike a check button, the group only stores
  // its selection; no action is run.
  if (std::find(group->choices.begin(), group->choices.end(), step.value) == group->choices.end()) {
    warn("the radio group \"" + step.target + "\" of " + dialog.name + " offers no \"" +
         step.value + "\"; the selection is left as it was");
    return;
  }
  group->selected = step.value;
}

void press(HostState& host, Dialog& dialog, const std::string& name) {
  Component* button = session_component(dialog, name, Component::Kind::pushbutton);
  if (!button) return;
  if (!button->action) {
    warn("the push button \"" + name + "\" of " + dialog.name + " has no action");
    return;
  }
  run_action(dialog, *button);
  // Only "doit" leaves an outcome, and only when its action has run; the early returns above
  // record nothing.
  if (name != "doit") return;
  // The label is read after the action has returned, so it holds the text the run left behind.
  // Without a label an empty string is recorded, which keeps one outcome for each completed press.
  const Component* label = dialog.find(STATUS_LABEL);
  host.outcomes.push_back(label ? utf8_from_utf16(label->text) : std::string());
}

void play_step(HostState& host, Dialog& dialog, const SessionStep& step) {
  switch (step.kind) {
    case SessionStep::Kind::set: set_fields(dialog, step); break;
    case SessionStep::Kind::check: set_check(dialog, step, true); break;
    case SessionStep::Kind::uncheck: set_check(dialog, step, false); break;
    case SessionStep::Kind::select: select_choice(dialog, step); break;
    case SessionStep::Kind::press: press(host, dialog, step.target); break;
  }
}

// The session's steps until the dialog is destroyed; then "quit", or the host
// closes what the session left standing.
ProError play_session(HostState& host, Dialog& dialog) {
  while (!dialog.destroyed && host.next_step < host.session.size())
    play_step(host, dialog, host.session[host.next_step++]);
  if (dialog.destroyed) return PRO_TK_NO_ERROR;
  const Component* quit = dialog.find("quit");
  if (quit && quit->kind == Component::Kind::pushbutton && quit->action)
    press(host, dialog, "quit");
  if (!dialog.destroyed) {
    warn("the session ended with " + dialog.name + " still standing; the host destroyed it");
    destroy_dialog(host, dialog);
  }
  return PRO_TK_NO_ERROR;
}

// An error dialog: its text is read (shown and recorded) and its one push
// button pressed, which must destroy it.
ProError read_and_dismiss(HostState& host, Dialog& dialog) {
  std::string text;
  // Text areas are joined in component order with a line feed between them: "a" and "b" give
  // "a\nb". No separator is added while the text is still empty.
  for (const Component& component : dialog.components)
    if (component.kind == Component::Kind::textarea)
      text += (text.empty() ? "" : "\n") + utf8_from_utf16(component.text);
  // The text is recorded even when empty and keeps its final line feed; only the shown copy loses
  // one.
  host.error_texts.push_back(text);
  if (!text.empty()) host.show(text.back() == '\n' ? text.substr(0, text.size() - 1) : text);
  std::vector<const Component*> buttons;
  for (const Component& component : dialog.components)
    if (component.kind == Component::Kind::pushbutton) buttons.push_back(&component);
  // Exactly one button is accepted, because with two there is no rule for choosing. The error
  // answer tells the caller that the dialog is still standing.
  if (buttons.size() != 1 || !buttons[0]->action) {
    warn("deadlock: " + dialog.name + " has no push button with an action to dismiss it");
    return PRO_TK_GENERAL_ERROR;
  }
  run_action(dialog, *buttons[0]);
  if (dialog.destroyed) return PRO_TK_NO_ERROR;
  warn("deadlock: pressing \"" + buttons[0]->name + "\" did not destroy " + dialog.name);
  return PRO_TK_GENERAL_ERROR;
}

} // namespace

// The dialog's name alone selects the player. The object must outlive its own destruction, since
// destroyed is read and active is cleared after the actions have run.
ProError play_dialog(HostState& host, const std::shared_ptr<Dialog>& dialog) {
  dialog->active = true;
  const ProError answer = dialog->name == SESSION_DIALOG ? play_session(host, *dialog)
                                                         : read_and_dismiss(host, *dialog);
  dialog->active = false;
  return answer;
}

// ---------------------------------------------------------------------------
// The menu choice
// ---------------------------------------------------------------------------

// The access answer under which a command may run.
enum : int { ACCESS_AVAILABLE = 3 };

// False means that the menu, the button or its command was not found. True means that the choice
// was recognised, even when access was refused and nothing ran.
bool Host::choose_menu_button(const std::string& menu, const std::string& button) {
  const auto own = impl_->menus.find(menu);
  if (own == impl_->menus.end()) return false;
  const auto entry = std::find_if(own->second.begin(), own->second.end(),
                                  [&button](const MenuButton& b) { return b.name == button; });
  if (entry == own->second.end()) return false;
  const auto command = std::find_if(impl_->commands.begin(), impl_->commands.end(),
                                    [&entry](const Command& c) { return c.id == entry->command; });
  if (command == impl_->commands.end()) return false;
  // The access function is optional; a command without one always runs.
  if (command->access && command->access(0) != ACCESS_AVAILABLE) {
    warn("the command " + command->name + " is not available");
    return true;
  }
  command->action();
  return true;
}

// ---------------------------------------------------------------------------
// Sessions
// ---------------------------------------------------------------------------

std::vector<SessionStep> default_session(
    const std::vector<std::string>& check, const std::vector<std::string>& uncheck,
    const std::vector<std::pair<std::string, std::string>>& fields, const std::string& log_type,
    int runs) {
  std::vector<SessionStep> steps;
  for (const std::string& button : check)
    steps.push_back({SessionStep::Kind::check, button, {}, {}});
  for (const std::string& button : uncheck)
    steps.push_back({SessionStep::Kind::uncheck, button, {}, {}});
  if (!fields.empty()) steps.push_back({SessionStep::Kind::set, {}, fields, {}});
  if (!log_type.empty())
    steps.push_back({SessionStep::Kind::select, "log_file_type_rg", {}, log_type});
  for (int run = 0; run < runs; ++run) steps.push_back({SessionStep::Kind::press, "doit", {}, {}});
  return steps;
}

namespace {

// Carries the place and the reason out of the parsing helpers, which do not know the path;
// load_session_file adds it.
struct SessionError {
  std::string where;
  std::string what;
};

// The reference points into the parsed document, so callers copy the string into their step.
const std::string& expect_string(const Json& value, const std::string& where) {
  if (!value.is_string()) throw SessionError{where, "expected a string"};
  return value.get_ref<const std::string&>();
}

SessionStep parse_step(const Json& entry, const std::string& where) {
  if (!entry.is_object() || entry.size() != 1)
    throw SessionError{where, "expected an object with one of set, check, uncheck, select, press"};
  const std::string key = entry.begin().key();
  const Json& value = entry.begin().value();
  const std::string at = key_path(where, key);
  if (key == "set" || key == "select") {
    if (!value.is_object() || value.empty() || (key == "select" && value.size() != 1))
      throw SessionError{at, key == "set" ? "expected an object of fields"
                                          : "expected an object with one radio group"};
    SessionStep step{key == "set" ? SessionStep::Kind::set : SessionStep::Kind::select, {}, {}, {}};
    for (const auto& [name, text] : value.items())
      step.fields.emplace_back(name, expect_string(text, key_path(at, name)));
    if (key == "select") {
      step.target = step.fields[0].first;
      step.value = step.fields[0].second;
      step.fields.clear();
    }
    return step;
  }
  const std::pair<const char*, SessionStep::Kind> buttons[] = {
      {"check", SessionStep::Kind::check},
      {"uncheck", SessionStep::Kind::uncheck},
      {"press", SessionStep::Kind::press}};
  for (const auto& [name, kind] : buttons)
    if (key == name) return {kind, expect_string(value, at), {}, {}};
  throw SessionError{where, "unknown step \"" + shown(key) + "\""};
}

} // namespace

std::vector<SessionStep> load_session_file(const std::string& path) {
  return refusing_failures(path, [&path] {
    const JsonDocument document = parse_strict_json(read_input_file(path), path);
    const Json& steps = document.root;
    try {
      if (!steps.is_array()) throw SessionError{"(top)", "expected a list of steps"};
      std::vector<SessionStep> session;
      for (std::size_t i = 0; i < steps.size(); ++i)
        session.push_back(parse_step(steps[i], index_path("", i)));
      return session;
    } catch (const SessionError& error) {
      refuse_file(path, error.where, error.what);
    }
  });
}

} // namespace vedo_host
