// The stand-in host's model store, as loaded from a model file.
#pragma once

#include <array>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace vedo_host {

using Vec3 = std::array<double, 3>;
using Matrix4 = std::array<std::array<double, 4>, 4>;

struct Element {
  int id = 0;
  bool is_int = false;
  int int_value = 0;
  double real_value = 0.0;
};

struct Dimension {
  int type = 0;
  double value = 0.0;
};

struct Axis {
  enum class Kind { line, arc, missing } kind = Kind::line;
  Vec3 end1{};
  Vec3 end2{};
};

struct Feature {
  int id = 0;
  int type = 0;
  int status = 0;
  bool has_elements = false; // "elements" given: the host hands out a tree
  std::vector<Element> elements;
  std::vector<Dimension> dimensions;
  std::vector<Axis> axes;
  // Components (type 1000) only:
  std::string model; // placed model's host name (UTF-8)
  Matrix4 transform{};
};

struct Surface {
  std::vector<Vec3> vertices;
  std::vector<Vec3> normals; // same count as vertices
  std::vector<std::array<int, 3>> facets;
};

struct Tessellation {
  bool present = false; // false: success with no tessellation (null handle)
  std::vector<Surface> surfaces;
  std::optional<double> refuse_error_above; // model units
  std::optional<double> refuse_angle_below;
};

struct SurfaceProps {
  double ambient = 0.0;
  double diffuse = 0.0;
  double specular = 0.0;
  double shininess = 0.0;
  double highlight = 0.0;
  double transparency = 0.0;
  Vec3 color{};
};

struct Material {
  std::string name; // UTF-8
  double density = 0.0;
};

struct Mass {
  double volume = 0.0;
  double density = 0.0;
  double mass = 0.0;
};

struct Model {
  std::string name; // host name, UTF-8: 1 to 31 wide characters, no U+0000, unique apart from case
  int type = 0;     // 1 assembly, 2 part, or any other integer
  Tessellation tessellation;
  std::optional<SurfaceProps> surface_props;
  std::optional<Material> material;
  std::optional<Mass> mass;
  std::vector<Feature> features;
  bool exploded = false;
};

struct Units {
  int code = 0;
  std::string name;
  double inches = 0.0; // the unit's length in inches
};

struct Fault {
  std::string call;
  std::optional<std::string> model;
  std::optional<int> feature;
  std::optional<std::string> dialog;
  std::optional<std::string> component;
  std::optional<std::string> text;
  int skip = 0;
  std::optional<int> times; // absent: every matching call after `skip`
  bool absent = false;
  int answer = -1;
  std::vector<int> suppressed; // ProFeatureSuppress: ids suppressed before failing
  std::optional<int> status;   // ProUIDialogActivate: dialog status handed back
};

struct ModelFile {
  std::string path;
  std::optional<std::string> current;
  std::optional<Units> units;
  std::string language = "UTF-8";
  int wchar_width = 2;
  std::vector<Model> models; // in file order
  std::vector<Fault> faults;

  const Model* find(const std::string& name) const;
  Model* find(const std::string& name);
};

// A model file that cannot be used; what() reads "file: json.path: what is wrong".
class ModelFileError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Loads and checks a model file; mesh files are read with the mesh library.
// Whatever fails, running out of memory included, throws ModelFileError.
ModelFile load_model_file(const std::string& path);
// The same from text already in memory; `base_dir` resolves relative paths.
ModelFile parse_model_file(const std::string& json_text, const std::string& display_name,
                           const std::string& base_dir);

} // namespace vedo_host
