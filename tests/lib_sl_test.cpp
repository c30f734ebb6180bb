// The utility library: tagged memory, vls, hash table, ordered tree, line
// reading, log and exit.
#include "sl.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

TEST(SlMemory, LiveCountsFollowTheAllocationTagText) {
  // Other blocks may be live already, so the total is compared with this starting value and not
  // with 0.
  long all_before = sl_live_allocations(nullptr);
  // A writable array, so that the text can be changed after the allocation. A library that kept
  // only the pointer would lose count of the block.
  char tag[] = "test blocks";
  void* a = sl_malloc(10, tag);
  void* b = sl_calloc(4, 8, "test blocks"); // same text, other pointer
  char* c = sl_strdupm("text", "test other");
  tag[0] = 'T'; // the count belongs to the text as it was, not to the buffer
  EXPECT_EQ(sl_live_allocations("test blocks"), 2);
  EXPECT_EQ(sl_live_allocations("test other"), 1);
  EXPECT_EQ(sl_live_allocations("Test blocks"), 0);
  EXPECT_EQ(sl_live_allocations(nullptr), all_before + 3);

  sl_free(a, "test mistyped"); // frees balance the tag the block was allocated under
  sl_free(b, "test blocks");
  sl_free(c, "test other");
  // Freeing null must not be booked: the count for this tag would otherwise end at -1.
  sl_free(nullptr, "test blocks");
  EXPECT_EQ(sl_live_allocations("test blocks"), 0);
  EXPECT_EQ(sl_live_allocations("test other"), 0);
  // The mistyped tag stays at 0 as well; booking the free under the tag passed in would make it
  // -1.
  EXPECT_EQ(sl_live_allocations("test mistyped"), 0);
  EXPECT_EQ(sl_live_allocations(nullptr), all_before);
}

TEST(SlMemory, ReallocKeepsContentAndRebooksUnderItsTag) {
  // With a null block this is a plain allocation, booked under the tag given.
  auto* block = static_cast<char*>(sl_realloc(nullptr, 4, "test realloc a"));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "abc", 4);
  // Growing from 4 bytes to 1048576 makes it likely that the block has to move, which puts the
  // copying to the test.
  block = static_cast<char*>(sl_realloc(block, 1 << 20, "test realloc b"));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "abc");
  // The block changes tags: one comes off the old tag and one goes onto the new, so it is never
  // counted twice.
  EXPECT_EQ(sl_live_allocations("test realloc a"), 0);
  EXPECT_EQ(sl_live_allocations("test realloc b"), 1);
  // Freed under its former tag on purpose. The count that drops is that of the tag the block was
  // last booked under.
  sl_free(block, "test realloc a");
  EXPECT_EQ(sl_live_allocations("test realloc b"), 0);
}

TEST(SlMemory, RefusedReallocAnswersNullAndKeepsTheBlock) {
  auto* block = static_cast<char*>(sl_malloc(8, "test refused"));
  std::memcpy(block, "kept", 5);
  // The refusal goes by tag and stays in force over several calls. It hits growing a block and
  // allocating from null alike, while other tags go on working.
  sl_refuse_realloc("test refused");
  EXPECT_EQ(sl_realloc(block, 64, "test refused"), nullptr);
  EXPECT_EQ(sl_realloc(nullptr, 64, "test refused"), nullptr);
  void* other = sl_realloc(nullptr, 64, "test not refused");
  EXPECT_NE(other, nullptr);
  // Null lifts the refusal. It is library-wide state, so it must be lifted before the same tag can
  // succeed below and before other tests run.
  sl_refuse_realloc(nullptr);
  // As with the standard realloc, a refusal leaves the old block valid and owned by the caller,
  // who must still free it.
  EXPECT_STREQ(block, "kept");
  EXPECT_EQ(sl_live_allocations("test refused"), 1);
  block = static_cast<char*>(sl_realloc(block, 64, "test refused"));
  ASSERT_NE(block, nullptr);
  EXPECT_STREQ(block, "kept");
  sl_free(block, "test refused");
  sl_free(other, "test not refused");
  EXPECT_EQ(sl_live_allocations("test refused"), 0);
  EXPECT_EQ(sl_live_allocations("test not refused"), 0);
}

