// Reading scripts, logs and the host's messages back as text.
#pragma once

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "plugin_harness.h"

namespace vedo_test {

// Matches anywhere in the text, and an empty piece is found in every text.
inline bool contains(const std::string& text, const std::string& piece) {
  return text.find(piece) != std::string::npos;
}

// Compares whole items, unlike the overload for text: a list holding "top.0" does not contain
// "top".
inline bool contains(const std::vector<std::string>& list, const std::string& item) {
  return std::find(list.begin(), list.end(), item) != list.end();
}

// A final line end adds no empty line, but empty lines between others are kept: "a\n\nb\n" gives
// "a", "" and "b".
inline std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The match must be at the very start of a line, since rfind from position 0 looks nowhere else;
// indented lines are left out.
inline std::vector<std::string> lines_starting(const std::string& text, const std::string& prefix) {
  std::vector<std::string> found;
  for (const std::string& line : lines_of(text))
    if (line.rfind(prefix, 0) == 0) found.push_back(line);
  return found;
}

// Every message-area display of the session as "KEY|argument".
inline std::vector<std::string> message_texts(const HarnessResult& result) {
  std::vector<std::string> texts;
  for (const auto& call : traced_calls(result, "ProMessageDisplay"))
    texts.push_back(call.value("key", "") + "|" + call.value("text", ""));
  return texts;
}

} // namespace vedo_test
