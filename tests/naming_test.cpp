// Database naming: lower-casing, sanitising, unique names, the part-name map
// and its file, the name each model keeps, with the trace lines they log.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "named_cases.h"
#include "naming_state.h"
#include "vedo_slv.h"

namespace {

using vedo_test::PrintTo;

// Everything written to `file` since the last call.
class Capture {
 public:
  Capture() : file_(std::tmpfile()) {}
  ~Capture() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string take() {
    // The code under test writes through this same stream, and C requires a flush or a seek before
    // it is read. The loop below reads to the end of the file, which is what lets writing go on
    // directly afterwards, behind the text already there.
    std::fflush(file_);
    std::fseek(file_, offset_, SEEK_SET);
    std::string text;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file_)) > 0) text.append(buffer, n);
    // Advancing by the bytes just read makes the next call start at the first unread one: after a
    // first take of 40 bytes it seeks to byte 40, and it returns an empty string if nothing was
    // written since.
    offset_ += static_cast<long>(text.size());
    return text;
  }

 private:
  std::FILE* file_;
  long offset_ = 0;
};

// A host handle for the naming to key on; it never looks behind it.
ProMdl model(std::uintptr_t n) { return reinterpret_cast<ProMdl>(n); }

// One run's naming state with a full-trace log, released as the run does.
class NamingTest : public testing::Test {
 protected:
  void SetUp() override {
    baseline_ = sl_live_allocations(nullptr);
    run_state.log.use(log_.file());
    run_state.log_level = 3;
    sl_log_set_file(warnings_.file());
  }

  void TearDown() override {
    release_run(); // also takes the log away
    sl_log_set_file(nullptr);
    EXPECT_EQ(sl_live_allocations(nullptr), baseline_) << "the naming state leaks";
  }

  void read_map(const std::string& contents) {
    std::FILE* file = std::tmpfile();
    std::fwrite(contents.data(), 1, contents.size(), file);
    std::rewind(file);
    read_name_map_file(file);
    std::fclose(file);
  }

  // The name of a part not asked for before.
  const char* new_part_name(const char* name) {
    return get_solvane_name(model(++models_asked_), PRO_MDL_PART, name);
  }

  Capture log_;
  Capture warnings_;
  long baseline_ = 0;
  std::uintptr_t models_asked_ = 0;
};

// sanitize_name edits the characters in place, so the text is taken by value. The string keeps its
// length, and a rule that shortened the text would show as a mismatch.
std::string sanitized(std::string text) {
  sanitize_name(text.data());
  return text;
}

TEST(SanitizeName, KeepsExactlyThePrintablesThatAreNoScriptSyntax) {
  struct Case {
    unsigned byte;
    bool kept;
  };
  const Case boundaries[] = {
      {0x01, false}, {0x1F, false}, {0x20, false}, {0x21, true},  {0x22, false}, {0x23, true},
      {0x24, false}, {0x25, true},  {0x2E, true},  {0x2F, false}, {0x30, true},  {0x3A, true},
      {0x3B, false}, {0x3C, true},  {0x5A, true},  {0x5B, false}, {0x5C, false}, {0x5D, false},
      {0x5E, true},  {0x7A, true},  {0x7B, false}, {0x7C, true},  {0x7D, false}, {0x7E, true},
      {0x7F, false}, {0x80, false}, {0xFF, false}};
  for (const Case& c : boundaries) {
    // The byte stands between a small and a capital letter to show that its neighbours are
    // untouched and that sanitising does not fold case. Where char is signed, 0x80 and 0xFF arrive
    // as negative values.
    const std::string text = {'a', static_cast<char>(c.byte), 'Z'};
    EXPECT_EQ(sanitized(text), c.kept ? text : "a_Z") << std::hex << c.byte;
  }
  // Every byte, against the rule in words: printable, not blank, not one of
  // the nine syntax characters.
  for (unsigned byte = 1; byte < 256; ++byte) {
    const bool printable = byte > 0x20 && byte < 0x7F;
    // strchr would also match the terminating zero, which is why the loop starts at 1.
    const bool kept = printable && std::strchr("\"$/;[\\]{}", static_cast<int>(byte)) == nullptr;
    const std::string text(1, static_cast<char>(byte));
    EXPECT_EQ(sanitized(text), kept ? text : "_") << std::hex << byte;
  }
}

TEST(LowerCaseName, FoldsOnlyAsciiCapitals) {
  std::string text = "AZaz@[`{\xC4\xD6 Mixed9";
  lower_case_name(text.data());
  EXPECT_EQ(text, "azaz@[`{\xC4\xD6 mixed9");
}

