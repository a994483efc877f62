/*
 * Turns JSON text into tokens or a Json tree with one cursor, `pos_`, that only moves forward.
 * next_token reads a scalar whole but stops just inside an opening bracket; the caller then
 * alternates next_element or next_member with reading or skipping one value until false comes
 * back, and that last call also takes the nesting level off again. build and skip_rest are two
 * such callers and recurse through read_value and skip_value. Strings with escapes are decoded
 * into the shared `scratch_`, so their views last only until the next such string. Errors come
 * back as values, with a position worked out from the cursor at that moment.
 */
#include "json/json_read.hpp"

#include <charconv>
#include <limits>
#include <system_error>
#include <utility>

#include "json/json_number.hpp"
#include "json/utf8.hpp"

namespace moravox::json {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

constexpr std::string_view kControlInString = "control character (\\u0000-\\u001F) found while parsing a string";

}  // namespace

double Token::number() const {
  switch (kind) {
    case Kind::Unsigned: return static_cast<double>(unsigned_value);
    case Kind::Signed: return static_cast<double>(signed_value);
    default: return float_value;
  }
}

float Token::number_f32() const {
  switch (kind) {
    case Kind::Unsigned: return nearest_float(unsigned_value);
    case Kind::Signed: return nearest_float(signed_value);
    default: {
      if (text.empty()) return nearest_float(float_value);
      // Converting the text directly rounds once. 1.00000005960464477539062501 becomes the double
      // exactly halfway between 1 and the next float, which a second rounding to even would take
      // down to 1, though the written number lies nearer the float above.
      const float value = nearest_float(text);
      // NaN is the only value unequal to itself; when the text conversion gives one, the double
      // already read is used instead.
      return value == value ? value : nearest_float(float_value);
    }
  }
}

Found Token::found() const {
  Found f;
  switch (kind) {
    case Kind::Null: f.kind = Found::Kind::Null; break;
    case Kind::Bool: f.kind = Found::Kind::Bool; f.boolean = boolean; break;
    case Kind::Unsigned: f.kind = Found::Kind::Unsigned; f.unsigned_value = unsigned_value; break;
    case Kind::Signed: f.kind = Found::Kind::Signed; f.signed_value = signed_value; break;
    case Kind::Float: f.kind = Found::Kind::Float; f.float_value = float_value; break;
    case Kind::String: f.kind = Found::Kind::String; f.text = text; break;
    case Kind::ArrayOpen: f.kind = Found::Kind::Sequence; break;
    case Kind::ObjectOpen: f.kind = Found::Kind::Map; break;
  }
  return f;
}

