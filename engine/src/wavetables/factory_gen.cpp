/*
 * Computes wavetables from short formulas and names the whole factory set. A family row gives an
 * algorithm and a member count; build_factory_wavetable turns the member into parameters once,
 * then works through the positions t, writing a frame directly or as weights over precomputed
 * harmonic sines, and scales each rendered frame to a common peak. Generated tables are numbered
 * straight through the family table and generated_family_member undoes that numbering, so both
 * depend on the order of its rows. For the other origins the list holds only names and numbers. A
 * separate walk steps through a directory listing and hands out the .wav names one at a time.
 */
#include "wavetables/factory_gen.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <system_error>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

// 2*pi rounded to float: every generated sine takes its angle as k * this * x.
constexpr float kTwoPiF = 6.2831855f;
// The largest absolute sample after normalise_peak, a little under full scale.
constexpr float kPeak = 0.98f;
// Highest harmonic any family formula reads from the precomputed sine rows.
constexpr std::size_t kSineRows = 64;

// Each row holds the name, member count, algorithm and folder. Row order and counts fix the
// numbers of the generated tables, so inserting a row or changing a count shifts every number
// after it. A count must be at least 2, because member_params divides by the count less one.
// Algorithm 15 has no case of its own in render_frame and takes the comb roll-off.
constexpr std::array<WavetableFamily, kWavetableFamilyCount> kFamilies{{
    {"Classic", 5, 0, "Analog"},
    {"Blended Waves", 4, 1, "Analog"},
    {"Bent Sine", 11, 2, "Shaped"},
    {"Skewed Triangles", 7, 3, "Triangle"},
    {"Filtered Waves", 3, 4, "Shaped"},
    {"Triangles", 6, 4, "Triangle"},
    {"TriangleWidth", 5, 5, "Triangle"},
    {"Analog Combo", 5, 1, "Analog"},
    {"Modern Combo", 4, 1, "Analog"},
    {"TriSawRamp", 6, 1, "Analog"},
    {"Bent Ramps", 3, 2, "Saw"},
    {"Skewed Ramps", 7, 3, "Saw"},
    {"Modern Saws", 8, 4, "Saw"},
    {"Traditional Ramps", 4, 4, "Saw"},
    {"Hollow Waves", 3, 13, "Shaped"},
    {"Dull Pulses", 11, 4, "Pulse"},
    {"Modern PW", 21, 6, "Pulse"},
    {"Traditional Pulses", 19, 6, "Pulse"},
    {"Pulse", 6, 7, "Pulse"},
    {"Horizon", 8, 15, "Comb"},
    {"SyncLav", 5, 8, "Sync"},
    {"Esquire", 4, 15, "Comb"},
    {"Ripple", 6, 15, "Comb"},
    {"Spect A", 7, 10, "Metallic"},
    {"Spect X", 7, 10, "Metallic"},
    {"Klangor", 5, 10, "Metallic"},
    {"Induct", 3, 10, "Metallic"},
    {"Scorpio", 9, 15, "Comb"},
    {"Belview", 5, 15, "Comb"},
    {"Prism", 8, 15, "Comb"},
    {"Tessel", 7, 15, "Comb"},
    {"Sqarbel", 2, 10, "Metallic"},
    {"Obob", 3, 9, "Formant"},
    {"Ember", 3, 15, "Comb"},
    {"Particl", 3, 12, "Dense"},
    {"Vokz", 6, 9, "Formant"},
    {"Flux", 5, 15, "Comb"},
    {"Glimmer", 8, 15, "Comb"},
    {"Tronic", 6, 15, "Comb"},
    {"Duotone", 6, 14, "Duotone"},
    {"Nimbus", 4, 15, "Comb"},
    {"Melotic", 7, 15, "Comb"},
    {"Cluster", 8, 11, "Dense"},
    {"Aurora", 5, 15, "Comb"},
    {"Quartz", 8, 15, "Comb"},
    {"Vortex", 7, 15, "Comb"},
    {"Zephyr", 7, 15, "Comb"},
    {"Resyn", 4, 8, "Sync"},
    {"Cobalt", 4, 15, "Comb"},
    {"SquRoo", 15, 15, "Comb"},
}};