TEST(SlMemory, CallocZeroesAndStrdupCopies) {
  auto* zeros = static_cast<unsigned char*>(sl_calloc(100, 3, "test calloc"));
  // 100 items of 3 bytes give 300 bytes, and the comparison covers the whole block.
  EXPECT_EQ(std::vector<unsigned char>(zeros, zeros + 300), std::vector<unsigned char>(300, 0));
  sl_free(zeros, "test calloc");
  char source[] = "copied";
  char* copy = sl_strdupm(source, "test calloc");
  // Changing the source afterwards shows that the copy has storage of its own.
  source[0] = 'X';
  EXPECT_STREQ(copy, "copied");
  sl_free(copy, "test calloc");
}

TEST(SlMemory, StrlcpyTruncatesAndAnswersTheSourceLength) {
  struct Case {
    std::size_t size;
    const char* expected;
  };
  for (const Case& c :
       {Case{1, ""}, Case{2, "h"}, Case{5, "hell"}, Case{6, "hello"}, Case{64, "hello"}}) {
    char target[64];
    std::memset(target, '#', sizeof target);
    EXPECT_EQ(sl_strlcpym(target, "hello", c.size), 5U);
    EXPECT_STREQ(target, c.expected) << "size " << c.size;
  }
  char untouched = '#';
  EXPECT_EQ(sl_strlcpym(&untouched, "hello", 0), 5U);
  EXPECT_EQ(untouched, '#');
}

// ---------------------------------------------------------------------------
// Process and log
// ---------------------------------------------------------------------------

TEST(SlExitDeathTest, EndsWithTheStatusAfterTheMessage) {
  // The exit happens in a child process, so the test program lives on. The pattern is matched
  // against standard error, which is where the message has to go.
  EXPECT_EXIT(sl_exit(3, "stopped after %d parts\n", 7), testing::ExitedWithCode(3),
              "stopped after 7 parts");
  // A null format is allowed and still ends the process with the given status.
  EXPECT_EXIT(sl_exit(1, nullptr), testing::ExitedWithCode(1), "");
}

// Reads from the start whatever the current position. The rewind is also what C requires between
// writing to a stream and reading from it.
std::string read_all(std::FILE* file) {
  std::rewind(file);
  std::string text;
  // c is an int so that EOF stays distinct from a byte of value 255.
  for (int c = std::fgetc(file); c != EOF; c = std::fgetc(file)) {
    text.push_back(static_cast<char>(c));
  }
  return text;
}

TEST(SlLog, WritesFormattedTextToTheChosenFile) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  sl_log_set_file(file);
  sl_log("%s has %d faces\n", "block", 6);
  sl_log("second\n");
  // Detaches the log before the file is closed; otherwise later log calls would write to a closed
  // stream.
  sl_log_set_file(nullptr);
  EXPECT_EQ(read_all(file), "block has 6 faces\nsecond\n");
  std::fclose(file);
}

TEST(SlFgets, ReadsLongLinesInPiecesAndAnswersNullAtTheEnd) {
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  // The first and last characters are marked so that a piece cut at the wrong place, or a lost
  // end, does not pass among the x's.
  std::string long_line(300, 'x');
  long_line[0] = 'a';
  long_line[299] = 'z';
  std::fputs((long_line + "\nshort\nlast").c_str(), file);
  std::rewind(file);

  // Holds 255 characters and the terminator. The long line is 301 characters with its newline and
  // so arrives as 255 and 46.
  char buffer[256];
  std::vector<std::string> pieces;
  while (sl_fgets(buffer, sizeof buffer, file) != nullptr) {
    pieces.emplace_back(buffer);
  }
  ASSERT_EQ(pieces.size(), 4U);
  EXPECT_EQ(pieces[0], long_line.substr(0, 255));
  EXPECT_EQ(pieces[1], long_line.substr(255) + "\n");
  EXPECT_EQ(pieces[2], "short\n");
  // The last line has no newline in the file and none is added, which is how a caller can tell it
  // from a complete line.
  EXPECT_EQ(pieces[3], "last");
  EXPECT_EQ(sl_fgets(buffer, sizeof buffer, file), nullptr);
  std::fclose(file);
}

// ---------------------------------------------------------------------------
// vls
// ---------------------------------------------------------------------------

