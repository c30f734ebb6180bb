/*
 * Runs a script through the Tcl checker in a child process and turns the text it prints into
 * objects a test can query. check_script builds a shell command with quoted words, sends both
 * streams to temporary files and reads them back. Only after a successful run does read_database
 * parse the output, one object per line. It splits each line with split_tcl_list and then splits
 * the field and attribute elements again, because braces protect nested lists. Malformed lists and
 * failures to create the temporary file surface as std::runtime_error.
 */
#include "tcl_checker.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

#include "temp_dir.h"

namespace vedo_test {

namespace {

// Within single quotes the shell takes every character as it is except the quote itself, so a
// quote closes the word, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shell_quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

// A fresh file name; the caller removes it and what it names beside it.
std::string temp_base() {
  // mkstemp replaces the X's in place and creates the file, which reserves the name; the
  // descriptor itself is not needed.
  std::string pattern = "/tmp/vedo_checker_XXXXXX";
  const int fd = mkstemp(pattern.data());
  if (fd < 0) throw std::runtime_error("cannot create a temporary file");
  close(fd);
  return pattern;
}

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Appends `code` as the checker prints characters: one byte each (iso8859-1).
void append_code(std::string& out, unsigned code) { out += static_cast<char>(code & 0xFF); }

// One backslash sequence starting at list[i] == '\\'; answers the index after it.
std::size_t backslash(std::string_view list, std::size_t i, std::string& out) {
  // A backslash that ends the text has nothing to escape and stands for itself.
  if (i + 1 >= list.size()) {
    out += '\\';
    return i + 1;
  }
  const char c = list[i + 1];
  std::size_t next = i + 2;
  switch (c) {
    case 'a': out += '\a'; return next;
    case 'b': out += '\b'; return next;
    case 'f': out += '\f'; return next;
    case 'n': out += '\n'; return next;
    case 'r': out += '\r'; return next;
    case 't': out += '\t'; return next;
    case 'v': out += '\v'; return next;
    case 'x':
    case 'u': {
      const std::size_t max_digits = c == 'x' ? 2 : 4;
      unsigned code = 0;
      std::size_t digits = 0;
      while (digits < max_digits && next < list.size() && hex_value(list[next]) >= 0) {
        code = code * 16 + static_cast<unsigned>(hex_value(list[next++]));
        ++digits;
      }
      // Without a digit the letter stands for itself, and reading goes on right after it.
      if (digits == 0) {
        out += c;
      } else {
        append_code(out, code);
      }
      return next;
    }
    // A backslash at a line's end, together with the blanks and tabs that start the next line,
    // becomes one space.
    case '\n':
      while (next < list.size() && (list[next] == ' ' || list[next] == '\t')) ++next;
      out += ' ';
      return next;
    default:
      if (c >= '0' && c <= '7') {
        unsigned code = 0;
        std::size_t digits = 0;
        // Steps back to the first digit, which `next` has already passed. Up to three octal digits
        // count: \101 is 1*64 + 0*8 + 1 = 65, the letter A.
        next = i + 1;
        while (digits < 3 && next < list.size() && list[next] >= '0' && list[next] <= '7') {
          code = code * 8 + static_cast<unsigned>(list[next++] - '0');
          ++digits;
        }
        append_code(out, code);
        return next;
      }
      out += c;
      return next;
  }
}

// Starts on the opening brace and drops only the outer pair: {a {b c}} gives a {b c}, ready to be
// split again.
std::size_t braced_element(std::string_view list, std::size_t i, std::string& out) {
  int depth = 1;
  ++i;
  while (i < list.size()) {
    const char c = list[i];
    // Inside braces a backslash and the character after it are both kept, and an escaped brace
    // does not change the depth.
    if (c == '\\' && i + 1 < list.size()) {
      out += c;
      out += list[i + 1];
      i += 2;
      continue;
    }
    if (c == '{') ++depth;
    if (c == '}' && --depth == 0) return i + 1;
    out += c;
    ++i;
  }
  throw std::runtime_error("unbalanced braces in list");
}

// Spaces and braces are plain characters here, but backslash sequences are replaced. The answer is
// the index after the closing quote.
std::size_t quoted_element(std::string_view list, std::size_t i, std::string& out) {
  ++i;
  while (i < list.size() && list[i] != '"') {
    if (list[i] == '\\') {
      i = backslash(list, i, out);
    } else {
      out += list[i++];
    }
  }
  if (i >= list.size()) throw std::runtime_error("unclosed quote in list");
  return i + 1;
}

// Ends at the first unescaped white space; an escaped space goes through backslash() and becomes
// part of the element.
std::size_t bare_element(std::string_view list, std::size_t i, std::string& out) {
  while (i < list.size() && !is_space(list[i])) {
    if (list[i] == '\\') {
      i = backslash(list, i, out);
    } else {
      out += list[i++];
    }
  }
  return i;
}

// Undoes the checker's \xHH escapes of attribute values.
std::string unescaped_value(const std::string& value) {
  std::string out;
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 3 < value.size() && value[i + 1] == 'x') {
      out += static_cast<char>(hex_value(value[i + 2]) * 16 + hex_value(value[i + 3]));
      // Three characters here and one from the loop step over the whole escape, so \x41 becomes
      // the single byte 41 hex, the letter A.
      i += 3;
    } else {
      out += value[i];
    }
  }
  return out;
}

