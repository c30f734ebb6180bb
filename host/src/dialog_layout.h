// Dialog layout files: a dialog's components as its layout gives them, with
// the state the host keeps for each while the dialog exists.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ProToolkit.h"

namespace vedo_host {

struct Component {
  enum class Kind { label, radiogroup, inputpanel, checkbutton, pushbutton, textarea };
  Kind kind = Kind::label;
  std::string name;
  std::u16string text; // label and text-area text, input-panel value
  std::vector<std::string> choices;
  std::string selected; // "" when none
  bool editable = true;
  bool state = false;
  ProUIAction action = nullptr;
  ProAppData data = nullptr;
};
const char* component_kind_name(Component::Kind kind);

struct Dialog {
  std::string name;
  std::vector<Component> components;
  bool active = false;
  bool destroyed = false;
  Component* find(const std::string& component);
};

// Reads a layout file; answers null (after a warning) when it is missing or malformed.
std::unique_ptr<Dialog> load_layout(const std::string& path, const std::string& dialog);

} // namespace vedo_host
