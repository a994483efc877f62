// The voice block's begin and end and its stages after the front one, in their plain form
// (see voice_stages.hpp for the order and the contract): each works on one chunk of the
// block. The front stage is in voice_front.cpp; the group driver in voice_lanes.cpp.
#include "voice/voice_stages.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dsp_common.hpp"
#include "voice/voice_maths.hpp"

namespace moravox {

using voice_maths::clampf;
using voice_maths::same_bits;

// ---- Block begin and end -------------------------------------------------------------------

namespace {

// The running values the block keeps in its locals, paired with their homes in the voice:
// `pair(local, home)` for each, in one list for the block's start and end.
template <typename R, typename V, typename Pair>
void running_values(R& r, V& v, Pair pair) {
  pair(r.fade_g, v.fade_gain);
  pair(r.glide, v.glide_offset);
  pair(r.level_now, v.patch_level);
  pair(r.ring_ph, v.ring_phase);
  pair(r.pin, v.drive_pin);
  pair(r.pout, v.drive_pout);
  pair(r.depth, v.fm_depth);
  pair(r.is_mono, v.mono);
  pair(r.smoothing_on, v.smoothing.active);
  pair(r.count, v.samples);
  pair(r.d_cut, v.dfilter.cutoff);
  pair(r.d_res, v.dfilter.reso);
  pair(r.a_cut, v.afilter.cutoff);
  pair(r.a_res, v.afilter.reso);
  pair(r.vca, v.amp.vca_level);
}

// The voice's running values into the block's locals, and the block's own values at their
// start.
void take_running_values(VoiceRun& r, const Voice& v) {
  running_values(r, v, [](auto& local, const auto& home) { local = home; });
  r.d_cut_prev = std::numeric_limits<float>::quiet_NaN();
  r.d_cut_hz = 0.0f;
  r.a_cut_prev = std::numeric_limits<float>::quiet_NaN();
  r.a_cut_hz = 0.0f;
  r.sums = {};
  r.o_mono = {};
  r.ring_factor.fill(1.0f);
  r.pd_sum = {};
  r.pd_shape = {};
  r.peak_in_mix = {};
  r.split = 0;
  r.mono_at_chunk = false;
}

}  // namespace

bool begin_voice_block(VoiceBlock& b, Voice& v, float* left, float* right, std::size_t n, float block_level) {
  if (!(block_level >= 0.0f)) block_level = 0.0f;  // the engine floors it at 0; NaN too
  // A voice without a usable rate renders nothing (its meters still fall).
  if (!(v.sample_rate > 0.0f) || !std::isfinite(v.sample_rate)) n = 0;
  // Patch level: the first block takes it at once, later changes glide.
  float& level_target = v.smoothing.target[VoiceSmoothing::kPatchLevel];
  if (level_target != level_target) v.patch_level = block_level;
  if (block_level != level_target) {
    level_target = block_level;
    v.smoothing.active = true;
  }
  VoiceRun& r = b.run;
  r.peaks = {};
  if (n == 0) return false;

  b.voice = &v;
  b.left = left;
  b.right = right;
  b.tables = v.tables;  // one counted reference for the length of the block
  b.sine_tab = sine_table().data();
  VoicePlan& p = b.plan;
  plan_voice_block(v, n, p);

  // The analog model is a block constant: a new one clears the filter state.
  v.afilters[0].set_model(v.afilter.model);
  if (!v.mono) v.afilters[1].set_model(v.afilter.model);

  take_running_values(r, v);

  VoiceColumns& c = b.col;
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) b.rho_of[o] = v.oscs[o].on ? c.rho_buf[o] : kOneColumn.data();
  for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
    b.lam_of[o] = c.lam_buf[o];
    b.mu_of[o] = c.mu_buf[o];
  }
  for (std::size_t j = 0; j < p.six_op_count; ++j) {
    const std::size_t o = p.six_op_list[j];
    VoiceOsc& os = v.oscs[o];
    b.six_op_items[j] = {os.source.six_op.get(), os.op_envs.get(), c.srcr_buf[o], v.released, c.srcl_buf[o]};
  }
  return true;
}