std::map<std::string, DbObject> read_database(const std::string& database) {
  std::map<std::string, DbObject> objects;
  std::istringstream lines(database);
  std::string line;
  while (std::getline(lines, line)) {
    // The line "top comb {region no tree {}} {}" gives four parts; the third splits again into
    // region, no, tree and an empty value, and the fourth into nothing.
    const std::vector<std::string> parts = split_tcl_list(line);
    if (parts.size() != 4) throw std::runtime_error("checker line is not four elements: " + line);
    DbObject& object = objects[parts[0]];
    object.kind = parts[1];
    object.fields = split_tcl_list(parts[2]);
    const std::vector<std::string> attributes = split_tcl_list(parts[3]);
    for (std::size_t i = 0; i + 1 < attributes.size(); i += 2) {
      object.attributes[attributes[i]] = unescaped_value(attributes[i + 1]);
    }
  }
  return objects;
}

} // namespace

// Steps over pairs, so a value that equals `key` is not mistaken for a key. The first match wins,
// and an empty value looks the same as a missing field.
std::string DbObject::field(const std::string& key) const {
  for (std::size_t i = 0; i + 1 < fields.size(); i += 2) {
    if (fields[i] == key) return fields[i + 1];
  }
  return "";
}

std::vector<std::string> split_tcl_list(std::string_view list) {
  std::vector<std::string> elements;
  std::size_t i = 0;
  while (true) {
    while (i < list.size() && is_space(list[i])) ++i;
    // Trailing white space has been skipped by now, so it adds no element, and an empty list
    // answers an empty vector. An empty element has to be written as {} or "".
    if (i >= list.size()) return elements;
    std::string element;
    if (list[i] == '{') {
      i = braced_element(list, i, element);
    } else if (list[i] == '"') {
      i = quoted_element(list, i, element);
    } else {
      i = bare_element(list, i, element);
    }
    elements.push_back(std::move(element));
  }
}

CheckResult check_script(const std::string& script_path, const std::vector<std::string>& existing) {
  const std::string base = temp_base();
  const std::string out_path = base + ".out";
  const std::string err_path = base + ".err";
  std::string command =
      shell_quoted(VEDO_TCLSH) + " " +
      shell_quoted(std::string(VEDO_SOURCE_DIR) + "/tests/tcl/solvane_checker.tcl");
  if (!existing.empty()) {
    std::string names;
    // The names travel as one word joined by commas: "top" and "top.0" become top,top.0, so a name
    // must not hold a comma itself.
    for (const std::string& name : existing) names += (names.empty() ? "" : ",") + name;
    command += " -existing " + shell_quoted(names);
  }
  command += " " + shell_quoted(script_path) + " >" + shell_quoted(out_path) + " 2>" +
             shell_quoted(err_path);
  const int status = std::system(command.c_str());

  CheckResult result;
  // Success needs all three: the shell was started, it ended by itself and not by a signal, and
  // its exit status was 0.
  result.ok = status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.database = read_text_file(out_path);
  result.error = read_text_file(err_path);
  // Removed before the parsing, which may throw, so the files do not stay behind.
  for (const std::string& path : {base, out_path, err_path}) std::remove(path.c_str());
  if (result.ok) result.objects = read_database(result.database);
  return result;
}

} // namespace vedo_test
