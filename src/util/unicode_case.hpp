// Unicode case mapping from the program's own table, independent of any installed locale:
// full (one-to-many) upper- and lower-casing of single code points and the case kind of a
// character. Context-dependent rules (final sigma, language-specific forms) belong to the
// callers that know the context.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

namespace detail {
// One character that has a case kind or a mapping other than itself. `kind` is a bit set:
// 1 upper-case letter (Lu), 2 lower-case letter (Ll), 4 title-case letter (Lt).
struct UnicodeCaseEntry {
  std::uint32_t cp;
  std::uint8_t kind;
  std::uint8_t lower_count;
  std::uint8_t upper_count;
  std::uint32_t lower[3];
  std::uint32_t upper[3];
};
// Sorted by code point.
extern const std::span<const UnicodeCaseEntry> kUnicodeCaseEntries;
}  // namespace detail

// Appends the full upper-case (lower-case) form of one code point as UTF-8; a character
// without a mapping is appended unchanged.
void append_upper_case(std::string& out, std::uint32_t cp);
void append_lower_case(std::string& out, std::uint32_t cp);

bool unicode_is_upper(std::uint32_t cp);  // Lu
bool unicode_is_lower(std::uint32_t cp);  // Ll
bool unicode_is_cased_letter(std::uint32_t cp);  // Lu, Ll or Lt

// The code points of UTF-8 text; each byte that does not start a well-formed sequence reads
// as U+FFFD.
std::vector<std::uint32_t> utf8_to_code_points(std::string_view text);

}  // namespace moravox
