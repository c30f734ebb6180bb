// Holes as truncated-cone subtractions, through the stand-in host: the
// geometry of every piece of a drilled hole and of a plain cylinder, the
// decision against the minimum diameter, unrecognised kinds, the region tree,
// hole numbers across parts and runs, and failures in a hole's visits.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hole_test_model.h"
#include "named_cases.h"
#include "sm.h"

namespace {

using vedo_test::PrintTo;

using namespace hole_test;
using vedo_test::press;
using vedo_test::set_fields;

Vec3 along(const Vec3& base, double distance, const Vec3& u) {
  return {base[0] + distance * u[0], base[1] + distance * u[1], base[2] + distance * u[2]};
}

Vec3 times(double factor, const Vec3& x) { return {factor * x[0], factor * x[1], factor * x[2]}; }

// The unit axis and the two directions across it that the pieces use: the
// library's perpendicular and the cross product taken with it first.
struct Frame {
  Vec3 u, a, b;
};

Frame frame_of(const Vec3& axis) {
  Frame frame;
  frame.u = times(1.0 / length(axis), axis);
  sm_vec_ortho(frame.a.data(), frame.u.data());
  const Vec3 b = cross(frame.a, frame.u);
  frame.b = times(1.0 / length(b), b);
  return frame;
}

void expect_vector(const Vec3& actual, const Vec3& expected, const char* what) {
  for (int k = 0; k < 3; ++k) {
    const double scale = std::max(std::abs(expected[k]), 1e-6);
    EXPECT_NEAR(actual[k], expected[k], 1e-12 * scale) << what << "[" << k << "]";
  }
}

// The six vectors of one piece from its hand-computed sizes (millimetres).
void expect_piece(const Primitive& p, const Frame& frame, const Vec3& v, double height,
                  double radius_v, double radius_top) {
  SCOPED_TRACE(p.name);
  expect_vector(p.v, v, "V");
  expect_vector(p.h, times(height, frame.u), "H");
  expect_vector(p.a, times(radius_v, frame.a), "A");
  expect_vector(p.b, times(radius_v, frame.b), "B");
  expect_vector(p.c, times(radius_top, frame.a), "C");
  expect_vector(p.d, times(radius_top, frame.b), "D");
  expect_sound_cone(p, radius_v, radius_top);
}

std::string hole_name(int number) { return "hole." + std::to_string(number) + " "; }

// --- A drilled hole with counterbore, countersink and drill tip ----------------

// Entry (1, 2, 3), 20 long along (0.6, 0, 0.8). Drill 6 wide and 20 deep;
// counterbore 10 wide, 3 deep; countersink 8 wide at 90 degrees; tip 118
// degrees. Element 82 comes first and 1347 wins; 431 is fetched only and 5000
// is not the hole's.
json drilled_hole() {
  return {{"id", 5},
          {"type", 911},
          {"elements",
           json::array({int_element(1672, 24), real_element(82, 99.0), real_element(1347, 6.0),
                        real_element(1663, 20.0), int_element(1675, 27), real_element(1349, 3.0),
                        real_element(1350, 10.0), int_element(1676, 28), real_element(1351, 8.0),
                        real_element(1352, 90.0), int_element(1662, 29), real_element(1348, 118.0),
                        real_element(431, 123.0), real_element(5000, 7.0)})},
          {"dimensions", json::array({{{"type", 4}, {"value", 6.0}}})},
          {"axes", json::array({line_axis({13, 2, 19}, {1, 2, 3})})}};
}

struct UnitCase {
  const char* name;
  json units;
  double f; // millimetres per model unit
};

class DrilledHole : public ::testing::TestWithParam<UnitCase> {};

TEST_P(DrilledHole, EveryPieceHasTheFormulasVectors) {
  const UnitCase& unit = GetParam();
  const Conversion run = convert(part_model(json::array({drilled_hole()}), unit.units));
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), 4u) << run.script;

  // Newest first: tip, bore, countersink, counterbore, numbered in the order made.
  const int first = found[3].number;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(found[i].name, hole_name(first + 3 - i));

  const double f = unit.f;
  const Frame frame = frame_of({12, 0, 16});
  const Vec3 entry = times(f, {1, 2, 3});
  const double csink_depth = 1.0000000000000002; // (8 - 6) / (2 tan 45 degrees)
  const double tip_height = 1.80258179699662;    // (3 - 1e-7) / tan 59 degrees
  expect_piece(found[3], frame, entry, 3.0 * f, 5.0 * f, 5.0 * f);
  expect_piece(found[2], frame, along(entry, 3.0 * f, frame.u), csink_depth * f, 4.0 * f, 3.0 * f);
  expect_piece(found[1], frame, along(entry, (3.0 + csink_depth) * f, frame.u),
               (20.0 - 3.0 - csink_depth) * f, 3.0 * f, 3.0 * f);
  expect_piece(found[0], frame, along(entry, 20.0 * f, frame.u), tip_height * f, 3.0 * f, 1e-7);

  EXPECT_EQ(region_tree(run.script), "{- {- {- {- { l {s.bolt} } {l {" + hole_name(first + 3) +
                                         "}}} {l {" + hole_name(first + 2) + "}}} {l {" +
                                         hole_name(first + 1) + "}}} {l {" + hole_name(first) +
                                         "}}}");
  EXPECT_EQ(suppressed_lists(run.result), (std::vector<std::vector<int>>{{5}}));
  const auto tessellations = vedo_test::traced_calls(run.result, "ProPartTessellate");
  ASSERT_FALSE(tessellations.empty());
  EXPECT_EQ(tessellations.back()["suppressed"], json::array({5}));
  EXPECT_TRUE(left_suppressed(run.result).empty());
  EXPECT_NE(run.log.find("Doing a CSG hole subtraction\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Units, DrilledHole,
                         ::testing::Values(UnitCase{"millimetres", kMillimetres, 1.0},
                                           UnitCase{"inches", kInches, 25.4}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- A plain cylinder against "min_hole" ----------------------------------------

struct CylinderCase {
  const char* name;
  bool has_diameter;
  const char* min_hole;
  bool makes_primitive;
};

class PlainCylinder : public ::testing::TestWithParam<CylinderCase> {};

// Entry (1, 1, 1), axis (3, 4, 5), diameter 6: it leaves the tessellation
// either way, with its primitive unless it is narrower than the minimum.
TEST_P(PlainCylinder, IsSuppressedAndSubtractedUnlessTooNarrow) {
  const CylinderCase& c = GetParam();
  json hole = plain_hole(5, 6.0, {4, 5, 6}, {1, 1, 1});
  if (!c.has_diameter) hole.erase("dimensions");
  const Conversion run =
      convert(part_model(json::array({hole}), kInches), {false, true}, {{"min_hole", c.min_hole}});

  EXPECT_EQ(suppressed_lists(run.result), (std::vector<std::vector<int>>{{5}}));
  const std::vector<Primitive> found = primitives(run.script);
  if (!c.makes_primitive) {
    EXPECT_TRUE(found.empty()) << run.script;
    EXPECT_EQ(region_tree(run.script), "{ l {s.bolt} }");
    return;
  }
  ASSERT_EQ(found.size(), 1u) << run.script;
  const double f = 25.4;
  const double radius = c.has_diameter ? 3.0 * f : 0.0;
  const Vec3 axis = {3, 4, 5};
  const Frame frame = frame_of(axis);
  const Primitive& p = found[0];
  expect_vector(p.v, times(f, {1, 1, 1}), "V");
  expect_vector(p.h, times(f, axis), "H");
  expect_vector(p.a, times(radius, frame.a), "A");
  expect_vector(p.b, times(radius, frame.b), "B");
  expect_vector(p.c, times(radius, frame.a), "C");
  expect_vector(p.d, times(radius, frame.b), "D");
  expect_sound_cone(p, radius, radius);
  EXPECT_EQ(region_tree(run.script), "{- { l {s.bolt} } {l {" + p.name + "}}}");
}

INSTANTIATE_TEST_SUITE_P(
    MinHole, PlainCylinder,
    ::testing::Values(CylinderCase{"below_minimum", true, "5", true},
                      CylinderCase{"at_minimum", true, "6", true},
                      CylinderCase{"above_minimum", true, "7", false},
                      CylinderCase{"no_dimension_minimum_zero", false, "0", true},
                      CylinderCase{"no_dimension_minimum_above_zero", false, "1", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Unrecognised kinds ------------------------------------------------------------

// A kind other than 16 and 24 stays in the part however small it is; so does
// a hole without an element tree right after a recognised one, since the
// earlier hole's kind does not carry over.
TEST(UnrecognisedHole, StaysInThePartWithoutAPrimitive) {
  json odd = plain_hole(6, 2.0, {0, 0, 5}, {0, 0, 0});
  odd["elements"] = json::array({int_element(1672, 99)});
  json treeless = plain_hole(7, 2.0, {0, 0, 5}, {0, 0, 0});
  treeless.erase("elements");
  const Conversion run =
      convert(part_model(json::array({plain_hole(5, 6.0, {0, 0, 9}, {0, 0, 1}), treeless, odd})),
              {false, true}, {{"min_hole", "5"}});

  EXPECT_EQ(suppressed_lists(run.result), (std::vector<std::vector<int>>{{5}}));
  EXPECT_EQ(primitives(run.script).size(), 1u) << run.script;
  const std::string unrecognised = "Unrecognized hole type\n";
  const std::size_t first = run.result.stderr_text.find(unrecognised);
  ASSERT_NE(first, std::string::npos) << run.result.stderr_text;
  EXPECT_NE(run.result.stderr_text.find(unrecognised, first + 1), std::string::npos);
}

// --- A hole right after a recognised one -------------------------------------------

struct FollowingHole {
  const char* name;
  json earlier; // id 5
  std::size_t earlier_pieces;
  json following;               // id 7
  std::size_t following_pieces; // 0: it stays in the part, unrecognised
};

class HoleAfterARecognisedOne : public ::testing::TestWithParam<FollowingHole> {};

// What the following hole's tree and axis lack is not taken from the earlier
// hole: without a tree it has no kind, without an axis it stands at the
// origin with no height, and without the tip kind it has no tip.
TEST_P(HoleAfterARecognisedOne, TakesNothingFromIt) {
  const FollowingHole& c = GetParam();
  const Conversion run = convert(part_model(json::array({c.earlier, c.following})), {false, true},
                                 {{"min_hole", "5"}});

  const bool built = c.following_pieces > 0;
  EXPECT_EQ(suppressed_lists(run.result),
            (std::vector<std::vector<int>>{built ? std::vector<int>{5, 7} : std::vector<int>{5}}));
  EXPECT_EQ(run.result.stderr_text.find("Unrecognized hole type\n") == std::string::npos, built)
      << run.result.stderr_text;
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), c.earlier_pieces + c.following_pieces) << run.script;
  if (c.following.contains("axes")) return;
  for (std::size_t i = 0; i < c.following_pieces; ++i) {
    SCOPED_TRACE(found[i].name);
    expect_vector(found[i].v, {0, 0, 0}, "V");
    expect_vector(found[i].h, {0, 0, 0}, "H");
  }
}

json plain_cylinder() { return plain_hole(5, 6.0, {0, 0, 9}, {0, 0, 1}); }

json following_without(json hole, const char* key) {
  hole["id"] = 7;
  hole.erase(key);
  return hole;
}

json treeless() {
  return following_without(plain_hole(7, 6.0, {20, 0, 5}, {20, 0, 0}), "elements");
}

// The drilled hole on its own axis, its tree without the tip kind (1662).
json tipless_drilled_hole() {
  json hole = drilled_hole();
  hole["id"] = 7;
  hole["axes"] = json::array({line_axis({20, 0, 5}, {20, 0, 0})});
  json& elements = hole["elements"];
  for (auto it = elements.begin(); it != elements.end(); ++it) {
    if ((*it)["id"] == 1662) {
      elements.erase(it);
      break;
    }
  }
  return hole;
}

INSTANTIATE_TEST_SUITE_P(
    Following, HoleAfterARecognisedOne,
    ::testing::Values(FollowingHole{"treeless_after_drilled", drilled_hole(), 4, treeless(), 0},
                      FollowingHole{"axisless_after_plain", plain_cylinder(), 1,
                                    following_without(plain_cylinder(), "axes"), 1},
                      FollowingHole{"axisless_after_drilled", drilled_hole(), 4,
                                    following_without(drilled_hole(), "axes"), 4},
                      FollowingHole{"tipless_after_drilled", drilled_hole(), 4,
                                    tipless_drilled_hole(), 3}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The region tree -----------------------------------------------------------------

TEST(RegionTree, SubtractsTheNewestHoleInnermost) {
  const Conversion run = convert(part_model(json::array(
      {plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), plain_hole(6, 4.0, {10, 0, 5}, {10, 0, 0}),
       plain_hole(7, 6.0, {20, 0, 5}, {20, 0, 0})})));
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), 3u) << run.script;
  const int n = found[2].number;
  // The script holds the last hole visited first, each with its own axis and size.
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(found[i].number, n + 2 - i);
    EXPECT_DOUBLE_EQ(found[i].v[0], 10.0 * (2 - i));
    expect_sound_cone(found[i], 3.0 - i, 3.0 - i);
  }
  EXPECT_EQ(region_tree(run.script), "{- {- {- { l {s.bolt} } {l {" + hole_name(n + 2) +
                                         "}}} {l {" + hole_name(n + 1) + "}}} {l {" + hole_name(n) +
                                         "}}}");
  EXPECT_EQ(suppressed_lists(run.result), (std::vector<std::vector<int>>{{5, 6, 7}}));
  EXPECT_NE(run.log.find("Final tree: " + region_tree(run.script) + "\n"), std::string::npos);
}

// --- Hole numbers ------------------------------------------------------------------

std::vector<int> numbers_in(const std::string& script) {
  std::vector<int> numbers;
  for (const Primitive& p : primitives(script)) numbers.push_back(p.number);
  return numbers;
}

// Two parts of one assembly, converted twice in one session: the counter
// goes on across the parts and from the first run into the second.
TEST(HoleNumbers, GoOnAcrossPartsAndRuns) {
  auto part = [&](int hole_id) {
    return json{{"type", "part"},
                {"tessellation", vedo_test::triangle_tessellation()},
                {"features", json::array({plain_hole(hole_id, 2.0, {0, 0, 5}, {0, 0, 0})})}};
  };
  const json models = {{"TOP",
                        {{"type", "assembly"},
                         {"features", json::array({vedo_test::component(40, "P1"),
                                                   vedo_test::component(41, "P2")})}}},
                       {"P1", part(5)},
                       {"P2", part(6)}};
  vedo_test::PluginHarness harness(vedo_test::model_file(models, "TOP").dump());
  // The fixture checks both scripts.
  const Conversion run = vedo_test::convert_model(
      harness, {set_fields({{"output_file", "a.tcl"}}), press("doit"),
                set_fields({{"output_file", "b.tcl"}}), press("doit"), press("quit")});
  const std::vector<int> first = numbers_in(run.script);
  const std::vector<int> second = numbers_in(harness.read_file("b.tcl"));
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  const int n = first[0];
  EXPECT_EQ(first, (std::vector<int>{n, n + 1}));
  EXPECT_EQ(second, (std::vector<int>{n + 2, n + 3}));
}

// --- A failing visit on the second of three holes ------------------------------------

struct VisitFailure {
  const char* name;
  json faults;
  json second_hole_axis;     // null: the usual line
  json second_hole_elements; // null: the usual ones
  const char* report;
};

class FailingVisit : public ::testing::TestWithParam<VisitFailure> {};

// The first hole stays picked, suppressed and subtracted; the second and
// third are neither.
TEST_P(FailingVisit, EndsThePartsFeatureVisit) {
  const VisitFailure& c = GetParam();
  json second = plain_hole(6, 2.0, {10, 0, 5}, {10, 0, 0});
  if (!c.second_hole_axis.is_null()) second["axes"] = json::array({c.second_hole_axis});
  if (!c.second_hole_elements.is_null()) second["elements"] = c.second_hole_elements;
  const Conversion run =
      convert(part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), second,
                                      plain_hole(7, 2.0, {20, 0, 5}, {20, 0, 0})}),
                         kMillimetres, c.faults));

  EXPECT_EQ(suppressed_lists(run.result), (std::vector<std::vector<int>>{{5}}));
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), 1u) << run.script;
  EXPECT_DOUBLE_EQ(found[0].v[0], 0.0);
  EXPECT_NE(run.result.stderr_text.find(c.report), std::string::npos) << run.result.stderr_text;
}