// Names that are their own base ("part_1") are found by the search; once a
// base has been given a suffix, the next call for it goes on from there.
TEST_F(NamingTest, SuffixSearchGoesOnFromTheSuffixLastGiven) {
  for (const char* taken : {"part", "part_1", "part_2", "part_3"}) {
    EXPECT_STREQ(create_unique_name(taken), taken); // owned by the test's set below
  }
  log_.take();
  char* fourth = create_unique_name("Part");
  EXPECT_STREQ(fourth, "part_4");
  EXPECT_EQ(log_.take(),
            "create_unique_name( Part )\n"
            "\t\tfound duplicate (part)\n\tTrying part_1\n"
            "\t\tfound duplicate (part_1)\n\tTrying part_2\n"
            "\t\tfound duplicate (part_2)\n\tTrying part_3\n"
            "\t\tfound duplicate (part_3)\n\tTrying part_4\n"
            "\tnew name for Part is part_4\n");
  char* fifth = create_unique_name("PART");
  EXPECT_STREQ(fifth, "part_5");
  EXPECT_EQ(log_.take(),
            "create_unique_name( PART )\n"
            "\t\tfound duplicate (part)\n\tTrying part_5\n"
            "\tnew name for PART is part_5\n");
  // The set holds the very strings handed out, and frees them (the fixture
  // checks) on release.
  for (const char* n : {"part", "part_1", "part_2", "part_3"})
    EXPECT_NE(sl_rb_search(naming_state_of_run().db_name_set, 0, n), nullptr) << n;
  EXPECT_EQ(sl_rb_search(naming_state_of_run().db_name_set, 0, "part_4"), fourth);
  EXPECT_EQ(sl_rb_search(naming_state_of_run().db_name_set, 0, "part_5"), fifth);
}

// A part and an assembly may share a name, their objects being different.
TEST_F(NamingTest, ModelNamesShareKeysAcrossCaseAndKeepHighBytes) {
  create_empty_name_map();
  EXPECT_EQ(sl_hash_tbl_bins(naming_state_of_run().part_name_map), 512u);
  const char* bolt = get_solvane_name(model(1), PRO_MDL_PART, "Bolt");
  EXPECT_STREQ(bolt, "bolt");
  EXPECT_EQ(log_.take(),
            "get_solvane_name( bolt )\n"
            "create_unique_name( bolt )\n"
            "\tCreating rb tree for solvane names\n"
            "\tnew name for bolt is bolt\n"
            "\tCreating new solvane name (bolt) for part (bolt)\n");
  EXPECT_EQ(get_solvane_name(model(2), PRO_MDL_ASSEMBLY, "BOLT"), bolt);
  EXPECT_EQ(log_.take(), "get_solvane_name( bolt )\n\treturning bolt\n");

  // Different keys that sanitise alike get the suffix in order of asking.
  EXPECT_STREQ(get_solvane_name(model(3), PRO_MDL_PART, "N\xC4me"), "n_me");
  EXPECT_STREQ(get_solvane_name(model(4), PRO_MDL_PART, "n\xC5ME"), "n_me_1");
  EXPECT_STREQ(get_solvane_name(model(5), PRO_MDL_PART, "a/b"), "a_b");
  EXPECT_STREQ(get_solvane_name(model(6), PRO_MDL_PART, "A[B"), "a_b_1");
  EXPECT_STREQ(get_solvane_name(model(7), PRO_MDL_ASSEMBLY, "n\xC4me"), "n_me");
}

