// Small-feature elimination through the stand-in host: which holes, rounds
// and chamfers are picked under each option, the feature types that abandon
// the holes before them, the growth of the list, the suppression with its
// recovery, and the resumption with its error dialog.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hole_test_model.h"
#include "named_cases.h"
#include "sl.h"

namespace {

using vedo_test::PrintTo;

using namespace hole_test;
using vedo_test::contains;
using Lists = std::vector<std::vector<int>>;

// The sizes are json values, not doubles, so a case can mix numbers with the string "nan". Each
// size becomes one dimension, in the order given, and that order matters to the cases that set the
// first and last size apart.
json chamfer(int id, const std::vector<json>& sizes) {
  // Starting from an explicit empty array keeps "dimensions" an array even when no size is given;
  // a default-constructed json would stay null.
  json dimensions = json::array();
  for (const json& size : sizes) dimensions.push_back({{"type", 9}, {"value", size}});
  return {{"id", id}, {"type", 914}, {"dimensions", dimensions}};
}

// Keeps the position and diameter dimension of a plain hole but replaces its whole element tree,
// so the kind in element 1672 is the one thing that sets it apart. Kind 99 is neither of the two
// kinds, 16 and 24, that are built as cones.
json unrecognised_hole(int id, double diameter) {
  json hole = plain_hole(id, diameter, {0, 0, 5}, {0, 0, 0});
  hole["elements"] = json::array({int_element(1672, 99)});
  return hole;
}

// --- What is picked under each option ------------------------------------------

struct OptionCase {
  const char* name;
  // Brace order is facets_only, then elim_small, so {false, true} means subtraction with
  // elimination.
  Switches switches;
  // One inner list stands for one suppression with all its ids in feature order; an empty outer
  // list means that nothing was suppressed.
  Lists suppressed;
  std::vector<double> primitive_radii; // newest first
};

// The fixture holds no state; it exists so that the table of cases can be attached to the test.
class PickedUnderSwitches : public ::testing::TestWithParam<OptionCase> {};

// A wide and a narrow plain cylinder, a narrow hole of no recognised kind and
// a small round, with "min_hole" 4 and "min_round" 1 wherever they can be set.
TEST_P(PickedUnderSwitches, PickWhatTheSwitchesAsk) {
  const OptionCase& c = GetParam();
  std::vector<std::pair<std::string, std::string>> fields;
  if (c.switches.elim_small) fields = {{"min_hole", "4"}, {"min_round", "1"}};
  const Conversion run =
      convert(part_model(json::array({plain_hole(5, 6.0, {0, 0, 5}, {0, 0, 0}),
                                      plain_hole(6, 2.0, {10, 0, 5}, {10, 0, 0}),
                                      unrecognised_hole(7, 2.0), round_feature(8, 0.5)})),
              c.switches, fields);

  EXPECT_EQ(suppressed_lists(run.result), c.suppressed);
  const std::vector<Primitive> found = primitives(run.script);
  // Has to be an ASSERT: the loop below indexes primitive_radii by the primitives found and would
  // run past its end if there were more of them than expected.
  ASSERT_EQ(found.size(), c.primitive_radii.size()) << run.script;
  for (std::size_t i = 0; i < found.size(); ++i)
    expect_sound_cone(found[i], c.primitive_radii[i], c.primitive_radii[i]);
  // Whatever was suppressed for the tessellation must be active again once the run is over.
  EXPECT_TRUE(left_suppressed(run.result).empty());
  // With facets only and no elimination there is nothing to pick, so the features must not even be
  // visited. The other three combinations need the visit and are left out of this check.
  if (c.switches.facets_only && !c.switches.elim_small) {
    EXPECT_TRUE(vedo_test::traced_calls(run.result, "ProSolidFeatVisit").empty());
  }
}

// Hole 5 has radius 3 and hole 6 radius 1, hence {1.0, 3.0} with the newest first. With "min_hole"
// 4, hole 6 (diameter 2) is still suppressed but gets no cone, and round 8 joins because 0.5 is
// below 1. Hole 7 stays while holes are subtracted, since its kind is unrecognised. Under
// facets_only with elimination size alone decides: 6 and 7 go, and hole 5, at 6, stays.
INSTANTIATE_TEST_SUITE_P(
    Switches, PickedUnderSwitches,
    ::testing::Values(OptionCase{"subtract_all", {false, false}, {{5, 6}}, {1.0, 3.0}},
                      OptionCase{"subtract_and_eliminate", {false, true}, {{5, 6, 8}}, {3.0}},
                      OptionCase{"facets_and_eliminate", {true, true}, {{6, 7, 8}}, {}},
                      OptionCase{"facets_only", {true, false}, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Rounds and chamfers ---------------------------------------------------------

struct SizeCase {
  const char* name;
  // Must carry id 3, because the test expects exactly that id when the feature is picked.
  json feature;
  // Both limits are strings because they are entered as dialog field texts. Each case sets the
  // limit that does not concern its feature to "0".
  const char* min_round;
  const char* min_chamfer;
  bool picked;
};

class SmallSizes : public ::testing::TestWithParam<SizeCase> {};

// Each part holds a single feature, so the suppressed list answers directly whether that feature
// was picked. A size equal to its limit counts as not smaller.
TEST_P(SmallSizes, PickOnlyWhatIsStrictlySmaller) {
  const SizeCase& c = GetParam();
  const Conversion run = convert(part_model(json::array({c.feature})), {false, true},
                                 {{"min_round", c.min_round}, {"min_chamfer", c.min_chamfer}});
  const Lists expected = c.picked ? Lists{{3}} : Lists{};
  EXPECT_EQ(suppressed_lists(run.result), expected);
}

// Builds round 3 from raw dimensions, for what round_feature is not used for here: a size given as
// a diameter (type 4), two dimensions, none at all, or a value that is not a number.
json round_with(const json& dimensions) {
  return {{"id", 3}, {"type", 913}, {"dimensions", dimensions}};
}

// A type 4 dimension is halved before the comparison: 3.0 gives 1.5, which is below 1.6 but not
// below 1.5. Of two round dimensions the later one counts, so 0.5 followed by a diameter of 8.0 is
// judged as 4.0 against 2. A chamfer of 1.0, 3.0, 2.0 passes at 2.5 although its middle size is
// larger, and fails at 1.5 because of its last. A NaN is not less than any limit, and a feature
// without a size is kept even at 100.
INSTANTIATE_TEST_SUITE_P(
    Rules, SmallSizes,
    ::testing::Values(
        SizeCase{"round_below", round_feature(3, 2.0), "2.5", "0", true},
        SizeCase{"round_equal", round_feature(3, 2.0), "2.0", "0", false},
        SizeCase{"round_by_diameter_below",
                 round_with(json::array({{{"type", 4}, {"value", 3.0}}})), "1.6", "0", true},
        SizeCase{"round_by_diameter_equal",
                 round_with(json::array({{{"type", 4}, {"value", 3.0}}})), "1.5", "0", false},
        SizeCase{
            "round_last_dimension_wins",
            round_with(json::array({{{"type", 3}, {"value", 0.5}}, {{"type", 4}, {"value", 8.0}}})),
            "2", "0", false},
        SizeCase{"round_without_size", round_with(json::array()), "100", "0", false},
        SizeCase{"round_nan", round_with(json::array({{{"type", 3}, {"value", "nan"}}})), "100",
                 "0", false},
        SizeCase{"chamfer_one_size_below", chamfer(3, {1.0}), "0", "1.5", true},
        SizeCase{"chamfer_one_size_equal", chamfer(3, {1.0}), "0", "1.0", false},
        SizeCase{"chamfer_first_and_last_below", chamfer(3, {1.0, 3.0, 2.0}), "0", "2.5", true},
        SizeCase{"chamfer_last_not_below", chamfer(3, {1.0, 3.0, 2.0}), "0", "1.5", false},
        SizeCase{"chamfer_nan", chamfer(3, {1.0, "nan"}), "0", "5", false},
        SizeCase{"chamfer_without_size", chamfer(3, {}), "0", "100", false}),
    [](const auto& info) { return std::string(info.param.name); });

// --- Types that abandon the holes before them ---------------------------------------

TEST(AbandoningType, DropsTheHolesPickedBeforeIt) {
  // The order of the features is the point of this part: hole 5 stands before the feature of type
  // 917 and hole 9 after it, with round 7 also before it to show that other picks survive.
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 6.0, {0, 0, 5}, {0, 0, 0}), round_feature(7, 1.0),
                              plain_feature(8, 917), plain_hole(9, 4.0, {10, 0, 5}, {10, 0, 0})})),
      {false, true}, {{"min_round", "2"}});

  // Hole 5 is dropped, round 7 stays although it came before the 917 feature, and hole 9 is picked
  // as if nothing had happened.
  EXPECT_EQ(suppressed_lists(run.result), (Lists{{7, 9}}));
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), 1u) << run.script;
  // Hole 9 stands at x = 10 and hole 5 at x = 0, so this coordinate tells which of the two cones
  // was kept.
  EXPECT_DOUBLE_EQ(found[0].v[0], 10.0); // hole 9's
  expect_sound_cone(found[0], 2.0, 2.0);
  // The tree must agree with the primitives: a single subtraction, with no reference to the
  // abandoned cone of hole 5.
  EXPECT_EQ(region_tree(run.script), "{- { l {s.bolt} } {l {" + found[0].name + "}}}");
  // Matched as one piece, so the removal of hole 5 has to be logged directly after the heading.
  EXPECT_TRUE(contains(run.log,
                       "Removing any holes from CSG list and from features to delete\n"
                       "\tRemoving feature id 5 from deltion list\n"));
  // Takes the last tessellation call and the features that were suppressed at that moment, which
  // shows that the shortened list also took effect in the host.
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellate").back()["suppressed"],
            json::array({7, 9}));
}