// Indexed by member for family 0, in the order of basic_shape's codes 0 to 4, so the two must
// change together.
constexpr std::array<std::string_view, 5> kClassicMemberNames{"Sine", "Triangle", "TriSaw",
                                                               "Saw", "Square"};
// One word per block of sixteen classic shape numbers, so eight words cover the numbers 0 to 127.
constexpr std::array<std::string_view, 8> kShapeWords{
    "saw", "square", "triangle", "pulse", "saw-square", "sine-tri", "pulse-fixed", "additive"};

// The position in this array is the number the list gives the waveform, so the order must hold.
constexpr std::array<std::string_view, kSq80WaveformCount> kSq80Names{
    "SAW",     "BELL",    "SINE",    "SQUARE",  "PULSE",   "NOISE 1", "NOISE 2", "NOISE 3",
    "BASS",    "PIANO",   "EL PNO",  "VOICE 1", "VOICE 2", "KICK",    "REED",    "ORGAN",
    "SYNTH 1", "SYNTH 2", "SYNTH 3", "FORMT 1", "FORMT 2", "FORMT 3", "FORMT 4", "FORMT 5",
    "PULSE 2", "SQR 2",   "4 OCTS",  "PRIME",   "BASS 2",  "E PNO 2", "OCTAVE",  "OCT+5",
    "SAW 2",   "TRIANG",  "REED 2",  "REED 3",  "GRIT 1",  "GRIT 2",  "GRIT 3",  "GLINT 1",
    "GLINT 2", "GLINT 3", "CLAV",    "BRASS",   "STRING",  "DIGIT 1", "DIGIT 2", "BELL 2",
    "ALIEN",   "BREATH",  "VOICE 3", "STEAM",   "METAL",   "CHIME",   "BOWING",  "PICK 1",
    "PICK 2",  "MALLET",  "SLAP",    "PLINK",   "PLUCK",   "PLUNK",   "CLICK",   "CHIFF",
    "THUMP",   "LOGDRM",  "KICK 2",  "SNARE",   "TOMTOM",  "HI HAT",  "DRUMS 1", "DRUMS 2",
    "DRUMS 3", "DRUMS 4", "DRUMS 5"};

// The position, not the number inside the name, identifies a table: the names skip some numbers,
// so "WW 31 Glassy" is entry 29.
constexpr std::array<std::string_view, kWallorfTableCount> kWallorfNames{
    "WW 01 Resonant",  "WW 02 Resonant2", "WW 03 MalletSyn", "WW 04 Sqr-Sweep",
    "WW 05 Bellish",   "WW 06 Pul-Sweep", "WW 07 Saw-Sweep", "WW 08 MellowSaw",
    "WW 09 Feedback",  "WW 10 Add Harm",  "WW 11 Reso3 HP",  "WW 12 Wind Syn",
    "WW 13 High Harm", "WW 14 Clipper",   "WW 15 Organ Syn", "WW 16 SquareSaw",
    "WW 17 Formant 1", "WW 18 Polated",   "WW 19 Transient", "WW 20 ElectricP",
    "WW 21 Robotic",   "WW 22 StrongHrm", "WW 23 PercOrgan", "WW 24 ClipSweep",
    "WW 25 ResoHarms", "WW 26 2 Echoes",  "WW 27 Formant 2", "WW 28 FmntVocal",
    "WW 29 Microsync", "WW 31 Glassy",    "WW 33 Sawsync1",  "WW 35 Sawsync3",
    "WW 37 Pulsync2",  "WW 39 Sinsync1",  "WW 41 Sinsync3",  "WW 43 Pwmsaw",
    "WW 45 Distorte",  "WW 47 Fuzzsync",  "WW 49 Kstrong2",  "WW 51 1-2-3-4-5",
    "WW 53 Wavetrip1", "WW 54 Wavetrip2", "WW 55 Wavetrip3", "WW 56 Wavetrip4",
    "WW 57 MaleVoice", "WW 58 Low Piano", "WW 59 ResoSweep", "WW 60 Xmas Bell",
    "WW 61 FM Piano",  "WW 62 Fat Organ", "WW 63 Vibes",     "WW 64 Chorus 2"};

