// The user interface: layout and message files, dialogs and their
// components, the message area, commands and menus.
#include <algorithm>
#include <fstream>
#include <sstream>

#include "host_state.h"

namespace vedo_host {

// ---------------------------------------------------------------------------
// Layout files
// ---------------------------------------------------------------------------

const char* component_kind_name(Component::Kind kind) {
  switch (kind) {
  case Component::Kind::label: return "label";
  case Component::Kind::radiogroup: return "radiogroup";
  case Component::Kind::inputpanel: return "inputpanel";
  case Component::Kind::checkbutton: return "checkbutton";
  case Component::Kind::pushbutton: return "pushbutton";
  case Component::Kind::textarea: return "textarea";
  }
  return "component";
}

Component* Dialog::find(const std::string& component) {
  const auto found = std::find_if(components.begin(), components.end(),
                                  [&component](const Component& c) { return c.name == component; });
  return found == components.end() ? nullptr : &*found;
}

namespace {

struct LayoutError {
  std::string what;
};

// Splits a statement into words; `key="quoted value"` keeps its blanks, and
// \" and \\ stand for themselves inside quotes.
std::vector<std::string> split_words(const std::string& line) {
  std::vector<std::string> words;
  std::size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t') {
      ++i;
      continue;
    }
    std::string word;
    bool quoted = false;
    for (; i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t')); ++i) {
      if (line[i] == '"') {
        quoted = !quoted;
      } else if (quoted && line[i] == '\\' && i + 1 < line.size()) {
        word += line[++i];
      } else {
        word += line[i];
      }
    }
    if (quoted) throw LayoutError{"unterminated quoted value"};
    words.push_back(word);
  }
  return words;
}

std::optional<Component::Kind> component_kind(const std::string& word) {
  for (Component::Kind kind :
       {Component::Kind::label, Component::Kind::radiogroup, Component::Kind::inputpanel,
        Component::Kind::checkbutton, Component::Kind::pushbutton, Component::Kind::textarea})
    if (word == component_kind_name(kind)) return kind;
  return std::nullopt;
}

bool yes_no(const std::string& key, const std::string& value) {
  if (value == "yes") return true;
  if (value == "no") return false;
  throw LayoutError{key + " must be yes or no, not \"" + value + "\""};
}

// Applies one key=value attribute, as far as the component's kind has it.
void apply_attribute(Component& component, const std::string& key, const std::string& value) {
  using Kind = Component::Kind;
  const Kind kind = component.kind;
  if (key == "text" && (kind == Kind::label || kind == Kind::textarea)) {
    component.text = utf16_from_utf8(value);
  } else if (key == "value" && kind == Kind::inputpanel) {
    component.text = utf16_from_utf8(value);
  } else if (key == "editable" && kind == Kind::inputpanel) {
    component.editable = yes_no(key, value);
  } else if (key == "state" && kind == Kind::checkbutton) {
    component.state = yes_no(key, value);
  } else if (key == "choice" && kind == Kind::radiogroup) {
    component.choices.push_back(value);
  } else if (key == "selected" && kind == Kind::radiogroup) {
    component.selected = value;
  } else {
    throw LayoutError{std::string("a ") + component_kind_name(kind) + " has no attribute \"" +
                      key + "\""};
  }
}

Component parse_component(const std::vector<std::string>& words) {
  const std::optional<Component::Kind> kind = component_kind(words[0]);
  if (!kind) throw LayoutError{"unknown component kind \"" + words[0] + "\""};
  if (words.size() < 2 || words[1].find('=') != std::string::npos)
    throw LayoutError{"a " + words[0] + " needs a name"};
  Component component;
  component.kind = *kind;
  component.name = words[1];
  for (std::size_t w = 2; w < words.size(); ++w) {
    const std::size_t equals = words[w].find('=');
    if (equals == std::string::npos) throw LayoutError{"expected key=value, not " + words[w]};
    apply_attribute(component, words[w].substr(0, equals), words[w].substr(equals + 1));
  }
  const auto& choices = component.choices;
  if (!component.selected.empty() &&
      std::find(choices.begin(), choices.end(), component.selected) == choices.end())
    throw LayoutError{"selected \"" + component.selected + "\" is none of the choices"};
  return component;
}