void end_voice_block(VoiceBlock& b, Voice& v, bool rendered) {
  const VoiceRun& r = b.run;
  if (rendered) {
    running_values(r, v, [](const auto& local, auto& home) { home = local; });
    if (b.plan.fade_ends) --v.samples;  // the sample the fade ends on is not counted
    b.tables.reset();
  }
  // Meters follow rising peaks at once and fall by 0.86 per block.
  for (std::size_t j = 0; j < kVoiceMeterCount; ++j) {
    const float pk = std::min(r.peaks[j], 1.0f);
    if (v.meters[j] < pk) {
      v.meters[j] = pk;
    } else {
      v.meters[j] *= 0.86f;
    }
  }
}

// ---- Sources, mix, filters, output ----------------------------------------------------------

namespace {

// A mono source's output (its left column) on both channels, inverted where the oscillator
// asks.
void mono_source_to_sides(VoiceBlock& b, std::size_t o, std::size_t m) {
  float* const sl = b.col.srcl_buf[o];
  float* const sr = b.col.srcr_buf[o];
  std::copy(sl, sl + m, sr);
  if (b.voice->oscs[o].invert) {
    for (std::size_t i = 0; i < m; ++i) {
      sl[i] = -sl[i];
      sr[i] = -sr[i];
    }
  }
}

}  // namespace

// The pluck sources' outputs on both channels, inverted where the oscillator asks.
void pluck_outputs_to_sides(VoiceBlock& b, std::size_t m) {
  const VoicePlan& p = b.plan;
  for (std::size_t j = 0; j < p.source_count; ++j) {
    const std::size_t o = p.source_list[j];
    if (b.voice->oscs[o].source.kind == OscSource::Pluck) mono_source_to_sides(b, o, m);
  }
}

// The pluck and six-operator sources of the chunk, one by one (a group driver may run them
// together). A pluck source's right column holds its frequencies in Hz until it renders.
void voice_sources(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  for (std::size_t j = 0; j < b.plan.source_count; ++j) {
    const std::size_t o = b.plan.source_list[j];
    VoiceOsc& os = v.oscs[o];
    if (os.source.kind != OscSource::Pluck) continue;
    render_pluck_source_block(*os.source.pluck, b.col.srcr_buf[o], os.pluck_sub, b.col.srcl_buf[o], m);
  }
  pluck_outputs_to_sides(b, m);
  for (std::size_t j = 0; j < b.plan.six_op_count; ++j) {
    const SixOpGroupItem& it = b.six_op_items[j];
    render_six_op_block(*it.state, *it.envs, it.f_hz, it.released, it.out, m);
  }
}

namespace {

// The mixer's sums for one oscillator over a chunk (each sample's sum takes the oscillators
// in order; the buffers do not overlap, so the loops run in vector lanes). The _left forms
// take the left sum only, for a mix whose right sum would be the same numbers.
inline void add_wave_mix(double* __restrict ml, double* __restrict mr, const float* __restrict w,
                         const float* __restrict mu, double mix_m, double gl, double gr, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    const double s = static_cast<double>(w[i] * mu[i]) * mix_m;
    ml[i] += s * gl;
    mr[i] += s * gr;
  }
}
inline void add_wave_mix_left(double* __restrict ml, const float* __restrict w, const float* __restrict mu,
                              double mix_m, double gl, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) ml[i] += static_cast<double>(w[i] * mu[i]) * mix_m * gl;
}
inline void add_source_mix(double* __restrict ml, double* __restrict mr, const float* __restrict sl,
                           const float* __restrict sr, const float* __restrict lam, const float* __restrict mu,
                           double mix_m, double gl, double gr, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    ml[i] += static_cast<double>(sl[i] * lam[i] * mu[i]) * mix_m * gl;
    mr[i] += static_cast<double>(sr[i] * lam[i] * mu[i]) * mix_m * gr;
  }
}
inline void add_source_mix_left(double* __restrict ml, const float* __restrict sl, const float* __restrict lam,
                                const float* __restrict mu, double mix_m, double gl, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) ml[i] += static_cast<double>(sl[i] * lam[i] * mu[i]) * mix_m * gl;
}

}  // namespace