// Identified by position as well; two entries share the label 6E and differ only in their last
// letter.
constexpr std::array<std::string_view, kPpTableCount> kPpNames{
    "PP 64 Dark Sweep",  "PP 66 Harmonic Rise", "PP 68 Dense Wash", "PP 6A Bright Clusters",
    "PP 6C Metal Noise", "PP 6E Mid Wash A",    "PP 6E Mid Wash B"};

// sin(k * 2pi * i / 2048) for k = 1..64, i = 0..2047, exactly as the formulas evaluate it.
std::vector<float> harmonic_sines() {
  // Harmonic k fills row k - 1, so its sample i lies at (k - 1) * kBuiltinFrameLength + i. A
  // pointer to sample i of the first row therefore reaches the other harmonics at the same instant
  // in steps of one frame length.
  std::vector<float> rows(kSineRows * kBuiltinFrameLength);
  for (std::size_t k = 1; k <= kSineRows; ++k) {
    for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
      const float x = static_cast<float>(i) / 2048.0f;
      // The product is taken from left to right in float; grouping it differently could change the
      // last bits of the samples.
      rows[(k - 1) * kBuiltinFrameLength + i] = std::sin(static_cast<float>(k) * kTwoPiF * x);
    }
  }
  return rows;
}

// sines_at_i must point at sample i of the first harmonic row with the other rows behind it, since
// the square reads down that column as far as harmonic 63.
float basic_shape(std::uint32_t code, float x, const float* sines_at_i) {
  switch (code) {
    case 0:
      return sines_at_i[0];
    case 1:
      // Starts at its top: x = 0 gives 1, x = 0.5 gives -1, and it climbs back towards 1.
      return 2.0f * std::fabs(2.0f * x - 1.0f) - 1.0f;
    case 2:
      // The mean of the saw and the triangle: it falls from 0 to -0.5 at mid cycle, then rises
      // three times as steeply towards 1 and drops back to 0 at the wrap.
      return ((2.0f * x - 1.0f) + (2.0f * std::fabs(2.0f * x - 1.0f) - 1.0f)) / 2.0f;
    case 3:
      return 2.0f * x - 1.0f;
    default: {
      // Any code above 3 lands here. The odd harmonics at 1/k build a band-limited square whose
      // flat parts lie near pi/4, about 0.785, not at 1; a blend uses it at that level, and only
      // the finished frame is normalised.
      float sum = 0.0f;
      for (std::size_t k = 1; k <= 63; k += 2) {
        sum += sines_at_i[(k - 1) * kBuiltinFrameLength] / static_cast<float>(k);
      }
      return sum;
    }
  }
}

// Scrambles 32 bits with wrapping unsigned arithmetic. Each step can be undone (the multipliers
// are odd), so different inputs give different outputs, and 0 stays 0.
std::uint32_t mix32(std::uint32_t v) {
  v ^= v >> 16;
  v *= 2146121005u;
  v ^= v >> 15;
  v *= 2221713035u;
  v ^= v >> 16;
  return v;
}

// Parameters of one member, named as the formula table names them.
struct MemberParams {
  // The member's place in its family: 0 for the first, 1 for the last.
  float c;
  float p1, p2, p3, p4, p5, p6, p7, p8, p9, p10, p11;
  // Row of kPairs in render_shape_blend, 0 to 3.
  std::uint32_t pair;
  // Starting value of the random partials, before the position t is worked in.
  std::uint32_t seed;
};

// Fills in all the parameters whatever the algorithm; each formula reads only those it needs.
// Apart from the pair, nothing is held to a range for a member past the end of the family.
MemberParams member_params(std::uint32_t member, std::uint32_t count) {
  MemberParams p{};
  // Member 2 of 5 gives 2 / 4 = 0.5. A count of 1 would divide by zero.
  p.c = static_cast<float>(member) / static_cast<float>(count - 1);
  const float c = p.c;
  p.p1 = 4.0f * c + 0.5f;
  p.p2 = 0.4f * c + 0.1f;
  p.p3 = 0.8f + c;
  p.p4 = 0.05f * c + 0.02f;
  p.p5 = 0.5f * std::exp2(-5.0f * c);
  // Halves with each fifth of c: the six members of the Pulse family get widths 0.5, 0.25, 0.125,
  // 0.0625, 0.03125 and 0.015625.
  p.p6 = 6.0f * c + 1.5f;
  p.p7 = 5.0f * c + 1.5f;
  p.p8 = 0.3f * c + 1.0f;
  p.p9 = 20.0f * c + 4.0f;
  p.p10 = 1.2f * c + 0.9f;
  p.p11 = 6.28f * c;
  // Members past the family's end would give c above 1; hold the pair to its four choices.
  p.pair = std::min(saturating_cast<std::uint32_t>(3.999f * c), 3u);
  // Reduces c to a whole number of hundredths, so members 0, 1 and 2 of a family of three use 0,
  // 50 and 100. The seed's subtraction and product wrap modulo 2^32 by design of unsigned
  // arithmetic.
  const std::uint32_t n = saturating_cast<std::uint32_t>(100.0f * c);
  p.seed = 606290980u - n * 1640531527u;
  return p;
}

