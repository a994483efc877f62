// The voice's digital filter: eighteen kinds (state-variable voicings, ladders, an
// eight-pole cascade, a one-pole and a vowel filter) behind one drive shaper and one level.
// Each voice holds one record per channel; the voice either writes the settings and calls
// `process` once per sample (digital_filter.cpp, the reference), or hands a run of samples
// with per-sample settings to a block, pair or group form (digital_filter_lanes.cpp), which
// gives the same bits.
#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "dsp/dsp_common.hpp"

namespace moravox {

struct DigitalFilter {
  // Filter kinds, in the order of their codes.
  enum Kind : std::uint8_t {
    kSemLpBpHp = 0,
    kSemLpNoHp = 1,
    kHpMs20 = 2,
    kHp3Ler = 3,
    kHpStn12 = 4,
    kBp3Ler = 5,
    kBpStn12 = 6,
    kLpLdr12 = 7,
    kLpLdr24 = 8,
    kLpFat12 = 9,
    kLpFat24 = 10,
    kLpGate = 11,
    kLpMs20 = 12,
    kLp3Ler = 13,
    kLpStn12 = 14,
    kLp1Pole = 15,
    kLp8Pole = 16,
    kVowel = 17,
  };
  static constexpr int kKindCount = 18;
  // What an out-of-range kind code is played as.
  static constexpr std::uint8_t kFallbackKind = kLpStn12;

  static constexpr float kMinCutoffHz = 10.0f;
  static constexpr float kMaxCutoffRatio = 0.49f;  // of the sample rate

  // One band-pass formant section of the vowel kind (transposed direct form II).
  struct Formant {
    float b0 = 0.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
    float z1 = 0.0f, z2 = 0.0f;
  };

  DigitalFilter() = default;
  // A fresh record for a voice start or a change of kind.
  DigitalFilter(std::uint8_t filter_kind, bool post, float rate);

  // Cutoff (Hz), resonance and morph (0..1); held to their ranges. For the vowel kind the
  // formant sections are redesigned when vowel position, order row or Q changed.
  void set_params(float cutoff_hz, float reso, float morph_amount);

  // One sample in, one sample out. A non-finite input clears the state and gives 0.
  float process(float x);

  // n samples in place, sample i with drive[i] and level[i] written and the cutoff (Hz),
  // resonance and morph of set_params taken from hz[i], reso[i] and morph[i]: the same
  // values, bit for bit, as that done sample by sample.
  void process_block(float* x, std::size_t n, const float* hz, const float* reso, const float* morph,
                     const float* drive_in, const float* level_in);
  // The same for a stereo voice's two records with shared settings.
  static void process_block_pair(DigitalFilter& left, DigitalFilter& right, float* xl, float* xr,
                                 std::size_t n, const float* hz, const float* reso, const float* morph,
                                 const float* drive_in, const float* level_in);

  // One stereo voice's part of a group run: its two records, its two sample buffers and its
  // five settings columns (as process_block_pair takes them).
  struct PairRun {
    DigitalFilter* left;
    DigitalFilter* right;
    float* xl;
    float* xr;
    const float* hz;
    const float* reso;
    const float* morph;
    const float* drive;
    const float* level;
  };
  // The stereo pairs of several voices over n samples: the same values and records, bit for
  // bit, as process_block_pair on each run in turn. Pairs of a state-variable kind whose two
  // records share their settings caches run in vector lanes, one voice per lane, up to eight
  // voices of one kind at once; any other run takes process_block_pair. Records and sample
  // buffers must be distinct (the settings columns may be shared).
  static void process_block_pairs(const PairRun* runs, std::size_t count, std::size_t n);
  // Several mono voices' left records over n samples (a run's right and xr are not read): the
  // same values and records, bit for bit, as process_block on each run in turn, the runs of a
  // state-variable kind with finite input in vector lanes, one voice per lane.
  static void process_block_monos(const PairRun* runs, std::size_t count, std::size_t n);

  // The drive shaper (transparent at drive 0).
  float filter_drive(float x);

  // Zeroes every signal state (stages, integrators, formant memories), keeping settings
  // and coefficient caches.
  void clear_state();