// Distinct models whose keys meet, as names that the host's narrow text,
// the byte-wise lower-casing or the name size made alike do: the first of
// each kind has the key's name, every other a name of its own, and each
// model has its name again whatever narrow name it is asked under.
TEST_F(NamingTest, TwoModelsOfOneKindNeverShareAName) {
  read_map("P1 First\n");
  struct Ask {
    std::uintptr_t model;
    ProMdlType type;
    const char* name;
    const char* db_name;
  };
  const Ask asks[] = {
      {1, PRO_MDL_PART, "Bolt", "bolt"},
      {2, PRO_MDL_PART, "BOLT", "bolt_1"},
      {3, PRO_MDL_ASSEMBLY, "bolt", "bolt"},
      {4, PRO_MDL_ASSEMBLY, "Bolt", "bolt_2"},
      // The map's name goes with the first model whose key is the part number.
      {5, PRO_MDL_PART, "P1", "first"},
      {6, PRO_MDL_PART, "p1", "p1"},
      {2, PRO_MDL_PART, "bolt", "bolt_1"},
      {1, PRO_MDL_PART, "BOLT", "bolt"},
      {4, PRO_MDL_ASSEMBLY, "bolt", "bolt_2"},
      {6, PRO_MDL_PART, "P1", "p1"},
      {5, PRO_MDL_PART, "other", "first"},
  };
  for (const Ask& a : asks)
    EXPECT_STREQ(get_solvane_name(model(a.model), a.type, a.name), a.db_name)
        << "model " << a.model << " as " << a.name;

  const std::string log = log_.take();
  EXPECT_NE(log.find("get_solvane_name( bolt )\n"
                     "\tpart (bolt) is taken by another model; creating a name of its own\n"
                     "create_unique_name( bolt )\n"
                     "\t\tfound duplicate (bolt)\n\tTrying bolt_1\n"
                     "\tnew name for bolt is bolt_1\n"
                     "\tCreating new solvane name (bolt_1) for part (bolt)\n"
                     "get_solvane_name( bolt )\n\treturning bolt\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("get_solvane_name( other )\n\treturning first\n"), std::string::npos) << log;
}

TEST_F(NamingTest, MapFileLines) {
  const std::string long_line = "P300 " + std::string(250, 'y') + " Q9   Rest Of Line" +
                                std::string(300 - 5 - 250 - 18, 'z') + "\n";
  ASSERT_EQ(long_line.size(), 301u);
  read_map(
      "1234-001 Left Bracket\n"
      "\n"
      " \t \n"
      "5678\n"
      "  5679 \t \r\n"
      "P1 First\n"
      "p1 Second\n"
      "P2 Nut  Plate\r\n"
      "A1 Same\n"
      "A2\tsame\n" +
      long_line + "Z9 end");
  EXPECT_EQ(sl_hash_tbl_bins(naming_state_of_run().part_name_map), 4096u);

  struct Lookup {
    const char* model;
    std::string db_name;
  };
  const Lookup lookups[] = {
      {"1234-001", "left_bracket"},
      {"LEFT_BRACKET", "left_bracket_1"}, // no key of the map
      {"p1", "first"},
      {"Second", "second"}, // the ignored line gave nothing out
      {"P2", "nut__plate"},
      {"a1", "same"},
      {"A2", "same_1"},
      {"p300", std::string(250, 'y')},
      {"q9", "rest_of_line" + std::string(27, 'z')},
      {"Z9", "end"},
      {"5678", "5678"},
  };
  for (const Lookup& l : lookups) EXPECT_EQ(new_part_name(l.model), l.db_name) << l.model;

  EXPECT_EQ(
      warnings_.take(),
      "Warning: unrecognizable line in part name file (bad part number):\n\t\n\n\tIgnoring\n"
      "Warning: unrecognizable line in part name file (bad part number):\n\t \t \n\n\tIgnoring\n"
      "Warning: unrecognizable line in part name file (bad part name):\n\t5678\n\tIgnoring\n"
      "Warning: unrecognizable line in part name file (bad part name):\n\t  5679\n\tIgnoring\n");
  const std::string log = log_.take();
  EXPECT_NE(log.find("name hash created, now filling it:\nline 1: 1234-001 Left Bracket\n"
                     "create_unique_name( left bracket )\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("\t\tpart_no = 1234-001, part name = left_bracket\n"
                     "\t\t\tCreating new hash tabel entry for above names\n"),
            std::string::npos);
  EXPECT_NE(
      log.find("line 7: p1 Second\n\t\t\tHash table entry already exists for part number (p1)\n"
               "line 8: "),
      std::string::npos);
  EXPECT_NE(log.find("line 12:  Q9   Rest Of Line"), std::string::npos);
  EXPECT_NE(log.find("line 13: Z9 end"), std::string::npos);
}

// --- Objects ---------------------------------------------------------------------
// A database name N gives the objects N (a region), "s."+N (a solid) and
// N+".c" (a combination); no two names given out may share an object.

struct NameLookup {
  const char* model;
  const char* db_name;
};

struct ObjectCase {
  const char* name;
  const char* map_file; // its names are given out first, in file order
  std::vector<NameLookup> lookups;
};

class ObjectNames : public NamingTest, public testing::WithParamInterface<ObjectCase> {};

TEST_P(ObjectNames, NoTwoNamesShareAnObject) {
  const ObjectCase& c = GetParam();
  read_map(c.map_file);
  for (const NameLookup& l : c.lookups) EXPECT_STREQ(new_part_name(l.model), l.db_name) << l.model;

  std::set<std::string> objects;
  std::size_t names = 0;
  sl_hash_record walk;
  for (sl_hash_entry* entry = sl_hash_tbl_first(naming_state_of_run().part_name_map, &walk);
       entry != nullptr; entry = sl_hash_tbl_next(&walk)) {
    const std::string db_name = static_cast<const char*>(sl_get_hash_value(entry));
    objects.insert({db_name, "s." + db_name, db_name + ".c"});
    ++names;
  }
  EXPECT_EQ(objects.size(), 3 * names);
}

INSTANTIATE_TEST_SUITE_P(
    Clashes, ObjectNames,
    ::testing::Values(
        ObjectCase{"without_full_stop_only_the_equal",
                   "P1 part\nP2 part\n",
                   {{"p1", "part"}, {"p2", "part_1"}, {"PART", "part_2"}, {"part_1", "part_1_1"}}},
        ObjectCase{
            "map_name_is_a_parts_solid", "P1 s.bolt\n", {{"p1", "s.bolt"}, {"bolt", "bolt_1"}}},
        ObjectCase{"solid_name_after_its_part",
                   "P1 bolt\nP2 s.bolt\nP3 s.bolt\n",
                   {{"p1", "bolt"}, {"p2", "s.bolt_1"}, {"p3", "s.bolt_2"}}},
        ObjectCase{"map_name_is_an_assemblys_combination",
                   "P1 asm.c\n",
                   {{"p1", "asm.c"}, {"ASM", "asm_1"}}},
        ObjectCase{"combination_name_after_its_assembly",
                   "P1 asm\nP2 asm.c\n",
                   {{"p1", "asm"}, {"p2", "asm.c_1"}}},
        ObjectCase{"solid_meets_combination", "P1 s.x\nP2 x.c\n", {{"p1", "s.x"}, {"p2", "x.c_1"}}},
        // "s.c" is the combination of "s" and the solid of "c".
        ObjectCase{"s_then_c", "P1 s\n", {{"p1", "s"}, {"C", "c_1"}}},
        ObjectCase{"c_then_s", "P1 c\n", {{"p1", "c"}, {"S", "s_1"}}},
        ObjectCase{"suffixed_candidate_meets_an_object",
                   "P1 bolt\nP2 bolt_1.c\nP3 bolt\n",
                   {{"p1", "bolt"}, {"p2", "bolt_1.c"}, {"p3", "bolt_2"}}},
        // The search goes on from the suffix last given, and still answers
        // the first free candidate when later names take some after it.
        ObjectCase{"first_free_after_the_suffix_last_given",
                   "P1 bolt\nP2 bolt\nP3 bolt_3\nP4 bolt\nP5 bolt\nP6 s.bolt_5\nP7 bolt\n",
                   {{"p1", "bolt"},
                    {"p2", "bolt_1"},
                    {"p3", "bolt_3"},
                    {"p4", "bolt_2"},
                    {"p5", "bolt_4"},
                    {"p6", "s.bolt_5"},
                    {"p7", "bolt_6"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Against the rule in words, over many names built to meet each other: each
// gets the first of base, base_1, base_2, ... none of whose three objects is
// an object of a name given out before it.
TEST_F(NamingTest, EveryNameIsTheFirstFreeCandidate) {
  const std::vector<std::string> pieces = {"bolt", "s", "c", ".", "_1", "_2", "x"};
  std::mt19937 random(0x0b1ec7);
  std::uniform_int_distribution<std::size_t> length(1, 3);
  std::uniform_int_distribution<std::size_t> piece(0, pieces.size() - 1);
  std::string map_file;
  std::vector<std::string> expected;
  std::set<std::string> objects;
  for (int line = 1; line <= 2000; ++line) {
    std::string base;
    for (std::size_t n = length(random); n > 0; --n) base += pieces[piece(random)];
    std::string name = base;
    for (int suffix = 1;
         objects.count(name) + objects.count("s." + name) + objects.count(name + ".c") != 0;
         ++suffix)
      name = base + "_" + std::to_string(suffix);
    objects.insert({name, "s." + name, name + ".c"});
    expected.push_back(name);
    map_file += "P" + std::to_string(line) + " " + base + "\n";
  }
  read_map(map_file);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const std::string part_no = "p" + std::to_string(i + 1);
    ASSERT_EQ(new_part_name(part_no.c_str()), expected[i]) << part_no;
  }
}

// The trace names the given-out name whose object the candidate would share.
TEST_F(NamingTest, ClashTraceNamesTheNameAlreadyGivenOut) {
  read_map("P1 s.bolt\n");
  log_.take();
  EXPECT_STREQ(new_part_name("Bolt"), "bolt_1");
  EXPECT_EQ(log_.take(),
            "get_solvane_name( bolt )\n"
            "create_unique_name( bolt )\n"
            "\t\tfound duplicate (s.bolt)\n\tTrying bolt_1\n"
            "\tnew name for bolt is bolt_1\n"
            "\tCreating new solvane name (bolt_1) for part (bolt)\n");
}

TEST_F(NamingTest, EmptyMapFileGivesAnEmptyTable) {
  read_map("");
  EXPECT_EQ(sl_hash_tbl_bins(naming_state_of_run().part_name_map), 4096u);
  sl_hash_record walk;
  EXPECT_EQ(sl_hash_tbl_first(naming_state_of_run().part_name_map, &walk), nullptr);
  EXPECT_EQ(log_.take(), "name hash created, now filling it:\n");
}

} // namespace
