// The top-level object, the lists of models already written and the
// removal of empty parts at the end of the script.
#include <cstring>
#include <string>

#include "script_writer.h"
#include "vedo_slv.h"

// Shared by the writers and overwritten as models are visited, so a name needed after another
// model is handled must be copied first.
CurrentNames current_names;

namespace {

// Allocated with sl_malloc, which runs no constructor, so new_empty_part has to set every field.
struct EmptyPart {
  char* name; // database name, the entry's own copy
  EmptyPart* next;
};

// A null pointer means nothing listed yet; each container is made at the first add. Releasing sets
// them back to null, so the next run starts with empty lists.
struct WrittenModels {
  sl_rb_tree* done_parts = nullptr;        // wide host names
  sl_rb_tree* done_assemblies = nullptr;   // wide host names
  EmptyPart* empty_parts = nullptr;        // in the order the parts were met
  EmptyPart* last_empty_part = nullptr;    // where the next one is linked
  sl_hash_tbl* empty_part_names = nullptr; // the names listed, to list each once
};
WrittenModels written_models;

constexpr std::size_t kEmptyPartBins = 512;

// Exact comparison, unit by unit, so names differing in case differ.
int compare_wide_names(const void* a, const void* b) {
  const auto* x = static_cast<const ProWchar*>(a);
  const auto* y = static_cast<const ProWchar*>(b);
  while (*x != 0 && *x == *y) {
    ++x;
    ++y;
  }
  // Yields -1, 0 or 1. "AB" against "ABC" stops at the terminator against C and gives -1; "Ab"
  // against "AB" gives 1.
  return (*x > *y) - (*x < *y);
}

void log_added(const char* format, const ProWchar* name) {
  char narrow[MODEL_NAME_SIZE];
  ProWstringToString(narrow, name, sizeof narrow);
  log_trace(format, narrow);
}

void add_done_name(sl_rb_tree** tree, const char* description, const char* tag,
                   const ProWchar* name) {
  if (*tree == nullptr) {
    *tree = sl_rb_create1(description, compare_wide_names);
    // Must be set before the first insert, so that a repeated name is refused instead of stored
    // twice.
    sl_rb_uniq_all_on(*tree);
  }
  // Counted in wide units with the terminator: BOLT needs 5, and the copy takes 5 times the unit
  // size in bytes. The comparison depends on that terminator.
  const std::size_t units = std::char_traits<ProWchar>::length(name) + 1;
  auto* copy = static_cast<ProWchar*>(sl_calloc(units, sizeof(ProWchar), tag));
  std::memcpy(copy, name, units * sizeof(ProWchar));
  // A refused copy does not belong to the tree and is freed here; an accepted one lives until
  // release_written_models.
  if (sl_rb_insert(*tree, copy) < 0) sl_free(copy, tag);
}

// No tree means that nothing was added, so the answer is false. Order 0 is the one sorted by
// compare_wide_names.
bool is_done_name(sl_rb_tree* tree, const ProWchar* name) {
  return tree != nullptr && sl_rb_search(tree, 0, name) != nullptr;
}

EmptyPart* new_empty_part(const char* db_name, const char* tag) {
  auto* entry = static_cast<EmptyPart*>(sl_malloc(sizeof(EmptyPart), tag));
  entry->name = sl_strdupm(db_name, "empty part node name");
  entry->next = nullptr;
  return entry;
}

// Sets cur_name from the model's host name, or "noname" when the host has none.
void take_top_model_name(ProMdl model) {
  ProName name;
  if (ProMdlNameGet(model, name) != PRO_TK_NO_ERROR) {
    show_user_message("USER_ERROR", "Could not get name for part!!", MSG_ALL,
                      "Could not get name for part");
    // Output goes on under this substitute, since the caller uses cur_name whether or not the host
    // had a name.
    sl_strlcpym(current_names.cur_name, "noname", MODEL_NAME_SIZE);
    return;
  }
  ProWstringToString(current_names.cur_name, name, MODEL_NAME_SIZE);
}

// Handed to sl_rb_free to release the name copies that add_done_name stored.
void free_rb_data(void* datum) { sl_free(datum, "rb_data"); }

} // namespace

