// The compact JSON writer: no whitespace anywhere, object keys in the value's own
// (ascending byte) order, integers in decimal, floats in their shortest round-trip form.
#pragma once

#include <string>
#include <string_view>

#include "json/json_number.hpp"
#include "json/json_value.hpp"

namespace moravox::json {

// Appends `text` as a JSON string: quotation mark and backslash escaped, the control
// characters 8, 9, 10, 12, 13 as \b \t \n \f \r, every other one below 32 as \u00XX
// (lower-case hex); the slash, DEL and all other UTF-8 is written unchanged. A byte
// sequence that is not UTF-8 (a file name from disk, say) is written as \ufffd so the
// output always reads back.
void append_json_string(std::string& out, std::string_view text);

// Appends a generic value in the compact form; floats use the 64-bit shortest form, a
// non-finite float is written as null.
void append_json(std::string& out, const Json& value);
std::string write_json(const Json& value);

// Appends "key": (the key as a JSON string and a colon).
inline void append_key(std::string& out, std::string_view key) {
  append_json_string(out, key);
  out.push_back(':');
}

}  // namespace moravox::json