// The algorithms listed here do not read t, so build_factory_wavetable renders their first frame
// and copies it. One that starts to use t must leave this list, or its table stays frozen at t =
// 0.
bool changes_with_t(std::uint8_t algorithm) {
  return !(algorithm == 0 || algorithm == 7 || algorithm == 8 || algorithm == 14);
}

// A weighted sum of the precomputed harmonic rows: out[i] = sum_k w[k-1] * sin(k 2pi x),
// summed from k = 1 upward.
void harmonic_sum(const std::vector<float>& sines, std::span<const float> weights,
                  std::span<float> out) {
  // The rows are added onto out, so whatever it held has to go first.
  std::fill(out.begin(), out.end(), 0.0f);
  // At most kSineRows weights may be given; more would read past the rows.
  for (std::size_t k = 1; k <= weights.size(); ++k) {
    const float w = weights[k - 1];
    // The odd roll-off leaves the fundamental and the even harmonics at zero, and those rows are
    // skipped whole.
    if (w == 0.0f) continue;
    const float* row = &sines[(k - 1) * kBuiltinFrameLength];
    for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) out[i] += w * row[i];
  }
}

// ---- The frame of each algorithm ------------------------------------------------------------
// Each family of the family table names one algorithm; a frame is that algorithm's own short
// formula at position t (0..1 through the table), written over the frame's samples or as
// weights of the precomputed harmonic rows.

using HarmonicWeights = std::array<float, kSineRows>;

// Runs from 0 to 2047/2048 and does not reach 1, so the last sample leads into the first without
// repeating it.
float frame_x(std::size_t i) { return static_cast<float>(i) / 2048.0f; }

// 0: the member's classic shape.
void render_basic_shapes(std::uint32_t member, const std::vector<float>& sines, std::span<float> out) {
  // The member number is the shape code itself; the derived parameters play no part.
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) out[i] = basic_shape(member, frame_x(i), &sines[i]);
}

// 1: a cross-fade between two classic shapes.
void render_shape_blend(const MemberParams& p, float t, const std::vector<float>& sines, std::span<float> out) {
  // Codes of basic_shape: triangle to saw, saw to square, sine to saw, triangle to square.
  static constexpr std::array<std::array<std::uint32_t, 2>, 4> kPairs{{{1, 3}, {3, 4}, {0, 3}, {1, 4}}};
  const auto [a, b] = kPairs[p.pair];
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    const float x = frame_x(i);
    // t = 0 is purely the first shape and t = 1 purely the second.
    out[i] = basic_shape(a, x, &sines[i]) * (1.0f - t) + basic_shape(b, x, &sines[i]) * t;
  }
}

// 2: a sine with a little second harmonic, driven into tanh.
void render_bent_sine(const MemberParams& p, float t, const std::vector<float>& sines, std::span<float> out) {
  // The first member goes from 0.5 to 3.5 over the table, the last from 4.5 to 7.5; more drive
  // flattens the tops.
  const float drive = 3.0f * t + p.p1;
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    const float* s = &sines[i];
    // One frame length on from s[0] is the second harmonic at the same sample.
    out[i] = std::tanh((s[0] + 0.15f * s[kBuiltinFrameLength]) * drive);
  }
}