void add_done_part(const ProWchar* name) {
  log_added("Added %s to list of done parts\n", name);
  add_done_name(&written_models.done_parts, "Names of Parts already Processed",
                "part name for done list", name);
}

bool is_done_part(const ProWchar* name) { return is_done_name(written_models.done_parts, name); }

// Parts and assemblies have separate trees, so a part and an assembly with the same host name do
// not hide each other.
void add_done_assembly(const ProWchar* name) {
  log_added("Added %s to list of done assemblies\n", name);
  add_done_name(&written_models.done_assemblies, "Names of Asms already Processed",
                "asm name for done list", name);
}

bool is_done_assembly(const ProWchar* name) {
  return is_done_name(written_models.done_assemblies, name);
}

void add_empty_part(const char* db_name) {
  log_trace("Adding %s to list of empty parts\n", db_name);
  WrittenModels& w = written_models;
  if (w.empty_part_names == nullptr) w.empty_part_names = sl_create_hash_tbl(kEmptyPartBins);
  int is_new = 0;
  // The table only answers whether the name is new; the linked list keeps the order. The key is
  // the name's bytes without the terminator.
  sl_hash_add_entry(w.empty_part_names, reinterpret_cast<const unsigned char*>(db_name),
                    static_cast<int>(std::strlen(db_name)), &is_new);
  if (is_new == 0) return; // each name is removed once
  if (w.empty_parts == nullptr) {
    w.empty_parts = w.last_empty_part = new_empty_part(db_name, "empty parts root");
  } else {
    // The inner assignment links the new entry behind the old last one, then the outer one makes
    // it the last. With A listed, adding B sets A's next to B and moves last_empty_part to B.
    w.last_empty_part = w.last_empty_part->next = new_empty_part(db_name, "empty parts node");
  }
}

// The model's own records are written before the wrapper that refers to them. The name is taken
// and copied before either, because writing an assembly changes cur_name.
void output_top_level(ProMdl model, ProMdlType type) {
  take_top_model_name(model);
  // The assembly writer's component visit overwrites cur_name.
  char top_name[MODEL_NAME_SIZE];
  sl_strlcpym(top_name, current_names.cur_name, MODEL_NAME_SIZE);
  log_trace("Output top level object (%s)\n", top_name);

  const bool is_assembly = type == PRO_MDL_ASSEMBLY;
  if (is_assembly) {
    output_assembly(model);
  } else {
    output_part(model);
  }
  // For an assembly the flag makes the wrapper append ".c", so the plain database name is passed
  // in both cases.
  write_top_level_wrapper(*run_state.script, get_solvane_name(model, type, top_name), is_assembly);
}

// Needs the script still open and the list not yet freed. It leaves the list as it is;
// free_empty_parts releases it.
void write_empty_part_removal() {
  log_trace("Adding code to remove empty parts:\n");
  for (const EmptyPart* entry = written_models.empty_parts; entry != nullptr; entry = entry->next) {
    log_trace("\t%s\n", entry->name);
    write_empty_part_removal_record(*run_state.script, entry->name);
  }
}

void free_empty_parts() {
  log_trace("Free empty parts list\n");
  EmptyPart* entry = written_models.empty_parts;
  while (entry != nullptr) {
    // Read before the entry is freed, as its memory may not be touched afterwards.
    EmptyPart* next = entry->next;
    sl_free(entry->name, "empty part node name");
    sl_free(entry, "empty part node");
    entry = next;
  }
  if (written_models.empty_part_names != nullptr) sl_hash_tbl_free(written_models.empty_part_names);
  // Clearing all three together keeps list, tail and table in step: a table left behind would
  // report old names as known and keep them off the new list. A second call then frees nothing.
  written_models.empty_parts = nullptr;
  written_models.last_empty_part = nullptr;
  written_models.empty_part_names = nullptr;
  log_trace("Free empty parts list done\n");
}

// Each tree is freed with its name copies. The null checks cover runs that wrote no part or no
// assembly, and make a repeated call harmless.
void release_written_models() {
  if (written_models.done_parts != nullptr) sl_rb_free(written_models.done_parts, free_rb_data);
  if (written_models.done_assemblies != nullptr)
    sl_rb_free(written_models.done_assemblies, free_rb_data);
  written_models.done_parts = nullptr;
  written_models.done_assemblies = nullptr;
  free_empty_parts();
}