TEST(SlVls, BuildsTextByCopyAppendAndPrintf) {
  sl_vls vls;
  sl_vls_init(&vls);
  // The address can be read straight after the initialisation; it is not null although nothing has
  // been added.
  EXPECT_STREQ(sl_vls_addr(&vls), "");
  sl_vls_strcpy(&vls, "first");
  sl_vls_strcpy(&vls, "put"); // replaces
  sl_vls_strcat(&vls, " ");
  sl_vls_printf(&vls, "%s=%d", "faces", 12);
  sl_vls_printf(&vls, ";%.3f", 1.5); // appends
  EXPECT_STREQ(sl_vls_addr(&vls), "put faces=12;1.500");
  // 3 for "put", 1 for the space, 8 for "faces=12" and 6 for ";1.500".
  EXPECT_EQ(sl_vls_strlen(&vls), 18U);

  sl_vls_trunc(&vls, 3);
  EXPECT_STREQ(sl_vls_addr(&vls), "put");
  sl_vls_trunc(&vls, 10); // longer than the text: unchanged
  EXPECT_STREQ(sl_vls_addr(&vls), "put");
  EXPECT_EQ(sl_vls_strlen(&vls), 3U);
  sl_vls_free(&vls);
  // The length may still be asked after the free and is 0.
  EXPECT_EQ(sl_vls_strlen(&vls), 0U);
}

TEST(SlVls, GrowsThroughManyAppends) {
  sl_vls vls;
  sl_vls_init(&vls);
  std::string expected;
  // The numbers with their commas come to 8890 characters in small steps, so the buffer has to
  // grow while it already holds text. The 5000 added afterwards test one large step.
  for (int i = 0; i < 2000; ++i) {
    sl_vls_printf(&vls, "%d,", i);
    expected += std::to_string(i) + ",";
  }
  sl_vls_strcat(&vls, std::string(5000, 'q').c_str());
  expected += std::string(5000, 'q');
  EXPECT_EQ(std::string(sl_vls_addr(&vls)), expected);
  EXPECT_EQ(sl_vls_strlen(&vls), expected.size());
  sl_vls_free(&vls);
}

TEST(SlVls, StrgrabHandsOverTheTextAtItsAddress) {
  long live_before = sl_live_allocations(nullptr);
  sl_vls vls;
  sl_vls_init(&vls);
  sl_vls_printf(&vls, "name_%d", 4);
  // Taken before the grab, to show that the buffer itself changes hands and no copy is made.
  char* address = sl_vls_addr(&vls);
  char* grabbed = sl_vls_strgrab(&vls);
  EXPECT_EQ(grabbed, address);
  EXPECT_STREQ(grabbed, "name_4");
  EXPECT_EQ(sl_vls_strlen(&vls), 0U);
  EXPECT_STREQ(sl_vls_addr(&vls), ""); // the vls is usable again, with text of its own
  EXPECT_NE(sl_vls_addr(&vls), grabbed);
  sl_vls_free(&vls);
  // The grabbed text belongs to the caller and outlives the vls. It is freed with sl_free under
  // the tag "vls", not with sl_vls_free.
  sl_free(grabbed, "vls");
  EXPECT_EQ(sl_live_allocations(nullptr), live_before);

  sl_vls empty;
  sl_vls_init(&empty);
  // Grabbing from a vls that was never filled still gives a block, not null, and that block has to
  // be freed like any other.
  char* nothing = sl_vls_strgrab(&empty);
  EXPECT_STREQ(nothing, "");
  sl_free(nothing, "vls");
  EXPECT_EQ(sl_live_allocations(nullptr), live_before);
}

// ---------------------------------------------------------------------------
// Hash table
// ---------------------------------------------------------------------------

const unsigned char* bytes(const char* text) {
  return reinterpret_cast<const unsigned char*>(text);
}

