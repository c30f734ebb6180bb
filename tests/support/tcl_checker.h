// Checks a database script with the Tcl checker (tests/tcl/solvane_checker.tcl)
// run by the real tclsh, and reads back the database it printed.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vedo_test {

struct DbObject {
  std::string kind;                              // "bot", "tgc" or "comb"
  std::vector<std::string> fields;               // key, value, key, value, ...
  std::map<std::string, std::string> attributes; // values as the script set them
  // The value of a field, "" when the object has none.
  std::string field(const std::string& key) const;
};

struct CheckResult {
  bool ok = false;
  std::string database;                    // the checker's canonical text, one object per line
  std::string error;                       // its message (line and record) when not ok
  std::map<std::string, DbObject> objects; // `database` read back, by name
};

// `existing`: objects the database holds before the script runs.
CheckResult check_script(const std::string& script_path,
                         const std::vector<std::string>& existing = {});

// The elements of a Tcl list, with Tcl's quoting rules undone.
std::vector<std::string> split_tcl_list(std::string_view list);

} // namespace vedo_test
