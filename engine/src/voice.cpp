/*
 * Adds one voice's stereo audio to the caller's buffers, and holds the calls that release its note
 * and steer its gliding settings. Rendering first fixes what stays constant for a block: which
 * modulators must run, the pan and velocity gains, and the FM lists. It then runs a numbered chain
 * per sample, in which modulators fill a table of sums, the sums set filters, gain and pitch, and
 * the oscillators feed FM, mixer, drive and filters. The order matters: phase modulation gathered
 * in one sample reaches the carriers in the next, and phases advance only after the output is
 * written. Release and target changes only set state, which later render calls act on.
 */
#include "voice.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include "dsp_common.hpp"

namespace moravox {

// Compares the word with each entry, ignoring ASCII case. A word that matches none gives
// Frequency, so a caller cannot tell a misspelt word from a deliberate choice of that mode.
FmMode parse_fm_mode(std::string_view word) {
  struct Entry {
    std::string_view word;
    FmMode mode;
  };
  static constexpr std::array<Entry, 7> kModes{{
      {"phase", FmMode::Phase},
      {"ring", FmMode::Ring},
      {"pw", FmMode::PulseWidth},
      {"sync", FmMode::Sync},
      {"pdsq", FmMode::PdSquare},
      {"pdsaw", FmMode::PdSaw},
      {"pdpulse", FmMode::PdPulse},
  }};
  for (const Entry& e : kModes) {
    if (equals_ascii_nocase(word, e.word)) return e.mode;
  }
  return FmMode::Frequency;
}

// Releases every envelope, including those of oscillators that are off. Six-operator sources also
// have their key flag cleared and their operator envelopes released, because those envelopes are
// separate from the oscillator's own.
void Voice::release_note() {
  for (Envelope& e : envs) e.release_note();
  for (VoiceOsc& o : oscs) {
    o.env.release_note();
    switch (o.source.kind) {
      case OscSource::SixOp:
        o.source.six_op.key_held = false;
        for (Envelope& e : o.op_envs) e.release_note();
        break;
      case OscSource::SampleZone:
        // The test makes a repeated release harmless to the zones: a second call leaves them as
        // the first one put them.
        if (!o.source.zones.released()) o.source.zones.release();
        break;
      default:
        break;
    }
  }
  for (VoiceNoise& nz : noises) nz.env.release_note();
  // Rendering passes this flag to the six-operator source on each sample.
  released = true;
}

// Copies the current values into the targets, so a glide under way stops where it stands instead
// of jumping to its end. The patch level is left out because its target is managed by render.
void Voice::settle_smoothing() {
  smoothing.target[VoiceSmoothing::kDCutoff] = dfilter.cutoff;
  smoothing.target[VoiceSmoothing::kDReso] = dfilter.reso;
  smoothing.target[VoiceSmoothing::kACutoff] = afilter.cutoff;
  smoothing.target[VoiceSmoothing::kAReso] = afilter.reso;
  smoothing.target[VoiceSmoothing::kVcaLevel] = amp.vca_level;
  smoothing.target[VoiceSmoothing::kFmDepth] = fm_depth;
  smoothing.active = false;
}

// Moves nothing by itself: the current values stay as they are, and render walks them towards
// these targets sample by sample. The patch level is not among them, since it arrives as render's
// block_level.
void Voice::set_smoothing_targets(float d_cutoff, float d_reso, float a_cutoff, float a_reso,
                                  float vca_level, float fm_depth_target) {
  smoothing.target[VoiceSmoothing::kDCutoff] = d_cutoff;
  smoothing.target[VoiceSmoothing::kDReso] = d_reso;
  smoothing.target[VoiceSmoothing::kACutoff] = a_cutoff;
  smoothing.target[VoiceSmoothing::kAReso] = a_reso;
  smoothing.target[VoiceSmoothing::kVcaLevel] = vca_level;
  smoothing.target[VoiceSmoothing::kFmDepth] = fm_depth_target;
  smoothing.active = true;
}

namespace {

constexpr float kOneOver128 = 1.0f / 128.0f;
// The 128 cutoff steps span a factor of 1000, just under ten octaves. At 100 percent keytracking
// an octave therefore adds 12.8 steps, which multiplies the cutoff by 1000^0.1, about 1.995.
constexpr float kKeytrackScale = 1.0666667f;  // 128/120 of a step per semitone

inline float clampf(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }
// NaN fails the comparison, so it comes out as 0 as well.
inline float max0(float v) { return v > 0.0f ? v : 0.0f; }

// 20 * 1000^(c/128): the 0..128 cutoff scale in Hz.
inline float cutoff_hz(float c) { return 20.0f * std::pow(1000.0f, c / 128.0f); }

// One smoothing step of v towards its target; true while it moved without arriving.
inline bool smooth_step(float& v, float target, float k, float threshold) {
  const float diff = target - v;
  if (std::fabs(diff) <= threshold) {
    v = target;
    return false;
  }
  // Near the target a step can be too small to change a float at all. Without the equality test
  // below, such a value would never arrive and smoothing would stay active for good.
  const float next = v + k * diff;
  if (next == v) {
    v = target;
    return false;
  }
  v = next;
  return true;
}

// Stricter than ==, since +0 and -0 count as different, while two NaNs with the same bits count as
// equal.
inline bool same_bits(float a, float b) {
  return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The stored sign of an FM value: +1 for positive and +0, -1 for a negative sign, NaN kept.
inline float fm_sign_of(float v) {
  if (v != v) return v;
  return std::signbit(v) ? -1.0f : 1.0f;
}

}  // namespace

// Adds to left and right rather than overwriting them, so both must hold valid samples on entry.
// With n of 0 no audio is made, but the patch level target and the meters are still updated. A
// fade that reaches zero ends the block early and leaves the rest of the buffers untouched.
void Voice::render(float* left, float* right, std::size_t n, float block_level) {
  // One counted reference to the shared tables for the length of the block.
  const SharedMipTablesHandle tables_ref = tables;
  const SharedMipTables* mt = tables_ref.get();

  // ---- Block set-up ----------------------------------------------------------------------
  ModSourceValues src{};
  CompiledMatrix matrix;
  const ModStaticInputs static_inputs{velocity, key, poly_pressure, controllers.data(),
                                      voicemod, mpe_bend, mpe_timbre, mpe_timbre_unipolar,
                                      seqmod};
  compile_mod_matrix(routes, static_inputs, matrix, src);

  CompiledLfoDirect direct;
  for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
    // An LFO enters the direct list only with a destination in range and an amount other than
    // zero. When the list stays empty, the per-sample direct pass is skipped and its amplitude
    // factor is 1.
    if (lfo_dest[k] != LfoDest::Off && lfo_amount[k] != 0.0f &&
        static_cast<std::uint8_t>(lfo_dest[k]) < kLfoDestCount) {
      direct.entries[direct.count++] = {static_cast<std::uint8_t>(k), lfo_dest[k], lfo_amount[k]};
    }
  }