  // State of the second ladder of the eight-pole kind.
  float p1 = 0.0f, p2 = 0.0f, p3 = 0.0f, p4 = 0.0f;
  // Ladder stages.
  float s1 = 0.0f, s2 = 0.0f, s3 = 0.0f, s4 = 0.0f;
  float one_pole = 0.0f;
  // State-variable integrators.
  float ic1 = 0.0f, ic2 = 0.0f;
  // Vowel selection: the current position, and the position, order row and Q the formant
  // sections were designed for (-1 = none yet).
  std::uint64_t vowel_index = 0;
  std::int64_t cached_vowel = -1;
  std::int64_t cached_row = -1;
  float cached_q = 0.0f;

  float drive = 0.0f;  // 0..1, written by the voice
  float level = 1.0f;  // 0..2, written by the voice
  float sample_rate = 44100.0f;
  float cutoff = 1000.0f;  // Hz
  float resonance = 0.0f;  // 0..1
  float morph = 0.0f;      // 0..1

  std::array<Formant, 3> formants{};

  // Drive cache: the amount it was computed for (NaN = none), gain and normaliser.
  float drive_key = std::numeric_limits<float>::quiet_NaN();
  float drive_gain = 1.0f;
  float drive_norm = 1.0f;
  // Cutoff cache: the cutoff it was computed for (NaN = none), g = tan(pi fc / rate) and
  // t = 1 - exp(-2 pi fc / rate).
  float cutoff_key = std::numeric_limits<float>::quiet_NaN();
  float g = 0.0f;
  float t = 0.0f;

  std::uint8_t kind = kLpStn12;
  bool post_drive = false;

 private:
  // The vowel kind's position, row and Q from the settings; the sections are redesigned
  // (design_formants) only when one of them moved.
  void update_formants();
  void design_formants(int vowel_position, int row, float q);
  static constexpr float kLnThousand = 6.9077554f;
  float run_kind(float x);
  // run_kind's step for the given kind.
  float run_kind_as(std::uint8_t as, float x);
  // The block loop for kind K over C records with shared settings.
  template <std::uint8_t K, std::size_t C>
  static void run_block(const std::array<DigitalFilter*, C>& records, const std::array<float*, C>& xs,
                        std::size_t n, const float* hz, const float* reso, const float* morph_in,
                        const float* drive_in, const float* level_in);
};

// The per-sample pieces that the plain form, the block forms and the voice all call, inline
// so that every caller's loop keeps them in line.

inline void DigitalFilter::clear_state() {
  p1 = p2 = p3 = p4 = 0.0f;
  s1 = s2 = s3 = s4 = 0.0f;
  one_pole = 0.0f;
  ic1 = ic2 = 0.0f;
  for (auto& f : formants) f.z1 = f.z2 = 0.0f;
}

inline void DigitalFilter::set_params(float cutoff_hz, float reso, float morph_amount) {
  const float hi = kMaxCutoffRatio * sample_rate;
  const float lo_held = cutoff_hz > kMinCutoffHz ? cutoff_hz : kMinCutoffHz;  // NaN too
  cutoff = lo_held < hi ? lo_held : hi;
  resonance = clamp_finite(reso, 0.0f, 1.0f);
  morph = clamp_finite(morph_amount, 0.0f, 1.0f);
  if (kind == kVowel) update_formants();
}

inline float DigitalFilter::filter_drive(float x) {
  const float a = drive;
  if (!(a > 0.0001f)) {  // also NaN
    drive_key = std::numeric_limits<float>::quiet_NaN();
    return x;
  }
  if (!(a == drive_key)) {
    const float held = a < 1.0f ? a : 1.0f;
    drive_gain = 6.0f * held + 1.0f;
    drive_norm = 0.65f + 0.35f * soft_tanh(drive_gain < 9.0f ? drive_gain : 9.0f);
    drive_key = a;
  }
  return soft_tanh(drive_gain * x) / drive_norm;
}

inline void DigitalFilter::update_formants() {
  float pos = std::log((cutoff > 20.0f ? cutoff : 20.0f) / 20.0f) / kLnThousand;
  pos = clamp_finite(pos, 0.0f, 0.999f);
  int v = saturating_cast<int>(std::floor(5.0f * pos));
  v = v > 4 ? 4 : (v < 0 ? 0 : v);
  vowel_index = static_cast<std::uint64_t>(v);
  const float row_pos = 5.0f * morph;
  int r = saturating_cast<int>(std::floor(row_pos < 4.999f ? row_pos : 4.999f));
  r = r < 0 ? 0 : r;
  const float q = 4.0f + 12.0f * resonance;
  if (v == cached_vowel && r == cached_row && q == cached_q) return;
  design_formants(v, r, q);
}

}  // namespace moravox
