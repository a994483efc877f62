/*
 * Generates the built-in sequences from a genre table, repeatably: genre and position give a seed,
 * and every choice is drawn from that one random stream. A sequence draws its length and rhythm
 * first, then notes, modulation shape, the three tracks and, for arpeggios, the direction. Adding,
 * removing or reordering a draw therefore changes what follows it in the same sequence, but no
 * other sequence. The finished bank is built once on first use and then shared read-only.
 */
#include "store/factory_sequences.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <span>

#include "moravox_engine.hpp"

namespace moravox {
namespace {

constexpr std::uint64_t kGolden = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kSequenceMix = 0xBF58476D1CE4E5B9ull;

// One sequence's stream and the two draw forms.
class Draws {
 public:
  explicit Draws(std::uint64_t state) { rng_.state = state; }
  float unit() { return unit24_from_u32(rng_.next_upper32()); }
  // Needs n of at least 1, since n - 1 wraps around for 0. A draw of 0.6 with n = 4 scales to 2.4
  // and picks index 2; the min keeps the index in range should the product reach n.
  std::size_t index(std::size_t n) {
    const float scaled = unit() * static_cast<float>(n);
    return std::min(static_cast<std::size_t>(scaled), n - 1);
  }
  template <class T>
  T choose(std::span<const T> entries) {
    return entries[index(entries.size())];
  }
  template <class T, std::size_t N>
  T choose(const std::array<T, N>& entries) {
    return entries[index(N)];
  }

