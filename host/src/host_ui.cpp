// The user interface: dialogs and their components, the message area,
// commands and menus.
#include <algorithm>

#include "host_state.h"

namespace vedo_host {

// ---------------------------------------------------------------------------
// Host state for the interface
// ---------------------------------------------------------------------------

std::shared_ptr<Dialog> HostState::dialog(const char* name) {
  // A null name is treated like an unknown one, which lets the operations look up their argument
  // before checking it.
  const auto found = name ? dialogs.find(name) : dialogs.end();
  return found == dialogs.end() ? nullptr : found->second;
}

std::shared_ptr<const MessageTexts> HostState::messages(const std::string& path) {
  // Only a successful load stays cached. After a failure the entry remains null, so the next
  // request reads the file again and warns again. Changes to a file already loaded are not
  // noticed.
  auto& cached = message_files[path];
  if (!cached) cached = load_message_file(path);
  return cached;
}

void destroy_dialog(HostState& host, Dialog& dialog) {
  // The flag is set before the erase because the map may hold the last reference, and the dialog
  // would then be gone. A caller that needs the dialog afterwards must hold its own shared
  // pointer.
  dialog.destroyed = true;
  const auto found = host.dialogs.find(dialog.name);
  // Compares the object and not just the name: once this dialog was forgotten, a new one may have
  // been created under the same name, and that one must stay.
  if (found != host.dialogs.end() && found->second.get() == &dialog) host.dialogs.erase(found);
}

namespace {

// The component of a dialog, when it exists and is of the kind asked for.
Component* component_of(const char* dialog, const char* name, Component::Kind kind) {
  // The local shared pointer ends with this function, so the component stays valid only as long as
  // the dialog is kept elsewhere, normally in the host's dialogs map.
  const std::shared_ptr<Dialog> own = host().dialog(dialog);
  Component* component = own && name ? own->find(name) : nullptr;
  return component && component->kind == kind ? component : nullptr;
}

// ---------------------------------------------------------------------------
// Dialogs
// ---------------------------------------------------------------------------

auto dialog_create(Call& call, const char* dialog, const char* layout_path) {
  call.dialog(dialog);
  return [dialog, layout_path]() -> ProError {
    if (!dialog || !layout_path) return PRO_TK_BAD_INPUTS;
    if (host().dialog(dialog)) return PRO_TK_GENERAL_ERROR;
    std::unique_ptr<Dialog> created = load_layout(layout_path, dialog);
    if (!created) return PRO_TK_GENERAL_ERROR;
    host().dialogs.emplace(dialog, std::move(created));
    return PRO_TK_NO_ERROR;
  };
}

auto dialog_destroy(Call& call, const char* dialog) {
  call.dialog(dialog);
  return [dialog]() -> ProError {
    const std::shared_ptr<Dialog> own = host().dialog(dialog);
    if (!own) return PRO_TK_BAD_INPUTS;
    destroy_dialog(host(), *own);
    return PRO_TK_NO_ERROR;
  };
}

auto dialog_activate(Call& call, const char* dialog, int* r_status) {
  call.dialog(dialog);
  auto work = [dialog, r_status]() -> ProError {
    const std::shared_ptr<Dialog> own = host().dialog(dialog);
    if (!own) return PRO_TK_BAD_INPUTS;
    if (own->active) return PRO_TK_NO_ERROR;
    const ProError answer = play_dialog(host(), own);
    if (r_status && answer == PRO_TK_NO_ERROR) *r_status = 0;
    return answer;
  };
  // A fault may hand back a dialog status.
  auto fault_effect = [r_status](const Fault& fault) {
    if (fault.status && r_status) *r_status = *fault.status;
  };
  return WorkWithFaultEffect<decltype(work), decltype(fault_effect)>{work, fault_effect};
}

auto set_action(Call& call, Component::Kind kind, const char* dialog, const char* button,
                ProUIAction action, ProAppData data) {
  call.dialog(dialog).component(button);
  return [kind, dialog, button, action, data]() -> ProError {
    Component* component = component_of(dialog, button, kind);
    if (!component) return PRO_TK_BAD_INPUTS;
    component->action = action;
    component->data = data;
    return PRO_TK_NO_ERROR;
  };
}

auto pushbutton_action_set(Call& call, const char* dialog, const char* button, ProUIAction action,
                           ProAppData data) {
  return set_action(call, Component::Kind::pushbutton, dialog, button, action, data);
}

auto checkbutton_action_set(Call& call, const char* dialog, const char* button, ProUIAction action,
                            ProAppData data) {
  return set_action(call, Component::Kind::checkbutton, dialog, button, action, data);
}

auto checkbutton_get_state(Call& call, const char* dialog, const char* button,
                           ProBoolean* r_state) {
  call.dialog(dialog).component(button);
  return [dialog, button, r_state]() -> ProError {
    const Component* component = component_of(dialog, button, Component::Kind::checkbutton);
    if (!component || !r_state) return PRO_TK_BAD_INPUTS;
    *r_state = component->state ? 1 : 0;
    return PRO_TK_NO_ERROR;
  };
}

auto set_editable(Call& call, const char* dialog, const char* panel, bool editable) {
  call.dialog(dialog).component(panel);
  return [dialog, panel, editable]() -> ProError {
    Component* component = component_of(dialog, panel, Component::Kind::inputpanel);
    if (!component) return PRO_TK_BAD_INPUTS;
    component->editable = editable;
    return PRO_TK_NO_ERROR;
  };
}

auto inputpanel_editable(Call& call, const char* dialog, const char* panel) {
  return set_editable(call, dialog, panel, true);
}

auto inputpanel_read_only(Call& call, const char* dialog, const char* panel) {
  return set_editable(call, dialog, panel, false);
}

auto inputpanel_value_get(Call& call, const char* dialog, const char* panel, ProWchar** r_value) {
  call.dialog(dialog).component(panel);
  return [dialog, panel, r_value]() -> ProError {
    const Component* component = component_of(dialog, panel, Component::Kind::inputpanel);
    if (!component || !r_value) return PRO_TK_BAD_INPUTS;
    auto copy = std::make_unique<std::u16string>(component->text);
    ProWchar* const handed = copy->data();
    host().wide_strings.hand_out(handed, std::move(copy));
    *r_value = handed;
    return PRO_TK_NO_ERROR;
  };
}

auto wstring_free(Call&, ProWchar* text) {
  return [text] { return host().wide_strings.hand_back(text); };
}

auto radiogroup_selectednames_get(Call& call, const char* dialog, const char* group, int* r_count,
                                  char*** r_names) {
  call.dialog(dialog).component(group);
  return [dialog, group, r_count, r_names]() -> ProError {
    const Component* component = component_of(dialog, group, Component::Kind::radiogroup);
    if (!component || !r_count || !r_names) return PRO_TK_BAD_INPUTS;
    auto array = std::make_unique<StringArray>();
    if (!component->selected.empty())
      array->strings.push_back(narrow_from_utf8(component->selected, host().file.language));
    for (std::string& name : array->strings) array->pointers.push_back(name.data());
    array->pointers.push_back(nullptr);
    const int count = static_cast<int>(array->strings.size());
    char** const handed = array->pointers.data();
    host().string_arrays.hand_out(handed, std::move(array));
    *r_count = count;
    *r_names = handed;
    return PRO_TK_NO_ERROR;
  };
}

// An array goes back with the count it came with.
auto stringarray_free(Call&, char** names, int count) {
  return [names, count]() -> ProError {
    const StringArray* array = host().string_arrays.find(names);
    if (array && array->strings.size() != static_cast<std::size_t>(count)) return PRO_TK_BAD_INPUTS;
    return host().string_arrays.hand_back(names);
  };
}

auto set_text(Call& call, Component::Kind kind, const char* dialog, const char* name,
              const ProWchar* text) {
  call.dialog(dialog).component(name).text(utf8_from_utf16(text));
  return [kind, dialog, name, text]() -> ProError {
    Component* component = component_of(dialog, name, kind);
    if (!component || !text) return PRO_TK_BAD_INPUTS;
    const bool shown = kind == Component::Kind::label && !host().options.quiet;
    const std::string line = shown ? std::string(name) + ": " + utf8_from_utf16(text) : "";
    component->text = text;
    if (shown) host().show(line);
    return PRO_TK_NO_ERROR;
  };
}

auto label_text_set(Call& call, const char* dialog, const char* label, const ProWchar* text) {
  return set_text(call, Component::Kind::label, dialog, label, text);
}

auto textarea_value_set(Call& call, const char* dialog, const char* textarea,
                        const ProWchar* text) {
  return set_text(call, Component::Kind::textarea, dialog, textarea, text);
}

// ---------------------------------------------------------------------------
// Message area
// ---------------------------------------------------------------------------

// The key's text with its one argument in place of "%s".
std::string fill_message(const std::string& format, const std::string& argument) {
  // Only the first "%s" is replaced: "Hole %s done" with "12" gives "Hole 12 done". A text without
  // the mark comes back unchanged and the argument is dropped.
  const std::size_t place = format.find("%s");
  if (place == std::string::npos) return format;
  return format.substr(0, place) + argument + format.substr(place + 2);
}

auto message_display(Call& call, const char* message_file_path, const char* key, const char* text) {
  if (key) call.field("key", key).name_text(key);
  std::string argument = utf8_from_narrow(text, host().file.language);
  if (text) call.text(argument);
  return [message_file_path, key, argument = std::move(argument)]() -> ProError {
    if (!message_file_path || !key) return PRO_TK_BAD_INPUTS;
    const std::shared_ptr<const MessageTexts> texts = host().messages(message_file_path);
    const auto found = texts ? texts->find(key) : MessageTexts::const_iterator();
    if (!texts || found == texts->end()) return PRO_TK_GENERAL_ERROR;
    const std::string shown = fill_message(found->second, argument);
    const std::string line = "[" + std::string(key) + "]" + (shown.empty() ? "" : " " + shown);
    host().displayed.push_back(line);
    host().show(line);
    return PRO_TK_NO_ERROR;
  };
}

// The host keeps no message area or window to change: both answer success
// unless a fault answers in their place.
auto message_clear(Call&) {
  return []() -> ProError { return PRO_TK_NO_ERROR; };
}

auto window_refresh(Call&, int) {
  return []() -> ProError { return PRO_TK_NO_ERROR; };
}

// ---------------------------------------------------------------------------
// Commands and menus
// ---------------------------------------------------------------------------

auto cmd_action_add(Call& call, const char* name, ProCmdAction action, int, ProCmdAccessFn access,
                    ProBoolean, ProBoolean, ProCmdId* r_id) {
  if (name) call.text(name);
  return [name, action, access, r_id]() -> ProError {
    if (!name || !action || !r_id) return PRO_TK_BAD_INPUTS;
    std::vector<Command>& commands = host().commands;
    if (std::any_of(commands.begin(), commands.end(),
                    [name](const Command& command) { return command.name == name; }))
      return PRO_TK_GENERAL_ERROR;
    const ProCmdId id = static_cast<ProCmdId>(commands.size()) + 1;
    commands.push_back({name, action, access, id});
    *r_id = id;
    return PRO_TK_NO_ERROR;
  };
}

// The message file as the host finds it: a relative name lies in the text root.
std::string message_file_path(const ProWchar* message_file) {
  const std::string name = utf8_from_utf16(message_file);
  // With the root /res, the name msg.txt becomes /res/msg.txt, while /tmp/msg.txt is kept. An
  // empty name gets no prefix.
  return name.empty() || name[0] == '/' ? name : host().options.resources_dir + "/" + name;
}

// Where the button goes: before the neighbour (placement 0) or after it; at the
// end without a neighbour. Answers the menu's end when the neighbour is unknown.
std::vector<MenuButton>::iterator insert_place(std::vector<MenuButton>& menu, const char* neighbor,
                                               int placement) {
  if (!neighbor || !*neighbor) return menu.end();
  const auto found = std::find_if(menu.begin(), menu.end(),
                                  [neighbor](const MenuButton& b) { return b.name == neighbor; });
  return found == menu.end() || placement == 0 ? found : found + 1;
}

auto menubarmenu_pushbutton_add(Call& call, const char* menu, const char* button,
                                const char* label_key, const char* help_key, const char* neighbor,
                                int placement, ProCmdId command, const ProWchar* message_file) {
  if (button) call.text(button);
  if (menu) call.name_text(menu);
  return [menu, button, label_key, help_key, neighbor, placement, command,
          message_file]() -> ProError {
    const auto own = menu ? host().menus.find(menu) : host().menus.end();
    const auto& commands = host().commands;
    const bool known_command = std::any_of(commands.begin(), commands.end(),
                                           [command](const Command& c) { return c.id == command; });
    if (own == host().menus.end() || !button || !label_key || !help_key || !known_command)
      return PRO_TK_BAD_INPUTS;
    std::vector<MenuButton>& buttons = own->second;
    const bool neighbor_known =
        !neighbor || !*neighbor ||
        std::any_of(buttons.begin(), buttons.end(),
                    [neighbor](const MenuButton& b) { return b.name == neighbor; });
    const bool taken = std::any_of(buttons.begin(), buttons.end(),
                                   [button](const MenuButton& b) { return b.name == button; });
    if (!neighbor_known || taken) return PRO_TK_BAD_INPUTS;
    const std::shared_ptr<const MessageTexts> texts =
        host().messages(message_file_path(message_file));
    if (!texts || !texts->count(label_key) || !texts->count(help_key)) return PRO_TK_GENERAL_ERROR;
    buttons.insert(
        insert_place(buttons, neighbor, placement),
        {button, texts->find(label_key)->second, texts->find(help_key)->second, command});
    return PRO_TK_NO_ERROR;
  };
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
