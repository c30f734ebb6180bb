// Database names: lower-casing, sanitising, unique names, the part-name map
// that ties model names and map-file part numbers to database names, and the
// name each model was given.
#include <array>
#include <cstring>
#include <string>

#include "naming_state.h"
#include "vedo_slv.h"

namespace {

NamingState naming_state;

constexpr int kMapFileBins = 4096;
constexpr int kEmptyMapBins = 512;
constexpr int kMapLineSize = 256; // 255 bytes and the terminator per read
constexpr int kSuffixBins = 4096;
constexpr int kModelBins = 512;
constexpr const char* kSuffixTag = "last name suffix";
constexpr const char* kNameTag = "hash entry";

// The bytes a database name may hold: printable ASCII without white space
// and without what the script's language reads as quoting, substitution,
// word or command separators or list delimiters.
constexpr std::array<bool, 256> make_kept_bytes() {
  std::array<bool, 256> kept{};
  const auto keep = [&kept](int first, int last) {
    for (int b = first; b <= last; ++b) kept[static_cast<std::size_t>(b)] = true;
  };
  keep(0x21, 0x21);
  keep(0x23, 0x23);
  keep(0x25, 0x2E);
  keep(0x30, 0x3A);
  keep(0x3C, 0x5A);
  keep(0x5E, 0x7A);
  keep(0x7C, 0x7C);
  keep(0x7E, 0x7E);
  return kept;
}
constexpr std::array<bool, 256> kKeptBytes = make_kept_bytes();

int compare_names(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

bool is_blank(char c) {
  switch (static_cast<unsigned char>(c)) {
    case ' ':
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r': return true;
    default: return false;
  }
}

// Separators around a map file's part number.
bool is_field_separator(char c) { return c == ' ' || c == '\t' || c == '\n'; }

const unsigned char* key_bytes(const char* key) {
  return reinterpret_cast<const unsigned char*>(key);
}

int key_length(const char* key) { return static_cast<int>(std::strlen(key)); }

void ensure_db_name_set() {
  if (naming_state.db_name_set != nullptr) return;
  log_trace("\tCreating rb tree for solvane names\n");
  naming_state.db_name_set = sl_rb_create1("Solvane names", compare_names);
  sl_rb_uniq_all_on(naming_state.db_name_set);
}

const char* held_name(const std::string& name) {
  return static_cast<const char*>(sl_rb_search(naming_state.db_name_set, 0, name.c_str()));
}

// The given-out name of which `object` is one of the objects: the object
// itself, or what is left of it without "s." in front or ".c" behind.
const char* owner_of(const std::string& object) {
  if (const char* held = held_name(object)) return held;
  if (object.starts_with(kSolidPrefix)) {
    if (const char* held = held_name(object.substr(kSolidPrefix.size()))) return held;
  }
  if (object.ends_with(kCombinationSuffix)) {
    if (const char* held = held_name(object.substr(0, object.size() - kCombinationSuffix.size())))
      return held;
  }
  return nullptr;
}

// A database name N stands for three objects of the script: N (a part's
// region), "s."+N (its solid) and N+".c" (an assembly's combination). A
// candidate is taken when one of its objects is one of a given-out name's;
// answers that name, or null for a free candidate. Names without a full stop
// meet only their equal, but for "s" and "c", which share "s.c".
const char* clashing_name(const char* candidate) {
  const std::string name = candidate;
  for (const std::string& object : {name, solid_object_name(name), combination_object_name(name)}) {
    if (const char* held = owner_of(object)) return held;
  }
  return nullptr;
}

// Names are never given back in a run, so every suffix up to the one a base
// was last given stays taken: its next search goes on from there, and finds
// the same first free candidate in time linear in the names given out.
int last_suffix(const char* base, std::size_t length) {
  if (naming_state.last_suffixes == nullptr) return 0;
  const sl_hash_entry* entry = sl_find_hash_entry(naming_state.last_suffixes, key_bytes(base),
                                                  static_cast<int>(length), nullptr, nullptr);
  return entry != nullptr ? *static_cast<const int*>(sl_get_hash_value(entry)) : 0;
}

void remember_suffix(const char* base, std::size_t length, int suffix) {
  if (naming_state.last_suffixes == nullptr)
    naming_state.last_suffixes = sl_create_hash_tbl(kSuffixBins);
  int is_new = 0;
  sl_hash_entry* entry = sl_hash_add_entry(naming_state.last_suffixes, key_bytes(base),
                                           static_cast<int>(length), &is_new);
  if (is_new != 0) sl_set_hash_value(entry, sl_malloc(sizeof(int), kSuffixTag));
  *static_cast<int*>(sl_get_hash_value(entry)) = suffix;
}

void free_hash_values(sl_hash_tbl* table, const char* tag) {
  sl_hash_record walk;
  for (sl_hash_entry* entry = sl_hash_tbl_first(table, &walk); entry != nullptr;
       entry = sl_hash_tbl_next(&walk)) {
    sl_free(sl_get_hash_value(entry), tag);
  }
}

void free_name(void* name) { sl_free(name, kNameTag); }

const unsigned char* handle_bytes(const ProMdl& model) {
  return reinterpret_cast<const unsigned char*>(&model);
}

// The name given to `model` earlier in the run, or null.
const char* name_of_model(ProMdl model) {
  if (naming_state.model_names == nullptr) return nullptr;
  const sl_hash_entry* entry = sl_find_hash_entry(naming_state.model_names, handle_bytes(model),
                                                  sizeof model, nullptr, nullptr);
  return entry != nullptr ? static_cast<const char*>(sl_get_hash_value(entry)) : nullptr;
}

void remember_model_name(ProMdl model, const char* db_name) {
  if (naming_state.model_names == nullptr)
    naming_state.model_names = sl_create_hash_tbl(kModelBins);
  int is_new = 0;
  sl_hash_entry* entry =
      sl_hash_add_entry(naming_state.model_names, handle_bytes(model), sizeof model, &is_new);
  sl_set_hash_value(entry, const_cast<char*>(db_name));
}

// Takes the map's name of `key` for the first model of its kind that asks;
// answers false when a model of that kind has it already. A part and an
// assembly may share a name, as their objects differ (N and "s."+N against
// N+".c"). The kind is one byte after the key: every claim of a key is one
// byte longer than the key, so no two keys' claims meet.
bool claim_key(const char* key, bool is_assembly) {
  if (naming_state.claimed_keys == nullptr)
    naming_state.claimed_keys = sl_create_hash_tbl(kModelBins);
  const std::string claim = std::string(key) + (is_assembly ? 'a' : 'p');
  int is_new = 0;
  sl_hash_add_entry(naming_state.claimed_keys, key_bytes(claim.c_str()),
                    static_cast<int>(claim.size()), &is_new);
  return is_new != 0;
}

// The map's name of `key`, made and entered when the map has none.
const char* name_of_key(const char* key) {
  const sl_hash_entry* found = sl_find_hash_entry(naming_state.part_name_map, key_bytes(key),
                                                  key_length(key), nullptr, nullptr);
  if (found != nullptr) {
    const auto* db_name = static_cast<const char*>(sl_get_hash_value(found));
    log_trace("\treturning %s\n", db_name);
    return db_name;
  }
  char* made = create_unique_name(key);
  int is_new = 0;
  sl_hash_entry* entry =
      sl_hash_add_entry(naming_state.part_name_map, key_bytes(key), key_length(key), &is_new);
  sl_set_hash_value(entry, made);
  log_trace("\tCreating new solvane name (%s) for part (%s)\n", made, key);
  return made;
}

// A model whose key another model of its kind holds (names that the narrow
// text, lower-casing or the name size made one) gets a name of its own,
// which no key of the map leads to.
const char* name_of_colliding_model(const char* key) {
  log_trace("\tpart (%s) is taken by another model; creating a name of its own\n", key);
  const char* made = create_unique_name(key);
  log_trace("\tCreating new solvane name (%s) for part (%s)\n", made, key);
  return made;
}

void warn_bad_map_line(const char* what, const char* text) {
  sl_log("Warning: unrecognizable line in part name file (%s):\n\t%s\n", what, text);
  sl_log("\tIgnoring\n");
}

// Trims blanks from both ends of `text` in place and answers its new start;
// the result is empty when only blanks were there.
char* trim_blanks(char* text) {
  while (is_blank(*text)) ++text;
  char* end = text + std::strlen(text);
  while (end != text && is_blank(end[-1])) --end;
  *end = '\0';
  return text;
}

// One read of the map file: an entry, or a warning and nothing.
void read_map_line(sl_hash_tbl* table, char* line) {
  char* part_start = line;
  while (is_field_separator(*part_start)) ++part_start;
  char* part_end = part_start;
  while (*part_end != '\0' && !is_field_separator(*part_end)) ++part_end;
  if (part_end == part_start) {
    warn_bad_map_line("bad part number", line);
    return;
  }
  // The separator after the part number belongs to neither field.
  char* name = *part_end != '\0' ? part_end + 1 : part_end;
  *part_end = '\0';
  name = trim_blanks(name);
  if (*name == '\0') {
    warn_bad_map_line("bad part name", line);
    return;
  }

  char* part_no = sl_strdupm(part_start, "part_no");
  lower_case_name(part_no);
  int is_new = 0;
  sl_hash_entry* entry = sl_hash_add_entry(table, key_bytes(part_no), key_length(part_no), &is_new);
  if (is_new == 0) {
    log_trace("\t\t\tHash table entry already exists for part number (%s)\n", part_no);
  } else {
    lower_case_name(name);
    char* db_name = create_unique_name(name);
    log_trace("\t\tpart_no = %s, part name = %s\n", part_no, db_name);
    log_trace("\t\t\tCreating new hash tabel entry for above names\n");
    sl_set_hash_value(entry, db_name);
  }
  sl_free(part_no, "part_no"); // the table keeps its own copy of the key
}

} // namespace

void lower_case_name(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (*c >= 'A' && *c <= 'Z') *c = static_cast<char>(*c - 'A' + 'a');
  }
}