struct TypeCase {
  int type;
  // True if a feature of this type drops the holes picked before it.
  bool abandons;
};

class FeatureTypes : public ::testing::TestWithParam<TypeCase> {};

// Hole 7 comes after the feature under test and is picked either way; the fate of hole 5 alone
// separates {{7}} from {{5, 7}}. The number of primitives has to follow, so a dropped hole loses
// its cone together with its place in the list.
TEST_P(FeatureTypes, BetweenTwoHoles) {
  const TypeCase& c = GetParam();
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), plain_feature(6, c.type),
                              plain_hole(7, 2.0, {10, 0, 5}, {10, 0, 0})})));
  const Lists expected = c.abandons ? Lists{{7}} : Lists{{5, 7}};
  EXPECT_EQ(suppressed_lists(run.result), expected);
  EXPECT_EQ(primitives(run.script).size(), c.abandons ? 1u : 2u) << run.script;
}

// Both answers occur in the table, also for neighbouring numbers such as 945 and 946 or 947 and
// 948, so a simple range check in the filter would not pass. The type number itself serves as the
// case name.
INSTANTIATE_TEST_SUITE_P(Types, FeatureTypes,
                         ::testing::Values(TypeCase{912, true}, TypeCase{916, false},
                                           TypeCase{920, true}, TypeCase{923, false},
                                           TypeCase{936, true}, TypeCase{940, false},
                                           TypeCase{945, true}, TypeCase{946, false},
                                           TypeCase{947, false}, TypeCase{948, true},
                                           TypeCase{1200, true}),
                         [](const auto& info) { return std::to_string(info.param.type); });

