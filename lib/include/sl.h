// libsl: the utility library the plug-in builds on (tagged memory, growable
// strings, a byte-keyed hash table, a red-black tree, line reading, logging).
//
// C-style calls outside, standard C++ inside. Every allocation carries a short
// tag text; the library keeps a live count per allocation tag so that tests can
// prove a run gives back everything it took.
#pragma once

#include <cstddef>
#include <cstdio>

// ---------------------------------------------------------------------------
// Memory
// ---------------------------------------------------------------------------

// Only sl_realloc answers null when memory runs out; the others end the
// process through sl_exit rather than return without memory.
void* sl_malloc(std::size_t size, const char* tag);
void* sl_calloc(std::size_t count, std::size_t size, const char* tag);
void* sl_realloc(void* block, std::size_t size, const char* tag); // null block allocates
void sl_free(void* block, const char* tag);                       // null is ignored
char* sl_strdupm(const char* text, const char* tag);
// Copies at most size-1 bytes of `text` and a terminating zero into `target`;
// answers the length of `text`.
std::size_t sl_strlcpym(char* target, const char* text, std::size_t size);

// Accounting, for tests: blocks handed out and not yet freed, counted by the
// tag they were (re)allocated under; null tag means all tags.
long sl_live_allocations(const char* tag);
// Makes every later sl_realloc under `tag` answer null (tests of the callers'
// out-of-memory paths); null switches the refusal off.
void sl_refuse_realloc(const char* tag);

// ---------------------------------------------------------------------------
// Process and log
// ---------------------------------------------------------------------------

// Ends the process with `status`, after printing `format` (may be null).
[[noreturn]] void sl_exit(int status, const char* format, ...);
// A formatted message on the library's log channel (standard error unless
// redirected with sl_log_set_file).
void sl_log(const char* format, ...) __attribute__((format(printf, 1, 2)));
void sl_log_set_file(std::FILE* file); // null restores standard error

// Reads at most size-1 bytes, up to and with a line feed, and a terminating
// zero; null at the end of the file (or on a read error).
char* sl_fgets(char* buffer, int size, std::FILE* file);

// ---------------------------------------------------------------------------
// vls: growable text
// ---------------------------------------------------------------------------

struct sl_vls {
  char* str = nullptr; // owned, allocated through sl_malloc
  std::size_t len = 0;
  std::size_t max = 0;
};

void sl_vls_init(sl_vls* vls);
void sl_vls_strcpy(sl_vls* vls, const char* text);
void sl_vls_strcat(sl_vls* vls, const char* text);
void sl_vls_printf(sl_vls* vls, const char* format, ...) __attribute__((format(printf, 2, 3)));
char* sl_vls_addr(sl_vls* vls); // the zero-terminated text, valid until the next change
std::size_t sl_vls_strlen(const sl_vls* vls);
void sl_vls_trunc(sl_vls* vls, std::size_t length);
// Hands the text to the caller (free it with sl_free); the vls is left empty.
char* sl_vls_strgrab(sl_vls* vls);
void sl_vls_free(sl_vls* vls);

// ---------------------------------------------------------------------------
// Hash table of byte-string keys
// ---------------------------------------------------------------------------

struct sl_hash_tbl;
struct sl_hash_entry;
struct sl_hash_record { // walk position for sl_hash_tbl_first / _next
  const sl_hash_tbl* table = nullptr;
  std::size_t bin = 0;
  sl_hash_entry* entry = nullptr;
};

sl_hash_tbl* sl_create_hash_tbl(std::size_t bins);
// Answers the key's entry, adding it (with a copy of the key) when it is new;
// *r_new is set to 1 for a new entry, 0 otherwise.
sl_hash_entry* sl_hash_add_entry(sl_hash_tbl* table, const unsigned char* key, int length,
                                 int* r_new);
// Answers the key's entry or null; the out-values tell the previous entry of
// its bin and the bin index (either may be null).
sl_hash_entry* sl_find_hash_entry(const sl_hash_tbl* table, const unsigned char* key, int length,
                                  sl_hash_entry** r_prev, std::size_t* r_bin);
void* sl_get_hash_value(const sl_hash_entry* entry);
void sl_set_hash_value(sl_hash_entry* entry, void* value);
sl_hash_entry* sl_hash_tbl_first(const sl_hash_tbl* table, sl_hash_record* record);
sl_hash_entry* sl_hash_tbl_next(sl_hash_record* record);
std::size_t sl_hash_tbl_bins(const sl_hash_tbl* table);
void sl_hash_tbl_free(sl_hash_tbl* table); // entries and keys, not values

// ---------------------------------------------------------------------------
// Red-black tree of pointers
// ---------------------------------------------------------------------------

struct sl_rb_tree;
typedef int (*sl_rb_compare)(const void* a, const void* b);
typedef void (*sl_rb_free_data)(void* datum);

sl_rb_tree* sl_rb_create1(const char* description, sl_rb_compare compare);
void sl_rb_uniq_all_on(sl_rb_tree* tree);
// Negative when the tree refuses the datum (a duplicate with uniqueness on);
// nothing is kept then.
int sl_rb_insert(sl_rb_tree* tree, void* datum);
// The held datum equal to `key` (order 0 is the tree's only order), or null.
void* sl_rb_search(sl_rb_tree* tree, int order, const void* key);
std::size_t sl_rb_size(const sl_rb_tree* tree);
// Calls `free_data` on every datum (none when it is null), then frees the tree.
void sl_rb_free(sl_rb_tree* tree, sl_rb_free_data free_data);
