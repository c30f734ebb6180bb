// No host name acts as script syntax: models and materials named with random
// Tcl-special bytes are converted end to end, and the checker must run the
// script, find exactly the expected objects, and read every name back.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "plugin_harness.h"
#include "tcl_checker.h"

namespace {

using Json = nlohmann::json;
using vedo_test::CheckResult;
using vedo_test::DbObject;
using vedo_test::PluginHarness;

// UTF-8 pieces: every character the script's language treats specially, white
// space, and non-ASCII. No full stop, so no name can become another's "s."
// or ".c" object.
const std::vector<std::string> kPieces = {
    "{", "}", "\\", "[", "]", "$", ";", "\"", "\n", "\r", "\t", " ", "#", "/",
    "a", "B", "z", "Q", "0", "_", "\xC3\xA9", "\xC3\x9F", "\xE4\xB8\xAD", "\xE2\x82\xAC"};

constexpr std::size_t kNarrowNameLimit = 31; // bytes the writers keep of a name

// Twelve pieces of up to three bytes can reach 36 bytes, past the limit of 31, so an overlong draw
// is thrown away whole and redrawn. Cutting it instead could split a UTF-8 character, and
// Json::dump() throws on invalid UTF-8.
std::string random_name(std::mt19937& random) {
  std::uniform_int_distribution<std::size_t> length(1, 12);
  std::uniform_int_distribution<std::size_t> piece(0, kPieces.size() - 1);
  while (true) {
    std::string name;
    for (std::size_t n = length(random); n > 0; --n) name += kPieces[piece(random)];
    if (name.size() <= kNarrowNameLimit) return name;
  }
}

// Touches A to Z alone, whatever the locale, so the bytes of multi-byte characters pass through
// unchanged.
std::string ascii_lower(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

// The form in which a host name is expected back from an attribute. The mapping loses information:
// "a{" and "a_" both give "a_", which is why distinct_names compares these values too.
std::string as_attribute(std::string name) {
  for (char& c : name)
    if (c == '{' || c == '}' || c == '\\') c = '_';
  return name;
}

// Names whose keys differ, so each model has database names of its own, and
// whose attribute values differ, so each object can be told by its name.
std::vector<std::string> distinct_names(std::mt19937& random, std::size_t count) {
  std::vector<std::string> names;
  std::set<std::string> keys;
  std::set<std::string> values;
  while (names.size() < count) {
    const std::string name = random_name(random);
    // Either clash rejects the draw. Names such as "a$" and "a_" still pass together although
    // is_db_name_of reduces both to "a_"; its numeric suffix allows for that.
    if (keys.count(ascii_lower(name)) != 0 || values.count(as_attribute(name)) != 0) continue;
    keys.insert(ascii_lower(name));
    values.insert(as_attribute(name));
    names.push_back(name);
  }
  return names;
}

// A database name made from `host_name`: lower-cased, every byte but the
// kept ones an underscore, and perhaps a uniqueness suffix "_N".
bool is_db_name_of(const std::string& db_name, const std::string& host_name) {
  std::string base;
  // Works byte by byte, so a two-byte character becomes two underscores: "B", a space and
  // "\xC3\xA9" give "b___". The "#" is kept.
  for (char c : ascii_lower(host_name)) {
    const unsigned char b = static_cast<unsigned char>(c);
    const bool kept = b > 0x20 && b < 0x7F && std::string("\"$/;[\\]{}").find(c) == std::string::npos;
    base += kept ? c : '_';
  }
  if (db_name == base) return true;
  // The size test demands at least one character after the underscore. For base "a", "a_12"
  // passes, while "a_" and "a_1x" fail; without the test "a_" would pass, as the digit search
  // below finds nothing wrong in an empty rest.
  if (db_name.size() < base.size() + 2 || db_name.compare(0, base.size() + 1, base + "_") != 0)
    return false;
  return db_name.find_first_not_of("0123456789", base.size() + 1) == std::string::npos;
}

// One triangle with fixed properties; only the material name varies, so differences between rounds
// come from names alone. The mass agrees with volume times density.
Json part(const std::string& material) {
  return {{"type", "part"},
          {"tessellation",
           {{"surfaces",
             {{{"vertices", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}},
               {"normals", {{0, 0, 1}, {0, 0, 1}, {0, 0, 1}}},
               {"facets", {{0, 1, 2}}}}}}}},
          {"surface_props",
           {{"diffuse", 0.3}, {"specular", 0.7}, {"shininess", 1.0}, {"transparency", 0.0},
            {"color", {1.0, 0.5, 0.0}}}},
          {"material", {{"name", material}, {"density", 7.85e-9}}},
          {"mass", {{"volume", 1.0}, {"density", 7.85e-9}, {"mass", 7.85e-9}}}};
}

// The names are kept beside the JSON built from them as the expected values; parts[i] is made of
// materials[i].
struct Model {
  std::string assembly;
  std::vector<std::string> parts;
  std::vector<std::string> materials;
  Json file;
};

Model random_model(std::mt19937& random, std::size_t part_count) {
  Model model;
  // Parts and assembly are drawn as one set because they are keys of the same "models" object,
  // where a repeated name would overwrite an earlier entry.
  std::vector<std::string> names = distinct_names(random, part_count + 1);
  model.assembly = names.back();
  names.pop_back();
  model.parts = names;
  Json models = Json::object();
  Json features = Json::array();
  for (std::size_t i = 0; i < part_count; ++i) {
    // Material names may repeat: they are checked through their part's region and never used to
    // find an object.
    model.materials.push_back(random_name(random));
    models[model.parts[i]] = part(model.materials[i]);
    features.push_back({{"id", static_cast<int>(i + 1)},
                        {"type", 1000},
                        {"model", model.parts[i]},
                        {"transform", {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}}});
  }
  models[model.assembly] = {{"type", "assembly"}, {"features", features}};
  model.file = {{"format", "vedo-host-model/1"},
                {"current", model.assembly},
                {"units", {{"code", 11}, {"name", "millimeter"}, {"inches", 0.03937007874015748}}},
                {"models", models}};
  return model;
}

// The one object of `kind` whose Vedo_Name is `host_name`; its name in `*name`.
const DbObject* object_named(const CheckResult& check, const std::string& kind,
                             const std::string& host_name, std::string* name) {
  const DbObject* found = nullptr;
  // The scan goes on after a match so that a second one is reported. With no match the result is
  // null and `*name` is left as it was.
  for (const auto& [object_name, object] : check.objects) {
    auto value = object.attributes.find("Vedo_Name");
    if (object.kind != kind || value == object.attributes.end() ||
        value->second != as_attribute(host_name))
      continue;
    EXPECT_EQ(found, nullptr) << "two " << kind << " objects carry " << host_name;
    found = &object;
    *name = object_name;
  }
  return found;
}

// A failed ASSERT here returns from this helper only, so the caller's loop goes on to the next
// part.
void expect_region_and_solid(const CheckResult& check, const Model& model, std::size_t i) {
  const std::string& host_name = model.parts[i];
  std::string region_name;
  const DbObject* region = nullptr;
  for (const auto& [name, object] : check.objects) {
    // The region flag is tested as well as the kind, since the assembly is also a "comb".
    if (object.kind == "comb" && object.field("region") == "yes" &&
        object.attributes.count("Vedo_Name") && object.attributes.at("Vedo_Name") == as_attribute(host_name)) {
      region = &object;
      region_name = name;
    }
  }
  ASSERT_NE(region, nullptr) << "no region for " << host_name << "\n" << check.database;
  EXPECT_TRUE(is_db_name_of(region_name, host_name)) << region_name;
  EXPECT_EQ(region->attributes.at("material_name"), as_attribute(model.materials[i]));
  // The tree is split as a Tcl list, so a quoted or escaped name is compared by its value.
  EXPECT_EQ(vedo_test::split_tcl_list(region->field("tree")),
            (std::vector<std::string>{"l", "s." + region_name}));
  std::string solid_name;
  const DbObject* solid = object_named(check, "bot", host_name, &solid_name);
  ASSERT_NE(solid, nullptr) << host_name;
  // The solid follows the region's final name, including any suffix: region "a_1" needs solid
  // "s.a_1".
  EXPECT_EQ(solid_name, "s." + region_name);
}

TEST(ScriptNamesProperty, RandomHostNamesNeverActAsSyntax) {
  // The fixed seed makes failures repeatable. One generator serves all rounds, so adding or
  // reordering a draw changes every name after it.
  std::mt19937 random(0x5eed);
  constexpr std::size_t kParts = 3;
  for (int round = 0; round < 25; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const Model model = random_model(random, kParts);
    PluginHarness harness(model.file.dump());
    const auto result = harness.run(PluginHarness::session(
        {{"output_file", "out.tcl"}, {"log_file", ""}, {"name_file", ""}, {"starting_ident", "1"},
         {"max_error", "1"}, {"min_error", "1"}, {"max_angle_ctrl", "0.5"},
         {"min_angle_ctrl", "0.5"}, {"isteps", "0"}}));
    ASSERT_EQ(result.outcomes, std::vector<std::string>{"Conversion complete"}) << model.file.dump();

    const CheckResult check = vedo_test::check_script(harness.path("out.tcl"));
    ASSERT_TRUE(check.ok) << check.error << "\n" << model.file.dump();
    // A region and a solid for each part, plus the assembly and "top": 2 * 3 + 2 = 8. An object
    // created by a name that ran as a command would break the count.
    EXPECT_EQ(check.objects.size(), 2 * kParts + 2) << check.database;
    for (std::size_t i = 0; i < kParts; ++i) expect_region_and_solid(check, model, i);

    std::string assembly_name;
    ASSERT_NE(object_named(check, "comb", model.assembly, &assembly_name), nullptr) << check.database;
    // Guards the substr calls below, where size() - 2 would wrap round on a shorter name.
    ASSERT_GE(assembly_name.size(), 2u);
    EXPECT_EQ(assembly_name.substr(assembly_name.size() - 2), ".c");
    // The ending comes off first because is_db_name_of accepts nothing after the digits; "a_1.c"
    // is checked as "a_1".
    EXPECT_TRUE(is_db_name_of(assembly_name.substr(0, assembly_name.size() - 2), model.assembly))
        << assembly_name;
    ASSERT_EQ(check.objects.count("top"), 1u) << check.database;
    const std::vector<std::string> top_tree = vedo_test::split_tcl_list(check.objects.at("top").field("tree"));
    ASSERT_EQ(top_tree.size(), 3u);
    EXPECT_EQ(top_tree[1], assembly_name);
  }
}

} // namespace