TEST(SlHash, KeysAreComparedByLengthAndBytes) {
  // With one bin all the keys share a chain, so only the key comparison can tell them apart. The
  // larger tables spread them out.
  for (std::size_t bins : {std::size_t{1}, std::size_t{7}, std::size_t{256}}) {
    sl_hash_tbl* table = sl_create_hash_tbl(bins);
    EXPECT_EQ(sl_hash_tbl_bins(table), bins);
    struct Key {
      const char* text;
      int length;
    };
    // Chosen to defeat string comparison: "ab" and "ab\0" look equal to strcmp and differ only in
    // length. Zero length is a valid key too.
    const Key keys[] = {{"ab", 2}, {"ab\0", 3}, {"abc", 3}, {"a", 1}, {"", 0}, {"\0\0", 2}};
    int values[std::size(keys)];
    int bin_heads = 0; // entries with no previous entry in their bin
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      int is_new = -1;
      sl_hash_entry* entry = sl_hash_add_entry(table, bytes(keys[i].text), keys[i].length, &is_new);
      ASSERT_NE(entry, nullptr);
      EXPECT_EQ(is_new, 1) << "key " << i << " bins " << bins;
      sl_set_hash_value(entry, &values[i]);
    }
    for (std::size_t i = 0; i < std::size(keys); ++i) {
      int is_new = -1;
      // Adding a key that is present gives back the existing entry with its value untouched, and
      // is_new turns to 0.
      sl_hash_entry* again = sl_hash_add_entry(table, bytes(keys[i].text), keys[i].length, &is_new);
      EXPECT_EQ(is_new, 0);
      EXPECT_EQ(sl_get_hash_value(again), &values[i]);
      sl_hash_entry* prev = nullptr;
      // Starts out of range, so the check below fails unless the search really writes the bin.
      std::size_t bin = bins;
      sl_hash_entry* found =
          sl_find_hash_entry(table, bytes(keys[i].text), keys[i].length, &prev, &bin);
      EXPECT_EQ(found, again);
      EXPECT_LT(bin, bins);
      EXPECT_NE(prev, found);
      bin_heads += prev == nullptr ? 1 : 0;
    }
    if (bins == 1) {
      // In a single chain just one entry has no predecessor; the other five must report one.
      EXPECT_EQ(bin_heads, 1);
    }
    // Two near misses: "abd" has the length of the stored "abc", and the four-byte key begins with
    // the stored "ab\0".
    EXPECT_EQ(sl_find_hash_entry(table, bytes("abd"), 3, nullptr, nullptr), nullptr);
    EXPECT_EQ(sl_find_hash_entry(table, bytes("ab\0\0"), 4, nullptr, nullptr), nullptr);
    sl_hash_tbl_free(table);
  }
}

TEST(SlHash, TheTableKeepsItsOwnCopyOfTheKey) {
  sl_hash_tbl* table = sl_create_hash_tbl(16);
  unsigned char key[] = {'p', 'a', 'r', 't'};
  int value = 5;
  // The is_new pointer may be null when the caller does not care.
  sl_set_hash_value(sl_hash_add_entry(table, key, 4, nullptr), &value);
  key[0] = 'q';
  sl_hash_entry* found = sl_find_hash_entry(table, bytes("part"), 4, nullptr, nullptr);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(sl_get_hash_value(found), &value);
  // The changed buffer now reads "qart" and finds nothing, so the lookup goes by the copy made
  // when the entry was added.
  EXPECT_EQ(sl_find_hash_entry(table, key, 4, nullptr, nullptr), nullptr);
  sl_hash_tbl_free(table);
}

TEST(SlHash, WalkVisitsEveryEntryOnce) {
  for (std::size_t bins : {std::size_t{1}, std::size_t{13}, std::size_t{1000}}) {
    sl_hash_tbl* table = sl_create_hash_tbl(bins);
    std::vector<int> values(200);
    for (int i = 0; i < 200; ++i) {
      std::string key = "key" + std::to_string(i);
      values[i] = i;
      sl_set_hash_value(
          sl_hash_add_entry(table, bytes(key.c_str()), static_cast<int>(key.size()), nullptr),
          &values[i]);
    }
    std::multiset<int> seen;
    sl_hash_record record;
    for (sl_hash_entry* entry = sl_hash_tbl_first(table, &record); entry != nullptr;
         entry = sl_hash_tbl_next(&record)) {
      seen.insert(*static_cast<int*>(sl_get_hash_value(entry)));
    }
    EXPECT_EQ(seen.size(), 200U) << "bins " << bins;
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()).size(), 200U);
    EXPECT_EQ(sl_hash_tbl_next(&record), nullptr); // stays at the end
    sl_hash_tbl_free(table);
  }
  sl_hash_tbl* empty = sl_create_hash_tbl(8);
  sl_hash_record record;
  EXPECT_EQ(sl_hash_tbl_first(empty, &record), nullptr);
  sl_hash_tbl_free(empty);
}

