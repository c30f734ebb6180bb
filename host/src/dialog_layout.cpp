// Layout files: one statement a line, "layout NAME" first, then one
// component a line with its key=value attributes.
#include "dialog_layout.h"

#include <algorithm>
#include <fstream>
#include <optional>

#include "host_state.h"

namespace vedo_host {

// Turns a layout's text into a Dialog. load_layout reads line by line: split_words cuts the line
// up, parse_layout_line takes the first statement as the header and passes later ones to
// parse_component, which hands each attribute to apply_attribute. A problem in a line is thrown as
// LayoutError and caught in load_layout, which adds path and line number to the warning and
// answers null, so a caller gets a whole dialog or none. The kind names below serve both the
// messages and the parsing, because component_kind compares words with them.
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

// The pointer leads into the components vector, so adding a component can invalidate it. Matching
// is exact, and null means no such name.
Component* Dialog::find(const std::string& component) {
  const auto found = std::find_if(components.begin(), components.end(),
                                  [&component](const Component& c) { return c.name == component; });
  return found == components.end() ? nullptr : &*found;
}

namespace {

// Carries the message only; load_layout knows the position and adds it. It has no standard base
// class, so a handler must name this type.
struct LayoutError {
  std::string what;
};

// Splits a statement into words; `key="quoted value"` keeps its blanks, and
// \" and \\ stand for themselves inside quotes.
std::vector<std::string> split_words(const std::string& line) {
  // Quotes may open anywhere in a word and are dropped from it: `label msg text="two words"` gives
  // `label`, `msg` and `text=two words`. Outside quotes a backslash is an ordinary character.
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
        // Whatever follows the backslash is taken as it is, so `\n` inside quotes gives the letter
        // n, not a line break.
        word += line[++i];
      } else {
        word += line[i];
      }
    }
    // Each line is split by itself, so a quoted value cannot run on to the next one.
    if (quoted) throw LayoutError{"unterminated quoted value"};
    words.push_back(word);
  }
  return words;
}

// A new kind must be added to this list as well as to component_kind_name, or layouts cannot use
// it.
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
  // Label text and panel value share the field `text`, which is why one lookup can read either. A
  // repeated key overwrites the earlier value, except `choice`, which appends.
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
    // A key that belongs to another kind ends here too: `state=yes` on a label is refused like an
    // unknown key.
    throw LayoutError{std::string("a ") + component_kind_name(kind) + " has no attribute \"" + key +
                      "\""};
  }
}

Component parse_component(const std::vector<std::string>& words) {
  const std::optional<Component::Kind> kind = component_kind(words[0]);
  if (!kind) throw LayoutError{"unknown component kind \"" + words[0] + "\""};
  // An equals sign in the second word means the name was left out: `label text=Hi` is refused
  // instead of creating a component called "text=Hi".
  if (words.size() < 2 || words[1].find('=') != std::string::npos)
    throw LayoutError{"a " + words[0] + " needs a name"};
  Component component;
  component.kind = *kind;
  component.name = words[1];
  for (std::size_t w = 2; w < words.size(); ++w) {
    // The first equals sign divides, so `text=a=b` has the key `text` and the value `a=b`, and
    // `value=` sets an empty value.
    const std::size_t equals = words[w].find('=');
    if (equals == std::string::npos) throw LayoutError{"expected key=value, not " + words[w]};
    apply_attribute(component, words[w].substr(0, equals), words[w].substr(equals + 1));
  }
  const auto& choices = component.choices;
  // Checked after the last attribute, so `selected` may stand before the `choice` it names.
  if (!component.selected.empty() &&
      std::find(choices.begin(), choices.end(), component.selected) == choices.end())
    throw LayoutError{"selected \"" + component.selected + "\" is none of the choices"};
  return component;
}

// "/r/resource/vedo_slv.res" gives "vedo_slv"; only the last dot counts, so "a.b.res" gives "a.b".
std::string file_stem(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.find_last_of('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

void parse_layout_line(Dialog& dialog, const std::vector<std::string>& words, bool& has_header,
                       const std::string& path) {
  if (!has_header) {
    // The header must repeat the file's own stem, so a layout copied under another name is refused
    // until its header is changed.
    if (words.size() != 2 || words[0] != "layout" || words[1] != file_stem(path))
      throw LayoutError{"expected \"layout " + file_stem(path) + "\" first"};
    has_header = true;
    return;
  }
  Component component = parse_component(words);
  // Dialog::find answers the first match, so a second component of the same name could never be
  // reached.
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
  // Blank and comment lines are counted too, so the number in a warning is the line's place in the
  // file.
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
  // Reached without a header when the file is empty or holds only blank lines and comments.
  if (!has_header) {
    warn(path + ": not a layout (no \"layout " + file_stem(path) + "\" line)");
    return nullptr;
  }
  return dialog;
}

std::string layout_panel_value(const std::string& resources_dir, const std::string& dialog,
                               const std::string& panel) {
  const std::string path = resources_dir + "/resource/" + dialog + ".res";
  // A missing layout is the session's to report, when it creates the dialog.
  if (!std::ifstream(path)) return {};
  const std::unique_ptr<Dialog> layout = load_layout(path, dialog);
  // A malformed layout has already been warned about by load_layout and gives "" here, as does a
  // component of that name that is no input panel.
  const Component* component = layout ? layout->find(panel) : nullptr;
  return component != nullptr && component->kind == Component::Kind::inputpanel
             ? utf8_from_utf16(component->text)
             : std::string();
}

} // namespace vedo_host
