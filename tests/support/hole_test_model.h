// Shared by the hole and feature-suppression tests: a one-part model with
// hole, round and chamfer features, one conversion through the stand-in host
// with a full-trace log, and the hole primitives read back from the script
// with the geometric checks every primitive must pass.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "conversion.h"
#include "model_files.h"
#include "script_text.h"

namespace hole_test {

using Vec3 = std::array<double, 3>;

using vedo_test::json;
using vedo_test::kInches;
using vedo_test::kMillimetres;

inline json real_element(int id, double value) { return {{"id", id}, {"real", value}}; }
inline json int_element(int id, int value) { return {{"id", id}, {"int", value}}; }
inline json line_axis(const Vec3& end1, const Vec3& end2) {
  return {{"line", json::array({end1, end2})}};
}

// A plain cylinder (kind 16) from end2 towards end1 with one diameter dimension.
inline json plain_hole(int id, double diameter, const Vec3& end1, const Vec3& end2) {
  return {{"id", id},
          {"type", 911},
          {"elements", json::array({int_element(1672, 16)})},
          {"dimensions", json::array({{{"type", 4}, {"value", diameter}}})},
          {"axes", json::array({line_axis(end1, end2)})}};
}

inline json round_feature(int id, double radius) {
  return {
      {"id", id}, {"type", 913}, {"dimensions", json::array({{{"type", 3}, {"value", radius}}})}};
}

inline json plain_feature(int id, int type) { return {{"id", id}, {"type", type}}; }

// The part "bolt" (database name "bolt", solid "s.bolt") with one triangle.
inline json part_model(const json& features, const json& units = kMillimetres,
                       const json& faults = json::array()) {
  const json part = {{"type", "part"},
                     {"tessellation", vedo_test::triangle_tessellation()},
                     {"features", features}};
  return vedo_test::model_file({{"bolt", part}}, "bolt", units, faults);
}

struct Switches {
  bool facets_only = false;
  bool elim_small = false;
};

using vedo_test::Conversion;

// One "doit" with a full-trace log: the fixture's checks, a script Tcl accepts.
inline Conversion convert(const json& model, Switches switches = {},
                          std::vector<std::pair<std::string, std::string>> fields = {}) {
  fields.emplace_back("output_file", "out.tcl");
  fields.emplace_back("log_file", "log.txt");
  std::vector<std::string> check, uncheck;
  (switches.facets_only ? check : uncheck).push_back("facets_only");
  (switches.elim_small ? check : uncheck).push_back("elim_small");
  return vedo_test::convert_model(
      model.dump(), vedo_test::PluginHarness::session(fields, check, uncheck, "Full trace"));
}

// The id lists of every ProFeatureSuppress, in call order.
inline std::vector<std::vector<int>> suppressed_lists(const vedo_test::HarnessResult& result) {
  std::vector<std::vector<int>> lists;
  for (const auto& call : vedo_test::traced_calls(result, "ProFeatureSuppress"))
    lists.push_back(call["ids"].get<std::vector<int>>());
  return lists;
}

// "suppressed" of the model in the state after the session.
inline std::vector<int> left_suppressed(const vedo_test::HarnessResult& result) {
  return json::parse(result.state_json)["models"]["bolt"]["suppressed"].get<std::vector<int>>();
}

// One primitive record: "put {hole.N } tgc V {..} H {..} A {..} B {..} C {..} D {..}".
struct Primitive {
  std::string name;
  int number = 0;
  Vec3 v{}, h{}, a{}, b{}, c{}, d{};
};

inline Vec3 vector_after(const std::string& line, const std::string& key) {
  const std::size_t at = line.find(" " + key + " {");
  EXPECT_NE(at, std::string::npos) << key << " missing in " << line;
  Vec3 out{};
  if (at == std::string::npos) return out;
  const char* p = line.c_str() + at + key.size() + 3;
  for (double& value : out) {
    char* end = nullptr;
    value = std::strtod(p, &end);
    EXPECT_NE(end, p) << "no number for " << key << " in " << line;
    p = end;
  }
  return out;
}

// The primitives in script order (newest first).
inline std::vector<Primitive> primitives(const std::string& script) {
  std::vector<Primitive> found;
  for (const auto& line : vedo_test::lines_of(script)) {
    if (line.rfind("put {hole.", 0) != 0) continue;
    Primitive p;
    const std::size_t close = line.find("} tgc ");
    EXPECT_NE(close, std::string::npos) << line;
    p.name = line.substr(5, close - 5);
    p.number = std::atoi(p.name.c_str() + 5);
    p.v = vector_after(line, "V");
    p.h = vector_after(line, "H");
    p.a = vector_after(line, "A");
    p.b = vector_after(line, "B");
    p.c = vector_after(line, "C");
    p.d = vector_after(line, "D");
    found.push_back(p);
  }
  return found;
}

// The region tree of "bolt": the text after " tree " on its region record.
inline std::string region_tree(const std::string& script) {
  for (const auto& line : vedo_test::lines_of(script)) {
    if (line.rfind("put {bolt} comb region yes", 0) != 0) continue;
    return line.substr(line.find(" tree ") + 6);
  }
  return "";
}

inline double dot(const Vec3& x, const Vec3& y) { return x[0] * y[0] + x[1] * y[1] + x[2] * y[2]; }
inline double length(const Vec3& x) { return std::sqrt(dot(x, x)); }
inline Vec3 cross(const Vec3& x, const Vec3& y) {
  return {x[1] * y[2] - x[2] * y[1], x[2] * y[0] - x[0] * y[2], x[0] * y[1] - x[1] * y[0]};
}

// A, B, C and D across H, A across B, A and B as long as the radius at V, C
// and D as long as the radius at V + H, and A x B opposite to H.
inline void expect_sound_cone(const Primitive& p, double radius_v, double radius_top) {
  SCOPED_TRACE(p.name);
  const double h = length(p.h);
  ASSERT_GT(h, 0.0);
  for (const Vec3* side : {&p.a, &p.b, &p.c, &p.d}) {
    const double side_length = length(*side);
    if (side_length > 0.0) {
      EXPECT_NEAR(dot(*side, p.h) / (side_length * h), 0.0, 1e-12);
    }
  }
  EXPECT_NEAR(dot(p.a, p.b), 0.0, 1e-12 * (1.0 + radius_v * radius_v));
  EXPECT_NEAR(length(p.a), radius_v, 1e-12 * (1.0 + radius_v));
  EXPECT_NEAR(length(p.b), radius_v, 1e-12 * (1.0 + radius_v));
  EXPECT_NEAR(length(p.c), radius_top, 1e-12 * (1e-6 + radius_top));
  EXPECT_NEAR(length(p.d), radius_top, 1e-12 * (1e-6 + radius_top));
  if (radius_v > 0.0) {
    const Vec3 ab = cross(p.a, p.b);
    EXPECT_NEAR(dot(ab, p.h) / (length(ab) * h), -1.0, 1e-12);
  }
}

} // namespace hole_test
