// One voice block as named stages over chunks of at most kVoiceChunk samples. A block begins
// (begin_voice_block: the plan, the running values taken from the voice), then each chunk
// runs, in this order,
//
//   front    envelopes, LFOs, the route sums, smoothing and pitch, the filter, amplifier
//            and oscillator settings, the plain waves with the FM section and the phases,
//            and the frequency-driven sources other than the six-operator one;
//   sources  the six-operator sources (a group driver may run them with other voices');
//   mix      the mixer, ring modulator and drive, and the digital filter while mono;
//   digital  the stereo part of the chunk through the digital pair;
//   analog   the analog filter (mono part, then the stereo pair);
//   output   the chunk into the output buffers, with the fade;
//
// and the block ends (end_voice_block: the running values back into the voice, the meters).
// The stages only hand values forward through the block's columns, so every sample gets the
// operations of the per-sample order in that order, and a driver may run other voices'
// stages in between (voices meet only in the output buffers).
//
// The block record is large (about 67 KB, nearly all of it the chunk's columns): the engine
// renders in one per voice of a group (VoiceGroupScratch, about 540 KB, shared by the
// process's engines in turn, or its own single VoiceSoloScratch), so the audio thread's stack
// holds none of them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "voice/voice.hpp"
#include "voice/voice_plan.hpp"

