/*
 * Expands a 32-bit seed into the parameters of one piece through table picks and scaled random
 * draws, so a seed gives the same piece again. Two generators, started from differently mixed
 * seeds, fill separate groups of fields; the second runs after the first because it needs the
 * chosen scale's length. The order and number of draws are part of the result: adding, removing or
 * moving a draw, or reordering a table, changes what existing seeds give. Chords and motif are
 * kept as scale degrees, which degree_key turns into key numbers and key_frequency into hertz.
 */
#include "genmusic/seed.hpp"

#include <cmath>
#include <span>

#include "dsp/seeded.hpp"

namespace moravox::genmusic {

namespace {

struct ModeRow {
  std::string_view name;
  std::uint32_t length;
  std::array<std::int32_t, 7> steps;
};

// Steps are semitones above the root. Zeros past a row's length are padding, not notes, so readers
// must stay below length. The row position is the mode number stored in the piece.
constexpr std::array<ModeRow, kModeCount> kModes{{
    {"dorian", 7, {0, 2, 3, 5, 7, 9, 10}},
    {"aeolian", 7, {0, 2, 3, 5, 7, 8, 10}},
    {"lydian", 7, {0, 2, 4, 6, 7, 9, 11}},
    {"mixolydian", 7, {0, 2, 4, 5, 7, 9, 10}},
    {"minor pentatonic", 5, {0, 3, 5, 7, 10, 0, 0}},
    {"major pentatonic", 5, {0, 2, 4, 7, 9, 0, 0}},
    {"phrygian", 7, {0, 1, 3, 5, 7, 8, 10}},
    {"ionian", 7, {0, 2, 4, 5, 7, 9, 11}},
    {"harmonic minor", 7, {0, 2, 3, 5, 7, 8, 11}},
    {"lydian dominant", 7, {0, 2, 4, 6, 7, 9, 10}},
    {"hirajoshi", 5, {0, 2, 3, 7, 8, 0, 0}},
    {"whole tone", 6, {0, 2, 4, 6, 8, 10, 0}},
    {"in sen", 5, {0, 1, 5, 7, 10, 0, 0}},
    {"double harmonic", 7, {0, 1, 4, 5, 7, 8, 11}},
}};

// Tones of each chord type as offsets from the chord's progression degree.
struct ChordType {
  std::uint32_t count;
  // Counted in scale steps, not semitones: 0, 2, 4 from the root of dorian gives 0, 3 and 7
  // semitones, but 0, 4 and 7 in lydian. Entries from count onwards are padding.
  std::array<std::int32_t, 4> offsets;
};
constexpr std::array<ChordType, 8> kChordTypes{{
    {3, {0, 2, 4, 0}},
    {4, {0, 2, 4, 6}},
    {3, {0, 1, 4, 0}},
    {3, {0, 3, 4, 0}},
    {4, {0, 2, 4, 8}},
    {3, {0, 4, 7, 0}},
    {3, {0, 3, 6, 0}},
    {3, {0, 2, 5, 0}},
}};

//                                pad  voice bass drone seq  glass metal bell wind
using LayerLevels = std::array<double, kLayerCount>;
constexpr std::array<LayerLevels, kTextureCount> kTextures{{
    {0.7, 0.8, 0.7, 0.8, 0.8, 1.8, 0.8, 1.6, 0.8},
    {1.2, 0.6, 1.8, 1.6, 0.4, 0.4, 0.5, 0.6, 1.2},
    {1.0, 2.0, 1.0, 1.0, 0.5, 0.6, 0.4, 0.8, 0.6},
    {0.8, 0.3, 1.0, 0.7, 1.8, 1.0, 0.8, 0.7, 0.4},
    {0.8, 0.5, 1.0, 0.9, 0.8, 0.8, 2.5, 1.4, 0.6},
    {1.4, 0.8, 0.8, 1.2, 0.3, 0.5, 0.3, 0.5, 1.8},
    {1.5, 0.4, 1.2, 1.3, 0.5, 0.4, 0.4, 0.6, 0.5},
    {0.6, 0.3, 0.5, 0.6, 1.5, 1.2, 0.6, 1.9, 0.4},
}};

using Partials = std::array<double, 4>;
constexpr std::array<Partials, 6> kPartialRows{{
    {1.0, 2.76, 5.404, 8.933},
    {1.0, 2.32, 4.25, 6.63},
    {1.0, 2.0, 3.0, 4.2},
    {1.0, 1.504, 2.5, 3.7},
    {1.0, 2.76, 5.4, 13.3},
    {1.0, 3.93, 9.38, 15.1},
}};

using Vowel = std::array<Formant, 3>;
constexpr std::array<Vowel, 5> kVowels{{
    {{{470, 6, 1.0}, {820, 8, 0.5}, {2750, 12, 0.1}}},
    {{{800, 6, 1.0}, {1150, 8, 0.5}, {2900, 12, 0.1}}},
    {{{320, 6, 1.0}, {800, 8, 0.4}, {2500, 12, 0.08}}},
    {{{530, 6, 1.0}, {1840, 8, 0.5}, {2480, 12, 0.1}}},
    {{{270, 6, 1.0}, {2290, 8, 0.3}, {3010, 12, 0.1}}},
}};

struct BassRow {
  std::uint8_t fundamental_wave;
  std::uint8_t octave_wave;
  double octave_level;
};
// Both waves and the octave level come from a single pick, so a level stays with the wave pair it
// belongs to.
constexpr std::array<BassRow, 5> kBassRows{{
    {0, 1, 0.22}, {0, 2, 0.08}, {1, 0, 0.4}, {0, 3, 0.07}, {0, 0, 0.3}}};

constexpr std::array<std::uint32_t, 5> kBeatsPerChord{4, 6, 8, 8, 12};
constexpr std::array<double, 4> kMetalFloors{85, 100, 70, 140};
// Repeated entries weight the pick: 0 holds two of the three places. Removing a duplicate here or
// in the tables below shifts the odds.
constexpr std::array<std::int32_t, 3> kPadOctaves{0, 0, 1};
constexpr std::array<std::uint32_t, 4> kSeqStrides{3, 1, 2, 5};
constexpr std::array<double, 5> kEchoBeats{0.75, 0.5, 0.375, 1.0, 1.5};
constexpr std::array<std::int32_t, 4> kGlassOctaves{4, 5, 5, 6};
constexpr std::array<double, 6> kBellRatios{2.0, 3.0, 1.5, 3.5, 1.0, 4.0};
constexpr std::array<std::uint8_t, 3> kBellWaves{0, 0, 1};
constexpr std::array<double, 5> kDroneIntervals{1.5, 4.0 / 3.0, 2.0, 1.5, 5.0 / 3.0};
constexpr std::array<std::uint8_t, 3> kDroneWaves{1, 0, 3};
constexpr std::array<std::uint8_t, 3> kVoiceWaves{3, 3, 2};

constexpr double kPhaseSpan = 6.283;  // the sweeps' phase factor (not 2*pi)

constexpr std::uint32_t kSeedScaleA = 0x9E3779B1u;
constexpr std::uint32_t kSeedOffsetA = 0x9E3779B9u;
constexpr std::uint32_t kSeedXorB = 0x1B873593u;
constexpr std::uint32_t kSeedOffsetB = 0xDA56F3EAu;

constexpr std::array<std::uint32_t, 64> make_indices() {
  std::array<std::uint32_t, 64> a{};
  for (std::uint32_t i = 0; i < a.size(); ++i) a[i] = i;
  return a;
}
constexpr std::array<std::uint32_t, 64> kIndices = make_indices();

// The result refers into the caller's array, so the array must outlive it; the tables above have
// static storage.
template <class T, std::size_t N>
const T& pick_of(Mulberry32& rng, const std::array<T, N>& items) {
  return pick(rng, std::span<const T>(items));
}

// The glass wave order: kinds 1..4 are each inserted into [0] by a binary search whose
// every probe draws once (lower half below 0.5), so the number of draws varies.
std::array<std::uint8_t, 5> glass_order(Mulberry32& rng) {
  std::array<std::uint8_t, 5> list{};
  std::uint32_t length = 1;
  for (std::uint8_t kind = 1; kind <= 4; ++kind) {
    std::uint32_t lo = 0, hi = length;
    while (lo < hi) {
      const std::uint32_t probe = lo + (hi - lo) / 2;
      if (rng.next_f64() < 0.5) {
        hi = probe;
      } else {
        lo = probe + 1;
      }
    }
    // Shifts from the end down so no entry is overwritten before it is copied. Example: from [0],
    // a draw of 0.3 puts kind 1 in front, giving [1, 0]; then 0.7 at probe 1 puts kind 2 last,
    // giving [1, 0, 2].
    for (std::uint32_t k = length; k > lo; --k) list[k] = list[k - 1];
    list[lo] = kind;
    ++length;
  }
  return list;
}

void draw_a(GenPiece& p, std::uint32_t seed) {
  // Unsigned arithmetic wraps modulo 2^32, and the offset keeps seed 0 from starting at state 0.
  Mulberry32 a(seed * kSeedScaleA + kSeedOffsetA);
  const ModeRow& row = kModes[pick_index(a, kModeCount)];
  // The distance from the table's start recovers the picked index, which works only while row is a
  // reference into kModes and not a copy.
  p.mode = static_cast<std::uint32_t>(&row - kModes.data());
  p.scale = row.steps;
  p.scale_len = row.length;
  // Keys 36 to 47, one octave of possible roots; the tempo below is a whole number from 46 to 85.
  p.root = 36 + static_cast<std::int32_t>(pick_index(a, 12));
  p.tempo = 46.0 + static_cast<double>(pick_index(a, 40));
  p.pad_wave = static_cast<std::uint8_t>(pick_index(a, 5));
  p.pad_brightness = 0.5 + 0.5 * a.next_f64();
  p.pad_pulse_width = 0.12 + 0.33 * a.next_f64();
  // A sine pad has no detuned pair to balance: no draw, so the later fields move up one.
  p.pad_mix = p.pad_wave != 0 ? 0.25 + 0.5 * a.next_f64() : 1.0;
  p.pad_cutoff = 350.0 + 1150.0 * a.next_f64();
  p.pad_cutoff_depth = 0.5 + 0.9 * a.next_f64();
  p.pad_cutoff_period = 35.0 + 110.0 * a.next_f64();
  p.pad_cutoff_phase = kPhaseSpan * a.next_f64();
  p.pad_q = 1.7 + 1.3 * a.next_f64();
  p.pad_q_depth = 0.4 + 0.8 * a.next_f64();
  p.pad_q_period = 25.0 + 95.0 * a.next_f64();
  p.pad_q_phase = kPhaseSpan * a.next_f64();
  p.wind_motion = 0.6 + a.next_f64();
}

// Has its own generator, so the varying number of draws in draw_a cannot shift these fields. It
// still reads scale_len, which draw_a must have set.
void draw_b(GenPiece& p, std::uint32_t seed) {
  Mulberry32 b(mix(seed ^ kSeedXorB) + kSeedOffsetB);
  const std::uint32_t type_a = pick_index(b, 8);
  const std::uint32_t type_b = pick_index(b, 8);
  p.chord_count = 3 + pick_index(b, 4);

  // Zero-filled, so the first chord sits on degree 0. Six entries cover the largest chord_count, 3
  // + 3.
  std::array<std::int32_t, 6> degrees{};
  for (std::uint32_t c = 1; c < p.chord_count; ++c) {
    std::uint32_t d;
    do {
      // Draws again until the degree differs from the previous chord's. This can end only if the
      // scale has more than one step; the shortest row has five.
      d = pick_index(b, p.scale_len);
    } while (static_cast<std::int32_t>(d) == degrees[c - 1]);
    degrees[c] = static_cast<std::int32_t>(d);
  }
  for (std::uint32_t c = 0; c < p.chord_count; ++c) {
    // The piece has at most two chord types, and each chord draws which one it takes; both may be
    // the same type.
    const ChordType& type = kChordTypes[pick_index(b, 2) == 1 ? type_b : type_a];
    GenChord& chord = p.chords[c];
    chord.tone_count = type.count;
    // Tones may run past the scale's length, since degree_key carries them into higher octaves.
    for (std::uint32_t k = 0; k < type.count; ++k) chord.tones[k] = degrees[c] + type.offsets[k];
  }

  p.motif_len = 4 + pick_index(b, 5);
  const auto len = static_cast<double>(p.scale_len);
  for (std::uint32_t j = 0; j < p.motif_len; ++j) {
    // Spans one and a half octaves of degrees: with seven steps, a draw of 0.9 gives floor(9.45) =
    // 9.
    p.motif[j] = static_cast<std::int32_t>(std::floor(b.next_f64() * len * 1.5));
  }

  p.texture = pick_index(b, kTextureCount);
  for (std::size_t k = 0; k < kLayerCount; ++k) {
    // Varies the texture's level by up to a fifth either way, so 1.8 lands between 1.44 and 2.16.
    p.layer_mix[k] = kTextures[p.texture][k] * (0.8 + 0.4 * b.next_f64());
  }

  p.beats_per_chord = pick_of(b, kBeatsPerChord);
  p.metal_floor = pick_of(b, kMetalFloors);
  p.metal_ceiling = 3.0 * p.metal_floor;

  const std::array<std::uint8_t, 5> order = glass_order(b);
  p.glass_wave_count = 2 + pick_index(b, 2);
  // The order is a permutation of 0 to 4, so the two or three waves taken from its front are
  // distinct.
  for (std::uint32_t k = 0; k < p.glass_wave_count; ++k) p.glass_waves[k] = order[k];

  p.metal_partials = pick_of(b, kPartialRows);
  const BassRow& bass = pick_of(b, kBassRows);
  p.bass_wave = {bass.fundamental_wave, bass.octave_wave};
  p.bass_octave_level = bass.octave_level;
  p.pad_detune = 3.0 + 13.0 * b.next_f64();
  p.pad_attack = 1.6 + 2.4 * b.next_f64();
  p.pad_octave = pick_of(b, kPadOctaves);
  p.seq_wave = static_cast<std::uint8_t>(pick_index(b, 5));
  p.seq_pulse_width = 0.1 + 0.35 * b.next_f64();
  p.seq_gate = 0.05 + 0.12 * b.next_f64();
  p.seq_octave = 2 + static_cast<std::int32_t>(pick_index(b, 3));
  p.seq_stride = pick_of(b, kSeqStrides);
  p.echo_beats = pick_of(b, kEchoBeats);
  p.echo_feedback = 0.5 + 0.18 * b.next_f64();
  p.glass_octave = pick_of(b, kGlassOctaves);
  p.bell_ratio = pick_of(b, kBellRatios);
  p.bell_index = 0.5 + 0.9 * b.next_f64();
  p.bell_wave = pick_of(b, kBellWaves);
  p.drone_interval = pick_of(b, kDroneIntervals);
  p.drone_wave = pick_of(b, kDroneWaves);
  p.vowel = pick_of(b, kVowels);
  p.voice_wave = pick_of(b, kVoiceWaves);
  p.wind_high_freq = 2200.0 + 2000.0 * b.next_f64();
  p.wind_low_freq = 100.0 + 120.0 * b.next_f64();
}

}  // namespace

std::uint32_t pick_index(Mulberry32& rng, std::uint32_t n) {
  // The table holds each index at its own position, so picking among the first n entries yields 0
  // to n - 1. The count is held to 1..64: zero acts as 1 and returns 0, and larger counts stop at
  // the table's end.
  return pick(rng, std::span<const std::uint32_t>(kIndices.data(), n < 1 ? 1 : n > 64 ? 64 : n));
}

GenPiece piece_from_seed(std::uint32_t seed) {
  GenPiece p;
  draw_a(p, seed);  // generator B needs the scale length
  draw_b(p, seed);
  return p;
}

std::string_view mode_name(std::uint32_t mode) {
  // Names are string literals, so the view stays valid; an unknown mode gives an empty view.
  return mode < kModeCount ? kModes[mode].name : std::string_view{};
}

std::int32_t degree_key(const GenPiece& piece, std::int64_t degree) {
  const std::int64_t len = piece.scale_len == 0 ? 1 : piece.scale_len;
  std::int64_t octave = degree / len;
  std::int64_t step = degree % len;
  // Division truncates toward zero, so negative degrees need moving down an octave. Degree -1 in
  // dorian with root 36 becomes step 6, octave -1: 36 - 12 + 10 = 34.
  if (step < 0) {
    step += len;
    --octave;
  }
  return static_cast<std::int32_t>(piece.root + 12 * octave + piece.scale[static_cast<std::size_t>(step)]);
}

// Equal temperament with key 69 at 440 Hz; 57 gives 220, and fractional keys fall between
// semitones.
double key_frequency(double key) { return 440.0 * std::pow(2.0, (key - 69.0) / 12.0); }

}  // namespace moravox::genmusic
