/*
 * Compares Json trees by value and builds the wording of reading errors. A mismatch is first
 * reduced to a Found, taken from a tree by found_of or from a reader's token, and found_text turns
 * it into the same phrase either way; invalid_type and invalid_value put that phrase between a
 * lead and what was expected. The messages carry no position; JsonReader::fail adds one when an
 * error goes through it.
 */
#include "json/json_value.hpp"

#include "json/json_number.hpp"

namespace moravox::json {

// Integers compare by value whether stored signed or unsigned, but an integer never equals a
// float: 1 and 1.0 differ. Floats follow ==, so 0.0 equals -0.0, and a NaN differs even from
// itself, as does a tree that holds one.
bool strict_equal(const Json& a, const Json& b) {
  using V = Json::value_t;
  const V ta = a.type();
  const V tb = b.type();
  const bool ia = ta == V::number_unsigned || ta == V::number_integer;
  const bool ib = tb == V::number_unsigned || tb == V::number_integer;
  if (ia && ib) {
    if (ta == tb) return ta == V::number_unsigned ? a.get_ref<const Json::number_unsigned_t&>() ==
                                                        b.get_ref<const Json::number_unsigned_t&>()
                                                  : a.get_ref<const Json::number_integer_t&>() ==
                                                        b.get_ref<const Json::number_integer_t&>();
    const Json& u = ta == V::number_unsigned ? a : b;
    const Json& s = ta == V::number_unsigned ? b : a;
    const auto sv = s.get_ref<const Json::number_integer_t&>();
    // The sign is tested first: cast to unsigned, -1 would equal 18446744073709551615.
    return sv >= 0 && static_cast<std::uint64_t>(sv) == u.get_ref<const Json::number_unsigned_t&>();
  }
  if (ta != tb) return false;
  switch (ta) {
    case V::null:
    case V::discarded:
      return true;
    case V::boolean:
      return a.get_ref<const Json::boolean_t&>() == b.get_ref<const Json::boolean_t&>();
    case V::number_float:
      return a.get_ref<const Json::number_float_t&>() == b.get_ref<const Json::number_float_t&>();
    case V::string:
      return a.get_ref<const Json::string_t&>() == b.get_ref<const Json::string_t&>();
    case V::binary:
      return a.get_binary() == b.get_binary();
    case V::array: {
      const auto& x = a.get_ref<const Json::array_t&>();
      const auto& y = b.get_ref<const Json::array_t&>();
      if (x.size() != y.size()) return false;
      for (std::size_t i = 0; i < x.size(); ++i)
        if (!strict_equal(x[i], y[i])) return false;
      return true;
    }
    case V::object: {
      const auto& x = a.get_ref<const Json::object_t&>();
      const auto& y = b.get_ref<const Json::object_t&>();
      if (x.size() != y.size()) return false;
      // Walks both objects side by side, which needs both to keep their keys in the same order.
      // The sizes were compared above, so `j` cannot run past its end.
      for (auto i = x.begin(), j = y.begin(); i != x.end(); ++i, ++j)
        if (i->first != j->first || !strict_equal(i->second, j->second)) return false;
      return true;
    }
    default:
      return false;
  }
}

namespace {

// The found text of a string: the text between double quotes, with quotation marks,
// backslashes and control characters escaped so the message stays one readable line.
void append_quoted(std::string& out, std::string_view s) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  // Taken as unsigned char so that bytes from 0x80 up are copied and UTF-8 stays whole; where char
  // is signed they would be negative and pass the test for control characters.
  for (unsigned char c : s) {
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default:
        if (c < 0x20 || c == 0x7f) {
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(static_cast<char>(c));
        }
    }
  }
  out.push_back('"');
}

// Gives, for instance, "invalid type: integer `5`, expected a string"; `expected` is inserted as
// it is, so it must read well after the comma.
std::string with_expected(std::string_view head, const Found& found, std::string_view expected) {
  std::string s(head);
  s += found_text(found);
  s += ", expected ";
  s += expected;
  return s;
}

}  // namespace

std::string found_text(const Found& f) {
  std::string s;
  switch (f.kind) {
    case Found::Kind::Null: s = "null"; break;
    case Found::Kind::Bool: s = f.boolean ? "boolean `true`" : "boolean `false`"; break;
    case Found::Kind::Unsigned:
      s = "integer `";
      append_u64(s, f.unsigned_value);
      s += '`';
      break;
    case Found::Kind::Signed:
      s = "integer `";
      append_i64(s, f.signed_value);
      s += '`';
      break;
    case Found::Kind::Float:
      s = "floating point `";
      append_f64(s, f.float_value);
      s += '`';
      break;
    case Found::Kind::String:
      s = "string ";
      append_quoted(s, f.text);
      break;
    case Found::Kind::Sequence: s = "sequence"; break;
    case Found::Kind::Map: s = "map"; break;
  }
  return s;
}

// `v` must be a number. The tree holds a double and not the number's text, so a float is rounded
// from that double, whereas Token::number_f32 starts from the text; integers are converted
// straight from their 64 bits.
float number_f32(const Json& v) {
  using V = Json::value_t;
  switch (v.type()) {
    case V::number_unsigned: return nearest_float(std::uint64_t{v.get_ref<const Json::number_unsigned_t&>()});
    case V::number_integer: return nearest_float(std::int64_t{v.get_ref<const Json::number_integer_t&>()});
    default: return nearest_float(v.get<double>());
  }
}

Found found_of(const Json& v) {
  Found f;
  using V = Json::value_t;
  switch (v.type()) {
    case V::boolean:
      f.kind = Found::Kind::Bool;
      f.boolean = v.get_ref<const Json::boolean_t&>();
      break;
    case V::number_unsigned:
      f.kind = Found::Kind::Unsigned;
      f.unsigned_value = v.get_ref<const Json::number_unsigned_t&>();
      break;
    case V::number_integer:
      f.kind = Found::Kind::Signed;
      f.signed_value = v.get_ref<const Json::number_integer_t&>();
      break;
    case V::number_float:
      f.kind = Found::Kind::Float;
      f.float_value = v.get_ref<const Json::number_float_t&>();
      break;
    case V::string:
      f.kind = Found::Kind::String;
      f.text = v.get_ref<const Json::string_t&>();
      break;
    case V::array: f.kind = Found::Kind::Sequence; break;
    case V::object: f.kind = Found::Kind::Map; break;
    // Null also stands for the kinds with no case of their own, such as binary.
    default: f.kind = Found::Kind::Null; break;
  }
  return f;
}

std::string invalid_type(const Found& found, std::string_view expected) {
  return with_expected("invalid type: ", found, expected);
}

std::string invalid_value(const Found& found, std::string_view expected) {
  return with_expected("invalid value: ", found, expected);
}

// The bare count takes the place of the phrase from found_text, as in "invalid length 2, expected
// ...".
std::string invalid_length(std::size_t count, std::string_view expected) {
  std::string s = "invalid length ";
  append_u64(s, count);
  s += ", expected ";
  s += expected;
  return s;
}

std::string missing_field(std::string_view key) {
  std::string s = "missing field `";
  s += key;
  s += '`';
  return s;
}

std::string duplicate_field(std::string_view key) {
  std::string s = "duplicate field `";
  s += key;
  s += '`';
  return s;
}

}  // namespace moravox::json