// 3 (triangle) and 5 (ramp): a rising line up to the width, then falling (3) or rising again (5).
void render_skewed_ramp(std::uint8_t algorithm, const MemberParams& p, float t, std::span<float> out) {
  // The clamp keeps both divisions below away from zero. For algorithm 3 the last member would
  // reach 0.5 + 0.5 = 1 at t = 1 and is held at 0.95.
  const float width = std::clamp((algorithm == 3 ? 0.5f : 0.4f) * t + p.p2, 0.05f, 0.95f);
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    const float x = frame_x(i);
    float u;
    if (x < width) {
      u = x / width;
    } else {
      u = (x - width) / (1.0f - width);
      // Turned round, the second part falls from 1 to -1 and meets the first without a jump; left
      // as it is, it starts again from -1 at the width.
      if (algorithm == 5) u = 1.0f - u;
    }
    out[i] = 2.0f * u - 1.0f;
  }
}

// 6 (sweeping width) and 7 (fixed width): a pulse.
void render_pulse(std::uint8_t algorithm, const MemberParams& p, float t, std::span<float> out) {
  // The last member would sweep to 0.45 + 0.07 = 0.52 and stops at 0.5. Algorithm 7 takes the
  // member's own width and ignores t.
  const float width = algorithm == 6 ? std::clamp(0.45f * t + p.p4, 0.02f, 0.5f) : p.p5;
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) out[i] = frame_x(i) < width ? 1.0f : -1.0f;
}

// 8: a saw repeated p6 times per cycle.
void render_multi_saw(const MemberParams& p, std::span<float> out) {
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    // p6 runs from 1.5 to 7.5 and need not be whole, so the last tooth may be cut short at the
    // wrap: at 1.5 the frame ends halfway up its second tooth.
    const float y = p.p6 * frame_x(i);
    out[i] = 2.0f * (y - std::floor(y)) - 1.0f;
  }
}

// 4: harmonics 1..48 falling off as 1/k^e.
void rolloff_weights(const MemberParams& p, float t, HarmonicWeights& w) {
  // The exponent grows with t, so a table goes from bright to dull while the fundamental keeps
  // weight 1.
  const float e = 2.2f * t + p.p3;
  for (std::size_t k = 1; k <= 48; ++k) w[k - 1] = 1.0f / std::pow(static_cast<float>(k), e);
}

// 9: three moving formant bumps over harmonics 1..48.
void formant_weights(const MemberParams& p, float t, HarmonicWeights& w) {
  const float c = p.c;
  // The centres glide in a straight line with t and may fall between harmonics, which then share
  // the bump. For the first member they move from 1.8, 4.5 and 10 to 2.2, 7 and 13.
  const float f1 = (1.0f - t) * (1.8f + c) + t * (2.2f + c);
  const float f2 = (1.0f - t) * (4.5f + 0.5f * c) + 7.0f * t;
  const float f3 = 10.0f * (1.0f - t) + (13.0f + c) * t;
  const auto g = [](float k, float f) {
    // A harmonic 0.6 away from the centre gets 1/e, about 0.37, and one a whole harmonic away only
    // about 0.06.
    const float d = (k - f) / 0.6f;
    return std::exp(-(d * d));
  };
  for (std::size_t k = 1; k <= 48; ++k) {
    const float kf = static_cast<float>(k);
    w[k - 1] = g(kf, f1) + g(kf, f2) + g(kf, f3);
  }
}

// 11: one bump sweeping up through harmonics 1..48.
void band_weights(const MemberParams& p, float t, HarmonicWeights& w) {
  // The centre starts between harmonics 4 and 24 depending on the member and climbs by 10, so it
  // ends at 34 at the highest, inside the 48 weights.
  const float centre = 10.0f * t + p.p9;
  for (std::size_t k = 1; k <= 48; ++k) {
    const float d = (static_cast<float>(k) - centre) / 1.5f;
    w[k - 1] = std::exp(-(d * d));
  }
}

// 13: the odd harmonics 3..63 falling off as 1/k^e (no fundamental).
void odd_rolloff_weights(float t, HarmonicWeights& w) {
  const float e = 0.8f * t + 1.0f;
  // Only the odd entries from 3 up are written; the others must already be zero, which
  // render_frame sees to.
  for (std::size_t k = 3; k <= 63; k += 2) w[k - 1] = 1.0f / std::pow(static_cast<float>(k), e);
}