// The host skips a feature whose filter answers the failed query's status;
// the features around it are judged as usual.
TEST(FeatureTypeQuery, FailingSkipsOnlyThatFeature) {
  // Round 6 has radius 1.0 against a "min_round" of 2 and would be picked if its type could be
  // read, so its absence from the list comes from the fault. Hole 5 surviving shows that an
  // unreadable type does not abandon earlier holes.
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), round_feature(6, 1.0),
                              plain_hole(7, 2.0, {10, 0, 5}, {10, 0, 0})}),
                 kMillimetres,
                 json::array({{{"call", "ProFeatureTypeGet"}, {"feature", 6}, {"answer", -1}}})),
      {false, true}, {{"min_round", "2"}});
  EXPECT_EQ(suppressed_lists(run.result), (Lists{{5, 7}}));
  EXPECT_EQ(primitives(run.script).size(), 2u) << run.script;
  EXPECT_TRUE(contains(run.result.stderr_text, "ProFeatureTypeGet Failed for bolt!!\n"));
}

// --- The user's own feature states ----------------------------------------------

struct StatusCase {
  const char* name;
  int hole_status;  // of hole 6, as loaded
  int round_status; // of round 7, as loaded
  json faults;
  const char* report; // on standard error; null for none
};

class FeatureStatus : public ::testing::TestWithParam<StatusCase> {};