std::string JsonReader::position_suffix(std::size_t offset) const {
  std::size_t line = 1;
  std::size_t column = 0;
  if (!text_.empty()) {
    if (offset >= text_.size()) offset = text_.size() - 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
      if (text_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    for (std::size_t i = line_start; i <= offset; ++i)
      if ((static_cast<unsigned char>(text_[i]) & 0xC0) != 0x80) ++column;
  }
  std::string s = " at line ";
  append_u64(s, line);
  s += " column ";
  append_u64(s, column);
  return s;
}

std::unexpected<std::string> JsonReader::fail(std::string_view message) const {
  std::string s(message);
  s += position_suffix(pos_ == 0 ? 0 : pos_ - 1);
  return std::unexpected(std::move(s));
}

std::unexpected<std::string> JsonReader::fail_next(std::string_view message) const {
  std::string s(message);
  s += position_suffix(pos_);
  return std::unexpected(std::move(s));
}

void JsonReader::skip_ws() {
  while (pos_ < text_.size()) {
    const char c = text_[pos_];
    if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
    ++pos_;
  }
}

Status JsonReader::enter() {
  // Callers step over the bracket first, so the error points at it. The level is given back in
  // after_open_or_comma when the container closes.
  if (++depth_ > kMaxDepth) return fail(kRecursionLimit);
  return {};
}

// Compares character by character so that the error falls on the first wrong one: "nul" ends too
// early, "nuxl" fails at the x. What follows the word is left to the next read, so "nullx" passes
// here and fails after it.
Status JsonReader::read_literal(std::string_view word) {
  for (char c : word) {
    if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
    if (text_[pos_] != c) return fail_next("expected ident");
    ++pos_;
  }
  return {};
}

Result<Token> JsonReader::next_token() {
  skip_ws();
  if (pos_ >= text_.size()) return fail_next("EOF while parsing a value");
  Token t;
  switch (text_[pos_]) {
    case 'n':
      if (auto s = read_literal("null"); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::Null;
      return t;
    case 't':
      if (auto s = read_literal("true"); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::Bool;
      t.boolean = true;
      return t;
    case 'f':
      if (auto s = read_literal("false"); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::Bool;
      return t;
    case '"':
      if (auto s = read_string(t.text); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::String;
      return t;
    case '[':
      ++pos_;
      if (auto s = enter(); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::ArrayOpen;
      return t;
    case '{':
      ++pos_;
      if (auto s = enter(); !s) return std::unexpected(std::move(s.error()));
      t.kind = Token::Kind::ObjectOpen;
      return t;
    default:
      if (text_[pos_] == '-' || is_digit(text_[pos_])) return read_number();
      return fail_next("expected value");
  }
}

// Walks the JSON grammar first and converts afterwards, so from_chars, which would also take forms
// such as "1." or "01", sees only text already accepted.
Result<Token> JsonReader::read_number() {
  const std::size_t n = text_.size();
  const std::size_t start = pos_;
  const bool negative = text_[pos_] == '-';
  if (negative) ++pos_;
  if (pos_ >= n) return fail_next("EOF while parsing a value");
  const std::size_t int_start = pos_;
  if (text_[pos_] == '0') {
    ++pos_;
    // A leading zero must be the whole integer part: "01" fails at the 1.
    if (pos_ < n && is_digit(text_[pos_])) return fail_next("invalid number");
  } else if (is_digit(text_[pos_])) {
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
  } else {
    return fail_next("invalid number");
  }
  const std::size_t int_end = pos_;
  bool is_float = false;
  std::size_t frac_start = 0, frac_end = 0;
  if (pos_ < n && text_[pos_] == '.') {
    ++pos_;
    if (pos_ >= n || !is_digit(text_[pos_])) return fail_next("invalid number");
    frac_start = pos_;
    while (pos_ < n && is_digit(text_[pos_])) ++pos_;
    frac_end = pos_;
    is_float = true;
  }
  long long exponent = 0;
  if (pos_ < n && (text_[pos_] == 'e' || text_[pos_] == 'E')) {
    ++pos_;
    bool exp_negative = false;
    if (pos_ < n && (text_[pos_] == '+' || text_[pos_] == '-')) exp_negative = text_[pos_++] == '-';
    if (pos_ >= n || !is_digit(text_[pos_])) return fail_next("invalid number");
    while (pos_ < n && is_digit(text_[pos_])) {
      // Stops growing once it reaches 100000, so it stays below 1000000 and cannot overflow
      // however many digits follow. It serves only to tell overflow from underflow below;
      // from_chars reads the exponent from the text itself.
      if (exponent < 100000) exponent = exponent * 10 + (text_[pos_] - '0');
      ++pos_;
    }
    if (exp_negative) exponent = -exponent;
    is_float = true;
  }

  Token t;
  if (!is_float) {
    std::uint64_t magnitude = 0;
    bool fits = true;
    for (std::size_t i = int_start; i < int_end; ++i) {
      const std::uint64_t d = static_cast<std::uint64_t>(text_[i] - '0');
      // Tests before multiplying, since unsigned overflow would wrap unnoticed. With
      // 1844674407370955161 read so far, a 5 still fits and gives 2^64 - 1, while for a 6 the
      // bound drops to 1844674407370955160 and the number becomes a float.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) {
        fits = false;
        break;
      }
      magnitude = magnitude * 10 + d;
    }
    if (fits && !negative) {
      t.kind = Token::Kind::Unsigned;
      t.unsigned_value = magnitude;
      return t;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // The magnitude 2^63 does not fit a positive int64, so the minimum is assigned directly rather
    // than negated. "-0" comes out as the integer 0; forms such as "-0.0" stay floats and keep the
    // sign.
    if (fits && magnitude <= kMinMagnitude) {
      t.kind = Token::Kind::Signed;
      t.signed_value = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                                  : -static_cast<std::int64_t>(magnitude);
      return t;
    }
    // Integers beyond 64 bits are read as floats.
  }
  double value = 0.0;
  const char* first = text_.data() + start;
  const char* last = text_.data() + pos_;
  auto [ptr, ec] = std::from_chars(first, last, value);
  if (ec == std::errc::result_out_of_range) {
    // Decide between overflow and underflow from the decimal magnitude.
    long long magnitude_exp = 0;
    std::size_t i = int_start;
    while (i < int_end && text_[i] == '0') ++i;
    if (i < int_end) {
      // Power of ten of the first nonzero digit: 1e400 gives 1 - 1 + 400 = 400, which is too
      // large, and 0.001e-400 gives -2 - 1 - 400 = -403, which reads as zero.
      magnitude_exp = static_cast<long long>(int_end - i) - 1 + exponent;
    } else {
      std::size_t j = frac_start;
      while (j < frac_end && text_[j] == '0') ++j;
      if (j >= frac_end) {
        magnitude_exp = -1000000;  // all zeros: no magnitude at all
      } else {
        magnitude_exp = -static_cast<long long>(j - frac_start) - 1 + exponent;
      }
    }
    if (magnitude_exp > 0) return fail("number out of range");
    value = negative ? -0.0 : 0.0;
  } else if (ec != std::errc() || ptr != last) {
    return fail("invalid number");
  }
  t.kind = Token::Kind::Float;
  t.float_value = value;
  // The text goes along so that number_f32 can round from the exact decimal; it is a view into the
  // input.
  t.text = text_.substr(start, pos_ - start);
  return t;
}

// `out` views the input when the string has no escape and `scratch_` otherwise, so a caller that
// reads on must copy it first. `pos_` stands at the opening quote on entry and past the closing
// one on success.
Status JsonReader::read_string(std::string_view& out) {
  const std::size_t n = text_.size();
  ++pos_;  // opening quote
  const std::size_t start = pos_;
  // Fast path: no escapes, the text is a view into the input.
  while (true) {
    if (pos_ >= n) return fail_next("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      out = text_.substr(start, pos_ - start);
      ++pos_;
      return {};
    }
    if (c == '\\') break;
    if (c < 0x20) return fail_next(kControlInString);
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence_length(text_, pos_);
      if (len == 0) return fail_next("invalid UTF-8 in string");
      pos_ += len;
    } else {
      ++pos_;
    }
  }
  // From the first backslash on, the string must be rebuilt: the part already checked is copied,
  // and the loop below carries on at the backslash. The assign also drops what an earlier string
  // left there.
  scratch_.assign(text_.data() + start, pos_ - start);
  while (true) {
    if (pos_ >= n) return fail_next("EOF while parsing a string");
    const unsigned char c = static_cast<unsigned char>(text_[pos_]);
    if (c == '"') {
      ++pos_;
      out = scratch_;
      return {};
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ >= n) return fail_next("EOF while parsing a string");
      const char e = text_[pos_++];
      switch (e) {
        case '"': scratch_.push_back('"'); break;
        case '\\': scratch_.push_back('\\'); break;
        case '/': scratch_.push_back('/'); break;
        case 'b': scratch_.push_back('\b'); break;
        case 'f': scratch_.push_back('\f'); break;
        case 'n': scratch_.push_back('\n'); break;
        case 'r': scratch_.push_back('\r'); break;
        case 't': scratch_.push_back('\t'); break;
        case 'u': {
          const auto hex4 = [&]() -> Result<std::uint32_t> {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) {
              if (pos_ >= n) return fail_next("EOF while parsing a string");
              const int h = hex_value(text_[pos_]);
              if (h < 0) return fail_next("invalid escape");
              v = v * 16 + static_cast<std::uint32_t>(h);
              ++pos_;
            }
            return v;
          };
          auto cp = hex4();
          if (!cp) return std::unexpected(std::move(cp.error()));
          std::uint32_t code = *cp;
          // A low half may only follow a high one; taken alone it would put a surrogate into the
          // decoded text.
          if (code >= 0xDC00 && code <= 0xDFFF) return fail("lone trailing surrogate in hex escape");
          if (code >= 0xD800 && code <= 0xDBFF) {
            if (pos_ + 1 >= n || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
              return fail("lone leading surrogate in hex escape");
            pos_ += 2;
            auto low = hex4();
            if (!low) return std::unexpected(std::move(low.error()));
            if (*low < 0xDC00 || *low > 0xDFFF) return fail("lone leading surrogate in hex escape");
            code = 0x10000 + ((code - 0xD800) << 10) + (*low - 0xDC00);
          }
          append_utf8(scratch_, code);
          break;
        }
        default:
          return fail("invalid escape");
      }
      continue;
    }
    if (c < 0x20) return fail_next(kControlInString);
    if (c >= 0x80) {
      const std::size_t len = utf8_sequence_length(text_, pos_);
      if (len == 0) return fail_next("invalid UTF-8 in string");
      scratch_.append(text_.data() + pos_, len);
      pos_ += len;
    } else {
      scratch_.push_back(static_cast<char>(c));
      ++pos_;
    }
  }
}

// Shared by arrays and objects. `first` lets the opening item come without a comma; a comma found
// there is not consumed, so "[,1]" fails when the value is read.
Result<bool> JsonReader::after_open_or_comma(bool& first, char close) {
  const bool is_array = close == ']';
  skip_ws();
  if (pos_ >= text_.size()) return fail_next(is_array ? "EOF while parsing a list" : "EOF while parsing an object");
  const char c = text_[pos_];
  if (c == close) {
    ++pos_;
    // Undoes the step made by enter; without it, containers side by side would add up to the depth
    // limit.
    --depth_;
    first = false;
    return false;
  }
  if (first) {
    first = false;
    return true;
  }
  if (c != ',') return fail_next(is_array ? "expected `,` or `]`" : "expected `,` or `}`");
  ++pos_;
  skip_ws();
  if (pos_ >= text_.size()) return fail_next(is_array ? "EOF while parsing a list" : "EOF while parsing an object");
  if (text_[pos_] == close) return fail_next(kTrailingComma);
  return true;
}

Result<bool> JsonReader::next_element(bool& first) { return after_open_or_comma(first, ']'); }

Result<bool> JsonReader::next_member(bool& first, std::string_view& key) {
  auto more = after_open_or_comma(first, '}');
  if (!more || !*more) return more;
  if (text_[pos_] != '"') return fail_next("key must be a string");
  if (auto s = read_string(key); !s) return std::unexpected(std::move(s.error()));
  skip_ws();
  if (pos_ >= text_.size()) return fail_next("EOF while parsing an object");
  if (text_[pos_] != ':') return fail_next("expected `:`");
  ++pos_;
  return true;
}

// Nested values are still read in full, so bad syntax in dropped parts is reported too, and the
// recursion through skip_value is bounded by kMaxDepth. `first` starts true, so this must be
// called before an item of the container has been read.
Status JsonReader::skip_rest(const Token& opened) {
  if (opened.kind == Token::Kind::ArrayOpen) {
    bool first = true;
    while (true) {
      auto more = next_element(first);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto s = skip_value(); !s) return s;
    }
  }
  if (opened.kind == Token::Kind::ObjectOpen) {
    bool first = true;
    std::string_view key;
    while (true) {
      auto more = next_member(first, key);
      if (!more) return std::unexpected(std::move(more.error()));
      if (!*more) return {};
      if (auto s = skip_value(); !s) return s;
    }
  }
  return {};
}

Status JsonReader::skip_value() {
  auto t = next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  return skip_rest(*t);
}

Result<Json> JsonReader::build(Token t, bool reject_duplicates) {
  switch (t.kind) {
    case Token::Kind::Null: return Json(nullptr);
    case Token::Kind::Bool: return Json(t.boolean);
    case Token::Kind::Unsigned: return Json(static_cast<Json::number_unsigned_t>(t.unsigned_value));
    case Token::Kind::Signed: return Json(static_cast<Json::number_integer_t>(t.signed_value));
    case Token::Kind::Float: return Json(static_cast<Json::number_float_t>(t.float_value));
    case Token::Kind::String: return Json(std::string(t.text));
    case Token::Kind::ArrayOpen: {
      Json array = Json::array();
      auto& items = array.get_ref<Json::array_t&>();
      bool first = true;
      while (true) {
        auto more = next_element(first);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return array;
        auto e = read_value(reject_duplicates);
        if (!e) return e;
        items.push_back(std::move(*e));
      }
    }
    case Token::Kind::ObjectOpen: {
      Json object = Json::object();
      auto& members = object.get_ref<Json::object_t&>();
      bool first = true;
      std::string_view key_view;
      while (true) {
        auto more = next_member(first, key_view);
        if (!more) return std::unexpected(std::move(more.error()));
        if (!*more) return object;
        // Copied now because the view may lie in `scratch_`, which reading the value can
        // overwrite.
        std::string key(key_view);
        // Keys that arrive in ascending order (every text this program stores) go straight
        // to the end of the map.
        const bool ascending = members.empty() || members.rbegin()->first < key;
        // A key beyond the greatest one cannot be a duplicate, so the lookup is spared. The
        // failure comes before the value is read and points at the colon after the second key.
        if (!ascending && reject_duplicates && members.contains(key)) return fail(duplicate_field(key));
        auto v = read_value(reject_duplicates);
        if (!v) return v;
        // Without `reject_duplicates`, the repeated key in {"a":1,"a":2} takes the second branch
        // and ends as 2.
        if (ascending) members.emplace_hint(members.end(), std::move(key), std::move(*v));
        else members.insert_or_assign(std::move(key), std::move(*v));
      }
    }
  }
  return Json(nullptr);
}

Result<Json> JsonReader::read_value(bool reject_duplicates) {
  auto t = next_token();
  if (!t) return std::unexpected(std::move(t.error()));
  return build(*t, reject_duplicates);
}

Result<Json> JsonReader::value_from(const Token& opened, bool reject_duplicates) {
  return build(opened, reject_duplicates);
}

Status JsonReader::finish() {
  skip_ws();
  if (pos_ < text_.size()) return fail_next(kTrailingCharacters);
  return {};
}

Result<Json> parse_json(std::string_view text, bool reject_duplicates) {
  JsonReader reader(text);
  auto value = reader.read_value(reject_duplicates);
  if (!value) return value;
  // One good value is not enough: "1 2" reads the 1 and fails here at the 2.
  if (auto s = reader.finish(); !s) return std::unexpected(std::move(s.error()));
  return value;
}

}  // namespace moravox::json