// Every other algorithm: a comb-shaped roll-off over harmonics 1..48.
void comb_weights(const MemberParams& p, float t, HarmonicWeights& w) {
  const float e = 1.5f * t + p.p10;
  for (std::size_t k = 1; k <= 48; ++k) {
    const float kf = static_cast<float>(k);
    // Lies between 0.4 and 1, so no harmonic is removed entirely. The dips recur about every nine
    // harmonics (2 pi / 0.7), and p11 shifts them from member to member.
    const float comb = 0.6f * (0.5f + 0.5f * std::sin(0.7f * kf + p.p11)) + 0.4f;
    w[k - 1] = comb / std::pow(kf, e);
  }
}

// 10: sixteen partials stretched apart by the width, like a hard-synced oscillator.
void render_sync_partials(const MemberParams& p, float t, std::span<float> out) {
  // A width of 1, the first member at t = 0, gives the plain harmonics 1 to 16; at 1.5 the
  // partials lie at 1, 2.5, 4 and so on up to 23.5. Ratios that are not whole have no row among
  // the precomputed sines and do not close their cycle within the frame.
  const float width = 0.5f * t + p.p8;
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    const float x = frame_x(i);
    float sum = 0.0f;
    for (std::size_t n = 0; n <= 15; ++n) {
      const float ratio = 1.0f + static_cast<float>(n) * width;
      sum += std::sin(ratio * kTwoPiF * x) / static_cast<float>(n + 1);
    }
    out[i] = sum;
  }
}

// 12: 24 harmonics with seeded amplitudes and phases, reseeded in 100 steps through the table.
void render_random_partials(const MemberParams& p, float t, std::span<float> out) {
  // build_factory_wavetable works out the same step to decide which frames to copy; the two
  // expressions must stay alike, or it would copy frames whose partials differ.
  const std::uint32_t nt = saturating_cast<std::uint32_t>(100.0f * t);
  const std::uint32_t s = p.seed - nt * 1028477387u;
  std::array<float, 24> amp{};
  std::array<float, 24> phase{};
  std::uint32_t o = s;
  for (std::size_t k = 1; k <= 24; ++k) {
    // The first partial hashes the seed itself, and each later one a value moved on by a fixed
    // amount, wrapping on overflow.
    if (k > 1) o += 2246822507u;
    const std::uint32_t h = mix32(o);
    // The remainder gives 0 to 0.999 in thousandths, tapered by k^0.7; the phase below takes the
    // upper half of the same hash.
    amp[k - 1] = static_cast<float>(h % 1000u) / 1000.0f / std::pow(static_cast<float>(k), 0.7f);
    phase[k - 1] = static_cast<float>((h >> 16) % 1000u) / 1000.0f * kTwoPiF;
  }
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    const float x = frame_x(i);
    float sum = 0.0f;
    for (std::size_t k = 1; k <= 24; ++k) {
      sum += amp[k - 1] * std::sin(static_cast<float>(k) * kTwoPiF * x + phase[k - 1]);
    }
    out[i] = sum;
  }
}

// 14: a sine with a fixed inharmonic partial.
void render_sine_plus(const MemberParams& p, const std::vector<float>& sines, std::span<float> out) {
  for (std::size_t i = 0; i < kBuiltinFrameLength; ++i) {
    // p7 runs from 1.5 to 6.5. The six Duotone members get 1.5, 2.5 and so on, so their added
    // partial ends on a half cycle and meets the wrap near zero with its slope reversed.
    out[i] = sines[i] + 0.5f * std::sin(p.p7 * kTwoPiF * frame_x(i));
  }
}

// One frame of a generated family at position t (0..1 through the table).
void render_frame(std::uint8_t algorithm, std::uint32_t member, const MemberParams& p, float t,
                  const std::vector<float>& sines, std::span<float> out) {
  // Starts at zero because a weight function may leave entries unwritten. The cases that return
  // write the samples themselves; those that break only fill the weights for the sum at the end.
  HarmonicWeights w{};
  std::size_t harmonics = 48;  // how many rows the weights cover, for the harmonic algorithms
  switch (algorithm) {
    case 0: return render_basic_shapes(member, sines, out);
    case 1: return render_shape_blend(p, t, sines, out);
    case 2: return render_bent_sine(p, t, sines, out);
    case 3:
    case 5: return render_skewed_ramp(algorithm, p, t, out);
    case 6:
    case 7: return render_pulse(algorithm, p, t, out);
    case 8: return render_multi_saw(p, out);
    case 10: return render_sync_partials(p, t, out);
    case 12: return render_random_partials(p, t, out);
    case 14: return render_sine_plus(p, sines, out);
    case 4: rolloff_weights(p, t, w); break;
    case 9: formant_weights(p, t, w); break;
    case 11: band_weights(p, t, w); break;
    case 13:
      odd_rolloff_weights(t, w);
      // With 48 the odd harmonics 49 to 63 would be dropped.
      harmonics = 63;
      break;
    default: comb_weights(p, t, w); break;
  }
  harmonic_sum(sines, std::span(w).first(harmonics), out);
}

}  // namespace