// The six-operator outputs become what the other sources leave: the mono output on both
// channels, inverted where the oscillator asks.
void six_op_outputs_to_sides(VoiceBlock& b, std::size_t m) {
  for (std::size_t j = 0; j < b.plan.six_op_count; ++j) mono_source_to_sides(b, b.plan.six_op_list[j], m);
}

namespace {

// Whether the oscillators' right sums are the left ones, number for number: every oscillator
// mixed is a plain wave or a source whose two channels are one (pluck, six-operator), with
// equal gains on both sides.
bool mix_sides_same(const VoiceBlock& b) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  for (std::size_t j = 0; j < p.mix_count; ++j) {
    const std::size_t o = p.mix_list[j];
    const OscSource kind = v.oscs[o].source.kind;
    if (kind != OscSource::Wave && kind != OscSource::Pluck && kind != OscSource::SixOp) return false;
    if (!same_bits(p.osc_gain_l[o], p.osc_gain_r[o])) return false;
  }
  return true;
}

}  // namespace

// The oscillators into the mixer sums, one after the other over the chunk (each sample's sum
// still takes them in order); the six-operator outputs first become what the other sources
// leave (both channels, inverted where asked). With `left_only` the right sum is not written.
// The plain waves that leave their peaks to the mixer have them taken here.
// The reference of mix_oscillators_lanes, which the mixer runs.
void mix_oscillators(VoiceBlock& b, std::size_t m, bool left_only) {
  const Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  six_op_outputs_to_sides(b, m);
  std::fill(c.mixl_buf, c.mixl_buf + m, 0.0);
  if (!left_only) std::fill(c.mixr_buf, c.mixr_buf + m, 0.0);
  for (std::size_t j = 0; j < p.mix_count; ++j) {
    const std::size_t o = p.mix_list[j];
    const float* const mu = b.mu_of[o];
    const double gl = p.osc_gain_l[o];
    const double gr = p.osc_gain_r[o];
    if (v.oscs[o].source.kind == OscSource::Wave) {
      if (r.peak_in_mix[o]) {
        r.peaks[o] = wave_chunk_peak(r.peaks[o], c.wave_buf[o], mu, m);
        r.peak_in_mix[o] = false;
      }
      if (left_only) {
        add_wave_mix_left(c.mixl_buf, c.wave_buf[o], mu, p.mix_m, gl, m);
      } else {
        add_wave_mix(c.mixl_buf, c.mixr_buf, c.wave_buf[o], mu, p.mix_m, gl, gr, m);
      }
    } else {
      r.peaks[o] = source_chunk_peak(r.peaks[o], b.lam_of[o], c.srcl_buf[o], c.srcr_buf[o], mu, m);
      if (left_only) {
        add_source_mix_left(c.mixl_buf, c.srcl_buf[o], b.lam_of[o], mu, p.mix_m, gl, m);
      } else {
        add_source_mix(c.mixl_buf, c.mixr_buf, c.srcl_buf[o], c.srcr_buf[o], b.lam_of[o], mu, p.mix_m, gl, gr, m);
      }
    }
  }
}

namespace {

// The sums to 32-bit, for a chunk without noise, ring modulator or drive.
void narrow_mix(const double* __restrict mix, float* __restrict x, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) x[i] = static_cast<float>(mix[i]);
}

}  // namespace

// The reference of add_noise_mix_lanes, which the mixer runs.
float add_noise_mix(double* ml, double* mr, const float* nu, const float* z, float gain, const float* al,
                    const float* gl, const float* gr, bool invert, float peak, std::size_t m) {
  for (std::size_t i = 0; i < m; ++i) {
    if (nu[i] <= 0.0005f) continue;
    float sample = nu[i] * z[i] * gain * al[i] / 128.0f;
    if (invert) sample = -sample;
    ml[i] += static_cast<double>(sample) * gl[i];
    mr[i] += static_cast<double>(sample) * gr[i];
    peak = std::max(peak, std::min(std::fabs(sample), 1.0f));
  }
  return peak;
}