// Beside the active hole 5 stand hole 6 and round 7, which would be picked
// too were they active: only hole 5 is suppressed, subtracted and resumed,
// and the host's model keeps the other two as the user left them.
TEST_P(FeatureStatus, OnlyActiveFeaturesAreJudged) {
  // Both extra features are chosen to qualify by size: hole 6 is 2 wide against a minimum of 1,
  // and round 7 has radius 1 against 2. Their status is then the one reason left for passing them
  // over.
  const StatusCase& c = GetParam();
  json hole = plain_hole(6, 2.0, {10, 0, 5}, {10, 0, 0});
  hole["status"] = c.hole_status;
  json round = round_feature(7, 1.0);
  round["status"] = c.round_status;
  const Conversion run =
      convert(part_model(json::array({plain_hole(5, 6.0, {0, 0, 5}, {0, 0, 0}), hole, round}),
                         kMillimetres, c.faults),
              {false, true}, {{"min_hole", "1"}, {"min_round", "2"}});

  EXPECT_EQ(suppressed_lists(run.result), (Lists{{5}}));
  // A feature the user had suppressed must not be resumed by the conversion, so exactly one resume
  // call may appear, and it may name hole 5 alone.
  const auto resumed = vedo_test::traced_calls(run.result, "ProFeatureResume");
  ASSERT_EQ(resumed.size(), 1u);
  EXPECT_EQ(resumed[0]["ids"], json::array({5}));

  // Looks at the objects loaded from the script, not at its text: one cone ("tgc") must exist, and
  // the tree of "bolt" must subtract that very cone from the solid. The ASSERT protects the [0] in
  // the tree comparison.
  std::vector<std::string> loaded_primitives;
  for (const auto& [name, object] : run.check.objects)
    if (object.kind == "tgc") loaded_primitives.push_back(name);
  ASSERT_EQ(loaded_primitives.size(), 1u) << run.check.database;
  EXPECT_EQ(run.check.objects.at("bolt").field("tree"),
            "- {l s.bolt} {l {" + loaded_primitives[0] + "}}");
  const std::vector<Primitive> found = primitives(run.script);
  ASSERT_EQ(found.size(), 1u) << run.script;
  // Hole 6 would put its cone at x = 10.
  EXPECT_DOUBLE_EQ(found[0].v[0], 0.0); // hole 5's
  expect_sound_cone(found[0], 3.0, 3.0);

  // Compares the final state of the whole model: hole 5 is back to 0 after being suppressed and
  // resumed, and the other two still have the status they were loaded with.
  EXPECT_EQ(run.result.feature_statuses.at("bolt"),
            (std::map<int, int>{{5, 0}, {6, c.hole_status}, {7, c.round_status}}));
  EXPECT_TRUE(left_suppressed(run.result).empty());
  if (c.report != nullptr) {
    EXPECT_TRUE(contains(run.result.stderr_text, c.report)) << run.result.stderr_text;
  }
}

// In the last case both features are active (status 0) and just the query fails, which must keep
// them out as well. Its report spans two lines, so the failures have to be printed one after the
// other in feature order.
INSTANTIATE_TEST_SUITE_P(
    States, FeatureStatus,
    ::testing::Values(
        StatusCase{"user_suppressed", 5, 5, json::array(), nullptr},
        StatusCase{"inactive_and_unregenerated", 1, 6, json::array(), nullptr},
        StatusCase{"status_unreadable", 0, 0,
                   json::array({{{"call", "ProFeatureStatusGet"}, {"feature", 6}, {"answer", -1}},
                                {{"call", "ProFeatureStatusGet"}, {"feature", 7}, {"answer", -1}}}),
                   "Failed to get status for feature 6\nFailed to get status for feature 7\n"}),
    [](const auto& info) { return std::string(info.param.name); });

struct DropCase {
  const char* name;
  json faults;
  Lists suppressed;
  // May hold several lines; they are matched as one piece and must follow each other in the log.
  const char* log_line;
  const char* failure; // also on standard error; null for none
};

class DropHoles : public ::testing::TestWithParam<DropCase> {};