// The spans and names given out here and below refer to constant tables that last as long as the
// program.
std::span<const WavetableFamily, kWavetableFamilyCount> wavetable_families() { return kFamilies; }

std::span<const std::string_view, kSq80WaveformCount> sq80_waveform_names() { return kSq80Names; }
std::span<const std::string_view, kWallorfTableCount> wallorf_table_names() {
  return kWallorfNames;
}
std::span<const std::string_view, kPpTableCount> pp_table_names() { return kPpNames; }

// Lists the generated families first, then the other origins. Numbers restart at 0 for each
// origin, so an entry is identified by origin and number together.
std::vector<FactoryWavetable> list_factory_wavetables() {
  std::vector<FactoryWavetable> list;
  list.reserve(kFactoryWavetableCount);
  // Runs on across the families: Classic takes 0 to 4, Blended Waves 5 to 8, Bent Sine 9 to 19.
  std::uint32_t number = 0;
  for (std::size_t f = 0; f < kFamilies.size(); ++f) {
    for (std::uint32_t m = 0; m < kFamilies[f].members; ++m) {
      // Names count members from 1 while the numbers count from 0. The first family has names of
      // its own.
      std::string name = f == 0 ? std::string(kClassicMemberNames[m])
                                : std::string(kFamilies[f].name) + " " + std::to_string(m + 1);
      list.push_back({WavetableOrigin::GeneratedFamily, number++, std::move(name)});
    }
  }
  for (std::uint32_t v = 0; v < kClassicShapeWavetableCount; ++v) {
    // v = 37 gives word 2 and remainder 5: "Classic triangle 5".
    list.push_back({WavetableOrigin::ClassicShape, v,
                    "Classic " + std::string(kShapeWords[v / 16]) + " " + std::to_string(v % 16)});
  }
  for (std::uint32_t i = 0; i < kSq80WaveformCount; ++i) {
    list.push_back({WavetableOrigin::Sq80, i, std::string(kSq80Names[i])});
  }
  for (std::uint32_t i = 0; i < kWallorfTableCount; ++i) {
    list.push_back({WavetableOrigin::Wallorf, i, std::string(kWallorfNames[i])});
  }
  for (std::uint32_t i = 0; i < kPpTableCount; ++i) {
    list.push_back({WavetableOrigin::Pp, i, std::string(kPpNames[i])});
  }
  return list;
}

// Takes whole families off the number until the rest falls inside one: 12 less 5 less 4 leaves 3,
// which is below 11, so the result is family 2, member 3, listed as "Bent Sine 4". The cast is
// reached only once the rest is below a member count, so it loses nothing.
std::pair<std::uint32_t, std::uint32_t> generated_family_member(std::uint64_t number) {
  for (std::uint32_t f = 0; f < kFamilies.size(); ++f) {
    if (number < kFamilies[f].members) return {f, static_cast<std::uint32_t>(number)};
    number -= kFamilies[f].members;
  }
  // A number past the end is held to the last member of the last family.
  const std::uint32_t last = static_cast<std::uint32_t>(kFamilies.size() - 1);
  return {last, kFamilies[last].members - 1};
}

// Returns the family's folder, which several families share, not its own name. An index out of
// range gives "Comb".
std::string_view wavetable_family_name(std::size_t family) {
  return family < kFamilies.size() ? kFamilies[family].folder : std::string_view("Comb");
}

bool has_wav_name(std::string_view name) {
  // Asks for at least one character before the extension, so a bare ".wav" is refused.
  if (name.size() < 5) return false;
  const std::string_view ext = name.substr(name.size() - 4);
  // Folds only ASCII letters and does not depend on the locale.
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? char(ch - 'A' + 'a') : ch; };
  return ext[0] == '.' && lower(ext[1]) == 'w' && lower(ext[2]) == 'a' && lower(ext[3]) == 'v';
}

