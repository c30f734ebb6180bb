// The model file's schema: the strict reader's DOM (json_reader.h) read into a
// ModelFile, each value checked where it stands, then the checks across models.
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "ProHostTable.h"
#include "json_reader.h"
#include "mesh_files.h"
#include "vedo_host/model.h"

namespace vedo_host {
namespace {

// Ordered, so that models keep the order the file gives them.
using Json = nlohmann::ordered_json;

constexpr std::string_view kFormat = "vedo-host-model/1";
constexpr std::size_t kMaxNameWide = PRO_NAME_SIZE - 1;
// The deepest nesting of assemblies a host holds; the plug-in descends one
// level of its stack per assembly.
constexpr int kMaxAssemblyDepth = 1000;

// Turns each entry of the operation table into its quoted name and a comma. That last comma is
// what lets the two literal names follow the expansion directly.
#define VEDO_HOST_OPERATION_NAME(ret, name, params, args) #name,
// Faults may name any operation of the host table, the two resource ones included.
constexpr std::string_view kHostOperations[] = {
    PRO_HOST_OPERATIONS(VEDO_HOST_OPERATION_NAME) "ProMessageDisplay", "ProUIDialogCreate"};
#undef VEDO_HOST_OPERATION_NAME

std::string in_quotes(std::string_view text) { return "\"" + shown(text) + "\""; }

// Counted in UTF-16 units, which is what the host's wide name buffers hold.
std::size_t wide_length(std::string_view utf8) {
  std::size_t units = 0;
  // The bytes must be unsigned: with a signed char, a lead byte such as 0xF0 would be negative and
  // the second test below would fail.
  for (const unsigned char byte : utf8) {
    // Continuation bytes have the form 10xxxxxx and add nothing. The two bytes C3 A9 count as 1
    // unit, the four bytes F0 9F 98 80 as 2.
    if ((byte & 0xC0) != 0x80) ++units; // a code point starts
    if (byte >= 0xF0) ++units;          // beyond the basic plane: a surrogate pair
  }
  return units;
}

bool is_host_operation(std::string_view name) {
  return std::find(std::begin(kHostOperations), std::end(kHostOperations), name) !=
         std::end(kHostOperations);
}

struct CloseConverter {
  void operator()(UConverter* converter) const { ucnv_close(converter); }
};
using Converter = std::unique_ptr<UConverter, CloseConverter>;

// Null when ICU has no converter of that name.
Converter open_converter(const std::string& name) {
  if (name.empty()) return nullptr; // ICU would open its default converter
  UErrorCode status = U_ZERO_ERROR;
  Converter converter(ucnv_open(name.c_str(), &status));
  return U_SUCCESS(status) ? std::move(converter) : nullptr;
}

// Paths, keys and messages pass through the host's narrow text as ASCII, so
// its encoding must take one byte a character and hold each printable ASCII
// character as that very byte, both ways. UTF-16 and UTF-32 fail the first
// test; EBCDIC, UTF-7 ("+" is "+-") and their like the second.
bool keeps_ascii(UConverter* converter) {
  if (ucnv_getMinCharSize(converter) != 1) return false;
  std::u16string wide;
  std::string narrow;
  for (char16_t c = 0x20; c < 0x7F; ++c) {
    wide.push_back(c);
    narrow.push_back(static_cast<char>(c));
  }
  UErrorCode status = U_ZERO_ERROR;
  std::string bytes(4 * narrow.size(), '\0');
  const std::int32_t byte_count =
      ucnv_fromUChars(converter, bytes.data(), static_cast<std::int32_t>(bytes.size()), wide.data(),
                      static_cast<std::int32_t>(wide.size()), &status);
  if (U_FAILURE(status) || std::string_view(bytes.data(), byte_count) != narrow) return false;
  std::u16string units(narrow.size() + 1, u'\0');
  const std::int32_t unit_count =
      ucnv_toUChars(converter, units.data(), static_cast<std::int32_t>(units.size()), narrow.data(),
                    static_cast<std::int32_t>(narrow.size()), &status);
  return U_SUCCESS(status) && std::u16string_view(units.data(), unit_count) == wide;
}

// A host's model names are unique regardless of case: "bolt" is "BOLT". Full
// Unicode case folding, so a sharp s (U+00DF) is "ss" too.
std::string case_folded(const std::string& name) {
  std::string folded;
  icu::UnicodeString::fromUTF8(name).foldCase(U_FOLD_CASE_DEFAULT).toUTF8String(folded);
  return folded;
}

// U+0000 written as JSON writes it, so that the message stays text.
std::string with_nul_escaped(std::string_view name) {
  std::string shown;
  for (const char c : name) shown += c == '\0' ? std::string("\\u0000") : std::string(1, c);
  return shown;
}

// The braces zero all sixteen entries, so just the diagonal is left to set.
Matrix4 identity_matrix() {
  Matrix4 matrix{};
  for (std::size_t i = 0; i < 4; ++i) matrix[i][i] = 1.0;
  return matrix;
}

// The models by host name, so that names across the file are followed in
// constant time.
using ModelIndex = std::unordered_map<std::string_view, std::size_t>;

// Each model name seen, case-folded, with the name as the file gives it.
using FoldedNames = std::unordered_map<std::string, std::string_view>;

// A value in the file with its JSON path; `value` is null for an absent key.
struct Node {
  const Json* value = nullptr;
  // Filled in for an absent key too, so that "missing" can say which key was expected.
  std::string path;

