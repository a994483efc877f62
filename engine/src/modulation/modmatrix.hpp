// The voice's modulation matrix: up to 32 routes, each reading one source value and adding
// amount x value to one destination sum, plus the five LFOs' direct destinations. The sums
// start at 0 every sample; the voice's stages add them to their base values and clamp.
//
// The route list is evaluated once per sample, so the voice compiles it once per block
// (`CompiledMatrix`): every route becomes a pair of flat indexes (source slot, sum slot)
// and the sample loop is one multiply-add per route with no branch on kinds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "words.hpp"

namespace moravox {

inline constexpr std::size_t kMaxModRoutes = 32;

enum class ModSource : std::uint8_t {
  Env = 0,         // env1..env5 (index min(k, 4)); as the matrix sees it (inverted when flagged)
  Lfo = 1,         // lfo1..lfo5, bipolar, after the depth factors
  LfoUnipolar = 2, // lfo1+..lfo5+: 0.5 v + 0.5
  OscEnv = 3,      // oscenv1..oscenv10: oscillator 1..8's own envelope, 8 noise 1, 9+ noise 2
  Velocity = 4,
  NoteNum = 5,     // key / 127
  Keytrack = 6,    // (key - 60) / 60
  PolyAt = 7,
  MonoAt = 8,      // controller entry 132
  ModWheel = 9,    // entry 128
  PitchBend = 10,  // entry 129, semitones
  Expr = 11,       // entry 130
  Sus = 12,        // entry 131
  VoiceMod = 13,   // the voice's random value, -1..1
  VoiceModUnipolar = 14,
  MpeX = 15,       // per-note MPE bend, semitones
  MpeY = 16,       // MPE timbre, -1..1
  MpeYUnipolar = 17,
  SeqMod = 18,
  Cc = 19,         // cc0..cc127: controller entry N (mod 128)
  Constant = 20,
};
inline constexpr std::uint8_t kModSourceCount = 21;

enum class ModDest : std::uint64_t {
  Pitch = 0,
  OscInitialLevel = 1,  // per oscillator 0..7, 8 noise 1, 9+ noise 2
  OscEnvLevel = 2,      // as above
  OscRatio = 3,         // per oscillator, index clamped to 7
  OscFeedback = 4,
  OscWidth = 5,
  OscDetune = 6,
  NoiseLevel = 7,       // index 0 noise 1, other noise 2
  NoisePan = 8,
  Ring = 9,
  AllOscInitial = 10,
  AllOscRatio = 11,
  AllOscLevel = 12,
  Cutoff = 13,
  DReso = 14,
  DMorph = 15,
  DDrive = 16,
  DEnvAmt = 17,
  DLfoAmt = 18,
  DLevel = 19,
  ACutoff = 20,
  AReso = 21,
  APreDrive = 22,
  AEnvAmt = 23,
  ALfoAmt = 24,
  VcaLevel = 25,
  VcaLfo3 = 26,
  Level = 27,
  Pan = 28,
  Scan = 29,
  LfoRate = 30,   // per LFO, index clamped to 4
  LfoLevel = 31,
  LfoDepth = 32,
  // Two further codes that the route copy turns into Cutoff and DReso (index 0) before a
  // voice sees them; a voice ignores them.
  LegacyCutoff = 33,
  LegacyReso = 34,
};
inline constexpr std::uint64_t kModDestCount = 35;

// One route, fields in the order the engine's route table keeps them.
struct ModRoute {
  ModDest dest = ModDest::Level;
  std::uint64_t dest_index = 0;
  ModSource source = ModSource::Velocity;
  std::uint8_t cc = 0;             // controller number for ModSource::Cc
  std::uint64_t source_index = 0;  // envelope, LFO or oscillator-envelope index (from 0)
  float amount = 0.0f;
};

// The built-in first route of every patch: envelope 1 to the amplitude, amount 1.
inline constexpr ModRoute kBuiltinEnvRoute{ModDest::Level, 0, ModSource::Env, 0, 0, 1.0f};

// The voice's fixed route table.
struct ModRouteTable {
  std::array<ModRoute, kMaxModRoutes> routes{};
  std::size_t count = 0;
};

// ---- Words --------------------------------------------------------------------------------
// Route words are matched exactly (case counts). Numbered families:
//  - sources env<N>, lfo<N>, lfo<N>+ take any N >= 1 (written in decimal digits, no sign);
//    the index N - 1 is kept and the voice reads min(index, 4);
//  - oscenv<N> takes N = 1..10, cc<N> takes N = 0..127;
//  - destinations osc<N><Suffix> take N = 1..10 (InitialLevel, EnvLevel, Ratio, Feedback,
//    Width, Detune; Level and Pan only for 9 and 10, the noises), lfo<N><Suffix> N = 1..5
//    (Rate, Level, Depth).
// Digits with a leading zero are refused, as is any number past the family's range.
struct ModSourceWord {
  ModSource source = ModSource::Constant;
  std::uint8_t cc = 0;
  std::uint64_t index = 0;
};
struct ModDestWord {
  ModDest dest = ModDest::Level;
  std::uint64_t index = 0;
};

// The route sources that carry no number ("velocity", "modwheel", "mpey+" ...).
std::optional<ModSource> parse_plain_mod_source(std::string_view word);
std::optional<ModSourceWord> parse_mod_source_word(std::string_view word);
std::optional<ModDestWord> parse_mod_dest_word(std::string_view word);

// A route from the two words and an amount; no value when either word is unknown.
std::optional<ModRoute> make_mod_route(std::string_view source, std::string_view dest,
                                       float amount);

// ---- Evaluation ---------------------------------------------------------------------------

// The flat sum layout of one sample. Per-oscillator families hold 8 entries, the level
// families 10 (8 oscillators, then the two noises), the noise families 2, the LFO families 5.
namespace mod_sum {
inline constexpr std::size_t kPitch = 0;
inline constexpr std::size_t kInitialLevel = 1;            // 10 entries
inline constexpr std::size_t kEnvLevel = kInitialLevel + 10;  // 10
inline constexpr std::size_t kRatio = kEnvLevel + 10;       // 8
inline constexpr std::size_t kFeedback = kRatio + 8;        // 8
inline constexpr std::size_t kWidth = kFeedback + 8;        // 8
inline constexpr std::size_t kDetune = kWidth + 8;          // 8
inline constexpr std::size_t kNoiseLevel = kDetune + 8;     // 2
inline constexpr std::size_t kNoisePan = kNoiseLevel + 2;   // 2
inline constexpr std::size_t kRing = kNoisePan + 2;
inline constexpr std::size_t kAllOscInitial = kRing + 1;
inline constexpr std::size_t kAllOscRatio = kAllOscInitial + 1;
inline constexpr std::size_t kAllOscLevel = kAllOscRatio + 1;
inline constexpr std::size_t kCutoff = kAllOscLevel + 1;
inline constexpr std::size_t kDReso = kCutoff + 1;
inline constexpr std::size_t kDMorph = kDReso + 1;
inline constexpr std::size_t kDDrive = kDMorph + 1;
inline constexpr std::size_t kDEnvAmt = kDDrive + 1;
inline constexpr std::size_t kDLfoAmt = kDEnvAmt + 1;
inline constexpr std::size_t kDLevel = kDLfoAmt + 1;
inline constexpr std::size_t kACutoff = kDLevel + 1;
inline constexpr std::size_t kAReso = kACutoff + 1;
inline constexpr std::size_t kAPreDrive = kAReso + 1;
inline constexpr std::size_t kAEnvAmt = kAPreDrive + 1;
inline constexpr std::size_t kALfoAmt = kAEnvAmt + 1;
inline constexpr std::size_t kVcaLevel = kALfoAmt + 1;
inline constexpr std::size_t kVcaLfo3 = kVcaLevel + 1;
inline constexpr std::size_t kLevel = kVcaLfo3 + 1;
inline constexpr std::size_t kPan = kLevel + 1;
inline constexpr std::size_t kScan = kPan + 1;
inline constexpr std::size_t kLfoRate = kScan + 1;         // 5
inline constexpr std::size_t kLfoLevel = kLfoRate + 5;     // 5
inline constexpr std::size_t kLfoDepth = kLfoLevel + 5;    // 5
// Where ignored routes (codes 33 and 34) write: a slot nobody reads.
inline constexpr std::size_t kDiscard = kLfoDepth + 5;
inline constexpr std::size_t kCount = kDiscard + 1;
}  // namespace mod_sum

using ModSums = std::array<float, mod_sum::kCount>;

// The flat source layout of one sample: the values that move per sample come first; the
// block-constant ones (velocity, controllers, ...) are written once per block, one slot per
// route that reads them.
namespace mod_src {
inline constexpr std::size_t kEnv = 0;         // 5: envelopes as the matrix sees them
inline constexpr std::size_t kEnv1Plain = 5;   // envelope 1 not inverted
inline constexpr std::size_t kLfo = 6;         // 5: after depth factors
inline constexpr std::size_t kLfoUnipolar = 11;  // 5
inline constexpr std::size_t kOscEnv = 16;     // 10: oscillator and noise envelopes
inline constexpr std::size_t kStatic = 26;     // kMaxModRoutes: per-route block constants
inline constexpr std::size_t kCount = kStatic + kMaxModRoutes;
}  // namespace mod_src

using ModSourceValues = std::array<float, mod_src::kCount>;

// What the block-constant sources read.
struct ModStaticInputs {
  float velocity = 0.0f;
  std::uint8_t key = 60;
  float poly_pressure = 0.0f;
  const float* controllers = nullptr;  // 133 values
  float voicemod = 0.0f;
  float mpe_bend = 0.0f;
  float mpe_timbre = 0.0f;           // -1..1
  float mpe_timbre_unipolar = 0.5f;  // 0..1
  float seqmod = 0.0f;
};

// The value of a block-constant source (anything but Env, Lfo, LfoUnipolar, OscEnv).
float mod_static_source_value(const ModRoute& route, const ModStaticInputs& in);

// The route list compiled for one block.
struct CompiledMatrix {
  struct Entry {
    std::uint16_t src = 0;  // mod_src slot
    std::uint16_t dst = 0;  // mod_sum slot
    float amount = 0.0f;
  };
  std::array<Entry, kMaxModRoutes> entries{};
  std::size_t count = 0;
  // Which LFO depth sums have a route (the "routed" flag of the LFO depth control).
  std::array<bool, 5> lfo_depth_routed{};
  // Which modulators some route reads: a modulator no route reads (and nothing else in the
  // voice needs) can skip its block and only advance its time.
  std::array<bool, 5> env_used{};
  std::array<bool, 5> lfo_used{};
  std::array<bool, 10> osc_env_used{};
  // Which destination families some route writes.
  std::array<bool, mod_sum::kCount> dst_used{};
};

// Compiles the routes and writes the block constants into `values` (slots from kStatic).
void compile_mod_matrix(const ModRouteTable& table, const ModStaticInputs& in,
                        CompiledMatrix& out, ModSourceValues& values);

// compile_mod_matrix for a matrix last compiled from `seen`: when `table` holds the same routes
// (every field, amounts bit for bit) only the block constants are worked out again and the
// answer is true; otherwise it compiles afresh and `seen` takes the table. Either way `out`
// and `values` end as compile_mod_matrix(table, in, out, values) leaves them.
bool recompile_mod_matrix(const ModRouteTable& table, const ModStaticInputs& in, CompiledMatrix& out,
                          ModSourceValues& values, ModRouteTable& seen);

// One sample's route pass: sums[dst] += amount * values[src], in route order.
inline void run_mod_matrix(const CompiledMatrix& m, const ModSourceValues& values,
                           ModSums& sums) {
  for (std::size_t r = 0; r < m.count; ++r) {
    const CompiledMatrix::Entry& e = m.entries[r];
    sums[e.dst] += e.amount * values[e.src];
  }
}

// The LFO direct destinations, compiled once per block: LFOs whose amount is not 0 and
// whose destination is not off.
struct CompiledLfoDirect {
  struct Entry {
    std::uint8_t lfo = 0;
    LfoDest dest = LfoDest::Off;
    float amount = 0.0f;
  };
  std::array<Entry, 5> entries{};
  std::size_t count = 0;
};

// The sum slot an LFO's direct destination adds to; kDiscard for the level destination (it
// scales the amplitude instead) and for codes without a slot.
inline std::size_t lfo_direct_sum_slot(LfoDest dest) {
  switch (dest) {
    case LfoDest::Pitch: return mod_sum::kPitch;
    case LfoDest::Cutoff: return mod_sum::kCutoff;
    case LfoDest::Resonance: return mod_sum::kDReso;
    case LfoDest::Pan: return mod_sum::kPan;
    case LfoDest::WaveScan: return mod_sum::kScan;
    default: return mod_sum::kDiscard;
  }
}

// Adds the direct destinations of one sample (before the routes) and returns the amplitude
// factor of the level destination (1 when none).
float run_lfo_direct(const CompiledLfoDirect& d, const std::array<float, 5>& lfo_values,
                     ModSums& sums);

}  // namespace moravox
