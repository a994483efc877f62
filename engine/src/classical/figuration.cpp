/*
 * Builds accompaniment figures out of chord keys and chooses the voices and patterns of a piano
 * setting by style. A figure starts as a drawn shape of chord-tone indices, may be reversed, is
 * mapped to keys within range and may then gain passing notes. The code keeps no state between
 * calls: all chance comes from the caller's generator. Adding, removing or reordering a draw
 * therefore shifts every later choice made from the same stream.
 */
#include "classical/figuration.hpp"

#include <algorithm>
#include <string_view>

#include "classical/scales.hpp"

namespace moravox::classical {
namespace {

constexpr std::size_t kMaxIndices = 12;

enum class Shape { kAlberti, kTopAndBottom, kUpAndDown, kOutsideIn, kBassAndChord8, kBassAndChord6 };

// The thresholds are cumulative, so a shape's chance is the gap between neighbours: for kind 7
// that is 50%, 32% and 18%, and a draw of 0.6 gives `kAlberti`.
Shape choose_shape(std::uint8_t kind, double u) {
  if (kind == 2 || kind == 8) {
    if (u < 0.34) return Shape::kAlberti;
    if (u < 0.58) return Shape::kUpAndDown;
    if (u < 0.8) return Shape::kOutsideIn;
    return Shape::kTopAndBottom;
  }
  if (kind == 7) {
    if (u < 0.5) return Shape::kBassAndChord8;
    if (u < 0.82) return Shape::kAlberti;
    return Shape::kBassAndChord6;
  }
  if (u < 0.42) return Shape::kAlberti;
  if (u < 0.62) return Shape::kTopAndBottom;
  if (u < 0.8) return Shape::kUpAndDown;
  if (u < 0.92) return Shape::kOutsideIn;
  return Shape::kBassAndChord6;
}

struct Indices {
  std::array<std::int32_t, 16> at{};
  std::size_t count = 0;
  void add(std::int32_t i) {
    if (count < at.size()) at[count++] = i;
  }
};

// `n` must be at least 1. `g` and `h` are clamped to the top index `e`, so small chords repeat
// tones instead of reaching past the chord: with 2 keys, `e`, `g` and `h` are all 1. For 3 keys
// `kAlberti` gives 0 2 1 2.
Indices index_pattern(Shape shape, std::int32_t n) {
  const std::int32_t e = n - 1;
  const std::int32_t g = std::min(e, 1);
  const std::int32_t h = std::min(e, 2);
  Indices p;
  switch (shape) {
    case Shape::kAlberti:
      for (std::int32_t i : {0, e, g, e}) p.add(i);
      break;
    case Shape::kTopAndBottom:
      for (std::int32_t i : {e, 0, std::max(e - 1, 0), 0}) p.add(i);
      break;
    case Shape::kUpAndDown:
      // Climbs and returns without repeating the top: 4 keys give 0 1 2 3 2 1 0.
      for (std::int32_t i = 0; i <= e; ++i) p.add(i);
      for (std::int32_t i = e - 1; i >= 0; --i) p.add(i);
      break;
    case Shape::kOutsideIn:
      // Pairs low and high indices moving inward, then back out: 4 keys give 0 3 1 2 2 1 3 0. An
      // odd count closes with top and bottom, so 3 keys give 0 2 1 1 2 0.
      for (std::int32_t i = 0; i < n / 2 * 2; i += 2)
        for (std::int32_t k : {i, e - i, i + 1, e - i - 1}) p.add(k);
      if (n % 2 == 1) {
        p.add(n - 1);
        p.add(0);
      }
      break;
    case Shape::kBassAndChord8:
      for (std::int32_t i : {0, 0, h, 0, g, 0, h, g}) p.add(i);
      break;
    case Shape::kBassAndChord6:
      for (std::int32_t i : {0, g, 0, h, g, 0}) p.add(i);
      break;
  }
  p.count = std::min(p.count, kMaxIndices);
  return p;
}

// Compares the exact title, so renaming a movement type silently switches off the rules tied to
// its name.
bool named(const MovementType& type, std::string_view name) { return type.title == name; }

}  // namespace

Figure figuration_pattern(std::uint8_t kind, const std::array<std::int32_t, 4>& chord_keys, std::size_t n_in,
                          std::int32_t ceiling, const Scale& scale, Mulberry32& rng) {
  const std::int32_t n = static_cast<std::int32_t>(std::clamp<std::size_t>(n_in, 1, 4));
  Indices indices = index_pattern(choose_shape(kind, rng.next_f64()), n);
  // Reverses only the filled part of the array, turning 0 2 1 2 into 2 1 2 0.
  if (rng.next_f64() < 0.45) std::reverse(indices.at.begin(), indices.at.begin() + static_cast<std::ptrdiff_t>(indices.count));

  Figure figure;
  for (std::size_t j = 0; j < indices.count; ++j) {
    const std::int32_t i = indices.at[j];
    // The range is then settled by octaves, and the lower bound of 28 wins over the ceiling: with
    // ceiling 30, key 41 drops to 29, but key 36 stays because 24 would be too low.
    std::int64_t key = std::int64_t{chord_keys[static_cast<std::size_t>(i % n)]} + 12 * (i / n);
    while (key > ceiling && key - 12 > 27) key -= 12;
    while (key < 28) key += 12;
    figure.keys[figure.count++] = static_cast<std::int32_t>(key);
  }

  if (figure.count >= 3) {
    // Up to two passing notes; a failed first draw ends the attempts, while an unsuitable pair
    // merely uses one up. Pairs start at the second key, so the opening key keeps its place. In 48
    // 55 52 55, choosing `j` = 0 looks at 55 and 52, and a scale with 53 but not 54 gives 48 55 53
    // 52 55.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (rng.next_f64() >= 0.32) break;
      const double u = rng.next_f64();
      const std::size_t last_pair = figure.count - 2;
      const std::size_t j = std::min(static_cast<std::size_t>(static_cast<double>(last_pair) * u), last_pair);
      if (j + 2 >= figure.count || figure.count >= kMaxFigureKeys) continue;
      const std::int32_t a = figure.keys[j + 1];
      const std::int32_t b = figure.keys[j + 2];
      // Keys less than 2 semitones apart have no key between them.
      if (std::abs(b - a) < 2) continue;
      const std::int32_t passing = step_scale(a, b > a ? 1 : -1, scale);
      if (passing == a || passing == b || std::abs(passing - a) > 3) continue;
      // Opens a gap by shifting the tail one place right. The ranges overlap, so copying must run
      // from the back, and the size check above guarantees the extra place.
      std::copy_backward(figure.keys.begin() + static_cast<std::ptrdiff_t>(j + 2),
                         figure.keys.begin() + static_cast<std::ptrdiff_t>(figure.count),
                         figure.keys.begin() + static_cast<std::ptrdiff_t>(figure.count + 1));
      figure.keys[j + 2] = passing;
      ++figure.count;
    }
  }
  return figure;
}