  // Tells whether the key is there, not whether its value is useful: a JSON null counts as given.
  // An optional key set to null therefore reaches its reader, which refuses it unless null has a
  // meaning, as it has for an axis "curve".
  explicit operator bool() const { return value != nullptr; }
  const Json& operator*() const { return *value; }
  const Json* operator->() const { return value; }
};

class Loader {
 public:
  Loader(const std::string& display_name, const std::string& base_dir)
      : display_name_(display_name), base_dir_(base_dir) {}

  ModelFile load(const Json& root) const;

 private:
  [[noreturn]] void fail_at(const Node& node, const std::string& what) const {
    refuse_file(display_name_, node.path, what);
  }

  // Shapes.
  void expect_object(const Node& node, std::initializer_list<std::string_view> keys) const;
  std::size_t expect_array(const Node& node) const;
  Node field(const Node& object, std::string_view key) const;
  Node required(const Node& object, std::string_view key) const;
  static Node item(const Node& array, std::size_t index);
  // Which of two keys that exclude each other is given: true for `first`.
  bool either(const Node& object, std::string_view first, std::string_view second) const;
  template <typename T>
  std::vector<T> list(const Node& node, T (Loader::*read)(const Node&) const) const;

  // Values.
  int integer(const Node& node) const;
  int count(const Node& node) const;
  double number(const Node& node) const;
  bool boolean(const Node& node) const;
  std::string string(const Node& node) const;
  Vec3 vec3(const Node& node) const;
  Matrix4 matrix4(const Node& node) const;

  // Records.
  void read_settings(const Node& top, ModelFile* file) const;
  Units units(const Node& node) const;
  void read_models(const Node& models, ModelFile* file) const;
  void check_host_name(const Node& models, const Node& node, const std::string& name,
                       FoldedNames* seen) const;
  Model model(const Node& node, const std::string& name) const;
  int model_type(const Node& node) const;
  Tessellation tessellation(const Node& node) const;
  Surface surface(const Node& node) const;
  void read_facets(const Node& node, Surface* surface) const;
  void read_mesh_files(const Node& node, std::vector<Surface>* surfaces) const;
  SurfaceProps surface_props(const Node& node) const;
  Material material(const Node& node) const;
  Mass mass(const Node& node) const;
  std::vector<Feature> features(const Node& node) const;
  Feature feature(const Node& node) const;
  void read_placement(const Node& node, Feature* feature) const;
  Element element(const Node& node) const;
  Dimension dimension(const Node& node) const;
  Axis axis(const Node& node) const;
  Fault fault(const Node& node, const ModelIndex& index) const;
  void read_fault_answer(const Node& node, Fault* fault) const;
  void read_fault_extras(const Node& node, Fault* fault) const;

  // Checks across models.
  void check_model_name(const Node& node, const ModelIndex& index, const std::string& name) const;
  void check_components(const ModelFile& file, const ModelIndex& index) const;
  void check_nesting(const ModelFile& file, const ModelIndex& index) const;