  // Which modulators must be computed this block.
  std::array<bool, kVoiceEnvCount> env_needed = matrix.env_used;
  // Envelope 1 always runs: the digital filter reads it, and it is the fallback for any oscillator
  // or noise that names no other envelope.
  env_needed[0] = true;
  std::array<bool, kVoiceLfoCount> lfo_needed = matrix.lfo_used;
  for (std::size_t i = 0; i < direct.count; ++i) lfo_needed[direct.entries[i].lfo] = true;
  // A setting of zero does not rule a modulator out, because a matrix route can raise the amount
  // during the block. Both the fixed amount and the route therefore have to be checked.
  if (dfilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kDLfoAmt]) lfo_needed[0] = true;
  if (afilter.lfo_amt != 0.0f || matrix.dst_used[mod_sum::kALfoAmt]) lfo_needed[1] = true;
  if (afilter.env_amt != 0.0f || matrix.dst_used[mod_sum::kAEnvAmt]) env_needed[1] = true;
  if (amp.lfo3_amount != 0.0f || matrix.dst_used[mod_sum::kVcaLfo3]) lfo_needed[2] = true;
  std::array<bool, kVoiceMeterCount> own_env_needed = matrix.osc_env_used;
  // Self marks the caller's own slot, with oscillators first and noises after them. The default
  // case needs no mark because envelope 1 is already on.
  const auto mark_env_source = [&](EnvSource s, std::size_t own) {
    switch (s) {
      case EnvSource::Self: own_env_needed[own] = true; break;
      case EnvSource::Env2: env_needed[1] = true; break;
      case EnvSource::Env3: env_needed[2] = true; break;
      default: break;
    }
  };
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    if (oscs[o].on) mark_env_source(oscs[o].env_source, o);
  }
  for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
    if (noises[k].on) mark_env_source(noises[k].env_source, kVoiceOscCount + k);
  }

  // Drive follower coefficient (30 ms).
  const float drive_coeff = 1.0f - std::exp(-1.0f / (0.03f * sample_rate));

  // Patch level: the first block takes it at once, later changes glide.
  float& level_target = smoothing.target[VoiceSmoothing::kPatchLevel];
  // This comparison is true only for NaN, which stands for a target not set yet. The next test
  // then also succeeds, since NaN differs from any level, and stores the real target.
  if (level_target != level_target) patch_level = block_level;
  if (block_level != level_target) {
    level_target = block_level;
    smoothing.active = true;
  }

  std::array<float, kVoiceMeterCount> peaks{};

  if (n > 0) {
    // Block constants.
    const float pp = poly_pressure;
    const float vel = velocity;
    std::array<float, kVoiceOscCount> osc_vp{};
    std::array<float, kVoiceOscCount> osc_gain_l{};
    std::array<float, kVoiceOscCount> osc_gain_r{};
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      const VoiceOsc& os = oscs[o];
      // Velocity counts as a distance from full: at vel = 1 its factor is 1 whatever the setting.
      // At vel = 0.5 a setting of 64 gives 0.5 and a setting of -64 gives 1.5. The floor at 0
      // stops a strong setting from inverting the sound.
      osc_vp[o] = max0(1.0f + os.polyat / 64.0f * pp) *
                  max0(1.0f + os.velocity / 64.0f * (vel - 1.0f));
      if (os.source.kind == OscSource::SampleZone) {
        // This pan law gives each side a gain of 1 at the centre, since sqrt(2) * sin(pi/4) = 1,
        // and 1.414 at a hard side. Plain waves below use the law without that factor, with 0.707
        // at the centre and 1 at the side, and need a pan within -1..1. The remaining sources
        // ignore pan.
        const float q = clampf(os.pan, -1.0f, 1.0f);
        const float a = (q + 1.0f) * static_cast<float>(kPi) / 4.0f;
        osc_gain_r[o] = std::sqrt(2.0f) * std::sin(a);
        osc_gain_l[o] = std::sqrt(2.0f) * std::cos(a);
      } else if (os.source.kind == OscSource::Wave) {
        osc_gain_r[o] = std::sqrt((1.0f + os.pan) / 2.0f);
        osc_gain_l[o] = std::sqrt((1.0f - os.pan) / 2.0f);
      } else {
        osc_gain_r[o] = 1.0f;
        osc_gain_l[o] = 1.0f;
      }
    }
    std::array<float, kVoiceNoiseCount> noise_pat{};
    std::array<float, kVoiceNoiseCount> noise_vel{};
    std::array<float, kVoiceNoiseCount> noise_gain{};
    for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
      noise_pat[k] = max0(1.0f + noises[k].polyat / 64.0f * pp);
      noise_vel[k] = max0(1.0f + noises[k].velocity / 64.0f * (vel - 1.0f));
      noise_gain[k] = noise_color_gain(noises[k].kind);
    }
    const double mix_m = static_cast<double>(max0(amp.oscs_level / 128.0f));
    const float amp_vel = max0(1.0f + (vel - 1.0f) * clampf(amp.velocity_env / 64.0f, -1.0f, 1.0f));
    const float amp_pat = max0(1.0f + amp.polyat / 64.0f * pp);
    const float amp_init = max0(amp.initial_level / 128.0f);
    const float key_f = static_cast<float>(key);
    // Key 36 is the pivot where keytracking adds nothing. At 100 percent, key 60 adds 24 * 1.0667,
    // or 25.6 steps.
    const float d_key = (key_f - 36.0f) * (dfilter.keytrack / 100.0f) * kKeytrackScale;
    const float a_key = (key_f - 36.0f) * (afilter.keytrack / 100.0f) * kKeytrackScale;
    // Only kinds 2 to 16 get a drive amount; the rest are given 0. The morph_drive setting still
    // feeds the morph value for every kind.
    const bool d_kind_drives = dfilter.kind >= 2 && dfilter.kind <= 16;
    // Scales the 440 Hz used in the ring modulator: note 69 gives a factor of 1, and note 81 a
    // factor of 2, or 880 Hz.
    const float ring_step = std::exp2((ring_note - 69.0f) / 12.0f);
    const float drive_gain = 3.0f * drive + 1.0f;
    // Keeps the analog cutoff just below half the sample rate, for example 23520 Hz at 48 kHz.
    const float analog_hi = 0.49f * sample_rate;

    // The FM section of this layout: wave-source modulators in processing order, the last
    // pulse-width modulator, and the pulse carriers it reaches.
    std::array<std::uint8_t, kVoiceOscCount> fm_mods{};
    std::size_t fm_mod_count = 0;
    int pw_mod = -1;
    for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
      const std::size_t m = layout.order[j] & 7u;
      // Only plain waves that are not carriers act as modulators. One that is switched off still
      // enters the list, and the FM pass then gives it a value of 0.
      if (layout.carriers[m] || oscs[m].source.kind != OscSource::Wave) continue;
      fm_mods[fm_mod_count++] = static_cast<std::uint8_t>(m);
      if (oscs[m].fm_mode == FmMode::PulseWidth) pw_mod = static_cast<int>(m);
    }
    std::array<std::uint8_t, kVoiceOscCount> pw_carriers{};
    std::size_t pw_carrier_count = 0;
    if (pw_mod >= 0) {
      for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
        const VoiceOsc& os = oscs[c];
        // Layout links are not consulted here: the pulse-width modulator reaches each pulse
        // carrier that is on and has no wavetable.
        if (layout.carriers[c] && os.on && os.source.kind == OscSource::Wave && os.wave == OscWave::Pulse &&
            !os.wavetable) {
          pw_carriers[pw_carrier_count++] = static_cast<std::uint8_t>(c);
        }
      }
    }
    std::array<float, kVoiceOscCount> share{};
    for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
      // Divides the modulation between the modulators of one carrier, so four of them count for a
      // quarter each. Phase, frequency and phase distortion use this share; ring, sync and pulse
      // width do not.
      share[c] = layout.modulator_counts[c] >= 2 ? 1.0f / static_cast<float>(layout.modulator_counts[c])
                                                 : 1.0f;
    }

    // The analog model is a block constant: a new one clears the filter state.
    afilters[0].set_model(afilter.model);
    // While the voice is mono the second filters can be left stale, because the split to stereo
    // copies the first pair over them.
    if (!mono) afilters[1].set_model(afilter.model);

    // NaN equals nothing, so the first sample always computes the cutoff in Hz. After that the
    // costly power runs only when the cutoff value changes.
    float d_cut_prev = std::numeric_limits<float>::quiet_NaN();
    float d_cut_hz = 0.0f;
    float a_cut_prev = std::numeric_limits<float>::quiet_NaN();
    float a_cut_hz = 0.0f;

    std::array<float, kVoiceEnvCount> env_out{};
    std::array<float, kVoiceLfoCount> lfo_val{};
    std::array<float, kVoiceMeterCount> own_env_out{};
    ModSums sums;

    std::array<float, kVoiceOscCount> o_mono{};
    std::array<float, kVoiceOscCount> o_left{};
    std::array<float, kVoiceOscCount> o_right{};
    std::array<float, kVoiceOscCount> o_lambda{};
    std::array<float, kVoiceOscCount> o_mu{};
    std::array<float, kVoiceOscCount> o_rho{};
    std::array<float, kVoiceOscCount> ring_factor{};
    std::array<float, kVoiceOscCount> pd_sum{};
    std::array<std::uint8_t, kVoiceOscCount> pd_shape{};

    // Without shared tables both pointers are null, and saw, triangle and pulse give silence.
    // Sines and wavetables do not depend on them.
    const MipTable* saw = mt ? &mt->saw : nullptr;
    const MipTable* tri = mt ? &mt->triangle : nullptr;

    for (std::size_t i = 0; i < n; ++i) {
      // 1. Smoothing of live patch changes.
      if (smoothing.active) {
        const float k = smoothing.coeff;
        const auto& t = smoothing.target;
        bool moving = false;
        // The |= form runs each step on every sample. A short-circuiting || would hold the later
        // values still until the earlier ones had arrived. Smoothing stays active until all seven
        // have reached their targets.
        moving |= smooth_step(dfilter.cutoff, t[VoiceSmoothing::kDCutoff], k, 0.001f);
        moving |= smooth_step(dfilter.reso, t[VoiceSmoothing::kDReso], k, 0.001f);
        moving |= smooth_step(afilter.cutoff, t[VoiceSmoothing::kACutoff], k, 0.001f);
        moving |= smooth_step(afilter.reso, t[VoiceSmoothing::kAReso], k, 0.001f);
        moving |= smooth_step(amp.vca_level, t[VoiceSmoothing::kVcaLevel], k, 0.001f);
        moving |= smooth_step(fm_depth, t[VoiceSmoothing::kFmDepth], k, 0.000001f);
        moving |= smooth_step(patch_level, t[VoiceSmoothing::kPatchLevel], k, 0.000001f);
        smoothing.active = moving;
      }

      // 2. Envelopes 1..5.
      for (std::size_t e = 0; e < kVoiceEnvCount; ++e) {
        // An envelope nobody reads is not stepped and counts as 0, whereas an unread LFO below is
        // still advanced.
        env_out[e] = env_needed[e] ? envs[e].step() : 0.0f;
        // Inversion applies only to the copy in src. The filters and routes read that copy, while
        // oscillators and noises read env_out and so get the envelope upright.
        src[mod_src::kEnv + e] = envs[e].invert ? 1.0f - env_out[e] : env_out[e];
      }
      src[mod_src::kEnv1Plain] = env_out[0];

      // 3. LFOs 1..5.
      for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
        Lfo& lfo = lfos[k];
        float v = 0.0f;
        if (lfo_needed[k]) {
          v = lfo.step();
        } else {
          lfo.advance();
        }
        v = lfo.scaled(v);
        lfo_val[k] = v;
        src[mod_src::kLfo + k] = v;
        src[mod_src::kLfoUnipolar + k] = 0.5f * v + 0.5f;
      }

      // 4. Oscillator and noise envelopes.
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        own_env_out[o] = own_env_needed[o] ? oscs[o].env.step() : 0.0f;
      }
      for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
        const std::size_t idx = kVoiceOscCount + k;
        own_env_out[idx] = own_env_needed[idx] ? noises[k].env.step() : 0.0f;
      }
      for (std::size_t j = 0; j < kVoiceMeterCount; ++j) src[mod_src::kOscEnv + j] = own_env_out[j];

      // 5. LFO direct destinations, then the routes.
      sums.fill(0.0f);
      // Both calls work on the same sums, so the table has to be cleared first, and every
      // modulator value must already be in place.
      const float amp_factor = direct.count ? run_lfo_direct(direct, lfo_val, sums) : 1.0f;
      run_mod_matrix(matrix, src, sums);

      // 6. Filter settings.
      const float e1 = src[mod_src::kEnv];
      const float e2 = src[mod_src::kEnv + 1];
      {
        // All terms are steps on the 0..128 scale. On key 36 with no LFO or routes, a cutoff of 64
        // and an envelope amount of 32 at e1 = 0.5 give 80, or about 1500 Hz.
        const float c = clampf(sums[mod_sum::kCutoff] +
                                   (sums[mod_sum::kDEnvAmt] + dfilter.env_amt) * e1 +
                                   (sums[mod_sum::kDLfoAmt] + dfilter.lfo_amt) * lfo_val[0] +
                                   d_key + dfilter.cutoff,
                               0.0f, 128.0f);
        if (!(c == d_cut_prev)) {
          d_cut_prev = c;
          d_cut_hz = cutoff_hz(c);
        }
        const float reso = clampf(sums[mod_sum::kDReso] + dfilter.reso, 0.0f, 128.0f) / 128.0f;
        const float morph =
            clampf(sums[mod_sum::kDMorph] + dfilter.morph_drive, 0.0f, 128.0f) / 128.0f;
        const float drv =
            d_kind_drives ? clampf((dfilter.morph_drive + sums[mod_sum::kDDrive]) / 128.0f, 0.0f, 1.0f)
                          : 0.0f;
        // A level of 64 is unity gain, and the top of the range doubles the signal.
        const float lvl = clampf((sums[mod_sum::kDLevel] + dfilter.level) / 64.0f, 0.0f, 2.0f);
        dfilters[0].drive = drv;
        dfilters[0].level = lvl;
        if (!mono) {
          dfilters[1].drive = drv;
          dfilters[1].level = lvl;
        }
        if (!dfilter.bypass) {
          dfilters[0].set_params(d_cut_hz, reso, morph);
          if (!mono) dfilters[1].set_params(d_cut_hz, reso, morph);
        }
      }
      {
        const float a = clampf(sums[mod_sum::kACutoff] +
                                   (sums[mod_sum::kAEnvAmt] + afilter.env_amt) * e2 +
                                   (sums[mod_sum::kALfoAmt] + afilter.lfo_amt) * lfo_val[1] +
                                   a_key + afilter.cutoff,
                               0.0f, 128.0f);
        if (!(a == a_cut_prev)) {
          a_cut_prev = a;
          a_cut_hz = cutoff_hz(a);
        }
        const float ares = clampf(sums[mod_sum::kAReso] + afilter.reso, 0.0f, 128.0f) / 128.0f;
        const float pre = clampf((sums[mod_sum::kAPreDrive] + afilter.pre_drive) / 128.0f, 0.0f, 1.0f);
        afilters[0].pre_drive = pre;
        if (!mono) afilters[1].pre_drive = pre;
        if (!afilter.bypass) {
          const float hz = clampf(a_cut_hz, 10.0f, analog_hi);
          const float r = clampf(ares, 0.0f, 1.0f);
          afilters[0].cutoff = hz;
          afilters[0].resonance = r;
          if (!mono) {
            afilters[1].cutoff = hz;
            afilters[1].resonance = r;
          }
        }
      }

      // 7. Amplifier gain, pitch factor, pan and wave position.
      const float L = patch_level;
      const float G =
          clampf(clampf(amp.vca_level / 128.0f, 0.0f, 1.0f) + sums[mod_sum::kVcaLevel] / 128.0f, 0.0f, 1.0f);
      const float cap = G * L;
      // The initial level is added after the product, so it sounds even when the level sum,
      // velocity or pressure factor is zero.
      const float A = clampf(sums[mod_sum::kLevel], 0.0f, 1.0f) * amp_vel * amp_pat *
                          max0(1.0f + (sums[mod_sum::kVcaLfo3] + amp.lfo3_amount) / 64.0f * lfo_val[2]) +
                      amp_init;
      // The cap stops modulation from going above the VCA and patch levels. With G = 0.8, L = 0.5,
      // A = 1.5 and a factor of 1, the product is 0.6, but the gain stays at 0.4.
      const float gain = std::min(max0(G * A * L * amp_factor), cap);
      if (glide_offset != 0.0f) {
        // The offset, in semitones, shrinks by a constant factor per sample and would only creep
        // towards zero. Snapping it below 0.0001 ends the glide and lets the pitch code skip its
        // exp2.
        glide_offset *= glide_factor;
        if (std::fabs(glide_offset) < 0.0001f) glide_offset = 0.0f;
      }
      const float pitch_s = glide_offset + sums[mod_sum::kPitch] + mpe_bend;
      const float P = std::fabs(pitch_s) > 0.0001f ? std::exp2(pitch_s / 12.0f) : 1.0f;
      const float pan_p = clampf(sums[mod_sum::kPan] + pan, 0.0f, 1.0f);
      // Square roots keep the power constant across the pan range: 0.5 gives both sides 0.707.
      const float out_l = std::sqrt(1.0f - pan_p);
      const float out_r = std::sqrt(pan_p);
      const float wave_pos = max0(sums[mod_sum::kScan] + wave_pos_base);

      // 8. Oscillator pass, in the layout's processing order.
      for (std::size_t j = 0; j < kVoiceOscCount; ++j) {
        const std::size_t o = layout.order[j] & 7u;
        VoiceOsc& os = oscs[o];
        // Set before the skip below, because the phase advance at step 16 also moves oscillators
        // that are off and reads this factor.
        o_rho[o] = 1.0f;
        if (!os.on) continue;
        // The phase already contains the offset applied last time, so only the difference is
        // added. If pm_sum goes 0.2, 0.25, 0, the phase moves by 0.2, 0.05 and -0.25, and no
        // offset piles up.
        os.phase += os.pm_sum - os.pm_applied;
        os.pm_applied = os.pm_sum;
        float e;
        switch (os.env_source) {
          case EnvSource::Self: e = own_env_out[o]; break;
          case EnvSource::Env2: e = env_out[1]; break;
          case EnvSource::Env3: e = env_out[2]; break;
          default: e = env_out[0]; break;
        }
        // Velocity and pressure scale only the initial level; the envelope part is added unscaled.
        // An initial level of 32 with osc_vp = 0.5, plus an envelope amount of 64 at e = 1, gives
        // 80/128 = 0.625.
        const float lambda =
            clampf(osc_vp[o] * (sums[mod_sum::kAllOscInitial] + os.initial_level +
                                sums[mod_sum::kInitialLevel + o]) +
                       e * (os.env_level + sums[mod_sum::kEnvLevel + o]),
                   0.0f, 128.0f) /
            128.0f;
        const float rx = sums[mod_sum::kAllOscRatio] + sums[mod_sum::kRatio + o];
        const float rho = std::fabs(rx) > 0.0001f ? std::exp2(rx / 12.0f) : 1.0f;
        o_rho[o] = rho;
        // This frequency is in cycles per sample and can be zero, so the copy used to choose a
        // table level gets a small positive floor.
        const float f = rho * os.increment * P;
        const float fa = std::max(std::fabs(f), 1e-9f);
        // Feedback adds up to one full cycle per unit of the previous output. That output is
        // stored before the level is applied, so turning an oscillator down does not alter its
        // timbre.
        const float theta =
            os.phase + clampf(os.feedback + sums[mod_sum::kFeedback + o], 0.0f, 1.0f) * os.prev_out;

        const OscSource kind = os.source.kind;
        if (kind == OscSource::Wave) {
          float s = 0.0f;
          if (os.wavetable) {
            const WavetableMips* w = os.wavetable_mips.get();
            if (w && !w->levels.empty()) {
              const std::uint64_t lv = cached_table_level(
                  os.table_level, os.table_freq, fa, [w](float x) -> std::uint64_t {
                    // Takes the first level whose top lies above the frequency, so the levels have
                    // to be stored with rising tops. Above all of them the last level is used.
                    const std::size_t count = w->levels.size();
                    for (std::size_t l = 0; l < count; ++l) {
                      if (w->levels[l].top > x) return l;
                    }
                    return count - 1;
                  });
              s = read_wavetable(*w, static_cast<std::size_t>(lv), wave_pos, theta);
            }
          } else {
            switch (os.wave) {
              case OscWave::Sine:
                s = sine_lookup(theta);
                break;
              case OscWave::Triangle:
              case OscWave::Saw:
              case OscWave::Pulse: {
                if (!saw || saw->levels.empty()) break;
                const std::uint64_t lv = cached_table_level(
                    os.table_level, os.table_freq, fa,
                    [saw](float x) { return mip_level_choice(*saw, x); });
                if (os.wave == OscWave::Pulse) {
                  s = read_pulse(*saw, static_cast<std::size_t>(lv), theta,
                                 clampf(os.width + sums[mod_sum::kWidth + o], 0.02f, 0.98f));
                } else {
                  const MipTable& t = os.wave == OscWave::Saw ? *saw : *tri;
                  if (!t.levels.empty()) {
                    // The level was chosen from the saw table, so the index is limited in case the
                    // triangle table has fewer levels.
                    const auto& tab =
                        t.levels[std::min<std::size_t>(lv, t.levels.size() - 1)].table;
                    s = read_table_linear(tab, theta);
                  }
                }
                break;
              }
            }
          }
          if (os.invert) s = -s;
          os.prev_out = s;
          const float mono_out = s * lambda;
          o_mono[o] = mono_out;
          o_left[o] = mono_out;
          o_right[o] = mono_out;
        } else {
          // The other sources replace the plain wave (whose sample only they would ignore).
          StereoSample st;
          const float hz = f * sample_rate;
          switch (kind) {
            case OscSource::Super:
              st = render_super(os.source.super_source, f, sums[mod_sum::kDetune + o],
                                os.frame_position);
              break;
            case OscSource::Pluck: {
              const float x = render_pluck_source(os.source.pluck, hz, os.pluck_sub);
              st = {x, x};
              break;
            }
            case OscSource::SixOp: {
              const float x = render_six_op(os.source.six_op, os.op_envs, hz, released);
              st = {x, x};
              break;
            }
            case OscSource::SampleZone:
              st = os.source.zones.render(hz);
              break;
            default:
              break;
          }
          if (os.invert) {
            st.left = -st.left;
            st.right = -st.right;
          }
          // The mono average serves only the meter here, since these sources never act as
          // modulators and the mixer reads their left and right values.
          o_mono[o] = lambda * (st.left + st.right) / 2.0f;
          o_left[o] = st.left * lambda;
          o_right[o] = st.right * lambda;
        }
        const float mono_out = o_mono[o];
        o_lambda[o] = lambda;
        const float mu = clampf(sums[mod_sum::kAllOscLevel] + os.level, 0.0f, 2.0f);
        o_mu[o] = mu;
        // Plain-wave modulators are not metered because they are not heard directly. The peak is
        // taken before ring factors and pulse-width modulation change the carrier.
        if (layout.carriers[o] || os.source.kind != OscSource::Wave) {
          peaks[o] = std::max(peaks[o], std::fabs(mono_out * mu));
        }
      }

      // 9. FM pass and pulse-width pass.
      ring_factor.fill(1.0f);
      pd_sum.fill(0.0f);
      pd_shape.fill(0);
      if (fm_mod_count) {
        const float D = fm_depth;
        // The offsets are rebuilt from zero for each sample, as several modulators may add to one
        // carrier.
        for (std::size_t c = 0; c < kVoiceOscCount; ++c) oscs[c].pm_sum = 0.0f;
        for (std::size_t j = 0; j < fm_mod_count; ++j) {
          const std::size_t m = fm_mods[j];
          VoiceOsc& mo = oscs[m];
          const float v = mo.on ? D * o_mu[m] * o_mono[m] : 0.0f;
          const bool active = mo.on && o_mu[m] > 0.000001f && D > 0.000001f;
          // A sync edge is a positive value after one that was not positive, so a carrier restarts
          // once per modulator cycle and not on each positive sample.
          const bool rising = v > 0.0f && mo.fm_sign <= 0.0f;
          const FmMode mode = mo.fm_mode;
          for (std::size_t c = 0; c < kVoiceOscCount; ++c) {
            if (!layout.links[m][c]) continue;
            VoiceOsc& co = oscs[c];
            const float sh = share[c];
            switch (mode) {
              case FmMode::Phase: co.pm_sum += v * sh; break;
              // The push is measured in the carrier's own increment, so its depth follows the
              // pitch. With a share of 1, v = 1 adds one extra increment and v = -1 takes one
              // away.
              case FmMode::Frequency: co.phase += v * sh * co.increment; break;
              case FmMode::Ring:
                // A silent modulator is skipped; multiplying by its zero would mute the carrier.
                if (active) ring_factor[c] *= v;
                break;
              case FmMode::PulseWidth: break;
              case FmMode::Sync:
                if (rising) co.phase = co.start_phase;
                break;
              case FmMode::PdSquare:
              case FmMode::PdSaw:
              case FmMode::PdPulse:
                pd_sum[c] += std::fabs(v * sh);
                // Step 16 reads 0 as no distortion, 1 as the square law, 2 as the ramp and any
                // other value as the folded ramp, so the numeric order of FmMode matters. Amounts
                // from several modulators add up, but the last one decides the shape.
                pd_shape[c] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(mode) - 4);
                break;
              default:
                co.phase += v * sh * co.increment;
                break;
            }
          }
          // Stored after the carrier loop, so that every linked carrier sees the same edge.
          mo.fm_sign = fm_sign_of(v);
        }
        if (pw_mod >= 0) {
          const std::size_t m = static_cast<std::size_t>(pw_mod);
          // The factor 0.5 lets a full-scale modulator move the width by half a cycle. A width of
          // 0.5 with a = 0.25 becomes 0.75, and the clamp keeps the pulse from closing completely.
          const float a = oscs[m].on ? D * o_mono[m] * o_mu[m] * 0.5f : 0.0f;
          for (std::size_t j = 0; j < pw_carrier_count; ++j) {
            const std::size_t c = pw_carriers[j];
            VoiceOsc& co = oscs[c];
            const float w =
                clampf(clampf(co.width + sums[mod_sum::kWidth + c], 0.02f, 0.98f) + a, 0.02f, 0.98f);
            if (!saw || saw->levels.empty()) continue;
            const std::uint64_t lv = cached_table_level(
                co.table_level, co.table_freq, std::fabs(P * co.increment),
                [saw](float x) { return mip_level_choice(*saw, x); });
            float out = read_pulse(*saw, static_cast<std::size_t>(lv), co.phase, w) * o_lambda[c];
            if (co.invert) out = -out;
            // Replaces the pulse drawn in step 8, so the new width is heard in the same sample.
            o_mono[c] = out;
            o_left[c] = out;
            o_right[c] = out;
          }
        }
      }

      // 10. Mixer: oscillators, then the noises (64-bit sums).
      double mix_l = 0.0;
      double mix_r = 0.0;
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        const VoiceOsc& os = oscs[o];
        if (!os.on) continue;
        if (os.source.kind == OscSource::Wave) {
          // Plain-wave modulators are left out of the mix, whereas the other sources are mixed
          // whether or not the layout calls them carriers.
          if (!layout.carriers[o]) continue;
          const double s = static_cast<double>(o_mono[o] * ring_factor[o] * o_mu[o]) * mix_m;
          mix_l += s * osc_gain_l[o];
          mix_r += s * osc_gain_r[o];
        } else {
          mix_l += static_cast<double>(o_left[o] * o_mu[o]) * mix_m * osc_gain_l[o];
          mix_r += static_cast<double>(o_right[o] * o_mu[o]) * mix_m * osc_gain_r[o];
        }
      }
      for (std::size_t k = 0; k < kVoiceNoiseCount; ++k) {
        VoiceNoise& nz = noises[k];
        if (!nz.on) continue;
        const float nu = clampf(nz.level + sums[mod_sum::kNoiseLevel + k], 0.0f, 1.0f);
        // A noise this quiet is skipped entirely, so its generator does not advance either.
        if (nu <= 0.0005f) continue;
        const std::size_t idx = kVoiceOscCount + k;
        float e;
        switch (nz.env_source) {
          case EnvSource::Self: e = own_env_out[idx]; break;
          case EnvSource::Env2: e = env_out[1]; break;
          case EnvSource::Env3: e = env_out[2]; break;
          default: e = env_out[0]; break;
        }
        const float alpha = clampf(noise_pat[k] * (nz.initial_level + sums[mod_sum::kInitialLevel + idx]) *
                                           noise_vel[k] +
                                       e * (nz.env_level + sums[mod_sum::kEnvLevel + idx]),
                                   0.0f, 128.0f);
        const float z = nz.gen.next(nz.kind);
        float sample = nu * z * noise_gain[k] * alpha / 128.0f;
        if (nz.invert) sample = -sample;
        const float p = clampf(nz.pan + sums[mod_sum::kNoisePan + k], 0.0f, 1.0f);
        mix_l += static_cast<double>(sample) * std::sqrt(1.0f - p);
        mix_r += static_cast<double>(sample) * std::sqrt(p);
        peaks[idx] = std::max(peaks[idx], std::min(std::fabs(sample), 1.0f));
      }

      // 11. Ring modulator, then the analog drive.
      const float ring = clampf(sums[mod_sum::kRing] + ring_amount, 0.0f, 1.0f);
      if (ring > 0.001f) {
        // Fades from the dry signal to full ring modulation. At ring = 0.5 the factor swings
        // between 0 and 1; at ring = 1 it is the sine itself. The sine's phase stands still while
        // the effect is off.
        const double fac = static_cast<double>((1.0f - ring) + ring * sine_lookup(ring_phase));
        mix_l *= fac;
        mix_r *= fac;
        ring_phase += P * 440.0f * ring_step / sample_rate;
        if (ring_phase >= 1.0f) ring_phase -= 1.0f;
      }
      float xl = static_cast<float>(mix_l);
      float xr = static_cast<float>(mix_r);
      if (drive > 0.0001f) {
        const float yl = soft_tanh(drive_gain * xl);
        const float yr = soft_tanh(drive_gain * xr);
        // The two followers track the mean power before and after saturation. Both channels share
        // them, so the stereo balance is kept.
        drive_pin += drive_coeff * ((xl * xl + xr * xr) / 2.0f - drive_pin);
        drive_pout += drive_coeff * ((yl * yl + yr * yr) / 2.0f - drive_pout);
        // Brings the driven signal back to its input level without ever boosting it: powers of
        // 0.04 in and 0.16 out give a factor of 0.5. Near silence the ratio is meaningless, so the
        // small-signal gain is undone instead.
        const float comp = drive_pout > 1e-12f ? clampf(std::sqrt(drive_pin / drive_pout), 0.1f, 1.0f)
                                               : 1.0f / drive_gain;
        xl = clampf(comp * yl, -1.0f, 1.0f);
        xr = clampf(comp * yr, -1.0f, 1.0f);
      }

      // 12. Filters: digital, then analog; one pass while the voice is mono.
      float yl;
      float yr;
      // While both channels match bit for bit, one filter pass serves both.
      if (mono && same_bits(xl, xr)) {
        float y = xl;
        if (!dfilter.bypass) y = dfilters[0].process(y);
        if (!afilter.bypass) y = afilters[0].process(y);
        yl = y;
        yr = y;
      } else {
        if (mono) {
          // Up to now both sides had the same input, so the first filters hold exactly the state
          // and settings the second ones need. Starting them from anything else could cause a jump
          // on the right. Nothing in this function sets mono back to true.
          dfilters[1] = dfilters[0];
          afilters[1] = afilters[0];
          mono = false;
        }
        yl = xl;
        yr = xr;
        if (!dfilter.bypass) {
          yl = dfilters[0].process(yl);
          yr = dfilters[1].process(yr);
        }
        if (!afilter.bypass) {
          yl = afilters[0].process(yl);
          yr = afilters[1].process(yr);
        }
      }

      // 13. Output.
      left[i] += yl * fade_gain * gain * out_l;
      right[i] += yr * fade_gain * gain * out_r;

      // 14. Fade.
      if (fade_step > 0.0f) {
        fade_gain -= fade_step;
        if (fade_gain <= 0.0f) {
          fade_gain = 0.0f;
          // Leaves the sample loop at once, so steps 15 to 17 do not run for this sample. The gain
          // stays at exactly 0.
          break;
        }
      }

      // 15. LFO rates and depth factors for the next sample.
      for (std::size_t k = 0; k < kVoiceLfoCount; ++k) {
        // The sums were worked out after the LFOs had stepped, so routes to an LFO's rate or depth
        // act one sample late.
        lfos[k].apply_control(sums[mod_sum::kLfoRate + k], sums[mod_sum::kLfoLevel + k],
                              sums[mod_sum::kLfoDepth + k], matrix.lfo_depth_routed[k]);
      }

      // 16. Phase advance (phase distortion included).
      for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
        VoiceOsc& os = oscs[o];
        float speed = 1.0f;
        if (pd_shape[o] != 0) {
          const float d = std::min(pd_sum[o], 1.0f);
          if (d > 0.0001f) {
            const float p = clampf(os.phase, 0.0f, 0.9999f);
            const float z = 2.0f * p - 1.0f;
            const float q = p < 0.5f ? 1.0f : -1.0f;
            // The square law runs fast in the first half of the cycle and slow in the second: d =
            // 0.4 gives speeds of 1.8 and 0.2. The ramp starts slow and ends fast. The folded ramp
            // is slowest at both ends of the cycle and normal in the middle.
            const float y = pd_shape[o] == 1 ? q : (pd_shape[o] == 2 ? z : z * q);
            // The lower limit keeps the phase moving forward: d = 1 would otherwise give a speed
            // of -1 in the slow half.
            speed = clampf(1.0f + 2.0f * d * y, 0.05f, 4.0f);
          }
        }
        os.phase += speed * P * os.increment * o_rho[o];
        // At most one cycle is added or removed per sample.
        if (os.phase >= 1.0f) {
          os.phase -= 1.0f;
        } else if (os.phase < 0.0f) {
          os.phase += 1.0f;
        }
      }

      // 17.
      ++samples;
    }
  }

  // E. Meters: follow rising peaks at once, fall by 0.86 per block.
  for (std::size_t j = 0; j < kVoiceMeterCount; ++j) {
    // Peaks are held to 1 for display only; the audio is not touched. This loop also runs for an
    // empty block, where the peaks are 0 and the meters simply fall, for example from 1 to 0.86 to
    // 0.74.
    const float p = std::min(peaks[j], 1.0f);
    if (meters[j] < p) {
      meters[j] = p;
    } else {
      meters[j] *= 0.86f;
    }
  }
}

}  // namespace moravox