std::string file_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void parse_layout_line(Dialog& dialog, const std::vector<std::string>& words, bool& has_header,
                       const std::string& path) {
  if (!has_header) {
    if (words.size() != 2 || words[0] != "layout" || words[1] != file_stem(path))
      throw LayoutError{"expected \"layout " + file_stem(path) + "\" first"};
    has_header = true;
    return;
  }
  Component component = parse_component(words);
  if (dialog.find(component.name))
    throw LayoutError{"component \"" + component.name + "\" given twice"};
  dialog.components.push_back(std::move(component));
}

} // namespace

std::unique_ptr<Dialog> load_layout(const std::string& path, const std::string& dialog_name) {
  std::ifstream in(path);
  if (!in) {
    warn("cannot read the layout " + path);
    return nullptr;
  }
  auto dialog = std::make_unique<Dialog>();
  dialog->name = dialog_name;
  bool has_header = false;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    try {
      const std::vector<std::string> words = split_words(line);
      if (words.empty() || words[0][0] == '#') continue;
      parse_layout_line(*dialog, words, has_header, path);
    } catch (const LayoutError& error) {
      warn(path + ":" + std::to_string(number) + ": " + error.what);
      return nullptr;
    }
  }
  if (!has_header) {
    warn(path + ": not a layout (no \"layout " + file_stem(path) + "\" line)");
    return nullptr;
  }
  return dialog;
}

// ---------------------------------------------------------------------------
// Message files
// ---------------------------------------------------------------------------

std::shared_ptr<const MessageTexts> load_message_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) {
    warn("cannot read the message file " + path);
    return nullptr;
  }
  auto texts = std::make_shared<MessageTexts>();
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    const std::size_t start = line.find_first_not_of(" \t");
    if (start == std::string::npos || line[start] == '#') continue;
    const std::size_t end = line.find_first_of(" \t", start);
    const std::string key = line.substr(start, end - start);
    const std::size_t text = end == std::string::npos ? end : line.find_first_not_of(" \t", end);
    if (!texts->emplace(key, text == std::string::npos ? "" : line.substr(text)).second) {
      warn(path + ":" + std::to_string(number) + ": the key " + key + " is given twice");
      return nullptr;
    }
  }
  return texts;
}

// ---------------------------------------------------------------------------
// Host state for the interface
// ---------------------------------------------------------------------------

std::shared_ptr<Dialog> HostState::dialog(const char* name) {
  const auto found = name ? dialogs.find(name) : dialogs.end();
  return found == dialogs.end() ? nullptr : found->second;
}

std::shared_ptr<const MessageTexts> HostState::messages(const std::string& path) {
  auto& cached = message_files[path];
  if (!cached) cached = load_message_file(path);
  return cached;
}

void destroy_dialog(HostState& host, Dialog& dialog) {
  dialog.destroyed = true;
  const auto found = host.dialogs.find(dialog.name);
  if (found != host.dialogs.end() && found->second.get() == &dialog) host.dialogs.erase(found);
}

namespace {

HostState& host() { return *current_host(); }

// The component of a dialog, when it exists and is of the kind asked for.
Component* component_of(const char* dialog, const char* name, Component::Kind kind) {
  const std::shared_ptr<Dialog> own = host().dialog(dialog);
  Component* component = own && name ? own->find(name) : nullptr;
  return component && component->kind == kind ? component : nullptr;
}

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

ProError dialog_create(Call& call, const char* dialog, const char* layout_path) {
  call.dialog(dialog);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!dialog || !layout_path) return call.finish(PRO_TK_BAD_INPUTS);
  if (host().dialog(dialog)) return call.finish(PRO_TK_GENERAL_ERROR);
  std::unique_ptr<Dialog> created = load_layout(layout_path, dialog);
  if (!created) return call.finish(PRO_TK_GENERAL_ERROR);
  host().dialogs.emplace(dialog, std::move(created));
  return call.finish(PRO_TK_NO_ERROR);
}