// Holes 5, 9 and 11, round 7 and chamfer 12 before an abandoning feature: the
// holes go, unless their handle or type cannot be had.
TEST_P(DropHoles, KeepsOnlyWhatIsNoHole) {
  // By the time feature 13 is reached, the list holds 5, 7, 9, 11 and 12. Going through it needs a
  // handle and a type for each id to tell holes from the rest, and the faults strike one of these
  // two queries.
  const DropCase& c = GetParam();
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), round_feature(7, 1.0),
                              plain_hole(9, 2.0, {0, 0, 5}, {0, 0, 0}),
                              plain_hole(11, 2.0, {0, 0, 5}, {0, 0, 0}), chamfer(12, {0.5}),
                              plain_feature(13, 917)}),
                 kMillimetres, c.faults),
      {false, true}, {{"min_round", "2"}, {"min_chamfer", "1"}});
  EXPECT_EQ(suppressed_lists(run.result), c.suppressed);
  // Holds for every case: a hole whose id stays in the list because of a fault still loses its
  // cone.
  EXPECT_TRUE(primitives(run.script).empty()) << run.script;
  EXPECT_TRUE(contains(run.log, c.log_line)) << run.log;
  // The failure is expected twice, on standard error and in the log, with the same text.
  if (c.failure != nullptr) {
    EXPECT_TRUE(contains(run.result.stderr_text, c.failure)) << run.result.stderr_text;
    EXPECT_TRUE(contains(run.log, c.failure)) << run.log;
  }
}

// From 5, 7, 9, 11, 12 the holes 5, 9 and 11 are removed, leaving {7, 12}. When hole 9 gives no
// handle, it stays and the result is {7, 9, 12}; when hole 11 gives no type, it is {7, 11, 12}. In
// both the remaining ids are still processed, so one failure does not end the clean-up.
INSTANTIATE_TEST_SUITE_P(
    Drop, DropHoles,
    ::testing::Values(
        DropCase{"all_known",
                 json::array(),
                 {{7, 12}},
                 "\tRemoving feature id 5 from deltion list\n"
                 "\tRemoving feature id 9 from deltion list\n"
                 "\tRemoving feature id 11 from deltion list\n",
                 nullptr},
        DropCase{"handle_fails",
                 json::array({{{"call", "ProFeatureInit"}, {"feature", 9}, {"answer", -1}}}),
                 {{7, 9, 12}},
                 "\tRemoving feature id 11 from deltion list\n",
                 "Failed to get handle for id 9\n"},
        // The filter's own type query of feature 11 goes through first.
        DropCase{
            "type_fails",
            json::array(
                {{{"call", "ProFeatureTypeGet"}, {"feature", 11}, {"skip", 1}, {"answer", -1}}}),
            {{7, 11, 12}},
            "\tRemoving feature id 9 from deltion list\n",
            "Failed to get feature type for id 11\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The list's room --------------------------------------------------------------

TEST(SuppressList, GrowsPastItsFirstRoom) {
  // The ids run from 100 to 229, which makes 130 rounds. If the list's initial capacity is ever
  // raised, this count has to stay above it, or the test no longer exercises the growth.
  json features = json::array();
  std::vector<int> ids;
  for (int id = 100; id < 230; ++id) {
    features.push_back(round_feature(id, 1.0));
    ids.push_back(id);
  }
  const Conversion run = convert(part_model(features), {false, true}, {{"min_round", "2"}});
  // Compares the ids as well as their order, all in one suppression, so an entry lost or
  // overwritten while the list is enlarged would show.
  EXPECT_EQ(suppressed_lists(run.result), Lists{ids});
  EXPECT_TRUE(left_suppressed(run.result).empty());
}

// When the list cannot grow the feature stays in the part; its primitive then
// only subtracts what the tessellated hole leaves empty.
TEST(SuppressList, WithoutRoomNothingIsSuppressed) {
  // The text selects the allocation to refuse and has to match the label used by the code that
  // grows the list, letter for letter.
  sl_refuse_realloc("fetaure ids to delete");
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), round_feature(7, 1.0)})),
      {false, true}, {{"min_round", "2"}});
  // The refusal outlives the conversion, so it is lifted at once, before the checks; otherwise it
  // would carry over into later tests in the same process.
  sl_refuse_realloc(nullptr);
  EXPECT_TRUE(suppressed_lists(run.result).empty());
  // With nothing suppressed there is nothing to resume, so the call must be absent altogether, not
  // made with an empty list.
  EXPECT_TRUE(vedo_test::traced_calls(run.result, "ProFeatureResume").empty());
  EXPECT_EQ(primitives(run.script).size(), 1u) << run.script;
  EXPECT_EQ(vedo_test::traced_calls(run.result, "ProPartTessellate").back()["suppressed"],
            json::array());
  EXPECT_TRUE(
      contains(run.result.stderr_text, "Failed to add feature 5 to list of features to delete\n"));
  EXPECT_TRUE(
      contains(run.result.stderr_text, "Failed to add feature 7 to list of features to delete\n"));
}