void sanitize_name(char* text) {
  for (char* c = text; *c != '\0'; ++c) {
    if (!kKeptBytes[static_cast<unsigned char>(*c)]) *c = '_';
  }
}

char* create_unique_name(const char* name) {
  log_trace("create_unique_name( %s )\n", name);
  ensure_db_name_set();

  sl_vls candidate;
  sl_vls_init(&candidate);
  sl_vls_strcpy(&candidate, name);
  lower_case_name(sl_vls_addr(&candidate));
  sanitize_name(sl_vls_addr(&candidate));
  const std::size_t base_length = sl_vls_strlen(&candidate);

  // Each suffix replaces the one before: part, part_1, part_2, ...
  const char* held = clashing_name(sl_vls_addr(&candidate));
  if (held != nullptr) {
    int suffix = last_suffix(sl_vls_addr(&candidate), base_length);
    while (held != nullptr) {
      log_trace("\t\tfound duplicate (%s)\n", held);
      log_flush();
      sl_vls_trunc(&candidate, base_length);
      sl_vls_printf(&candidate, "_%d", ++suffix);
      log_trace("\tTrying %s\n", sl_vls_addr(&candidate));
      held = clashing_name(sl_vls_addr(&candidate));
    }
    remember_suffix(sl_vls_addr(&candidate), base_length, suffix);
  }
  sl_rb_insert(naming_state.db_name_set, sl_vls_addr(&candidate));
  log_trace("\tnew name for %s is %s\n", name, sl_vls_addr(&candidate));
  // The set holds and owns this very string.
  return sl_vls_strgrab(&candidate);
}

