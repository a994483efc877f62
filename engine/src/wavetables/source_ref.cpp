/*
 * Turns a source text such as "wt:+12" into the number 12, or into no value when the prefix, the
 * digits or the 64-bit range do not fit.
 */
#include "wavetables/source_ref.hpp"

#include <charconv>
#include <system_error>

namespace moravox {

std::optional<std::uint64_t> wavetable_source_index(std::string_view source) {
  if (!names_wavetable(source)) return std::nullopt;
  std::string_view digits = source.substr(kWavetableSourcePrefix.size());
  // from_chars takes no leading plus, so one is dropped here; a second, as in "wt:++5", fails the
  // digit check.
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (const char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint64_t value = 0;
  const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc() || r.ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

}  // namespace moravox