// --- A failed suppression -------------------------------------------------------------

struct RecoveryCase {
  const char* name;
  json resume_fault; // null: the host resumes
  // The log line expected right after the attempt to unsuppress feature 5.
  const char* outcome;
  // Used both for the features suppressed during the tessellation and for those still suppressed
  // at the end of the run.
  std::vector<int> left_suppressed;
};

class FailedSuppression : public ::testing::TestWithParam<RecoveryCase> {};

// Holes 5 and 9 and round 7: the host suppresses 5 before failing and cannot
// tell 9's status. Only 5 is resumed, on its own with option 1, and the part
// is tessellated whole.
TEST_P(FailedSuppression, ResumesWhatTheHostDidSuppress) {
  // The fault on ProFeatureSuppress answers with an error although it does suppress feature 5,
  // which imitates a host that stops halfway. The conversion therefore cannot rely on the answer
  // and has to ask for the status of each feature.
  const RecoveryCase& c = GetParam();
  // The filter's own status query of feature 9 goes through first.
  json faults = json::array(
      {{{"call", "ProFeatureSuppress"}, {"answer", -1}, {"suppressed", json::array({5})}},
       {{"call", "ProFeatureStatusGet"}, {"feature", 9}, {"skip", 1}, {"answer", -1}}});
  // A null fault must be left out, since the array should hold fault objects alone.
  if (!c.resume_fault.is_null()) faults.push_back(c.resume_fault);
  const Conversion run = convert(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), round_feature(7, 1.0),
                              plain_hole(9, 2.0, {10, 0, 5}, {10, 0, 0})}),
                 kMillimetres, faults),
      {false, true}, {{"min_round", "2"}});

  // This is what was asked for, not what was achieved: all three ids were passed in one call.
  EXPECT_EQ(suppressed_lists(run.result), (Lists{{5, 7, 9}}));
  const auto resumed = vedo_test::traced_calls(run.result, "ProFeatureResume");
  ASSERT_EQ(resumed.size(), 1u);
  // Feature 7 is found active and the status of feature 9 is unknown, so neither may be part of
  // the resume call.
  EXPECT_EQ(resumed[0]["ids"], json::array({5}));
  EXPECT_EQ(resumed[0]["options"], json::array({1}));
  for (const auto& tessellation : vedo_test::traced_calls(run.result, "ProPartTessellate"))
    EXPECT_EQ(tessellation["suppressed"], json(c.left_suppressed));
  // After a failed suppression no cone is subtracted, even where hole 5 could not be resumed; the
  // tree is the bare solid.
  EXPECT_TRUE(primitives(run.script).empty()) << run.script;
  EXPECT_EQ(region_tree(run.script), "{ l {s.bolt} }");
  EXPECT_EQ(left_suppressed(run.result), c.left_suppressed);
  // The error dialog belongs to the resumption after output; a failure at this earlier point is
  // reported on standard error and in the log.
  EXPECT_TRUE(run.result.error_dialogs.empty());

  const std::string& err = run.result.stderr_text;
  EXPECT_TRUE(contains(err, "Failed to delete 3 features from bolt\n")) << err;
  EXPECT_TRUE(contains(err, "Failed to get status for feature 9\n")) << err;
  // The expected log follows the list in order 5, 7, 9, with the outcome of the resumption placed
  // between the status of 5 and that of 7. As one string it also proves that a failed resumption
  // does not stop the loop.
  EXPECT_TRUE(contains(run.log,
                       "Failed to suppress features!!!\n"
                       "feat 5 status = PRO_FEAT_SUPPRESSED\n"
                       "Unsuppressing feature 5\n" +
                           std::string(c.outcome) +
                           "feat 7 status = PRO_FEAT_ACTIVE\n"
                           "Failed to get status for feature 9\n"))
      << run.log;
}