// A run can give out far more names than the bins it starts with; chains as
// long as the table is full would make every lookup cost time in the count.
TEST(SlHash, BinsGrowWithTheEntriesAndEveryKeyIsStillFound) {
  sl_hash_tbl* table = sl_create_hash_tbl(4);
  std::vector<int> values(5000);
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "part" + std::to_string(i);
    values[i] = i;
    sl_set_hash_value(
        sl_hash_add_entry(table, bytes(key.c_str()), static_cast<int>(key.size()), nullptr),
        &values[i]);
  }
  EXPECT_GE(sl_hash_tbl_bins(table) * 8, values.size());
  for (int i = 0; i < 5000; ++i) {
    const std::string key = "part" + std::to_string(i);
    std::size_t bin = 0;
    const sl_hash_entry* found =
        sl_find_hash_entry(table, bytes(key.c_str()), static_cast<int>(key.size()), nullptr, &bin);
    ASSERT_NE(found, nullptr) << key;
    EXPECT_EQ(sl_get_hash_value(found), &values[i]);
    EXPECT_LT(bin, sl_hash_tbl_bins(table));
  }
  sl_hash_tbl_free(table);
}

// ---------------------------------------------------------------------------
// Ordered tree
// ---------------------------------------------------------------------------

int compare_ints(const void* a, const void* b) {
  int x = *static_cast<const int*>(a);
  int y = *static_cast<const int*>(b);
  // Gives -1, 0 or 1. For 4 and 9 it is 0 - 1 = -1. Subtracting the values instead could overflow
  // for large numbers of opposite sign.
  return (x > y) - (x < y);
}

TEST(SlRb, UniquenessRefusesDuplicatesAndKeepsTheFirst) {
  sl_rb_tree* tree = sl_rb_create1("unique ints", compare_ints);
  // Switched on before the first insertion; without it the tree accepts equal data, as the next
  // test shows.
  sl_rb_uniq_all_on(tree);
  int first = 4;
  int duplicate = 4;
  int other = 9;
  EXPECT_GE(sl_rb_insert(tree, &first), 0);
  EXPECT_GE(sl_rb_insert(tree, &other), 0);
  // A negative answer means refused. The tree does not take the datum, so it stays with the
  // caller.
  EXPECT_LT(sl_rb_insert(tree, &duplicate), 0);
  EXPECT_EQ(sl_rb_size(tree), 2U);
  int key = 4;
  // The key only has to compare equal. What comes back is the stored pointer, which tells the
  // first 4 from the refused one.
  EXPECT_EQ(sl_rb_search(tree, 0, &key), &first);
  int missing = 5;
  EXPECT_EQ(sl_rb_search(tree, 0, &missing), nullptr);
  // These ints live on the stack, so no free function is given and the tree lets go of them
  // without releasing them.
  sl_rb_free(tree, nullptr);
}

TEST(SlRb, WithoutUniquenessDuplicatesAreKept) {
  sl_rb_tree* tree = sl_rb_create1("ints", compare_ints);
  int first = 4;
  int duplicate = 4;
  EXPECT_GE(sl_rb_insert(tree, &first), 0);
  EXPECT_GE(sl_rb_insert(tree, &duplicate), 0);
  EXPECT_EQ(sl_rb_size(tree), 2U);
  int key = 4;
  void* found = sl_rb_search(tree, 0, &key);
  // Which of two equal data a search finds is left open, so callers must not count on the first.
  EXPECT_TRUE(found == &first || found == &duplicate);
  sl_rb_free(tree, nullptr);
}

int g_freed_sum = 0;
int g_freed_count = 0;
// The tree passes nothing but the datum, so the totals are globals. The value has to be read
// before the block is freed.
void free_counted_int(void* datum) {
  g_freed_sum += *static_cast<int*>(datum);
  ++g_freed_count;
  sl_free(datum, "test rb data");
}

TEST(SlRb, FreeCallsTheDataFreeOnEveryDatum) {
  sl_rb_tree* tree = sl_rb_create1("owned ints", compare_ints);
  int expected_sum = 0;
  for (int value : {5, 1, 9, 5, 3}) { // a duplicate too: it is a datum of its own
    auto* datum = static_cast<int*>(sl_malloc(sizeof(int), "test rb data"));
    *datum = value;
    expected_sum += value;
    ASSERT_GE(sl_rb_insert(tree, datum), 0);
  }
  // Reset after the insertions, so that only calls made by sl_rb_free are counted.
  g_freed_sum = 0;
  g_freed_count = 0;
  sl_rb_free(tree, free_counted_int);
  EXPECT_EQ(g_freed_count, 5);
  // 5 + 1 + 9 + 5 + 3 = 23. Together with the count of five this catches one datum being freed in
  // place of another.
  EXPECT_EQ(g_freed_sum, expected_sum);
  EXPECT_EQ(sl_live_allocations("test rb data"), 0);
}

} // namespace