// The mixer (oscillators, then the noises, in 64-bit sums), ring modulator and drive; then
// where the mono part of the chunk ends (the first sample whose channels differ, after which
// the voice stays stereo for the rest of its life).
void voice_mix(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  const VoicePlan& p = b.plan;
  VoiceColumns& c = b.col;
  VoiceRun& r = b.run;
  // Where the right sum would be the left one and no noise comes in, the two channels stay
  // equal through the ring modulator and the drive (the same operations on the same numbers):
  // the left channel is worked out and copied.
  const bool sides_same = mix_sides_same(b);
  const bool one_channel = sides_same && p.noise_on_count == 0;
  float ring_ph = r.ring_ph, pin = r.pin, pout = r.pout;
  const float drive = v.drive, drive_gain = p.drive_gain, drive_coeff = p.drive_coeff;
  const float ring_step = p.ring_step, rate = v.sample_rate;
  // Without noise, ring (its amount at most 0.001 throughout) or drive, each channel is its
  // sum narrowed to 32 bits.
  // (A ring column that holds one value over the chunk is tested at its first sample.)
  const bool drive_on = drive > 0.0001f;
  const bool ring_on =
      !drive_on && ring_in_chunk(c.ring_buf, p.slot_still[mod_sum::kRing] ? std::min<std::size_t>(m, 1) : m);
  const bool plain = p.noise_on_count == 0 && !drive_on && !ring_on;
  if (plain && one_channel) {
    mix_one_channel(b, m);
  } else {
    mix_oscillators_lanes(b, m, sides_same);
  }
  r.peak_in_mix = {};
  if (sides_same && !one_channel) std::copy(c.mixl_buf, c.mixl_buf + m, c.mixr_buf);
  if (plain && !one_channel) {
    narrow_mix(c.mixl_buf, c.xl_buf, m);
    narrow_mix(c.mixr_buf, c.xr_buf, m);
  }
  if (!plain) {
    if (one_channel) std::copy(c.mixl_buf, c.mixl_buf + m, c.mixr_buf);
    // The noises into the sums, noise by noise: each draws from its own generator, and each
    // sample's sum still takes them after the oscillators, noise 1 before noise 2.
    for (std::size_t j = 0; j < p.noise_on_count; ++j) {
      const std::size_t k = p.noise_on_list[j];
      VoiceNoise& nz = v.noises[k];
      const std::size_t idx = kVoiceOscCount + k;
      const float* const nu_col = c.nz_nu[k];
      const float* const al = c.nz_al[k];
      const float* const gl = c.nz_gl[k];
      const float* const gr = c.nz_gr[k];
      const float gain = p.noise_gain[k];
      const NoiseColor kind = nz.kind;
      const bool invert = nz.invert;
      alignas(16) float z[kVoiceChunk];
      nz.gen.fill(kind, nu_col, z, m);
      r.peaks[idx] = add_noise_mix_lanes(c.mixl_buf, c.mixr_buf, nu_col, z, gain, al, gl, gr, invert, r.peaks[idx], m);
    }
    // Without ring or drive, each channel is its sum (noises included) narrowed.
    if (!drive_on && !ring_on) {
      narrow_mix(c.mixl_buf, c.xl_buf, m);
      narrow_mix(c.mixr_buf, c.xr_buf, m);
    }
    for (std::size_t i = 0; (drive_on || ring_on) && i < m; ++i) {
      double mix_l = c.mixl_buf[i];
      double mix_r = c.mixr_buf[i];
      const float ring = c.ring_buf[i];
      if (ring > 0.001f) {
        const double fac = static_cast<double>((1.0f - ring) + ring * sine_read(b.sine_tab, ring_ph));
        mix_l *= fac;
        mix_r *= fac;
        ring_ph += c.pitch_buf[i] * 440.0f * ring_step / rate;
        if (ring_ph >= 1.0f) ring_ph -= 1.0f;
      }
      float xl = static_cast<float>(mix_l);
      float xr = static_cast<float>(mix_r);
      if (drive > 0.0001f) {
        const float yl = soft_tanh(drive_gain * xl);
        const float yr = soft_tanh(drive_gain * xr);
        pin += drive_coeff * ((xl * xl + xr * xr) / 2.0f - pin);
        pout += drive_coeff * ((yl * yl + yr * yr) / 2.0f - pout);
        const float comp = pout > 1e-12f ? clampf(std::sqrt(pin / pout), 0.1f, 1.0f) : 1.0f / drive_gain;
        xl = clampf(comp * yl, -1.0f, 1.0f);
        xr = clampf(comp * yr, -1.0f, 1.0f);
      }
      c.xl_buf[i] = xl;
      c.xr_buf[i] = xr;
    }
  }
  r.ring_ph = ring_ph, r.pin = pin, r.pout = pout;

  r.split = 0;
  r.mono_at_chunk = r.is_mono;
  if (r.is_mono) {
    if (one_channel) r.split = m;
    while (r.split < m && same_bits(c.xl_buf[r.split], c.xr_buf[r.split])) ++r.split;
    if (r.split < m) r.is_mono = false;
  }
}