WavFileWalk::WavFileWalk(std::filesystem::directory_iterator listing) : it_(std::move(listing)) {}

// Moves past the entry last examined at the start of a step, not after finding a match, and
// started_ keeps the first entry from being skipped. Once the listing ends, further calls keep
// returning nothing.
std::optional<std::filesystem::path> WavFileWalk::next() {
  const std::filesystem::directory_iterator end;
  while (it_ != end) {
    if (started_) {
      std::error_code ec;
      // This form reports a failure through ec instead of throwing.
      it_.increment(ec);
      if (ec) {
        it_ = end;  // the listing cannot go on
        return std::nullopt;
      }
      if (it_ == end) return std::nullopt;
    }
    started_ = true;
    const std::filesystem::path& path = it_->path();
    const std::filesystem::path file = path.filename();
    // Only the name is looked at, so a directory whose name ends in .wav is returned too. The path
    // is copied into the result, so it outlives the next step of the listing.
    if (file.native() != ".." && has_wav_name(file.native())) return path;
  }
  return std::nullopt;
}

WavFileWalk list_wav_files(std::filesystem::directory_iterator listing) {
  return WavFileWalk(std::move(listing));
}

// Scales up or down so that the largest absolute sample becomes kPeak: a peak of 2 gives a factor
// of 0.49. Any constant offset is scaled along and not removed.
void normalise_peak(std::span<float> samples, float floor) {
  float peak = 0.0f;
  for (const float s : samples) {
    const float a = std::fabs(s);
    if (a > peak) peak = a;  // NaN never compares greater
  }
  // With a floor of 0 a silent frame returns here unchanged, before the division by its peak.
  if (!(peak > floor)) return;
  const float scale = kPeak / peak;
  for (float& s : samples) s *= scale;
}

// A family past the end is held to the last one. The sines are computed anew on each call, also
// for algorithms that do not read them.
Wavetable build_factory_wavetable(std::uint32_t family, std::uint8_t member) {
  const WavetableFamily& fam = kFamilies[std::min<std::size_t>(family, kFamilies.size() - 1)];
  const MemberParams params = member_params(member, fam.members);
  const std::vector<float> sines = harmonic_sines();

  Wavetable table;
  table.frame_length = kBuiltinFrameLength;
  table.frame_count = kBuiltinFrameCount;
  table.sample_rate = kBuiltinSampleRate;
  table.samples.assign(std::size_t{kBuiltinFrameLength} * kBuiltinFrameCount, 0.0f);

  const bool varies = changes_with_t(fam.algorithm);
  std::uint32_t last_seeded_step = UINT32_MAX;
  for (std::uint32_t j = 0; j < kBuiltinFrameCount; ++j) {
    std::span<float> frame(table.samples.data() + std::size_t{j} * kBuiltinFrameLength,
                           kBuiltinFrameLength);
    // Frame 255 lands exactly on t = 1, the far end of each sweep.
    const float t = static_cast<float>(j) / 255.0f;
    // Frames that cannot differ from the previous one are copied: the same formula with the
    // same inputs gives the same samples.
    bool same_as_previous = j > 0 && !varies;
    if (fam.algorithm == 12) {
      // The steps are coarser than the frames: j = 0 and j = 1 give 0 and 0.39, both step 0, so
      // the second is a copy.
      const std::uint32_t step = saturating_cast<std::uint32_t>(100.0f * t);
      same_as_previous = j > 0 && step == last_seeded_step;
      last_seeded_step = step;
    }
    if (same_as_previous) {
      // The source is the frame just before this one in the same buffer, hence the j > 0 in both
      // conditions. It is already normalised, so the copy needs no scaling.
      std::copy_n(frame.data() - kBuiltinFrameLength, kBuiltinFrameLength, frame.data());
      continue;
    }
    render_frame(fam.algorithm, member, params, t, sines, frame);
    // Each frame gets its own factor, so level differences between the frames of a sweep are
    // evened out.
    normalise_peak(frame, 0.0f);
  }
  return table;
}

}  // namespace moravox