ProError dialog_destroy(Call& call, const char* dialog) {
  call.dialog(dialog);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const std::shared_ptr<Dialog> own = host().dialog(dialog);
  if (!own) return call.finish(PRO_TK_BAD_INPUTS);
  destroy_dialog(host(), *own);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError dialog_activate(Call& call, const char* dialog, int* r_status) {
  call.dialog(dialog);
  if (const Fault* fault = call.fault()) {
    if (fault->status && r_status && !fault->absent) *r_status = *fault->status;
    return call.faulted(*fault);
  }
  const std::shared_ptr<Dialog> own = host().dialog(dialog);
  if (!own) return call.finish(PRO_TK_BAD_INPUTS);
  if (own->active) return call.finish(PRO_TK_NO_ERROR);
  const ProError answer = play_dialog(host(), own);
  if (r_status && answer == PRO_TK_NO_ERROR) *r_status = 0;
  return call.finish(answer);
}

ProError set_action(Call& call, Component::Kind kind, const char* dialog, const char* button,
                    ProUIAction action, ProAppData data) {
  call.dialog(dialog).component(button);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  Component* component = component_of(dialog, button, kind);
  if (!component) return call.finish(PRO_TK_BAD_INPUTS);
  component->action = action;
  component->data = data;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError pushbutton_action_set(Call& call, const char* dialog, const char* button,
                               ProUIAction action, ProAppData data) {
  return set_action(call, Component::Kind::pushbutton, dialog, button, action, data);
}

ProError checkbutton_action_set(Call& call, const char* dialog, const char* button,
                                ProUIAction action, ProAppData data) {
  return set_action(call, Component::Kind::checkbutton, dialog, button, action, data);
}

ProError checkbutton_get_state(Call& call, const char* dialog, const char* button,
                               ProBoolean* r_state) {
  call.dialog(dialog).component(button);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const Component* component = component_of(dialog, button, Component::Kind::checkbutton);
  if (!component || !r_state) return call.finish(PRO_TK_BAD_INPUTS);
  *r_state = component->state ? 1 : 0;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError set_editable(Call& call, const char* dialog, const char* panel, bool editable) {
  call.dialog(dialog).component(panel);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  Component* component = component_of(dialog, panel, Component::Kind::inputpanel);
  if (!component) return call.finish(PRO_TK_BAD_INPUTS);
  component->editable = editable;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError inputpanel_editable(Call& call, const char* dialog, const char* panel) {
  return set_editable(call, dialog, panel, true);
}

ProError inputpanel_read_only(Call& call, const char* dialog, const char* panel) {
  return set_editable(call, dialog, panel, false);
}

ProError inputpanel_value_get(Call& call, const char* dialog, const char* panel,
                              ProWchar** r_value) {
  call.dialog(dialog).component(panel);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const Component* component = component_of(dialog, panel, Component::Kind::inputpanel);
  if (!component || !r_value) return call.finish(PRO_TK_BAD_INPUTS);
  auto copy = std::make_unique<std::u16string>(component->text);
  ProWchar* const handed = copy->data();
  host().wide_strings.emplace(handed, std::move(copy));
  host().count_out(Handout::wide_string);
  *r_value = handed;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError wstring_free(Call& call, ProWchar* text) {
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!text) return call.finish(PRO_TK_NO_ERROR);
  if (host().wide_strings.erase(text) == 0) return call.finish(PRO_TK_BAD_INPUTS);
  host().count_back(Handout::wide_string);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError radiogroup_selectednames_get(Call& call, const char* dialog, const char* group,
                                      int* r_count, char*** r_names) {
  call.dialog(dialog).component(group);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const Component* component = component_of(dialog, group, Component::Kind::radiogroup);
  if (!component || !r_count || !r_names) return call.finish(PRO_TK_BAD_INPUTS);
  auto array = std::make_unique<StringArray>();
  if (!component->selected.empty())
    array->strings.push_back(narrow_from_utf8(component->selected, host().file.language));
  for (std::string& name : array->strings) array->pointers.push_back(name.data());
  array->pointers.push_back(nullptr);
  const int count = static_cast<int>(array->strings.size());
  char** const handed = array->pointers.data();
  host().string_arrays.emplace(handed, std::move(array));
  host().count_out(Handout::string_array);
  *r_count = count;
  *r_names = handed;
  return call.finish(PRO_TK_NO_ERROR);
}

ProError stringarray_free(Call& call, char** names, int count) {
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!names) return call.finish(PRO_TK_NO_ERROR);
  const auto found = host().string_arrays.find(names);
  if (found == host().string_arrays.end() ||
      found->second->strings.size() != static_cast<std::size_t>(count))
    return call.finish(PRO_TK_BAD_INPUTS);
  host().string_arrays.erase(found);
  host().count_back(Handout::string_array);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError set_text(Call& call, Component::Kind kind, const char* dialog, const char* name,
                  const ProWchar* text) {
  call.dialog(dialog).component(name).text(utf8_from_utf16(text));
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  Component* component = component_of(dialog, name, kind);
  if (!component || !text) return call.finish(PRO_TK_BAD_INPUTS);
  const bool shown = kind == Component::Kind::label && !host().options.quiet;
  const std::string line = shown ? std::string(name) + ": " + utf8_from_utf16(text) : "";
  component->text = text;
  if (shown) host().show(line);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError label_text_set(Call& call, const char* dialog, const char* label, const ProWchar* text) {
  return set_text(call, Component::Kind::label, dialog, label, text);
}

ProError textarea_value_set(Call& call, const char* dialog, const char* textarea,
                            const ProWchar* text) {
  return set_text(call, Component::Kind::textarea, dialog, textarea, text);
}

// ---------------------------------------------------------------------------
// Message area
// ---------------------------------------------------------------------------

// The key's text with its one argument in place of "%s".
std::string fill_message(const std::string& format, const std::string& argument) {
  const std::size_t place = format.find("%s");
  if (place == std::string::npos) return format;
  return format.substr(0, place) + argument + format.substr(place + 2);
}

ProError message_display(Call& call, const char* message_file_path, const char* key,
                         const char* text) {
  if (key) call.field("key", key).name_text(key);
  const std::string argument = utf8_from_narrow(text, host().file.language);
  if (text) call.text(argument);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!message_file_path || !key) return call.finish(PRO_TK_BAD_INPUTS);
  const std::shared_ptr<const MessageTexts> texts = host().messages(message_file_path);
  const auto found = texts ? texts->find(key) : MessageTexts::const_iterator();
  if (!texts || found == texts->end()) return call.finish(PRO_TK_GENERAL_ERROR);
  const std::string shown = fill_message(found->second, argument);
  const std::string line = "[" + std::string(key) + "]" + (shown.empty() ? "" : " " + shown);
  host().displayed.push_back(line);
  host().show(line);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError message_clear(Call& call) {
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  return call.finish(PRO_TK_NO_ERROR);
}

ProError window_refresh(Call& call, int) {
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  return call.finish(PRO_TK_NO_ERROR);
}

// ---------------------------------------------------------------------------
// Commands and menus
// ---------------------------------------------------------------------------

ProError cmd_action_add(Call& call, const char* name, ProCmdAction action, int,
                        ProCmdAccessFn access, ProBoolean, ProBoolean, ProCmdId* r_id) {
  if (name) call.text(name);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  if (!name || !action || !r_id) return call.finish(PRO_TK_BAD_INPUTS);
  std::vector<Command>& commands = host().commands;
  if (std::any_of(commands.begin(), commands.end(),
                  [name](const Command& command) { return command.name == name; }))
    return call.finish(PRO_TK_GENERAL_ERROR);
  const ProCmdId id = static_cast<ProCmdId>(commands.size()) + 1;
  commands.push_back({name, action, access, id});
  *r_id = id;
  return call.finish(PRO_TK_NO_ERROR);
}

// The message file as the host finds it: a relative name lies in the text root.
std::string message_file_path(const ProWchar* message_file) {
  const std::string name = utf8_from_utf16(message_file);
  return name.empty() || name[0] == '/' ? name : host().options.resources_dir + "/" + name;
}

// Where the button goes: before the neighbour (placement 0) or after it; at the
// end without a neighbour. Answers the menu's end when the neighbour is unknown.
std::vector<MenuButton>::iterator insert_place(std::vector<MenuButton>& menu,
                                               const char* neighbor, int placement) {
  if (!neighbor || !*neighbor) return menu.end();
  const auto found = std::find_if(menu.begin(), menu.end(), [neighbor](const MenuButton& b) {
    return b.name == neighbor;
  });
  return found == menu.end() || placement == 0 ? found : found + 1;
}

ProError menubarmenu_pushbutton_add(Call& call, const char* menu, const char* button,
                                    const char* label_key, const char* help_key,
                                    const char* neighbor, int placement, ProCmdId command,
                                    const ProWchar* message_file) {
  if (button) call.text(button);
  if (menu) call.name_text(menu);
  if (const Fault* fault = call.fault()) return call.faulted(*fault);
  const auto own = menu ? host().menus.find(menu) : host().menus.end();
  const auto& commands = host().commands;
  const bool known_command = std::any_of(commands.begin(), commands.end(),
                                         [command](const Command& c) { return c.id == command; });
  if (own == host().menus.end() || !button || !label_key || !help_key || !known_command)
    return call.finish(PRO_TK_BAD_INPUTS);
  std::vector<MenuButton>& buttons = own->second;
  const bool neighbor_known = !neighbor || !*neighbor ||
                              std::any_of(buttons.begin(), buttons.end(),
                                          [neighbor](const MenuButton& b) { return b.name == neighbor; });
  const bool taken = std::any_of(buttons.begin(), buttons.end(),
                                 [button](const MenuButton& b) { return b.name == button; });
  if (!neighbor_known || taken) return call.finish(PRO_TK_BAD_INPUTS);
  const std::shared_ptr<const MessageTexts> texts = host().messages(message_file_path(message_file));
  if (!texts || !texts->count(label_key) || !texts->count(help_key))
    return call.finish(PRO_TK_GENERAL_ERROR);
  buttons.insert(insert_place(buttons, neighbor, placement),
                 {button, texts->find(label_key)->second, texts->find(help_key)->second, command});
  return call.finish(PRO_TK_NO_ERROR);
}

} // namespace

void install_ui_operations(ProHostTable& table) {
  VEDO_INSTALL_OPERATION(table, ProMessageDisplay, message_display);
  VEDO_INSTALL_OPERATION(table, ProMessageClear, message_clear);
  VEDO_INSTALL_OPERATION(table, ProWindowRefresh, window_refresh);
  VEDO_INSTALL_OPERATION(table, ProCmdActionAdd, cmd_action_add);
  VEDO_INSTALL_OPERATION(table, ProMenubarmenuPushbuttonAdd, menubarmenu_pushbutton_add);
  VEDO_INSTALL_OPERATION(table, ProUIDialogCreate, dialog_create);
  VEDO_INSTALL_OPERATION(table, ProUIDialogDestroy, dialog_destroy);
  VEDO_INSTALL_OPERATION(table, ProUIDialogActivate, dialog_activate);
  VEDO_INSTALL_OPERATION(table, ProUIPushbuttonActivateActionSet, pushbutton_action_set);
  VEDO_INSTALL_OPERATION(table, ProUICheckbuttonActivateActionSet, checkbutton_action_set);
  VEDO_INSTALL_OPERATION(table, ProUICheckbuttonGetState, checkbutton_get_state);
  VEDO_INSTALL_OPERATION(table, ProUIInputpanelEditable, inputpanel_editable);
  VEDO_INSTALL_OPERATION(table, ProUIInputpanelReadOnly, inputpanel_read_only);
  VEDO_INSTALL_OPERATION(table, ProUIInputpanelValueGet, inputpanel_value_get);
  VEDO_INSTALL_OPERATION(table, ProWstringFree, wstring_free);
  VEDO_INSTALL_OPERATION(table, ProUIRadiogroupSelectednamesGet, radiogroup_selectednames_get);
  VEDO_INSTALL_OPERATION(table, ProStringarrayFree, stringarray_free);
  VEDO_INSTALL_OPERATION(table, ProUILabelTextSet, label_text_set);
  VEDO_INSTALL_OPERATION(table, ProUITextareaValueSet, textarea_value_set);
}

} // namespace vedo_host
