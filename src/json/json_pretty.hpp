// The pretty layout of the program's own documents (effect presets, controller maps): two
// blanks of indentation per level, every member and element on a line of its own, ": "
// between key and value, "," at the end of every line but the last of its container, a
// container's closing bracket on its own line at the indentation of the line that opened
// it, "{}" and "[]" for empty ones, no line feed after the last bracket.
//
// The values are those of the compact writer (record descriptors, append_f32 for floats,
// append_json_string for texts); only the white space differs. So a record's pretty text
// is its compact text laid out again, and no field list is written twice.
#pragma once

#include <string>
#include <string_view>

#include "json/record.hpp"

namespace moravox::json {

// Appends `compact` (one value as the compact writer makes it: no white space outside
// strings) in the pretty layout, its first line at indentation level `level`.
void append_pretty(std::string& out, std::string_view compact, int level = 0);

// A described record in the pretty layout.
template <class R>
  requires DescribedRecord<R>
std::string to_pretty_json(const R& r) {
  const std::string compact = record_of<R>().to_json(r);
  std::string out;
  out.reserve(compact.size() + compact.size() / 2);
  append_pretty(out, compact);
  return out;
}

}  // namespace moravox::json
