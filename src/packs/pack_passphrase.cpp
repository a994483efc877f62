/*
 * Reads the factory passphrase from the environment and accepts it only in its fixed 37-character
 * form. The form check first tests the parts at fixed positions, then finds the one movable dash
 * between the first word and the year.
 */
#include "packs/pack_passphrase.hpp"

#include <cstdlib>

namespace moravox {
namespace {

bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_word_char(char c) { return is_digit(c) || is_upper(c) || (c >= 'a' && c <= 'z'); }

bool all_of(std::string_view text, bool (*test)(char)) {
  for (const char c : text) {
    if (!test(c)) return false;
  }
  return true;
}

}  // namespace

bool is_factory_passphrase_form(std::string_view text) {
  // "ABC-" (4) + 12 hex + "-" (17 so far) + "@" word "-" YYYY "-!" word (20 more).
  if (text.size() != 37) return false;
  if (!all_of(text.substr(0, 3), is_upper) || text[3] != '-') return false;
  if (!all_of(text.substr(4, 12), is_hex) || text[16] != '-' || text[17] != '@') return false;
  const std::string_view rest = text.substr(18);
  // A word holds no dash, so the first one ends it. Of the 19 characters in `rest`, the dash and
  // "YYYY-!" take 7, leaving 12 for the two words together.
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos || dash == 0 || !all_of(rest.substr(0, dash), is_word_char))
    return false;
  const std::string_view tail = rest.substr(dash + 1);  // YYYY-!word
  // At least 7 characters means a last word of one or more; `all_of` alone would accept an empty
  // one.
  if (tail.size() < 7 || !all_of(tail.substr(0, 4), is_digit) || tail[4] != '-' || tail[5] != '!')
    return false;
  return all_of(tail.substr(6), is_word_char);
}

FactoryPassphrase factory_pack_passphrase() {
  const char* value = std::getenv(kFactoryPassphraseVariable.data());
  // Unset and empty both count as "not configured", which callers can tell from a malformed value.
  if (value == nullptr || *value == '\0') return std::optional<std::string>();
  if (!is_factory_passphrase_form(value)) return std::unexpected(std::string(kFactoryPassphraseMalformed));
  return std::optional<std::string>(value);
}

}  // namespace moravox