// The digital filter: the mono part of the chunk through the left record, then (the right
// record starting as a copy of the left when the voice turned stereo in this chunk) the
// stereo part through the pair.
void voice_digital(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  VoiceColumns& c = b.col;
  const std::size_t s = b.run.split;
  if (b.run.mono_at_chunk) {
    if (b.plan.d_on) v.dfilters[0].process_block(c.xl_buf, s, c.d_hz, c.d_rs, c.d_mo, c.d_dr, c.d_lv);
    if (s < m) v.dfilters[1] = v.dfilters[0];
  }
  if (s < m && b.plan.d_on) {
    DigitalFilter::process_block_pair(v.dfilters[0], v.dfilters[1], c.xl_buf + s, c.xr_buf + s, m - s, c.d_hz + s,
                                      c.d_rs + s, c.d_mo + s, c.d_dr + s, c.d_lv + s);
  }
}

// The analog filter: the mono part through the left record (copied to the right channel),
// then the stereo part through the pair (whose right record starts as a copy of the left
// when the voice turned stereo in this chunk).
void voice_analog(VoiceBlock& b, std::size_t m) {
  Voice& v = *b.voice;
  VoiceColumns& c = b.col;
  const std::size_t s = b.run.split;
  const bool on = b.plan.a_on;
  if (s > 0) {
    if (on) v.afilters[0].process_block(c.xl_buf, s, c.a_hz, c.a_rs, c.a_pr);
    std::copy(c.xl_buf, c.xl_buf + s, c.xr_buf);
  }
  if (s < m) {
    if (b.run.mono_at_chunk) v.afilters[1] = v.afilters[0];
    if (on) {
      AnalogFilter::process_block_pair(v.afilters[0], v.afilters[1], c.xl_buf + s, c.xr_buf + s, m - s, c.a_hz + s,
                                       c.a_rs + s, c.a_pr + s);
    }
  }
}

// The chunk into the output buffers (added), with the amplifier gain, the pan gains and the
// fade gain, which falls by the fade step after each sample and stops at 0.
void voice_output(VoiceBlock& b, std::size_t base, std::size_t m) {
  const VoiceColumns& c = b.col;
  float* __restrict const lo = b.left + base;
  float* __restrict const ro = b.right + base;
  const float fade_dec = b.voice->fade_step;
  if (fade_dec > 0.0f) {
    float fade_g = b.run.fade_g;
    for (std::size_t i = 0; i < m; ++i) {
      const float g = c.gain_buf[i];
      lo[i] += c.xl_buf[i] * fade_g * g * c.outl_buf[i];
      ro[i] += c.xr_buf[i] * fade_g * g * c.outr_buf[i];
      fade_g -= fade_dec;
      if (fade_g <= 0.0f) fade_g = 0.0f;
    }
    b.run.fade_g = fade_g;
  } else {
    // No fade: the fade gain is a constant of the chunk and the loop runs in lanes.
    const float fg = b.run.fade_g;
    for (std::size_t i = 0; i < m; ++i) {
      const float g = c.gain_buf[i];
      lo[i] += c.xl_buf[i] * fg * g * c.outl_buf[i];
      ro[i] += c.xr_buf[i] * fg * g * c.outr_buf[i];
    }
  }
}

}  // namespace moravox