  // Both strings are held by reference and must outlive the loader. parse_model_file uses it
  // within a single expression, so even a temporary folder name lasts long enough.
  const std::string& display_name_;
  const std::string& base_dir_;
};

void Loader::expect_object(const Node& node, std::initializer_list<std::string_view> keys) const {
  if (!node->is_object()) fail_at(node, "expected an object");
  for (const auto& entry : node->items()) {
    if (std::find(keys.begin(), keys.end(), entry.key()) == keys.end())
      refuse_file(display_name_, key_path(node.path, entry.key()), "unknown key");
  }
}

// Returns the size so that callers can loop with item, which does not check its index.
std::size_t Loader::expect_array(const Node& node) const {
  if (!node->is_array()) fail_at(node, "expected an array");
  return node->size();
}

// Does not fail on an absent key; the caller tests the node before it dereferences it. The node
// points into the parsed tree, which must stay alive and unchanged meanwhile.
Node Loader::field(const Node& object, std::string_view key) const {
  const auto found = object->find(key);
  return {found == object->end() ? nullptr : &*found, key_path(object.path, key)};
}

Node Loader::required(const Node& object, std::string_view key) const {
  Node node = field(object, key);
  if (!node) fail_at(node, "missing");
  return node;
}

// The index must be below the array's size, since the library does not check it on a constant
// array. Callers test the shape first.
Node Loader::item(const Node& array, std::size_t index) {
  return {&(*array)[index], index_path(array.path, index)};
}

// Exactly one of the two must be given. With both, the error points at the second key; with
// neither, at the object. After it returns, the caller can use the chosen field without testing it
// again.
bool Loader::either(const Node& object, std::string_view first, std::string_view second) const {
  const Node a = field(object, first);
  const Node b = field(object, second);
  if (a && b) fail_at(b, "not with " + in_quotes(first));
  if (!a && !b) fail_at(object, "expected " + in_quotes(first) + " or " + in_quotes(second));
  return bool(a);
}

// The parser stores non-negative whole numbers as unsigned and negative ones as signed, so each
// kind is compared in its own type before narrowing. 2147483647 passes, 2147483648 is out of range
// where int has 32 bits, and 1.0 is refused because it was parsed as a floating-point number.
int Loader::integer(const Node& node) const {
  if (!node->is_number_integer()) fail_at(node, "expected an integer");
  const bool fits =
      node->is_number_unsigned()
          ? node->get<std::uint64_t>() <= std::uint64_t{std::numeric_limits<int>::max()}
          : node->get<std::int64_t>() >= std::numeric_limits<int>::min() &&
                node->get<std::int64_t>() <= std::numeric_limits<int>::max();
  if (!fits) fail_at(node, "integer out of range");
  return node->get<int>();
}

// Zero is allowed; -1 is refused here, after the range check in integer.
int Loader::count(const Node& node) const {
  const int value = integer(node);
  if (value < 0) fail_at(node, "expected a non-negative integer");
  return value;
}

// JSON has no literals for values that are not finite, so these three exact strings stand for
// them. Whole numbers are accepted and converted to double.
double Loader::number(const Node& node) const {
  if (node->is_number()) return node->get<double>();
  if (node->is_string()) {
    const auto& text = node->get_ref<const std::string&>();
    if (text == "nan") return std::numeric_limits<double>::quiet_NaN();
    if (text == "inf") return std::numeric_limits<double>::infinity();
    if (text == "-inf") return -std::numeric_limits<double>::infinity();
  }
  fail_at(node, "expected a number");
}

bool Loader::boolean(const Node& node) const {
  if (!node->is_boolean()) fail_at(node, "expected true or false");
  return node->get<bool>();
}

std::string Loader::string(const Node& node) const {
  if (!node->is_string()) fail_at(node, "expected a string");
  return node->get<std::string>();
}

Vec3 Loader::vec3(const Node& node) const {
  if (!node->is_array() || node->size() != 3) fail_at(node, "expected 3 numbers");
  return {number(item(node, 0)), number(item(node, 1)), number(item(node, 2))};
}

// The outer array holds rows: the entry at [r][c] of the file lands in matrix[r][c]. A row of the
// wrong length is reported with its own path, such as "transform[2]" below the feature.
Matrix4 Loader::matrix4(const Node& node) const {
  if (!node->is_array() || node->size() != 4) fail_at(node, "expected 4 rows of 4 numbers");
  Matrix4 matrix{};
  for (std::size_t r = 0; r < 4; ++r) {
    const Node row = item(node, r);
    if (!row->is_array() || row->size() != 4) fail_at(row, "expected 4 numbers");
    for (std::size_t c = 0; c < 4; ++c) matrix[r][c] = number(item(row, c));
  }
  return matrix;
}

// Reads each element with the given member function, in file order; an empty array gives an empty
// vector. The element's path carries its index, so an error inside names the element.
template <typename T>
std::vector<T> Loader::list(const Node& node, T (Loader::*read)(const Node&) const) const {
  const std::size_t size = expect_array(node);
  std::vector<T> values;
  values.reserve(size);
  for (std::size_t i = 0; i < size; ++i) values.push_back((this->*read)(item(node, i)));
  return values;
}

ModelFile Loader::load(const Json& root) const {
  const Node top{&root, ""};
  if (!root.is_object()) fail_at(top, "expected a JSON object");
  expect_object(top, {"format", "current", "units", "language", "toolkit", "models", "faults"});
  const Node format = required(top, "format");
  if (!format->is_string() || format->get_ref<const std::string&>() != kFormat)
    fail_at(format, "expected " + in_quotes(kFormat));

  ModelFile file;
  file.path = display_name_;
  read_settings(top, &file);
  if (const Node models = field(top, "models")) read_models(models, &file);
  ModelIndex index;
  index.reserve(file.models.size());
  for (std::size_t i = 0; i < file.models.size(); ++i) index.emplace(file.models[i].name, i);
  check_components(file, index);
  check_nesting(file, index);
  if (const Node current = field(top, "current")) {
    file.current = string(current);
    check_model_name(current, index, *file.current);
  }
  if (const Node faults = field(top, "faults")) {
    const std::size_t size = expect_array(faults);
    for (std::size_t i = 0; i < size; ++i) file.faults.push_back(fault(item(faults, i), index));
  }
  return file;
}

void Loader::read_settings(const Node& top, ModelFile* file) const {
  if (const Node units_node = field(top, "units")) file->units = units(units_node);
  if (const Node language = field(top, "language")) {
    file->language = string(language);
    const Converter converter = open_converter(file->language);
    if (!converter) fail_at(language, "no ICU converter named " + in_quotes(file->language));
    if (!keeps_ascii(converter.get()))
      fail_at(language, in_quotes(file->language) +
                            " is not a byte encoding in which ASCII stands for itself");
  }
  if (const Node toolkit = field(top, "toolkit")) {
    expect_object(toolkit, {"wchar_width"});
    if (const Node width = field(toolkit, "wchar_width")) {
      file->wchar_width = integer(width);
      // The toolkit layer takes a width below 1 for none given and reports
      // its own, 2, so the plug-in would start on a width the file did not mean.
      if (file->wchar_width < 1) fail_at(width, "expected a positive integer");
    }
  }
}

Units Loader::units(const Node& node) const {
  expect_object(node, {"code", "name", "inches"});
  Units result;
  result.code = integer(required(node, "code"));
  result.name = string(required(node, "name"));
  result.inches = number(required(node, "inches"));
  return result;
}

void Loader::read_models(const Node& models, ModelFile* file) const {
  if (!models->is_object()) fail_at(models, "expected an object");
  file->models.reserve(models->size());
  FoldedNames seen;
  seen.reserve(models->size());
  for (const auto& entry : models->items()) {
    const Node node{&entry.value(), key_path(models.path, entry.key())};
    check_host_name(models, node, entry.key(), &seen);
    file->models.push_back(model(node, entry.key()));
  }
}

// What a host's wide name buffer can hold, and no name that another already
// holds apart from case.
void Loader::check_host_name(const Node& models, const Node& node, const std::string& name,
                             FoldedNames* seen) const {
  if (name.empty()) fail_at(node, "empty name");
  if (name.find('\0') != std::string::npos)
    refuse_file(display_name_, key_path(models.path, with_nul_escaped(name)), "name holds U+0000");
  if (wide_length(name) > kMaxNameWide)
    fail_at(node, "name longer than " + std::to_string(kMaxNameWide) + " wide characters");
  const auto [other, added] = seen->try_emplace(case_folded(name), name);
  if (!added) fail_at(node, "same name as " + in_quotes(other->second) + " apart from letter case");
}

Model Loader::model(const Node& node, const std::string& name) const {
  expect_object(
      node, {"type", "tessellation", "surface_props", "material", "mass", "features", "exploded"});
  Model result;
  result.name = name;
  result.type = model_type(required(node, "type"));
  if (const Node n = field(node, "tessellation")) result.tessellation = tessellation(n);
  if (const Node n = field(node, "surface_props")) result.surface_props = surface_props(n);
  if (const Node n = field(node, "material")) result.material = material(n);
  if (const Node n = field(node, "mass")) result.mass = mass(n);
  if (const Node n = field(node, "features")) result.features = features(n);
  if (const Node n = field(node, "exploded")) result.exploded = boolean(n);
  return result;
}

// An integer is passed through as it is, after the range check, so a file can also name a type
// that is neither part nor assembly.
int Loader::model_type(const Node& node) const {
  if (node->is_number_integer()) return integer(node);
  if (node->is_string()) {
    const auto& text = node->get_ref<const std::string&>();
    if (text == "part") return PRO_MDL_PART;
    if (text == "assembly") return PRO_MDL_ASSEMBLY;
  }
  fail_at(node, R"(expected "part", "assembly" or an integer)");
}

Tessellation Loader::tessellation(const Node& node) const {
  expect_object(node,
                {"empty", "surfaces", "mesh_files", "refuse_error_above", "refuse_angle_below"});
  Tessellation result;
  if (const Node bound = field(node, "refuse_error_above"))
    result.refuse_error_above = number(bound);
  if (const Node bound = field(node, "refuse_angle_below"))
    result.refuse_angle_below = number(bound);
  const Node empty = field(node, "empty");
  const Node surfaces = field(node, "surfaces");
  const Node mesh_files = field(node, "mesh_files");
  if (empty && boolean(empty)) {
    if (surfaces) fail_at(surfaces, R"(not with "empty": true)");
    if (mesh_files) fail_at(mesh_files, R"(not with "empty": true)");
    return result;
  }
  if (!surfaces && !mesh_files)
    fail_at(node, R"(expected "surfaces", "mesh_files" or "empty": true)");
  result.present = true;
  if (surfaces) result.surfaces = list(surfaces, &Loader::surface);
  if (mesh_files) read_mesh_files(mesh_files, &result.surfaces);
  return result;
}

// Keeps one normal per vertex, at the same index. The vertices must be read before the facets,
// whose corners are checked against their number.
Surface Loader::surface(const Node& node) const {
  expect_object(node, {"vertices", "normals", "facets"});
  Surface result;
  result.vertices = list(required(node, "vertices"), &Loader::vec3);
  const Node normals = required(node, "normals");
  result.normals = list(normals, &Loader::vec3);
  if (result.normals.size() != result.vertices.size())
    fail_at(normals, std::to_string(result.normals.size()) + " normals for " +
                         std::to_string(result.vertices.size()) + " vertices");
  read_facets(required(node, "facets"), &result);
  return result;
}

void Loader::read_facets(const Node& node, Surface* surface) const {
  const std::size_t size = expect_array(node);
  const std::size_t vertex_count = surface->vertices.size();
  surface->facets.reserve(size);
  for (std::size_t i = 0; i < size; ++i) {
    const Node facet = item(node, i);
    if (!facet->is_array() || facet->size() != 3) fail_at(facet, "expected 3 vertex indices");
    std::array<int, 3> corners{};
    for (std::size_t c = 0; c < 3; ++c) {
      const Node corner = item(facet, c);
      corners[c] = integer(corner);
      // The sign is tested first, because a negative index cast to an unsigned type would become a
      // huge one. With 3 vertices, 0 to 2 pass and 3 is refused.
      if (corners[c] < 0 || static_cast<std::size_t>(corners[c]) >= vertex_count)
        fail_at(corner, "vertex index " + std::to_string(corners[c]) + " out of range (" +
                            std::to_string(vertex_count) + " vertices)");
    }
    surface->facets.push_back(corners);
  }
}

// Keeps a reason that ends in a line break from breaking the message it is put into. The cast is
// needed because isspace is undefined for negative char values.
std::string without_trailing_space(std::string text) {
  while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
  return text;
}

void Loader::read_mesh_files(const Node& node, std::vector<Surface>* surfaces) const {
  const std::size_t size = expect_array(node);
  for (std::size_t i = 0; i < size; ++i) {
    const Node entry = item(node, i);
    const std::string name = string(entry);
    // An absolute name replaces the folder.
    const std::filesystem::path file = std::filesystem::path(base_dir_) / name;
    try {
      append_mesh_file_surfaces(file.string(), surfaces);
    } catch (const std::runtime_error& error) {
      fail_at(entry,
              "cannot read " + in_quotes(name) + ": " + without_trailing_space(error.what()));
    }
  }
}

SurfaceProps Loader::surface_props(const Node& node) const {
  expect_object(
      node, {"ambient", "diffuse", "specular", "shininess", "highlight", "transparency", "color"});
  SurfaceProps props;
  const std::pair<std::string_view, double*> scalars[] = {
      {"ambient", &props.ambient},     {"diffuse", &props.diffuse},
      {"specular", &props.specular},   {"shininess", &props.shininess},
      {"highlight", &props.highlight}, {"transparency", &props.transparency}};
  for (const auto& [key, target] : scalars) {
    if (const Node n = field(node, key)) *target = number(n);
  }
  if (const Node color = field(node, "color")) props.color = vec3(color);
  return props;
}

Material Loader::material(const Node& node) const {
  expect_object(node, {"name", "density"});
  Material result;
  result.name = string(required(node, "name"));
  result.density = number(required(node, "density"));
  return result;
}

Mass Loader::mass(const Node& node) const {
  expect_object(node, {"volume", "density", "mass"});
  Mass result;
  result.volume = number(required(node, "volume"));
  result.density = number(required(node, "density"));
  result.mass = number(required(node, "mass"));
  return result;
}

std::vector<Feature> Loader::features(const Node& node) const {
  std::vector<Feature> result = list(node, &Loader::feature);
  std::set<int> ids;
  for (std::size_t i = 0; i < result.size(); ++i) {
    if (!ids.insert(result[i].id).second)
      refuse_file(display_name_, key_path(index_path(node.path, i), "id"),
                  "repeated feature id " + std::to_string(result[i].id));
  }
  return result;
}

Feature Loader::feature(const Node& node) const {
  expect_object(node,
                {"id", "type", "status", "elements", "dimensions", "axes", "model", "transform"});
  Feature result;
  result.id = integer(required(node, "id"));
  result.type = integer(required(node, "type"));
  if (const Node n = field(node, "status")) result.status = integer(n);
  if (const Node n = field(node, "elements")) {
    result.has_elements = true;
    result.elements = list(n, &Loader::element);
  }
  if (const Node n = field(node, "dimensions")) result.dimensions = list(n, &Loader::dimension);
  if (const Node n = field(node, "axes")) result.axes = list(n, &Loader::axis);
  read_placement(node, &result);
  return result;
}

// A component must name the model it places, and other features may have neither key. The name is
// not looked up here, since the placed model may stand later in the file; check_components does
// that once all are read.
void Loader::read_placement(const Node& node, Feature* feature) const {
  const Node model = field(node, "model");
  const Node transform = field(node, "transform");
  if (feature->type != PRO_FEAT_COMPONENT) {
    if (model) fail_at(model, "only for a component (type 1000)");
    if (transform) fail_at(transform, "only for a component (type 1000)");
    return;
  }
  feature->model = string(required(node, "model"));
  // Without a transform the component sits at its assembly's origin, unrotated.
  feature->transform = transform ? matrix4(transform) : identity_matrix();
}

// An element holds an integer or a real number, and is_int tells which of the two fields was
// filled. The value 2 under "real" is stored as a double, whereas 2.0 under "int" is refused.
Element Loader::element(const Node& node) const {
  expect_object(node, {"id", "int", "real"});
  Element result;
  result.id = integer(required(node, "id"));
  if (either(node, "int", "real")) {
    result.is_int = true;
    result.int_value = integer(field(node, "int"));
  } else {
    result.real_value = number(field(node, "real"));
  }
  return result;
}

Dimension Loader::dimension(const Node& node) const {
  expect_object(node, {"type", "value"});
  Dimension result;
  result.type = integer(required(node, "type"));
  result.value = number(required(node, "value"));
  return result;
}

// A line gives its two end points; a curve gives "arc" or null. Null is a value here and yields
// the kind missing, so {"curve": null} is accepted while {} is refused by either.
Axis Loader::axis(const Node& node) const {
  expect_object(node, {"line", "curve"});
  Axis result;
  if (either(node, "line", "curve")) {
    const Node line = field(node, "line");
    if (!line->is_array() || line->size() != 2) fail_at(line, "expected 2 end points");
    result.kind = Axis::Kind::line;
    result.end1 = vec3(item(line, 0));
    result.end2 = vec3(item(line, 1));
    return result;
  }
  const Node curve = field(node, "curve");
  if (curve->is_null()) {
    result.kind = Axis::Kind::missing;
  } else if (curve->is_string() && curve->get_ref<const std::string&>() == "arc") {
    result.kind = Axis::Kind::arc;
  } else {
    fail_at(curve, R"(expected "arc" or null)");
  }
  return result;
}

Fault Loader::fault(const Node& node, const ModelIndex& index) const {
  expect_object(node, {"call", "model", "feature", "dialog", "component", "text", "skip", "times",
                       "answer", "absent", "suppressed", "status"});
  Fault result;
  const Node call = required(node, "call");
  result.call = string(call);
  if (!is_host_operation(result.call))
    fail_at(call, "no host operation named " + in_quotes(result.call));
  if (const Node model = field(node, "model")) {
    result.model = string(model);
    check_model_name(model, index, *result.model);
  }
  if (const Node n = field(node, "feature")) result.feature = integer(n);
  const std::pair<std::string_view, std::optional<std::string>*> texts[] = {
      {"dialog", &result.dialog}, {"component", &result.component}, {"text", &result.text}};
  for (const auto& [key, target] : texts) {
    if (const Node n = field(node, key)) *target = string(n);
  }
  if (const Node n = field(node, "skip")) result.skip = count(n);
  if (const Node n = field(node, "times")) result.times = count(n);
  read_fault_answer(node, &result);
  read_fault_extras(node, &result);
  return result;
}

// Exactly one of an answer and "absent": true is needed. An "absent": false does not replace the
// answer: alone it is refused just like an object with neither key.
void Loader::read_fault_answer(const Node& node, Fault* fault) const {
  const Node absent = field(node, "absent");
  const Node answer = field(node, "answer");
  // The presence test must come first, as boolean would dereference a null value for an absent
  // key.
  fault->absent = absent && boolean(absent);
  if (fault->absent && answer) fail_at(answer, R"(not with "absent": true)");
  if (!fault->absent && !answer) fail_at(node, R"(expected "answer" or "absent": true)");
  if (answer) fault->answer = integer(answer);
}

// Each of these keys has a meaning for a single operation and is refused with another, rather than
// being ignored.
void Loader::read_fault_extras(const Node& node, Fault* fault) const {
  if (const Node suppressed = field(node, "suppressed")) {
    if (fault->call != "ProFeatureSuppress") fail_at(suppressed, "only for ProFeatureSuppress");
    fault->suppressed = list(suppressed, &Loader::integer);
  }
  if (const Node status = field(node, "status")) {
    if (fault->call != "ProUIDialogActivate") fail_at(status, "only for ProUIDialogActivate");
    fault->status = integer(status);
  }
}

void Loader::check_model_name(const Node& node, const ModelIndex& index,
                              const std::string& name) const {
  if (index.count(name) == 0) fail_at(node, "no model named " + in_quotes(name));
}

// Rebuilds the path of a component's reference from the loaded data, where no nodes are left. The
// second feature of TOP gives "models.TOP.features[1].model".
std::string component_path(const Model& model, std::size_t feature_index) {
  return key_path(index_path(key_path(key_path("models", model.name), "features"), feature_index),
                  "model");
}

void Loader::check_components(const ModelFile& file, const ModelIndex& index) const {
  for (const Model& model : file.models) {
    for (std::size_t i = 0; i < model.features.size(); ++i) {
      const Feature& feature = model.features[i];
      if (feature.type == PRO_FEAT_COMPONENT)
        check_model_name({nullptr, component_path(model, i)}, index, feature.model);
    }
  }
}

// A real host cannot hold an assembly that contains itself (the plug-in would
// recurse without end), nor assemblies nested deeper than kMaxAssemblyDepth.
// An assembly's depth counts the assemblies on the longest chain from it
// through components that place assemblies, itself included; a part or a
// model of another type is 0 deep. One walk over the components finds both,
// each model finished once; it keeps its own stack, since the file may nest
// far deeper than the process's stack could follow.
void Loader::check_nesting(const ModelFile& file, const ModelIndex& index) const {
  enum class Mark : unsigned char { unseen, open, done };
  struct Visit {
    std::size_t model = 0;
    std::size_t next_feature = 0;
    int deepest_placed = 0; // the deepest model its components place so far
  };
  std::vector<Mark> marks(file.models.size(), Mark::unseen);
  std::vector<int> depths(file.models.size(), 0);
  std::vector<Visit> chain; // the models being walked, each placing the next
  for (std::size_t start = 0; start < file.models.size(); ++start) {
    if (marks[start] != Mark::unseen) continue;
    marks[start] = Mark::open;
    chain.push_back({start});
    while (!chain.empty()) {
      Visit& visit = chain.back();
      const Model& model = file.models[visit.model];
      if (visit.next_feature < model.features.size()) {
        const std::size_t feature_index = visit.next_feature++;
        const Feature& feature = model.features[feature_index];
        if (feature.type != PRO_FEAT_COMPONENT) continue;
        const std::size_t placed = index.at(feature.model);
        if (marks[placed] == Mark::done) {
          visit.deepest_placed = std::max(visit.deepest_placed, depths[placed]);
        } else if (marks[placed] == Mark::open) {
          std::string cycle;
          auto it = std::find_if(chain.begin(), chain.end(),
                                 [placed](const Visit& v) { return v.model == placed; });
          for (; it != chain.end(); ++it) cycle += file.models[it->model].name + " > ";
          refuse_file(display_name_, component_path(model, feature_index),
                      "component cycle " + cycle + file.models[placed].name);
        } else {
          marks[placed] = Mark::open;
          chain.push_back({placed}); // `visit` is not used past here
        }
        continue;
      }
      const int depth = model.type == PRO_MDL_ASSEMBLY ? visit.deepest_placed + 1 : 0;
      depths[visit.model] = depth;
      marks[visit.model] = Mark::done;
      chain.pop_back();
      if (!chain.empty())
        chain.back().deepest_placed = std::max(chain.back().deepest_placed, depth);
    }
  }
  // The first too deep in file order, with its whole depth, rather than the
  // one where the walk happened to pass the bound.
  for (std::size_t i = 0; i < file.models.size(); ++i) {
    if (depths[i] > kMaxAssemblyDepth)
      refuse_file(display_name_, key_path("models", file.models[i].name),
                  "assemblies nested " + std::to_string(depths[i]) + " deep (at most " +
                      std::to_string(kMaxAssemblyDepth) + ")");
  }
}

} // namespace

// Compares names exactly, case included, and returns null when none matches. The pointer refers
// into models and is no longer valid once that list is reallocated.
const Model* ModelFile::find(const std::string& name) const {
  for (const Model& model : models) {
    if (model.name == name) return &model;
  }
  return nullptr;
}

// Reuses the constant search. Casting the const away is sound because this overload is called on
// an object that is not const.
Model* ModelFile::find(const std::string& name) {
  return const_cast<Model*>(std::as_const(*this).find(name));
}

ModelFile parse_model_file(const std::string& json_text, const std::string& display_name,
                           const std::string& base_dir) {
  return refusing_failures(display_name, [&] {
    const JsonDocument document = parse_strict_json(json_text, display_name);
    return Loader(display_name, base_dir).load(document.root);
  });
}

ModelFile load_model_file(const std::string& path) {
  return refusing_failures(path, [&] {
    return parse_model_file(read_input_file(path), path,
                            std::filesystem::path(path).parent_path().string());
  });
}

} // namespace vedo_host
