// What the naming holds during a run, declared apart for the tests that look
// inside; the plug-in's other files ask naming.cpp and never include this.
#pragma once

#include "sl.h"

struct NamingState {
  sl_hash_tbl* part_name_map = nullptr; // lower-cased key -> database name
  sl_rb_tree* db_name_set = nullptr;    // "Solvane names"; owns every name given out
  // Sanitised base -> the suffix last given to it; absent until a suffix is.
  sl_hash_tbl* last_suffixes = nullptr;
  // The host's handle of each model asked for -> its database name: two
  // parts, or two assemblies, may have one narrow name or one key, but never
  // one database name.
  sl_hash_tbl* model_names = nullptr;
  // Keys of the map whose name a part, or an assembly, has taken.
  sl_hash_tbl* claimed_keys = nullptr;
};

// The naming's state of the run; all absent between runs.
const NamingState& naming_state_of_run();
