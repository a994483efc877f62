// The generic JSON value of the whole program and the error texts every reader shares.
//
// `Json` is nlohmann's default value: objects keep their keys in ascending byte order, and
// numbers keep their kind (unsigned integer, signed integer, 64-bit float). Our own strict
// reader (json_read.hpp) makes these values from text; our compact writer (json_write.hpp)
// turns them back into text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace moravox::json {

using Json = nlohmann::json;

template <class T>
using Result = std::expected<T, std::string>;
using Status = std::expected<void, std::string>;

// Equality that keeps number kinds apart where nlohmann's operator== does not: a float
// equals only a float (1 is not 1.0), integers are equal when their values are (an unsigned
// 3 equals a signed 3), strings byte for byte, arrays element by element, objects by keys
// and values. NaN equals nothing.
bool strict_equal(const Json& a, const Json& b);

// What the messages call the value that was found instead of the expected one: null,
// boolean `true`, integer `5`, floating point `8.0`, string "abc", sequence, map.
struct Found {
  enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Sequence, Map };
  Kind kind = Kind::Null;
  bool boolean = false;
  std::uint64_t unsigned_value = 0;
  std::int64_t signed_value = 0;
  double float_value = 0.0;
  std::string_view text;
};

std::string found_text(const Found& found);
// A number value as the nearest 32-bit float, integers rounded once from their exact value
// (see `nearest_float`). The value must be a number.
float number_f32(const Json& number);
Found found_of(const Json& value);

// The message forms of the readers. Messages from a parsed value stand alone; the text
// reader adds " at line L column C" to every message it returns.
std::string invalid_type(const Found& found, std::string_view expected);
std::string invalid_value(const Found& found, std::string_view expected);
std::string invalid_length(std::size_t count, std::string_view expected);
std::string missing_field(std::string_view key);
std::string duplicate_field(std::string_view key);

inline constexpr std::string_view kFewerElements = "fewer elements in array";
inline constexpr std::string_view kTrailingCharacters = "trailing characters";
inline constexpr std::string_view kTrailingComma = "trailing comma";
inline constexpr std::string_view kRecursionLimit = "recursion limit exceeded";

}  // namespace moravox::json