const char* get_solvane_name(ProMdl model, ProMdlType type, const char* name) {
  char* key = sl_strdupm(name, "name_copy");
  lower_case_name(key);
  log_trace("get_solvane_name( %s )\n", key);

  const char* db_name = name_of_model(model);
  if (db_name != nullptr) {
    log_trace("\treturning %s\n", db_name);
  } else {
    db_name =
        claim_key(key, type == PRO_MDL_ASSEMBLY) ? name_of_key(key) : name_of_colliding_model(key);
    remember_model_name(model, db_name);
  }
  sl_free(key, "name_copy");
  return db_name;
}

void read_name_map_file(std::FILE* file) {
  sl_hash_tbl* table = naming_state.part_name_map = sl_create_hash_tbl(kMapFileBins);
  log_trace("name hash created, now filling it:\n");
  char line[kMapLineSize];
  long line_number = 0;
  // A longer line comes in pieces, each handled as a line of its own.
  while (sl_fgets(line, kMapLineSize, file) != nullptr) {
    ++line_number;
    log_trace("line %ld: %s", line_number, line);
    read_map_line(table, line);
  }
}

void create_empty_name_map() { naming_state.part_name_map = sl_create_hash_tbl(kEmptyMapBins); }

const NamingState& naming_state_of_run() { return naming_state; }

void release_naming() {
  // The map and the models' names point into the set, which owns every name.
  if (naming_state.part_name_map != nullptr) {
    log_trace("freeing name hash\n");
    sl_hash_tbl_free(naming_state.part_name_map);
  }
  if (naming_state.db_name_set != nullptr) {
    log_trace("freeing name rb_tree\n");
    sl_rb_free(naming_state.db_name_set, free_name);
  }
  if (naming_state.last_suffixes != nullptr) {
    free_hash_values(naming_state.last_suffixes, kSuffixTag);
    sl_hash_tbl_free(naming_state.last_suffixes);
  }
  sl_hash_tbl_free(naming_state.model_names);
  sl_hash_tbl_free(naming_state.claimed_keys);
  naming_state = NamingState{};
}
