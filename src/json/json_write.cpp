/*
 * Turns a JSON value tree into compact text by appending to a string the caller owns. append_json
 * picks the form by the value's kind and calls itself for array elements and object members, so
 * call depth follows nesting depth. Strings and, through append_key, object keys go through
 * append_json_string, which copies unescaped stretches in bulk.
 */
#include "json/json_write.hpp"

#include <cstdint>

#include "json/utf8.hpp"

namespace moravox::json {

void append_json_string(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the pending run of bytes copied unchanged
  std::size_t i = 0;
  // Reads run and i by reference and moves neither, so each escape must flush before advancing i
  // and then set run past the bytes it replaced, or they would be copied too.
  const auto flush = [&] { out.append(s.data() + run, i - run); };
  while (i < s.size()) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c >= 0x20 && c != '"' && c != '\\' && c < 0x7F) {
      ++i;
      continue;
    }
    if (c >= 0x80) {
      const std::size_t n = utf8_sequence_length(s, i);
      if (n == 2 && c == 0xC2 && static_cast<unsigned char>(s[i + 1]) <= 0x9F) {
        // U+0080..U+009F: escaped like the other controls, so a text written on one line
        // stays on one line whatever cleans it, and reads back exactly.
        flush();
        const unsigned char code = static_cast<unsigned char>(s[i + 1]);
        out.append("\\u00");
        out.push_back(kHex[code >> 4]);
        out.push_back(kHex[code & 15]);
        run = i += 2;
        continue;
      }
      if (n != 0) {
        i += n;
        continue;
      }
      // Only one byte is replaced, and scanning resumes at the byte right after it.
      flush();
      out.append("\\ufffd");
      run = ++i;
      continue;
    }
    flush();
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\b': out.append("\\b"); break;
      case '\t': out.append("\\t"); break;
      case '\n': out.append("\\n"); break;
      case '\f': out.append("\\f"); break;
      case '\r': out.append("\\r"); break;
      default:
        out.append("\\u00");
        out.push_back(kHex[c >> 4]);
        out.push_back(kHex[c & 15]);
    }
    run = ++i;
  }
  flush();
  out.push_back('"');
}

void append_json(std::string& out, const Json& v) {
  using V = Json::value_t;
  switch (v.type()) {
    case V::boolean: out.append(v.get_ref<const Json::boolean_t&>() ? "true" : "false"); return;
    case V::number_unsigned: append_u64(out, v.get_ref<const Json::number_unsigned_t&>()); return;
    case V::number_integer: append_i64(out, v.get_ref<const Json::number_integer_t&>()); return;
    case V::number_float: append_f64(out, v.get_ref<const Json::number_float_t&>()); return;
    case V::string: append_json_string(out, v.get_ref<const Json::string_t&>()); return;
    case V::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& e : v.get_ref<const Json::array_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_json(out, e);
      }
      out.push_back(']');
      return;
    }
    case V::object: {
      out.push_back('{');
      bool first = true;
      for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
        if (!first) out.push_back(',');
        first = false;
        append_key(out, key);
        append_json(out, value);
      }
      out.push_back('}');
      return;
    }
    // Null lands here, as do nlohmann's binary and discarded kinds, so the output stays valid
    // JSON.
    default: out.append("null"); return;
  }
}

std::string write_json(const Json& value) {
  std::string out;
  out.reserve(128);
  append_json(out, value);
  return out;
}

}  // namespace moravox::json
