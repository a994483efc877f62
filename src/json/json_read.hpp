// The strict JSON text reader.
//
// One pass over the text, no intermediate tree unless asked for (`read_value`). Rules:
// whitespace is space, tab, line feed and carriage return only; strings must be UTF-8 and
// may not hold raw control characters; numbers follow the JSON grammar (no leading zeros,
// no '+', no bare '.'); arrays and objects may nest 127 deep, the 128th level fails with
// "recursion limit exceeded"; a comma before a closing bracket or brace fails with
// "trailing comma"; `finish` fails on anything but whitespace after the value with
// "trailing characters".
//
// Every error it returns ends with " at line L column C": L counts from 1, C is the
// 1-based column (in characters, not bytes) of the character at which the fault was found;
// for a value of the wrong kind that is the last character of the value (or its opening
// bracket). Errors made by a caller through `fail` get the same suffix.
//
// Numbers: an integral number (no fraction, no exponent) is an unsigned integer when it is
// not negative and fits 64 bits, a signed integer when negative and it fits 64 bits, and a
// 64-bit float otherwise; every other number is a 64-bit float (a magnitude beyond the
// double range fails with "number out of range", one below it reads as zero).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "json/json_value.hpp"

namespace moravox::json {

inline constexpr int kMaxDepth = 127;

// One token of the text: a whole scalar, or the opening of an array or object (which the
// reader has then entered).
struct Token {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, ArrayOpen, ObjectOpen };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  // A string's decoded text; valid until the reader reads its next string. For a Float, the
  // number's own text in the input.
  std::string_view text;

  bool is_number() const { return kind == Kind::Unsigned || kind == Kind::Signed || kind == Kind::Float; }
  // The number as a double (integers converted to the nearest double).
  double number() const;
  // The number as the nearest 32-bit float, rounded once from its exact value (its text, for
  // a Float; beyond the float range: an infinity).
  float number_f32() const;
  Found found() const;
};

class JsonReader {
 public:
  explicit JsonReader(std::string_view text) : text_(text) {}

  // Skips whitespace and reads the next token. Opening brackets count one nesting level.
  Result<Token> next_token();

  // Inside an array (after its ArrayOpen token): true when another element follows, the
  // reader standing at it; false after the closing bracket. `first` starts true and is
  // kept by the caller for the array.
  Result<bool> next_element(bool& first);
  // Inside an object (after its ObjectOpen token): true with the next key read (and the
  // colon after it), the reader standing at the value; false after the closing brace.
  // `key` is valid until the next string is read.
  Result<bool> next_member(bool& first, std::string_view& key);

  // Reads and drops one whole value (well-formed, depth-checked).
  Status skip_value();
  // Drops the rest of the container that `opened` entered (nothing for a scalar).
  Status skip_rest(const Token& opened);

  // Reads one whole value as a generic value. A key that stands twice in an object keeps
  // its last value, unless `reject_duplicates`, when it fails with "duplicate field `k`".
  Result<Json> read_value(bool reject_duplicates = false);
  // The rest of the container `opened` entered, as a generic value (or the scalar itself).
  Result<Json> value_from(const Token& opened, bool reject_duplicates = false);

  // After the last value: only whitespace may follow, else "trailing characters".
  Status finish();

  // An error with the position of the last character read.
  std::unexpected<std::string> fail(std::string_view message) const;
  // An error with the position of the next character (the one not yet read).
  std::unexpected<std::string> fail_next(std::string_view message) const;

  std::size_t offset() const { return pos_; }
  std::string_view text() const { return text_; }
  // " at line L column C" for the character at byte `offset`.
  std::string position_suffix(std::size_t offset) const;

 private:
  void skip_ws();
  Result<Token> read_number();
  Status read_string(std::string_view& out);
  Status read_literal(std::string_view rest);
  Status enter();
  Result<bool> after_open_or_comma(bool& first, char close);
  Result<Json> build(Token token, bool reject_duplicates);

  std::string_view text_;
  std::size_t pos_ = 0;
  int depth_ = 0;
  std::string scratch_;
};

// Parses a whole text as one generic value followed by nothing but whitespace.
Result<Json> parse_json(std::string_view text, bool reject_duplicates = false);

}  // namespace moravox::json