// One screen of rules by style; the draws are made only where a rule asks for one, so the
// branch order is the draw order.
void piano_orchestration(Orchestration& o, const Composer& composer, std::uint8_t harmonic_kind, std::uint8_t texture,
                         Mulberry32& rng) {
  o.reset();
  const MovementPlan& plan = composer.plan;
  const std::uint8_t style = std::min<std::uint8_t>(plan.style, kCinematic);
  const MovementType& type = movement_type(style, static_cast<std::size_t>(std::min<std::uint64_t>(plan.movement_kind, 2)));
  const bool fast = type.fast;
  const bool waltz = plan.beats_per_bar == 3 && !plan.compound;
  const std::uint8_t x = harmonic_kind;
  const std::uint8_t k = texture;

  bool melody = true;
  if (x == 14)
    melody = false;
  else if (x == 13 && rng.next_f64() < 0.12)
    melody = false;
  else if (x == 5 && style != kBaroque)
    melody = false;
  if (melody) {
    o.melody_voices[0] = {kPiano, 0};
    o.melody_count = 1;
    // Doubles the melody an octave lower. Baroque is left out because its own branch answers
    // texture 2 with a counter voice.
    if (k == 2 && style != kBaroque) {
      o.melody_voices[1] = {kPiano, -12};
      o.melody_count = 2;
    }
  }

  switch (style) {
    case kBaroque: {
      const bool largo = named(type, "Largo");
      o.legato = largo ? 1 : 0;
      // The voice is filled in regardless; `bass_count` below decides whether it counts.
      o.bass_voices[0] = {kPiano, 0};
      o.bass_pattern = 1;
      if (melody) {
        // Texture 2 short-circuits the test and uses no draw.
        if (k == 2 || rng.next_f64() < 0.45) {
          o.counter_instrument = kPiano;
          o.counter_transposition = 0;
        }
        o.bass_count = 1;
        o.piano_pattern = largo ? 4 : 0;
      } else {
        o.piano_pattern = 4;
        o.bass_count = largo ? 1 : 0;
      }
      break;
    }
    case kClassical:
      o.legato = fast ? 0 : 1;
      if (k == 2)
        o.piano_pattern = 6;
      else if (waltz && fast)
        o.piano_pattern = 3;
      else if (k == 0 && fast && !waltz && rng.next_f64() < 0.35)
        o.piano_pattern = 7;
      else
        o.piano_pattern = rng.next_f64() < 0.18 ? 2 : 1;
      break;
    case kRomantic:
      // Texture 2 already has its octave doubling from above. Otherwise a melody is doubled 55% of
      // the time and half of those gain a counter voice, about 27% overall.
      if (melody && k != 2 && rng.next_f64() < 0.55) {
        o.melody_voices[1] = {kPiano, -12};
        o.melody_count = 2;
        if (rng.next_f64() < 0.5) {
          o.counter_instrument = kPiano;
          o.counter_transposition = 0;
        }
      }
      o.legato = 1;
      if (k == 2)
        o.piano_pattern = 6;
      else if (waltz && fast)
        o.piano_pattern = 3;
      else if (k == 1 && rng.next_f64() < 0.28)
        o.piano_pattern = 4;
      else
        o.piano_pattern = 2;
      break;
    // Takes the styles without a case of their own, up to the clamp at `kCinematic`, and makes no
    // draws.
    default:
      o.legato = 1;
      if (k == 2)
        o.piano_pattern = 6;
      else if (named(type, "Elegy") && k != 4)
        o.piano_pattern = 2;
      else
        o.piano_pattern = 5;
      break;
  }
}

}  // namespace moravox::classical
