// The Host: model handles, the objects still handed out, what the host
// holds now, and the text conversions every operation uses.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iostream>

#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include "host_state.h"

namespace vedo_host {

namespace {

// Holds the pointer to the current host and implements Host as a thin layer over its state.
// Constructing a Host indexes the loaded models, lets the install functions fill the operation
// table, and then publishes the state, which plain C operations reach through current_host. The
// host operations change that state, and the query methods here report what it holds at the moment
// of asking. Text is UTF-8 in the model file and in answers to the caller but UTF-16 towards the
// toolkit, and the first group of functions converts between them.
HostState* the_host = nullptr;

// No encoding given counts as UTF-8. The ICU comparison ignores case and punctuation, so "utf8"
// matches as well.
bool is_utf8(const std::string& encoding) {
  return encoding.empty() || ucnv_compareNames(encoding.c_str(), "UTF-8") == 0;
}

} // namespace

// ---------------------------------------------------------------------------
// Text
// ---------------------------------------------------------------------------

std::u16string utf16_from_utf8(const std::string& text) {
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
  // The length is passed because ICU's buffer need not end in a zero. It counts UTF-16 units, so a
  // character beyond U+FFFF counts as two.
  return {wide.getBuffer(), static_cast<std::size_t>(wide.length())};
}

std::string utf8_from_utf16(const std::u16string& text) {
  std::string out;
  icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

// Reads up to the first zero unit, so the text must be terminated; null gives "".
std::string utf8_from_utf16(const ProWchar* text) {
  return text ? utf8_from_utf16(std::u16string(text)) : std::string();
}

std::string utf8_from_narrow(const char* text, const std::string& encoding) {
  if (!text) return {};
  // UTF-8 input is handed back byte for byte, without a check that it is well formed.
  if (is_utf8(encoding)) return text;
  std::string out;
  icu::UnicodeString(text, static_cast<int32_t>(std::strlen(text)), encoding.c_str())
      .toUTF8String(out);
  return out;
}

std::string narrow_from_utf8(const std::string& text, const std::string& encoding) {
  if (is_utf8(encoding)) return text;
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, void (*)(UConverter*)> converter(ucnv_open(encoding.c_str(), &status),
                                                               ucnv_close);
  // When ICU has no converter of this name, the text stays in UTF-8.
  if (U_FAILURE(status)) return text;
  const icu::UnicodeString wide = icu::UnicodeString::fromUTF8(text);
  // Room for four bytes per UTF-16 unit and a terminator: "abc" gets 13 bytes. Should a conversion
  // need more, extract reports a failure and the answer is "".
  std::string out(static_cast<std::size_t>(wide.length()) * 4 + 1, '\0');
  const int32_t length =
      wide.extract(out.data(), static_cast<int32_t>(out.size()), converter.get(), status);
  out.resize(U_FAILURE(status) ? 0 : static_cast<std::size_t>(length));
  return out;
}

// `r_name` must have room for PRO_NAME_SIZE units. Longer text is cut so that the terminator
// always fits, and units after the terminator are left as they were.
void copy_to_name(const std::u16string& text, ProName r_name) {
  const std::size_t length = std::min<std::size_t>(text.size(), PRO_NAME_SIZE - 1);
  std::copy_n(text.data(), length, r_name);
  r_name[length] = 0;
}

// ---------------------------------------------------------------------------
// Host state
// ---------------------------------------------------------------------------

Feature* ModelState::feature(int id) {
  // The index holds positions in the model's feature list, so that list must not be reordered or
  // shortened after loading.
  const auto found = feature_index.find(id);
  return found == feature_index.end() ? nullptr : &model->features[found->second];
}

// A caller may hold the tree itself, one of its nodes or a node's value. Only addresses are
// compared, so a foreign pointer is never followed.
bool ElementTree::owns(const void* element) const {
  return element == this ||
         std::any_of(nodes.begin(), nodes.end(), [element](const ElementNode& node) {
           return element == &node || element == &node.value;
         });
}

namespace {

// `load_status` runs parallel to the features and keeps each status as loaded, for
// suppressed_features to compare with later.
ModelState index_model(Model& model) {
  ModelState state;
  state.model = &model;
  state.wide_name = utf16_from_utf8(model.name);
  for (std::size_t f = 0; f < model.features.size(); ++f) {
    const Feature& feature = model.features[f];
    state.feature_index.emplace(feature.id, f);
    state.load_status.push_back(feature.status);
    // Flattens the dimensions into (feature, dimension) positions: features with two and one give
    // (0,0), (0,1), (1,0). Axes are numbered the same way.
    for (std::size_t d = 0; d < feature.dimensions.size(); ++d) state.dimensions.emplace_back(f, d);
    for (std::size_t a = 0; a < feature.axes.size(); ++a) state.axes.emplace_back(f, a);
  }
  return state;
}

} // namespace

HostState::HostState(ModelFile model_file, HostOptions host_options)
    : file(std::move(model_file)), options(std::move(host_options)) {
  models.reserve(file.models.size());
  model_index.reserve(file.models.size());
  for (Model& model : file.models) {
    // The size before the push is the position the model is about to take.
    model_index.emplace(model.name, models.size());
    models.push_back(index_model(model));
  }
  // Must follow the loop: the lookup needs the finished index, and the pointer it answers leads
  // into `models`.
  if (file.current) current = state(*file.current);
  // One counter for each fault, at the same position as in `file.faults`.
  fault_matches.assign(file.faults.size(), 0);
  if (options.trace) trace = std::make_unique<TraceWriter>(*options.trace);
  menus["File"].push_back({"File.psh_exit", "Exit", "Leave the host.", 0});
  install_model_operations(table);
  install_feature_operations(table);
  install_tessellation_operations(table);
  install_assembly_operations(table);
  install_ui_operations(table);
  // The table points into `file.language`, so that string must stay unchanged while the table is
  // in use.
  table.narrow_encoding = file.language.c_str();
  table.wchar_width = file.wchar_width;
}

// Every operation on a model checks its handle, and an assembly's components
// are found by name: both in constant time, so large assemblies stay linear.
ModelState* HostState::state(ProMdl handle) {
  // A handle is the address of an entry in `models`, so that vector must not grow once handles are
  // out. The handle is checked as a number and not followed: with three entries, an offset of two
  // entry sizes gives the third, while three sizes, or one size plus a byte, give null.
  const auto address = reinterpret_cast<std::uintptr_t>(handle);
  const auto first = reinterpret_cast<std::uintptr_t>(models.data());
  // Without this test the unsigned subtraction below would wrap round for a lower address.
  if (address < first) return nullptr;
  const std::uintptr_t offset = address - first;
  if (offset % sizeof(ModelState) != 0 || offset / sizeof(ModelState) >= models.size())
    return nullptr;
  return &models[offset / sizeof(ModelState)];
}

ModelState* HostState::state(const std::string& name) {
  const auto found = model_index.find(name);
  return found == model_index.end() ? nullptr : &models[found->second];
}

// Kinds with nothing outstanding are left out, so an empty list means everything was handed back.
std::vector<std::pair<std::string, long>> HostState::leaks() const {
  std::vector<std::pair<std::string, long>> out;
  const auto list = [&out](const auto& kind) {
    if (kind.count() != 0) out.emplace_back(kind.name(), kind.count());
  };
  list(element_trees);
  list(geometry);
  list(string_arrays);
  list(tessellations);
  list(wide_strings);
  return out;
}

// Flushed line by line, so the output is already visible while a session is still running.
void HostState::show(const std::string& line) {
  if (options.display) *options.display << line << '\n' << std::flush;
}

HostState* current_host() { return the_host; }

void warn(const std::string& text) { std::cerr << "warning: " << text << std::endl; }

// ---------------------------------------------------------------------------
// Host
// ---------------------------------------------------------------------------

Host::Host(ModelFile model, HostOptions options)
    : impl_(new Impl(std::move(model), std::move(options))) {
  // Set only once the state is complete. While the HostState constructor runs, current_host still
  // answers the earlier value.
  the_host = impl_;
}

Host::~Host() {
  // With hosts A and then B constructed, destroying A leaves B current. Destroying B clears the
  // pointer and does not bring A back.
  if (the_host == impl_) the_host = nullptr;
  delete impl_;
}

const ProHostTable* Host::table() const { return &impl_->table; }

int Host::initialize_plugin(InitializeEntry entry, std::string* err_buff) {
  // Zeroed first, so a plug-in that writes no failure text yields "".
  ProWchar buffer[PRO_PATH_SIZE] = {};
  char program[] = "vedo-host";
  char* argv[] = {program, nullptr};
  const int answer = entry(&impl_->table, impl_->options.resources_dir.c_str(), 1, argv,
                           "vedo-host 1", "1", buffer);
  // Ends the text even if the plug-in filled the whole buffer.
  buffer[PRO_PATH_SIZE - 1] = 0;
  if (err_buff) *err_buff = utf8_from_utf16(buffer);
  return answer;
}

void Host::terminate_plugin(TerminateEntry entry) { entry(); }

// Replaces the steps and starts again at the first; outcomes already recorded stay.
void Host::set_session(std::vector<SessionStep> steps) {
  impl_->session = std::move(steps);
  impl_->next_step = 0;
}

const std::vector<std::string>& Host::run_outcomes() const { return impl_->outcomes; }

const ModelFile& Host::model() const { return impl_->file; }

std::vector<std::string> Host::existing_dialogs() const {
  std::vector<std::string> names;
  for (const auto& [name, dialog] : impl_->dialogs) names.push_back(name);
  return names;
}

std::vector<int> Host::suppressed_features(const std::string& model) const {
  std::vector<int> ids;
  const ModelState* state = impl_->state(model);
  if (!state) return ids;
  for (std::size_t f = 0; f < state->model->features.size(); ++f) {
    const Feature& feature = state->model->features[f];
    // A feature suppressed in the model file itself is not reported, only one whose status changed
    // since. An unknown model gives an empty list, the same as one with no change.
    if (feature.status == PRO_FEAT_SUPPRESSED && state->load_status[f] != PRO_FEAT_SUPPRESSED)
      ids.push_back(feature.id);
  }
  return ids;
}

bool Host::exploded(const std::string& model) const {
  const ModelState* state = impl_->state(model);
  return state && state->model->exploded;
}

std::vector<std::pair<std::string, long>> Host::leaks() const { return impl_->leaks(); }

// The models are written one by one: an ordered JSON object finds each new
// key by a linear search, which made the state of many models quadratic.
std::string Host::state_json() const {
  const auto dumped = [](const Json& value) {
    // Invalid UTF-8 is written as the replacement character; the default handler would throw. The
    // indent of -1 keeps the object on one line.
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
  };
  std::string text = R"({"models":{)";
  for (const Model& model : impl_->file.models) {
    // The first model is recognised by its address and gets no comma. One model gives, for
    // example, {"models":{"A":{"suppressed":[3],"exploded":false}},"dialogs":[],"leaks":{}}.
    if (&model != impl_->file.models.data()) text += ',';
    text += dumped(model.name);
    text += ':';
    text += dumped({{"suppressed", suppressed_features(model.name)}, {"exploded", model.exploded}});
  }
  Json leaks = Json::object();
  for (const auto& [kind, count] : impl_->leaks()) leaks[kind] = count;
  text += R"(},"dialogs":)" + dumped(existing_dialogs()) + R"(,"leaks":)" + dumped(leaks) + '}';
  return text;
}

const std::vector<std::string>& Host::displayed_messages() const { return impl_->displayed; }

const std::vector<std::string>& Host::error_dialog_texts() const { return impl_->error_texts; }

// The component's kind is not checked: whatever `text` holds is answered. An unknown dialog or
// label gives "", just like an empty text.
std::string Host::label_text(const std::string& dialog, const std::string& label) const {
  const auto found = impl_->dialogs.find(dialog);
  const Component* component = found == impl_->dialogs.end() ? nullptr : found->second->find(label);
  return component ? utf8_from_utf16(component->text) : std::string();
}

std::string Host::panel_value(const std::string& dialog, const std::string& panel) const {
  return label_text(dialog, panel);
}

bool Host::panel_editable(const std::string& dialog, const std::string& panel) const {
  const auto found = impl_->dialogs.find(dialog);
  const Component* component = found == impl_->dialogs.end() ? nullptr : found->second->find(panel);
  // `editable` starts as true for every kind and a layout sets it only on input panels, so the
  // answer says something only for those. A missing dialog or panel gives false.
  return component && component->editable;
}

bool Host::has_command(const std::string& name) const {
  return std::any_of(impl_->commands.begin(), impl_->commands.end(),
                     [&name](const Command& command) { return command.name == name; });
}

bool Host::has_menu_button(const std::string& menu, const std::string& button) const {
  // Uses find because operator[] would add an empty menu to the host merely by asking.
  const auto found = impl_->menus.find(menu);
  return found != impl_->menus.end() &&
         std::any_of(found->second.begin(), found->second.end(),
                     [&button](const MenuButton& entry) { return entry.name == button; });
}

} // namespace vedo_host