namespace moravox {

// The values the stages carry from sample to sample and chunk to chunk: the voice's running
// values, taken at the block's start and written back at its end (in locals of the block, so
// that stores to the output buffers need not reload them).
struct VoiceRun {
  float fade_g = 1.0f;
  float glide = 0.0f;
  float level_now = 0.0f;
  float ring_ph = 0.0f;
  float pin = 0.0f;
  float pout = 0.0f;
  float depth = 0.0f;
  bool is_mono = true;
  bool smoothing_on = false;
  bool smoothing_still = false;  // the chunk's smoothed columns each hold one value
  bool pitch_still = false;      // the chunk's pitch factor column holds one value
  std::uint64_t count = 0;
  float d_cut = 0.0f;
  float d_res = 0.0f;
  float a_cut = 0.0f;
  float a_res = 0.0f;
  float vca = 0.0f;
  // The filters' last cutoff and its frequency (a cutoff that holds takes its power once).
  float d_cut_prev = 0.0f;
  float d_cut_hz = 0.0f;
  float a_cut_prev = 0.0f;
  float a_cut_hz = 0.0f;
  // The LFO control sums of the sample-by-sample control loop.
  ModSums sums{};
  std::array<float, kVoiceMeterCount> peaks{};
  // The FM section's per-oscillator values of the last sample.
  std::array<float, kVoiceOscCount> o_mono{};
  std::array<float, kVoiceOscCount> ring_factor{};
  std::array<float, kVoiceOscCount> pd_sum{};
  std::array<std::uint8_t, kVoiceOscCount> pd_shape{};
  // The plain waves whose chunk peak the mixer takes, from the same products it sums (their
  // ring factor 1, so their outputs are what the mixer reads); cleared by the mixer.
  std::array<bool, kVoiceOscCount> peak_in_mix{};
  // How many of the chunk's first samples stayed mono, and whether the chunk began mono.
  std::size_t split = 0;
  bool mono_at_chunk = false;
};

// The chunk's columns, stage to stage.
struct VoiceColumns {
  static constexpr std::size_t kChunk = kVoiceChunk;
  float env_buf[kVoiceEnvCount][kChunk];
  float own_buf[kVoiceMeterCount][kChunk];
  float lfo_buf[kVoiceLfoCount][kChunk];
  float env_col[kVoiceEnvCount][kChunk];
  float uni_col[kVoiceLfoCount][kChunk];
  float sum_col[mod_sum::kCount][kChunk];
  float amp_col[kChunk];
  float sm_dcut[kChunk], sm_dres[kChunk], sm_acut[kChunk], sm_ares[kChunk], sm_vca[kChunk], sm_depth[kChunk],
      sm_level[kChunk];
  float cut_col[kChunk], wpos_col[kChunk];
  float d_hz[kChunk], d_rs[kChunk], d_mo[kChunk], d_dr[kChunk], d_lv[kChunk];
  float a_hz[kChunk], a_rs[kChunk], a_pr[kChunk];
  float gain_buf[kChunk], outl_buf[kChunk], outr_buf[kChunk], pitch_buf[kChunk], ring_buf[kChunk];
  float f_buf[kVoiceOscCount][kChunk];
  float det_buf[kVoiceOscCount][kChunk];
  float lam_buf[kVoiceOscCount][kChunk];
  float mu_buf[kVoiceOscCount][kChunk];
  float rho_buf[kVoiceOscCount][kChunk];
  float wave_buf[kVoiceOscCount][kChunk];
  float srcl_buf[kVoiceOscCount][kChunk];
  float srcr_buf[kVoiceOscCount][kChunk];
  float nz_nu[kVoiceNoiseCount][kChunk], nz_al[kVoiceNoiseCount][kChunk], nz_p[kVoiceNoiseCount][kChunk];
  float nz_gl[kVoiceNoiseCount][kChunk], nz_gr[kVoiceNoiseCount][kChunk];
  double mixl_buf[kChunk], mixr_buf[kChunk];
  float xl_buf[kChunk], xr_buf[kChunk];
  // The lane oscillator pass: each wave's table-level frequency column, whether the cached
  // level holds, and the ratio columns as rows of eight.
  alignas(16) float fa_col[kVoiceOscCount][kChunk];
  std::uint8_t keep_col[kVoiceOscCount][kChunk];
  alignas(16) float rho_row[kChunk][kVoiceOscCount];
};

// One voice's block: the voice, its output buffers, the block's counted reference to the
// shared tables, the plan, the running values and the columns.
struct VoiceBlock {
  Voice* voice = nullptr;
  float* left = nullptr;
  float* right = nullptr;
  SharedMipTablesHandle tables;
  const float* sine_tab = nullptr;
  VoicePlan plan;
  VoiceRun run;
  VoiceColumns col;
  // The six-operator sources bound to this block's columns, and each oscillator's ratio
  // column (1 for those that are off).
  std::array<SixOpGroupItem, kVoiceOscCount> six_op_items{};
  std::array<const float*, kVoiceOscCount> rho_of{};
  // Each oscillator's level and mix level columns as the later stages read them: its own
  // lam_buf and mu_buf, or the column of an oscillator before it in the chunk that holds the
  // same values (worked out once, bit for bit the same).
  std::array<const float*, kVoiceOscCount> lam_of{};
  std::array<const float*, kVoiceOscCount> mu_of{};
};

// The blocks of one group render, one per voice of a group.
struct VoiceGroupScratch {
  std::array<VoiceBlock, kVoiceGroupMax> blocks;
};
struct VoiceSoloScratch {
  VoiceBlock block;
};

// Begins the voice's block of n samples into left/right: takes the patch level, plans the
// block and takes the running values. False when the block renders no sample (no usable
// rate, n = 0): then end_voice_block only lets the meters fall.
bool begin_voice_block(VoiceBlock& b, Voice& v, float* left, float* right, std::size_t n, float block_level);
// Writes the running values back (when the block rendered) and updates the meters.
void end_voice_block(VoiceBlock& b, Voice& v, bool rendered);

// The stages of one chunk [base, base + m), in their order.
void voice_front(VoiceBlock& b, std::size_t base, std::size_t m);
void voice_sources(VoiceBlock& b, std::size_t m);
void voice_mix(VoiceBlock& b, std::size_t m);
void voice_digital(VoiceBlock& b, std::size_t m);
void voice_analog(VoiceBlock& b, std::size_t m);
void voice_output(VoiceBlock& b, std::size_t base, std::size_t m);

// Parts of the front stage, in their order (voice_front.cpp; the lane pass in voice_lanes.cpp).
void front_modulators(VoiceBlock& b, std::size_t base, std::size_t m);
void front_controlled_lfos(VoiceBlock& b, std::size_t m);
void front_sum_columns(VoiceBlock& b, std::size_t m);
void front_smoothing_and_pitch(VoiceBlock& b, std::size_t m);
void front_filter_settings(VoiceBlock& b, std::size_t m);
void front_amp_settings(VoiceBlock& b, std::size_t m);
void front_osc_settings(VoiceBlock& b, std::size_t m);
void front_noise_settings(VoiceBlock& b, std::size_t m);
// The parts above, in their order: everything the front does before the oscillator pass.
void front_before_waves(VoiceBlock& b, std::size_t base, std::size_t m);
void front_waves_general(VoiceBlock& b, std::size_t m);
// The lane form: the staged FM pass where the plan allows it (fm_staged), else the lane pass;
// the two apart for the tests that compare them.
void front_waves_lanes(VoiceBlock& b, std::size_t m);
void front_waves_lane_pass(VoiceBlock& b, std::size_t m);
void front_waves_staged(VoiceBlock& b, std::size_t m);
void front_waves_apart(VoiceBlock& b, std::size_t m);
void front_other_sources(VoiceBlock& b, std::size_t m);

// Constant columns for values nothing moves.
inline constexpr std::array<float, kVoiceChunk> kZeroColumn{};
inline constexpr std::array<float, kVoiceChunk> kOneColumn = [] {
  std::array<float, kVoiceChunk> c{};
  for (float& x : c) x = 1.0f;
  return c;
}();

// The column of a route source slot over the chunk, or null for a block constant.
inline const float* voice_source_column(const VoiceBlock& b, std::size_t slot) {
  if (slot < mod_src::kEnv1Plain) return b.col.env_col[slot - mod_src::kEnv];
  if (slot == mod_src::kEnv1Plain) return b.col.env_buf[0];
  if (slot < mod_src::kLfoUnipolar) return b.col.lfo_buf[slot - mod_src::kLfo];
  if (slot < mod_src::kOscEnv) return b.col.uni_col[slot - mod_src::kLfoUnipolar];
  if (slot < mod_src::kStatic) return b.col.own_buf[slot - mod_src::kOscEnv];
  return nullptr;
}
// The column of a sum slot; slots no column writer writes read 0.
inline const float* voice_sum_column(const VoiceBlock& b, std::size_t slot) {
  return b.plan.slot_written[slot] ? b.col.sum_col[slot] : kZeroColumn.data();
}

// Lane helpers of the stages (voice_lanes.cpp). pan_roots: the square roots of 1 - p and p
// over a column of pans held to 0..1. The chunk peaks: the running peak pk (from 0 up) taken
// on as pk = max(pk, |lam (l + r) / 2 x mu|), or max(pk, |w x mu|) for a plain wave, sample by
// sample; a NaN term leaves it as it is.
void pan_roots(const float* p, float* root_l, float* root_r, std::size_t m);
float source_chunk_peak(float pk, const float* lam, const float* sl, const float* sr, const float* mu,
                        std::size_t m);
float wave_chunk_peak(float pk, const float* w, const float* mu, std::size_t m);
// Whether some sample of the chunk's ring column is above 0.001 (the ring modulator runs).
bool ring_in_chunk(const float* ring, std::size_t m);
// The mixer of a chunk whose two channels are one (mix_one_channel's contract in
// voice_lanes.cpp), without noise, ring or drive: xl and xr from the oscillators' sums.
void mix_one_channel(VoiceBlock& b, std::size_t m);
// The oscillators into the mixer's 64-bit sums (the right one unless left_only), with the
// sources' peaks: mix_oscillators in plain form (voice_stages.cpp), its lane form in
// voice_lanes.cpp.
void mix_oscillators(VoiceBlock& b, std::size_t m, bool left_only);
void mix_oscillators_lanes(VoiceBlock& b, std::size_t m, bool left_only);
// The six-operator outputs on both channels (inverted where asked), as both mixers begin.
void six_op_outputs_to_sides(VoiceBlock& b, std::size_t m);
// The pluck sources' outputs (rendered into their left columns) on both channels, inverted
// where the oscillator asks.
void pluck_outputs_to_sides(VoiceBlock& b, std::size_t m);
// One noise into the mixer's 64-bit sums: for each sample whose level nu is not at most
// 0.0005, its sample nu x z x gain x al / 128 (sign flipped when inverted) times the pan gains
// gl, gr added to ml, mr, and the peak taken on as max(peak, min(|sample|, 1)); z holds the
// generator's draws (NoiseGenerator::fill). Returns the peak. Plain form in voice_stages.cpp,
// lane form in voice_lanes.cpp.
float add_noise_mix(double* ml, double* mr, const float* nu, const float* z, float gain, const float* al,
                    const float* gl, const float* gr, bool invert, float peak, std::size_t m);
float add_noise_mix_lanes(double* ml, double* mr, const float* nu, const float* z, float gain, const float* al,
                          const float* gl, const float* gr, bool invert, float peak, std::size_t m);

// A group of voice blocks (begun, each with n_run > 0), chunk by chunk: voice_lanes.cpp.
void run_voice_blocks(VoiceBlock* const* blocks, std::size_t count);

}  // namespace moravox