 private:
  SplitMix64 rng_;
};

// Semitones above the root of scale degree `d` (any integer), a degree past the scale
// reaching into the next octave up or down.
int scale_note(std::span<const std::int8_t> scale, int d) {
  const int n = static_cast<int>(scale.size());
  // C++ division truncates towards zero, so negative degrees need the correction below to keep r
  // within the scale. With the scale 0 2 4 5 7 9 11, degree 9 gives q = 1, r = 2 and note 16;
  // degree -1 gives q = -1, r = 6 and note -1.
  int q = d / n;
  if (d % n != 0 && d < 0) --q;  // floor division
  const int r = d - q * n;
  return 12 * q + scale[static_cast<std::size_t>(r)];
}

// Moves by whole octaves until the note lies in -24..24, so the pitch class is kept: 29 becomes 17
// and -25 becomes -13.
int fold_note(int x) {
  while (x > 24) x -= 12;
  while (x < -24) x += 12;
  return x;
}

float limit(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

// Halves away from zero, as the nudges and the random modulation steps round.
float round_away(float v) { return std::round(v); }

enum class Shape : std::uint8_t { None, Rising, Falling, Alternating, Random };
// None is listed twice, so a third of the draws leave the modulation flat.
constexpr std::array<Shape, 6> kShapes = {Shape::None, Shape::None, Shape::Rising,
                                          Shape::Falling, Shape::Alternating, Shape::Random};

constexpr std::size_t kMaxSteps = kSeqStepCount;
using Notes = std::array<int, kMaxSteps>;
using Hits = std::array<bool, kMaxSteps>;

void riff_notes(const SequenceGenre& genre, Draws& draws, const Hits& hits, std::size_t length, Notes& notes) {
  // Drawn once for the sequence, so all its leaps land on the same interval.
  const int jump = draws.choose(std::array<int, 4>{12, 12, 7, 0});
  for (std::size_t j = 0; j < length; ++j) {
    if (!hits[j]) continue;
    // Drawn for every hit, even on steps 0, 8, 16 and so on, where the root is forced. Elsewhere
    // about half the hits are the root, 22% the jump, 13% one of degrees 1 to 4, and 15% one or
    // two degrees below the root.
    const float u = draws.unit();
    if (j % 8 == 0) notes[j] = 0;
    else if (u < 0.5f) notes[j] = 0;
    else if (u < 0.72f) notes[j] = jump;
    else if (u < 0.85f) notes[j] = scale_note(genre.scale, static_cast<int>(draws.index(4)) + 1);
    else notes[j] = scale_note(genre.scale, -(static_cast<int>(draws.index(2)) + 1));
  }
}

// The enumerators must stay numbered 0 to 3, because a drawn index is cast straight to this type.
enum class ArpOrder : std::uint8_t { Up, Down, UpDown, RootAlternating };

void arpeggio_notes(const SequenceGenre& genre, Draws& draws, const Hits& hits, std::size_t length, Notes& notes) {
  const std::span<const std::int8_t> scale = genre.scale;
  // Degrees 0, 2, 4 and 7; the scale 0 2 4 5 7 9 11 gives 0, 4, 7, 12. A scale with fewer notes
  // reaches the next octave earlier.
  const std::array<int, 4> chord = {scale[0], scale_note(scale, 2), scale_note(scale, 4), scale_note(scale, 7)};
  const auto order = static_cast<ArpOrder>(draws.index(4));
  const int octaves = draws.choose(std::array<int, 2>{1, 2});
  std::array<int, 8> list{};
  std::size_t count = 0;
  for (int octave = 0; octave < octaves; ++octave)
    for (int tone : chord) list[count++] = tone + 12 * octave;
  // Up to the top and back, neither end repeated: t0 t1 t2 t3 t2 t1.
  std::array<int, 14> updown{};
  std::size_t updown_count = 0;
  for (std::size_t k = 0; k < count; ++k) updown[updown_count++] = list[k];
  // count is 4 or 8, so count - 2 cannot wrap, and stopping at 1 leaves out the first tone. The
  // result has 6 or 14 entries, the latter exactly filling the array.
  for (std::size_t k = count - 2; k >= 1; --k) updown[updown_count++] = list[k];

  // Counts hits, not steps, so a rest does not use up a chord tone.
  std::size_t c = 0;
  for (std::size_t j = 0; j < length; ++j) {
    if (!hits[j]) continue;
    switch (order) {
      case ArpOrder::Up: notes[j] = list[c % count]; break;
      case ArpOrder::Down: notes[j] = list[count - 1 - c % count]; break;
      case ArpOrder::UpDown: notes[j] = updown[c % updown_count]; break;
      // Even hits play the root while odd ones climb from the second tone: with four tones the
      // order is 0, t1, 0, t2, 0, t3, 0, t0, and then it repeats.
      case ArpOrder::RootAlternating: notes[j] = c % 2 == 0 ? 0 : list[(c / 2 + 1) % count]; break;
    }
    ++c;
  }
  // Steps from 16 on repeat the figure transposed by one drawn shift: 5, -1 or -3 semitones for
  // the scale 0 2 4 5 7 9 11. Rests are shifted too but stay off. Shorter tracks make no draw
  // here.
  if (length > 16) {
    const std::array<int, 3> shifts = {scale_note(scale, 3), scale_note(scale, -1), scale_note(scale, 5) - 12};
    const int shift = draws.choose(shifts);
    for (std::size_t j = 16; j < length; ++j) notes[j] += shift;
  }
}

void walk_notes(const SequenceGenre& genre, Draws& draws, const Hits& hits, std::size_t length, Notes& notes) {
  const bool acid = genre.name == "Acid";
  // The running scale degree, carried from hit to hit; a draw of 0.84 or more repeats it.
  int d = 0;
  for (std::size_t j = 0; j < length; ++j) {
    if (!hits[j]) continue;
    const float u = draws.unit();
    if (u < 0.3f) d -= 1;
    else if (u < 0.6f) d += 1;
    else if (u < 0.72f) d += 2;
    else if (u < 0.84f) d -= 2;
    // The limit applies to the walk itself, so after pushing against an end the next opposite step
    // moves away at once.
    d = std::clamp(d, -4, 9);
    notes[j] = scale_note(genre.scale, d);
    // The leap changes only the written note, not d, so the walk goes on from the lower octave.
    // The extra draw happens for this genre alone, which makes the genre's name part of what
    // determines its stream.
    if (acid && draws.unit() < 0.22f) notes[j] += 12;
  }
}

void root_notes(const SequenceGenre& genre, Draws& draws, const Hits& hits, std::size_t length, Notes& notes) {
  // The root is listed twice and is the base in half the draws. The fifth added below is always 7
  // semitones, whatever the scale.
  const std::array<int, 4> bases = {0, 0, scale_note(genre.scale, 2), scale_note(genre.scale, 4)};
  const int base = draws.choose(bases);
  for (std::size_t j = 0; j < length; ++j) {
    if (!hits[j]) continue;
    notes[j] = draws.unit() < 0.18f ? base + 7 : base;
  }
}

// Track 0: the melody on the main patterns.
void write_first_track(const SequenceGenre& genre, Draws& draws, const Hits& hits, const Notes& notes,
                       std::size_t length, Shape shape, SeqTrackDto& track) {
  track.on = true;
  track.length = length;
  // At least 1, so a track of a single step does not divide by zero in the ramps.
  const float last = static_cast<float>(std::max<std::size_t>(length, 2) - 1);
  for (std::size_t j = 0; j < length; ++j) {
    // Both values are drawn for rests as well; only the draws inside the hit branch depend on the
    // rhythm.
    const float u_v = draws.unit();
    const float u_g = draws.unit();
    SeqStepDto& step = track.steps[j];
    // The first step of each group of four gets 0.88 to 1.0, the others 0.6 to 0.84; a draw of 0.5
    // gives 0.94 or 0.72.
    step.velocity = j % 4 == 0 ? 0.88f + (1.0f - 0.88f) * u_v : 0.6f + (0.84f - 0.6f) * u_v;
    step.velocity = limit(step.velocity, 0.05f, 1.0f);
    step.gate = limit(genre.gate_min + (genre.gate_max - genre.gate_min) * u_g, 5.0f, 150.0f);
    step.ratchet = 1.0f;
    step.nudge = 0.0f;
    step.chance = 100.0f;
    if (hits[j]) {
      if (draws.unit() < genre.ratchet_probability) step.ratchet = draws.choose(std::array<float, 4>{2, 2, 3, 4});
      // The short-circuit tests here and in the next condition decide whether a draw is made at
      // all, so changing their order would shift the rest of the stream. With nudge_max 10, a draw
      // of 0.37 gives a nudge of 4.
      if (genre.nudge_max > 0.0f && j % 2 == 1) step.nudge = round_away(draws.unit() * genre.nudge_max);
      if (j % 4 != 0 && draws.unit() < genre.reduced_chance_probability)
        step.chance = draws.choose(std::array<float, 3>{50, 66, 75});
    }
    const float jf = static_cast<float>(2 * j);
    switch (shape) {
      case Shape::None: step.modValue = 0.0f; break;
      // Runs from -1 on the first step to 1 on the last: with 16 steps, last is 15, so step 0
      // gives -1 and step 15 gives 30 / 15 - 1 = 1.
      case Shape::Rising: step.modValue = jf / last - 1.0f; break;
      case Shape::Falling: step.modValue = 1.0f - jf / last; break;
      case Shape::Alternating: step.modValue = j % 2 == 0 ? 0.8f : -0.8f; break;
      // Rounds to quarters between -1 and 1: a draw of 0.8 gives 0.6, times 4 is 2.4, rounded to
      // 2, so 0.5.
      case Shape::Random: step.modValue = round_away((2.0f * draws.unit() - 1.0f) * 4.0f) * 0.25f; break;
    }
    step.note = static_cast<float>(notes[j]);
    step.on = hits[j];
  }
}

// Track 1: one of the accent patterns on a fixed note, four times in five.
void write_accent_layer(const SequenceGenre& genre, Draws& draws, SeqTrackDto& track) {
  // Returning early leaves the track as default_seq made it. An empty pattern list returns before
  // any draw.
  if (genre.accent_patterns.empty()) return;
  if (draws.unit() >= 0.8f) return;
  const std::string_view pattern = draws.choose(genre.accent_patterns);
  const std::array<int, 5> intervals = {12, 7, 12, 24, scale_note(genre.scale, 4)};
  // One note serves the whole track; the octave fills two of the five places.
  const float note = static_cast<float>(fold_note(draws.choose(intervals)));
  const bool trap = genre.name == "Trap";
  track.on = true;
  track.length = kSeqPatternSteps;
  for (std::size_t p = 0; p < kSeqPatternSteps; ++p) {
    // Indexed without a length check, so each accent pattern must have at least kSeqPatternSteps
    // characters.
    const bool hit = pattern[p] == 'x';
    const float u_v = draws.unit();
    const float u_g = draws.unit();
    SeqStepDto& step = track.steps[p];
    step.velocity = limit(0.5f + (0.7f - 0.5f) * u_v, 0.05f, 1.0f);
    step.gate = limit(20.0f + 25.0f * u_g, 5.0f, 150.0f);
    step.ratchet = 1.0f;
    if (hit && trap && draws.unit() < 0.3f) step.ratchet = draws.choose(std::array<float, 3>{2, 3, 4});
    step.note = note;
    step.chance = 100.0f;
    step.nudge = 0.0f;
    step.modValue = 0.0f;
    step.on = hit;
  }
}

// Track 2: a long note (two from five steps up) in a track of odd length, three times in five.
void write_polymeter_layer(const SequenceGenre& genre, Draws& draws, SeqTrackDto& track) {
  if (genre.polymeter_lengths.empty()) return;
  if (draws.unit() >= 0.6f) return;
  const std::uint32_t length = draws.choose(genre.polymeter_lengths);
  track.on = true;
  track.length = length;
  const int base = scale_note(genre.scale, draws.choose(std::array<int, 3>{2, 4, 7}));
  auto long_note = [&](SeqStepDto& step, int note, float velocity, float gate_span) {
    step.note = static_cast<float>(fold_note(note));
    step.velocity = velocity;
    // One gate draw per note: the first call below spans 20 to 50, the second 20 to 40.
    step.gate = limit(20.0f + gate_span * draws.unit(), 5.0f, 150.0f);
    step.chance = 100.0f;
    step.ratchet = 1.0f;
    step.nudge = 0.0f;
    step.modValue = 0.0f;
    step.on = true;
  };
  long_note(track.steps[0], base, 0.55f, 30.0f);
  // The second note sits an octave higher, before folding, at the rounded-down middle: a length of
  // 7 uses steps 0 and 3.
  if (length >= 5) long_note(track.steps[length / 2], base + 12, 0.45f, 20.0f);
}

}  // namespace

std::uint64_t factory_sequence_seed(std::size_t g, std::size_t i) {
  // The genre goes into the upper half and the position is multiplied by an odd constant, which
  // maps different positions to different values, so no two positions of a genre share a seed.
  // Adding 1 keeps position 0 from multiplying to zero.
  const std::uint64_t genre_seed = (static_cast<std::uint64_t>(g + 1) << 32) ^ kGolden;
  return (static_cast<std::uint64_t>(i + 1) * kSequenceMix) ^ genre_seed;
}

FactorySequence build_factory_sequence(const SequenceGenre& genre, std::size_t g, std::size_t i) {
  SeqDto seq = default_seq();
  Draws draws(factory_sequence_seed(g, i));

  const std::size_t length = std::min<std::size_t>(draws.choose(genre.track_lengths), kMaxSteps);
  // Two independent draws, so both halves may use the same pattern. The second is drawn even when
  // the track is too short to reach it.
  const std::string_view a = draws.choose(genre.main_patterns);
  const std::string_view b = draws.choose(genre.main_patterns);
  Hits hits{};
  for (std::size_t j = 0; j < length; ++j) {
    // A 20-step track plays all of a and the first four steps of b. Steps beyond the end of a
    // short pattern are rests.
    const std::string_view pattern = j < 16 ? a : b;
    const std::size_t at = j % 16;
    hits[j] = at < pattern.size() && pattern[at] == 'x';
  }

  Notes notes{};
  switch (genre.style) {
    case MelodyStyle::Riff: riff_notes(genre, draws, hits, length, notes); break;
    case MelodyStyle::Arpeggio: arpeggio_notes(genre, draws, hits, length, notes); break;
    case MelodyStyle::Walk: walk_notes(genre, draws, hits, length, notes); break;
    case MelodyStyle::Root: root_notes(genre, draws, hits, length, notes); break;
  }
  // Folded only after the style is done, since a two-octave arpeggio plus its shift can pass the
  // limit: 24 + 5 = 29 becomes 17.
  for (std::size_t j = 0; j < length; ++j) notes[j] = fold_note(notes[j]);

  const Shape shape = draws.choose(kShapes);
  write_first_track(genre, draws, hits, notes, length, shape, seq.tracks[0]);
  write_accent_layer(genre, draws, seq.tracks[1]);
  write_polymeter_layer(genre, draws, seq.tracks[2]);
  // Only arpeggios make this draw; the other styles keep the direction set by default_seq.
  if (genre.style == MelodyStyle::Arpeggio) seq.direction = draws.unit() < 0.12f ? "pingpong" : "forward";

  FactorySequence entry;
  // Each first word is paired with five second words in turn, so position 7 takes first word 1 and
  // second word 2. More positions per genre would need more first words.
  entry.name = std::string(genre.first_words[i / 5]) + " " + std::string(genre.second_words[i % 5]);
  seq.name = entry.name;
  seq.origin = "factory";
  seq.enabled = true;
  seq.division = genre.division;
  seq.swing = genre.swing;
  entry.seq = std::move(seq);
  entry.genre = std::string(genre.name);
  return entry;
}

std::vector<FactorySequence> build_factory_sequences() {
  std::vector<FactorySequence> bank;
  bank.reserve(kFactorySequenceCount);
  const std::span<const SequenceGenre> table = sequence_genre_table();
  // The bank is ordered genre by genre, so sequence i of genre g sits at g * kSequencesPerGenre +
  // i.
  for (std::size_t g = 0; g < table.size(); ++g)
    for (std::size_t i = 0; i < kSequencesPerGenre; ++i) bank.push_back(build_factory_sequence(table[g], g, i));
  return bank;
}

const std::vector<FactorySequence>& factory_sequences() {
  // Static initialisation runs once; threads that call at the same time wait for that one build.
  static const std::vector<FactorySequence> bank = build_factory_sequences();
  return bank;
}

}  // namespace moravox
