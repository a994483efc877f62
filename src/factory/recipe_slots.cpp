/*
 * Orders, pads and detunes a recipe's slots, and converts between "wt:" texts, list indexes and
 * display names. The wavetable helpers build on one another: the list is made once, the ids are
 * generated from its count, and picking and labelling read those cached results. The slot helpers
 * return new values and leave their input alone, except `spread_unison_detune`, which changes the
 * recipe it is given and asks `is_fm_modulator_slot` which slots to pass over.
 */
#include "factory/recipe_slots.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <numeric>

#include "moravox_engine.hpp"

namespace moravox {

namespace {

constexpr std::string_view kWavetablePrefix = "wt:";
constexpr std::array<std::uint64_t, 6> kPickPrimes = {389, 397, 401, 409, 419, 421};
constexpr std::uint8_t kMaxFmAlgorithm = 143;
constexpr float kSoundingLevel = 0.01f;
constexpr float kUnisonTuneBand = 2.0f;

// The level a slot sorts by; NaN below everything, so the order stays a strict one.
float sort_level(const RecipeOsc& slot) {
  if (slot.empty()) return 0.0f;
  if (std::isnan(slot.level)) return -std::numeric_limits<float>::infinity();
  return slot.level;
}

}  // namespace

const std::vector<FactoryWavetable>& factory_wavetable_list() {
  static const std::vector<FactoryWavetable> list = list_factory_wavetables();
  return list;
}

std::size_t factory_wavetable_count() {
  static const std::size_t count = factory_wavetable_list().size();
  return count;
}

const std::vector<std::string>& factory_wavetable_ids() {
  static const std::vector<std::string> ids = [] {
    // At least one id is made even for an empty list, which keeps the modulus in
    // `pick_factory_wavetable` above zero.
    const std::size_t n = std::max<std::size_t>(factory_wavetable_count(), 1);
    std::vector<std::string> out;
    out.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
      char digits[24];
      // `to_chars` writes no terminating zero, so the text is cut at the returned end.
      const auto end = std::to_chars(digits, digits + sizeof digits, i).ptr;
      out.push_back(std::string(kWavetablePrefix) + std::string(digits, end));
    }
    return out;
  }();
  return ids;
}

std::optional<std::uint64_t> factory_wavetable_index(std::string_view source) {
  // Requiring more than the prefix makes the `front()` call below valid.
  if (source.size() <= kWavetablePrefix.size() || !source.starts_with(kWavetablePrefix)) return std::nullopt;
  std::string_view digits = source.substr(kWavetablePrefix.size());
  if (digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // An overflow sets `ec`, and trailing characters as in "7a" leave `ptr` short of the end.
  if (ec != std::errc{} || ptr != digits.data() + digits.size()) return std::nullopt;
  return value;
}

std::vector<std::size_t> sort_slots_by_level(std::span<const RecipeOsc> slots) {
  std::vector<std::size_t> positions(slots.size());
  std::iota(positions.begin(), positions.end(), std::size_t{1});
  // Positions count from 1, hence the `- 1`. Levels 0.3, empty, 0.7 and -0.1 give the order 3, 1,
  // 2, 4.
  std::stable_sort(positions.begin(), positions.end(), [&](std::size_t a, std::size_t b) {
    return sort_level(slots[a - 1]) > sort_level(slots[b - 1]);
  });
  return positions;
}

std::vector<RecipeOsc> pad_recipe_oscs(std::span<const RecipeOsc> slots, std::size_t n) {
  constexpr std::size_t kSlots = 8;
  const std::size_t keep = std::min({n, kSlots, slots.size()});
  std::vector<RecipeOsc> out(slots.begin(), slots.begin() + static_cast<std::ptrdiff_t>(keep));
  out.resize(kSlots);  // value-initialised slots are empty
  return out;
}

Recipe copy_recipe_settings(const Recipe& recipe) {
  Recipe copy = recipe;
  copy.oscs = {};
  return copy;
}

bool is_fm_modulator_slot(const Recipe& recipe, std::size_t position) {
  // The position is tested before it is used as an index, since 0 would wrap round in `position -
  // 1`.
  if (!recipe.fm_setup || position < 1 || position > 3) return false;
  const FmLayout layout = build_fm_layout(std::min(recipe.fm_setup->algorithm, kMaxFmAlgorithm));
  return layout.carriers[position - 1] == 0;
}

void spread_unison_detune(Recipe& recipe) {
  bool anchored = false;
  std::size_t next = 0;
  for (std::size_t i = 0; i < recipe.oscs.size(); ++i) {
    RecipeOsc& slot = recipe.oscs[i];
    // Written as a negated comparison so that a NaN level is skipped as well.
    if (slot.empty() || !(slot.level > kSoundingLevel)) continue;
    if (is_fm_modulator_slot(recipe, i + 1)) continue;
    if (!anchored) {
      anchored = true;
      continue;
    }
    // Four sounding carriers tuned 0, 0, 5 and 1 become 0, 4, 5 and -4: the first is the anchor,
    // and 5 lies outside the band without using up an offset.
    if (slot.tune > -kUnisonTuneBand && slot.tune < kUnisonTuneBand) {
      slot.tune += kUnisonDetuneCycle[next];
      next = (next + 1) % kUnisonDetuneCycle.size();
    }
  }
}

std::string_view pick_factory_wavetable(std::uint64_t i) {
  const std::vector<std::string>& ids = factory_wavetable_ids();
  const std::uint64_t n = ids.size();
  std::uint64_t p = 1;
  // A step coprime to n makes n successive picks all different. With n = 10, p is 389 and i = 1,
  // 2, 3 give entries 9, 8, 7; with n = 778 = 2 × 389, the first prime fails and 397 is taken.
  for (const std::uint64_t prime : kPickPrimes) {
    if (std::gcd(prime, n) == 1) {
      p = prime;
      break;
    }
  }
  // (i × p) mod n without the product overflowing.
  const auto at = static_cast<std::size_t>((static_cast<unsigned __int128>(i) * p) % n);
  return ids[at];
}

std::string factory_wavetable_label(std::string_view source) {
  if (const auto index = factory_wavetable_index(source)) {
    const std::vector<FactoryWavetable>& list = factory_wavetable_list();
    // Compared at 64 bits before the cast, so a huge index cannot be narrowed into a valid one.
    if (*index < list.size()) return list[static_cast<std::size_t>(*index)].name;
  }
  return std::string(source);
}

}  // namespace moravox
