/*
 * Maps case by binary search in one table sorted by code point, with ASCII answered by plain
 * arithmetic before the table is touched. The append functions write the mapped code points as
 * UTF-8, while the predicates test kind bits, where a code point without an entry has kind 0.
 */
#include "util/unicode_case.hpp"

#include <algorithm>

#include "json/utf8.hpp"

namespace moravox {

namespace {

const detail::UnicodeCaseEntry* find_entry(std::uint32_t cp) {
  const auto entries = detail::kUnicodeCaseEntries;
  const auto it = std::lower_bound(entries.begin(), entries.end(), cp,
                                   [](const detail::UnicodeCaseEntry& e, std::uint32_t c) { return e.cp < c; });
  return it != entries.end() && it->cp == cp ? &*it : nullptr;
}

std::uint8_t kind_of(std::uint32_t cp) {
  const detail::UnicodeCaseEntry* e = find_entry(cp);
  return e ? e->kind : 0;
}

}  // namespace

void append_upper_case(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'a' && cp <= 'z' ? cp - 32 : cp));
    return;
  }
  const detail::UnicodeCaseEntry* e = find_entry(cp);
  if (!e) {
    json::append_utf8(out, cp);
    return;
  }
  // A full mapping may be longer than one character, as with U+00DF, whose upper case in Unicode
  // is SS. An entry with a count of 0 would drop the character.
  for (std::uint8_t i = 0; i < e->upper_count; ++i) json::append_utf8(out, e->upper[i]);
}

void append_lower_case(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp >= 'A' && cp <= 'Z' ? cp + 32 : cp));
    return;
  }
  const detail::UnicodeCaseEntry* e = find_entry(cp);
  if (!e) {
    json::append_utf8(out, cp);
    return;
  }
  for (std::uint8_t i = 0; i < e->lower_count; ++i) json::append_utf8(out, e->lower[i]);
}

bool unicode_is_upper(std::uint32_t cp) {
  if (cp < 0x80) return cp >= 'A' && cp <= 'Z';
  return (kind_of(cp) & 1) != 0;
}

bool unicode_is_lower(std::uint32_t cp) {
  if (cp < 0x80) return cp >= 'a' && cp <= 'z';
  return (kind_of(cp) & 2) != 0;
}

bool unicode_is_cased_letter(std::uint32_t cp) {
  if (cp < 0x80) return (cp >= 'A' && cp <= 'Z') || (cp >= 'a' && cp <= 'z');
  return kind_of(cp) != 0;
}

std::vector<std::uint32_t> utf8_to_code_points(std::string_view text) {
  std::vector<std::uint32_t> cps;
  cps.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      cps.push_back(c);
      ++i;
      continue;
    }
    const std::size_t len = json::utf8_sequence_length(text, i);
    if (len == 0) {
      cps.push_back(0xFFFD);
      // Only the one bad byte is skipped, so a good sequence right after it is still read.
      ++i;
      continue;
    }
    // The lead byte gives 5, 4 or 3 bits and each later byte 6 more: C3 A9 starts as 3, then 3 <<
    // 6 | 0x29 = U+00E9.
    std::uint32_t cp = len == 2 ? (c & 0x1Fu) : len == 3 ? (c & 0x0Fu) : (c & 0x07u);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
    cps.push_back(cp);
    i += len;
  }
  return cps;
}

}  // namespace moravox