// An answer of -13 has its own message about missing parents, while -1 gets the general one; in
// both cases feature 5 remains suppressed.
INSTANTIATE_TEST_SUITE_P(
    Recovery, FailedSuppression,
    ::testing::Values(RecoveryCase{"resumed", nullptr, "\tfeature id 5 unsuppressed\n", {}},
                      RecoveryCase{"parents_missing",
                                   {{"call", "ProFeatureResume"}, {"answer", -13}},
                                   "\tsuppressed parents for feature 5 not found\n",
                                   {5}},
                      RecoveryCase{"resume_fails",
                                   {{"call", "ProFeatureResume"}, {"answer", -1}},
                                   "\tfeature id 5 unsuppression failed\n",
                                   {5}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- The resumption after output ----------------------------------------------------

const json kResumeFails = {{"call", "ProFeatureResume"}, {"answer", -1}};

// Compared in full, line breaks included. The count and the part name are filled in by the run, so
// this text fits a part "bolt" with two suppressed features.
const char* const kResumeErrorText =
    "During the conversion 2 features of part bolt\n"
    "were suppressed. After the conversion was complete, an\n"
    "attempt was made to unsuppress these same features.\n"
    "The unsuppression failed, so these features are still\n"
    "suppressed. Please exit Pro/E without saving any\n"
    "changes so that this problem will not persist.";

// Two runs in one session: the list is emptied after the failure, and the
// two features that the failure left suppressed are the model's own state
// when the second run meets them, so it leaves them alone: nothing is
// suppressed again and the suppressed hole is not subtracted.
TEST(FailedResumption, ShowsTheErrorDialogAndLeavesTheFeaturesSuppressed) {
  const Conversion run = vedo_test::convert_model(
      part_model(json::array({plain_hole(5, 2.0, {0, 0, 5}, {0, 0, 0}), round_feature(7, 1.0)}),
                 kMillimetres, json::array({kResumeFails}))
          .dump(),
      vedo_test::PluginHarness::session({{"output_file", "out.tcl"}, {"min_round", "2"}},
                                        {"elim_small"}, {"facets_only"}, "", 2));
  const vedo_test::HarnessResult& result = run.result;

  // One list and one dialog for both runs together: they come from the first run, and the second
  // adds none. Since both runs write out.tcl, the script checked below is the one from the second
  // run.
  EXPECT_EQ(suppressed_lists(result), (Lists{{5, 7}}));
  EXPECT_EQ(result.error_dialogs, (std::vector<std::string>{kResumeErrorText}));
  EXPECT_EQ(left_suppressed(result), (std::vector<int>{5, 7}));
  EXPECT_TRUE(contains(result.stderr_text, "Failed to unsuppress 2 features from bolt\n"));
  EXPECT_TRUE(primitives(run.script).empty());
  for (const auto& dialog : result.dialogs) EXPECT_NE(dialog, "vedo_slv_error");
}

struct DialogCase {
  const char* name;
  // Added after kResumeFails: the dialog is reached because the resumption fails, and then the
  // dialog fails too.
  json fault;
  const char* report;
};

class ErrorDialogFailure : public ::testing::TestWithParam<DialogCase> {};

TEST_P(ErrorDialogFailure, IsReportedOnStandardError) {
  const DialogCase& c = GetParam();
  const Conversion run = convert(part_model(json::array({round_feature(7, 1.0)}), kMillimetres,
                                            json::array({kResumeFails, c.fault})),
                                 {false, true}, {{"min_round", "2"}});
  // No text may count as shown, whether creating the dialog or filling it was refused.
  EXPECT_TRUE(run.result.error_dialogs.empty());
  EXPECT_TRUE(contains(run.result.stderr_text, c.report)) << run.result.stderr_text;
  // A failing dialog changes nothing about the features: round 7 is still suppressed, just as when
  // the message can be shown.
  EXPECT_EQ(left_suppressed(run.result), (std::vector<int>{7}));
  for (const auto& dialog : run.result.dialogs) EXPECT_NE(dialog, "vedo_slv_error");
}

// The number in the report is the answer of the failing call, -1 or -3, and both failures share
// the same wording. The first case also requires the count of features to be printed directly
// before the dialog's failure.
INSTANTIATE_TEST_SUITE_P(
    Dialog, ErrorDialogFailure,
    ::testing::Values(
        DialogCase{"create",
                   {{"call", "ProUIDialogCreate"}, {"dialog", "vedo_slv_error"}, {"answer", -1}},
                   "Failed to unsuppress 1 features from bolt\n"
                   "Failed to create dialog box for proe-slv, error = -1\n"},
        DialogCase{
            "text",
            {{"call", "ProUITextareaValueSet"}, {"dialog", "vedo_slv_error"}, {"answer", -3}},
            "Failed to create dialog box for proe-slv, error = -3\n"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