const json kSecondCall = {{"skip", 1}, {"times", 1}, {"answer", -1}};

json second_call_of(const char* call) {
  json fault = kSecondCall;
  fault["call"] = call;
  return json::array({fault});
}

INSTANTIATE_TEST_SUITE_P(
    SecondHole, FailingVisit,
    ::testing::Values(
        VisitFailure{"element_id", second_call_of("ProElementIdGet"), nullptr, nullptr,
                     "Failed to get element id!!!\nElement visit failed for feature (6) of bolt\n"},
        VisitFailure{"element_value", second_call_of("ProElementValueGet"), nullptr, nullptr,
                     "Failed to get value\n"},
        // 594 is fetched although nothing keeps it.
        VisitFailure{"fetched_only_value_data", second_call_of("ProValueDataGet"), nullptr,
                     json::array({real_element(594, 1.0), int_element(1672, 16)}),
                     "Failed to get value data\n"},
        VisitFailure{"dimension_type", second_call_of("ProDimensionTypeGet"), nullptr, nullptr,
                     "ProDimensionTypeGet Failed for bolt\n"},
        VisitFailure{"dimension_value", second_call_of("ProDimensionValueGet"), nullptr, nullptr,
                     "ProDimensionValueGet Failed for bolt\n"},
        VisitFailure{"axis_geometry", second_call_of("ProGeomitemdataGet"), nullptr, nullptr,
                     "Failed to get geomitem for type 21\n"},
        VisitFailure{"axis_no_line", json::array(), json{{"curve", "arc"}}, nullptr,
                     "Failed to get line data for axis\n"},
        VisitFailure{"axis_no_curve", json::array(), json{{"curve", nullptr}}, nullptr,
                     "Failed to get line data for axis\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
