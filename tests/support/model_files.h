// Pieces of model files as the suites write them. Every JSON array is written
// json::array(...): braces alone make an object or a single value, and
// compilers differ on which one nested braces make.
#pragma once

#include <initializer_list>
#include <nlohmann/json.hpp>
#include <string>

namespace vedo_test {

using nlohmann::json;

inline const json kMillimetres = {{"code", 11}, {"name", "millimeter"}, {"inches", 1.0 / 25.4}};
inline const json kInches = {{"code", 1}, {"name", "inch"}, {"inches", 1.0}};

// The rows of a placement matrix that places a component as it is.
inline json identity_rows() {
  return json::array({json::array({1, 0, 0, 0}), json::array({0, 1, 0, 0}),
                      json::array({0, 0, 1, 0}), json::array({0, 0, 0, 1})});
}

// One surface: the triangle (x, 0, 0), (x + 1, 0, 0), (x, 1, 0) facing +z.
inline json triangle_surface(double x = 0.0) {
  return {{"vertices", json::array({json::array({x, 0, 0}), json::array({x + 1, 0, 0}),
                                    json::array({x, 1, 0})})},
          {"normals",
           json::array({json::array({0, 0, 1}), json::array({0, 0, 1}), json::array({0, 0, 1})})},
          {"facets", json::array({json::array({0, 1, 2})})}};
}

// A tessellation of that one surface.
inline json triangle_tessellation(double x = 0.0) {
  return {{"surfaces", json::array({triangle_surface(x)})}};
}

// `piece` `times` over, for long names.
inline std::string repeat(const std::string& piece, int times) {
  std::string text;
  for (int i = 0; i < times; ++i) text += piece;
  return text;
}

// A component feature placing `model` with `rows`.
inline json component(int id, const std::string& model, const json& rows = identity_rows()) {
  return {{"id", id}, {"type", 1000}, {"model", model}, {"transform", rows}};
}

// A whole model file: `models` by name, `current` displayed.
inline json model_file(const json& models, const std::string& current,
                       const json& units = kMillimetres, const json& faults = json::array()) {
  return {{"format", "vedo-host-model/1"},
          {"current", current},
          {"units", units},
          {"models", models},
          {"faults", faults}};
}

// `file` without the keys named: no "units" gives the host none to answer,
// no "current" displays no model.
inline json without(json file, std::initializer_list<const char*> keys) {
  for (const char* key : keys) file.erase(key);
  return file;
}

} // namespace vedo_test
