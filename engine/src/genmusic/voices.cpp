/*
 * Renders one sub-block of a session: active voices add themselves to the lanes of a shared mix
 * bus, then a second pass mixes the lanes sample by sample into a dry and a send pair. A voice's
 * renderer aligns its phases on its first sample, reads its envelopes in absolute time and clears
 * its active flag at the end, which frees it for reuse. In the mix the bell is compressed and the
 * lanes are levelled in place before the echoes, filters and sums read them. Smoothers, filters
 * and echoes keep their state in the session, so the order and number of calls matter.
 */
#include "genmusic/voices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace moravox::genmusic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
// Decaying filter states sink into denormal numbers, which many processors handle far more slowly
// than zero.
constexpr double kDenormalFloor = 1e-25;
constexpr std::size_t kRetune = 8;  // filters and curves are redesigned every 8 samples

// Pad: the dry part of a modulated pad and the four all-pass centres of its sweep.
constexpr double kPadDirect = 0.6;
constexpr std::array<double, GenVoice::kChainLength> kSweepCentres{700.0, 1050.0, 1400.0, 1750.0};
constexpr double kSweepQ = 0.8;

constexpr double kFormantMix = 0.05;
constexpr double kGlassPartial = 2.756;
constexpr double kGlassPartialLevel = 0.4;
constexpr double kGlidePhaseRate = 70.0;  // Hz, the glide's nominal start frequency

// Corrects by a single turn, which is enough as long as a step is shorter than one cycle; align
// handles longer jumps.
void wrap(double& phase) {
  if (phase >= 1.0) {
    phase -= 1.0;
  } else if (phase < 0.0) {
    phase += 1.0;
  }
}

// Advances a phase by frequency * dt, keeping the fractional part.
void align(double& phase, double frequency, double dt) {
  // Gives a voice that starts between samples, or is first rendered late, the phase it would have
  // had by now: 440 Hz over 0.01 s is 4.4 turns, so a phase of 0 becomes 0.4.
  const double p = phase + frequency * dt;
  phase = p - std::floor(p);
}

// Works the gains out for each sample, for voices whose pan moves; the squares of cosine and sine
// add up to 1, which keeps the power constant. add_pair serves voices with a fixed pan.
void pan_equal_power(float* left, float* right, std::size_t i, double a, double p) {
  const double theta = (std::clamp(p, -1.0, 1.0) + 1.0) * (std::numbers::pi / 4.0);
  left[i] += static_cast<float>(std::cos(theta) * a);
  right[i] += static_cast<float>(std::sin(theta) * a);
}

void add_pair(float* left, float* right, std::size_t i, double a, const PanGains& g) {
  left[i] += static_cast<float>(a * g.left);
  right[i] += static_cast<float>(a * g.right);
}

// The distance to the target shrinks by the coefficient on each call: from 0 towards 1 at 0.9 it
// gives 0.1, then 0.19. Calling it twice in a sample would double the speed.
double advance(Smoother& s) {
  s.current = (s.current - s.target) * s.coefficient + s.target;
  return s.current;
}

// A movement begins at its origin with the sine at zero, so it joins without a jump.
double move_at(const Move& m, double t) {
  return t < m.origin ? 0.0 : m.depth * std::sin(kTwoPi * m.rate * (t - m.origin));
}

// A ring of the latest kMeterLength samples; the stored index stays below that length.
void meter_write(LayerMeter& m, double x) {
  m.samples[m.write_index % kMeterLength] = static_cast<float>(x);
  m.write_index = (m.write_index + 1) % kMeterLength;
}

// The start and end checks shared by every voice: false when sample i renders nothing
// (before the start, or the voice has just ended); `first` tells the first rendered sample.
template <typename Voice>
bool live(Voice& v, double t, double start, double end, bool& first) {
  first = false;
  if (t < start) return false;
  // The caller tells the two false results apart by the active flag: still set means the start
  // lies ahead, cleared means the voice is over.
  if (t >= end) {
    v.active = false;
    return false;
  }
  // Happens once per voice, not per block: started stays set until the voice is set up again.
  if (!v.started) {
    v.started = true;
    first = true;
  }
  return true;
}

// Runs body(i, t, first) for every sample of the block on which the voice sounds, and stops
// at the sample where it ends.
template <typename Voice, typename Body>
void each_live_sample(Voice& v, const VoiceBlock& b, double start, double end, Body&& body) {
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, start, end, first)) {
      if (!v.active) break;
      continue;
    }
    body(i, t, first);
  }
}

// One modulated pad branch for sample i; the value before its swell and placement.
double pad_branch(GenVoice& v, DelayLine& line, std::array<Biquad, GenVoice::kChainLength>& chain,
                  const GenVoiceBranch& br, double y, double t, std::size_t i, double sr) {
  // m is in seconds for the chorus and in Hz for the phaser, as is the branch's depth.
  const double m =
      t < v.tail_end ? std::sin(kTwoPi * br.rate * (t - v.start_time)) * br.depth : 0.0;
  if (v.modulation_kind == 1) {
    const double out = chorus_read(line, (m + br.base_delay) * sr);
    line.push(static_cast<float>(y));
    return out;
  }
  if (i % kRetune == 0) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
      // The sweep may reach below zero: a depth of 900 takes the 700 Hz centre to -200, so 1 Hz is
      // the floor. Above it, the four centres move by the same amount.
      chain[k].set(std::max(m + kSweepCentres[k], 1.0), kSweepQ, sr);
    }
  }
  double x = y;
  for (Biquad& f : chain) x = static_cast<float>(f.process_mono(x));
  return x;
}

// A curve of the pad at position c (0..47 over the curve span).
double curve_at(const std::array<double, GenVoice::kCurvePoints>& curve, double c) {
  constexpr double kLast = static_cast<double>(GenVoice::kCurvePoints - 1);
  // Written as a negated test so that NaN also lands on the first point. A c of 10.25 reads a
  // quarter of the way from point 10 to point 11; past the end the last point holds.
  if (!(c > 0.0)) return curve[0];
  if (c >= kLast) return curve[GenVoice::kCurvePoints - 1];
  const auto k = static_cast<std::size_t>(std::floor(c));
  const double f = c - static_cast<double>(k);
  return curve[k] + (curve[k + 1] - curve[k]) * f;
}

}  // namespace

// Reads entry k + 1 for k up to kTablePeriod - 1, so the table must have one entry past the
// period. The limit of 4096 is applied before the cast because converting a double too large for
// the integer type is undefined.
double table_sine(const WaveTable& t, double phase) {
  const double x = static_cast<double>(kTablePeriod) * phase;
  const double fl = std::floor(x);
  // NaN and negative phases read the first segment; no index leaves the table.
  const std::size_t k =
      !(fl > 0.0) ? 0
                  : std::min(static_cast<std::size_t>(std::min(fl, 4096.0)), kTablePeriod - 1);
  return static_cast<double>(t[k]) +
         (static_cast<double>(t[k + 1]) - static_cast<double>(t[k])) *
             (x - static_cast<double>(k));
}

// delay is in samples and is held to n - 2 so that both neighbours lie in the ring. With n = 1000,
// write = 10 and a delay of 20.25, r is 989.75: the result is 0.25 of entry 989 and 0.75 of entry
// 990. Adding n keeps r positive.
double chorus_read(const DelayLine& line, double delay) {
  const std::size_t n = line.buffer.size();
  const double d = std::clamp(std::isnan(delay) ? 0.0 : delay, 0.0, static_cast<double>(n - 2));
  const double r = static_cast<double>(n + line.write) - d;
  const double fl = std::floor(r);
  const std::size_t k = static_cast<std::size_t>(fl) % n;
  const std::size_t k1 = k + 1 == n ? 0 : k + 1;
  const double f = r - fl;
  return f * static_cast<double>(line.buffer[k1]) + (1.0 - f) * static_cast<double>(line.buffer[k]);
}

void flush_denormals(Biquad& f) {
  for (double* s : {&f.l1, &f.l2, &f.r1, &f.r2}) {
    if (std::fabs(*s) < kDenormalFloor) *s = 0.0;
  }
}

// Writes three lane pairs, because the pad, its root tone and its low tone are levelled as
// different layers later.
void render_pad_voice(GenVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* pad_l = b.lane(lane::kPad);
  float* pad_r = pad_l + kSubBlock;
  float* root_l = b.lane(lane::kRoot);
  float* root_r = root_l + kSubBlock;
  float* low_l = b.lane(lane::kLow);
  float* low_r = low_l + kSubBlock;
  const std::size_t partials = std::min<std::size_t>(v.partial_count, GenVoice::kPartials);
  each_live_sample(v, b, v.start_time, v.end_time, [&](std::size_t i, double t, bool first) {
    if (first) {
      const double dt = t - v.start_time;
      for (std::size_t k = 0; k < partials; ++k) {
        align(v.partials[k].osc.phase, v.partials[k].frequency, dt);
      }
      align(v.low_osc.phase, v.low_frequency, dt);
      if (v.root_tone) align(v.root_tone->phase, v.root_tone->frequency, dt);
    }

    // 1. Partials.
    double x = 0.0;
    for (std::size_t k = 0; k < partials; ++k) {
      GenVoicePartial& p = v.partials[k];
      x += static_cast<double>(p.osc.next(*b.tables, p.frequency, sr)) * p.level;
    }

    // 2. Filter tuning: every 8th sample, and every sample until the first design (a
    // fresh filter's cached cutoff is NaN).
    if (i % kRetune == 0 || std::isnan(v.lowpass.cached_frequency)) {
      // 47 is the index of the curve's last point. The curve span ends before the voice does, and
      // curve_at then holds that point.
      const double c = (t - v.start_time) / v.curve_span * 47.0;
      v.lowpass.set(curve_at(v.cutoff_curve, c), curve_at(v.resonance_curve, c), sr);
    }

    // 3, 4. Filter and modulation branches.
    const double y = v.lowpass.process_mono(x);
    double left = y;
    double right = y;
    if (v.modulation_kind == 1 || v.modulation_kind == 2) {
      // The filtered pad stays in the centre at 0.6 and the two branches are placed around it. An
      // unmodulated pad skips this and keeps its full level.
      left = right = kPadDirect * y;
      const double ramp = b.fx_ramp[i];
      // The branch runs even while its swell is zero, which keeps its delay line or filter states
      // current for when the swell opens.
      const double va = pad_branch(v, v.line_a, v.chain_a, v.branch_a, y, t, i, sr) *
                        v.swell_a.value_at(t) * ramp;
      left += va * v.branch_a.left_gain;
      right += va * v.branch_a.right_gain;
      const double vb = pad_branch(v, v.line_b, v.chain_b, v.branch_b, y, t, i, sr) *
                        v.swell_b.value_at(t) * ramp;
      left += vb * v.branch_b.left_gain;
      right += vb * v.branch_b.right_gain;
    }

    // 5. Amplitude.
    const double a = v.amp_env.value_at(t);
    pad_l[i] += static_cast<float>(left * a);
    pad_r[i] += static_cast<float>(right * a);

    // 6. Root tone.
    if (v.root_tone && t < v.root_tone->end) {
      // Stops before the pad itself: the setup ends this tone 3.2 s past the chord and the voice
      // at 3.4 s.
      GenVoiceTone& r = *v.root_tone;
      const double s = table_sine(*b.sine, r.phase) * r.envelope.value_at(t);
      r.phase += r.frequency / sr;
      wrap(r.phase);
      root_l[i] += static_cast<float>(s);
      root_r[i] += static_cast<float>(s);
    }

    // 7. Low tone.
    if (t < v.low_end) {
      const double s =
          static_cast<double>(v.low_osc.next(*b.tables, v.low_frequency, sr)) * v.low_env.value_at(t);
      low_l[i] += static_cast<float>(s);
      low_r[i] += static_cast<float>(s);
    }
  });
  flush_denormals(v.lowpass);
  for (Biquad& f : v.chain_a) flush_denormals(f);
  for (Biquad& f : v.chain_b) flush_denormals(f);
}

void render_formant_voice(FormantVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kVoice);
  float* out_r = out_l + kSubBlock;
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    const double dt = t - v.start;
    if (first) {
      // The vibrato is left out of the alignment, as its depth starts at zero.
      align(v.osc1.phase, std::exp2(v.detune1 / 1200.0) * v.frequency1, dt);
      align(v.osc2.phase, std::exp2(v.detune2 / 1200.0) * v.frequency2, dt);
    }
    const double w = std::sin(kTwoPi * v.vibrato_rate * dt);
    // m is in cents: the full depth of 7 shifts the pitch by a factor of up to 2^(7/1200), about
    // 1.004. Both oscillators share it, so the detune between them is kept.
    const double m = v.vibrato_env.value_at(t) * w;
    const double o1 =
        v.osc1.next(*b.tables, std::exp2((v.detune1 + m) / 1200.0) * v.frequency1, sr);
    const double o2 =
        v.osc2.next(*b.tables, std::exp2((v.detune2 + m) / 1200.0) * v.frequency2, sr);
    const double x = (0.5 * o1 + 0.5 * o2) * kFormantMix;
    double y = 0.0;
    for (std::size_t k = 0; k < v.formants.size(); ++k) {
      y += v.formant_gains[k] * v.formants[k].process_mono(x);
    }
    const double a = v.amp_env.value_at(t) * y;
    pan_equal_power(out_l, out_r, i, a, v.pan_env.value_at(t));
  });
  for (Biquad& f : v.formants) flush_denormals(f);
}

void render_bell_voice(BellVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  // The bell goes to a lane of its own ahead of the compressor; compress_bell fills the bell lane
  // from it in the mix pass.
  float* out_l = b.lane(lane::kBellIn);
  float* out_r = out_l + kSubBlock;
  const double modulator_step = std::min(v.modulator_frequency, b.nyquist()) / sr;
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    if (first) {
      align(v.carrier.phase, v.carrier_frequency, t - v.start);
      align(v.modulator_phase, v.modulator_frequency, t - v.start);
    }
    const double s = table_sine(*b.sine, v.modulator_phase);
    v.modulator_phase += modulator_step;
    wrap(v.modulator_phase);
    // Frequency modulation: depth_env is the deviation in Hz, so the carrier swings by that much
    // either side of its own frequency.
    const double c =
        v.carrier.next(*b.tables, v.depth_env.value_at(t) * s + v.carrier_frequency, sr);
    add_pair(out_l, out_r, i, v.amp_env.value_at(t) * c, v.pan);
  });
}

void render_pluck_voice(PluckVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kSeq);
  float* out_r = out_l + kSubBlock;
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    if (first) align(v.osc.phase, v.frequency, t - v.start);
    const double a =
        static_cast<double>(v.osc.next(*b.tables, v.frequency, sr)) * v.amp_env.value_at(t);
    add_pair(out_l, out_r, i, a, v.pan);
  });
}

void render_glass_voice(GlassVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kGlass);
  float* out_r = out_l + kSubBlock;
  // The ratio is not whole, so the partial is out of harmony with the base: 500 Hz gives 1378 Hz.
  // The cap stops a high note's partial from folding back.
  const double partial = std::min(kGlassPartial * v.frequency, b.nyquist());
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    if (first) {
      align(v.osc.phase, v.frequency, t - v.start);
      align(v.partial_phase, partial, t - v.start);
    }
    const double a = static_cast<double>(v.osc.next(*b.tables, v.frequency, sr)) +
                     kGlassPartialLevel * table_sine(*b.sine, v.partial_phase);
    v.partial_phase += partial / sr;
    wrap(v.partial_phase);
    add_pair(out_l, out_r, i, a * v.amp_env.value_at(t), v.pan);
  });
}

void render_metal_voice(MetalVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kMetal);
  float* out_r = out_l + kSubBlock;
  const std::size_t count = std::min<std::size_t>(v.partial_count, v.partials.size());
  const std::size_t noise_length = b.noise.size();
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    if (first) {
      for (std::size_t k = 0; k < count; ++k) {
        align(v.partials[k].phase, std::min(v.partials[k].frequency, b.nyquist()), t - v.start);
      }
    }
    double s = 0.0;
    for (std::size_t k = 0; k < count; ++k) {
      MetalPartial& p = v.partials[k];
      s += table_sine(*b.sine, p.phase) * p.level;
      p.phase += std::min(p.frequency, b.nyquist()) / sr;
      wrap(p.phase);
    }
    double n = 0.0;
    // When the burst runs out the high-pass is fed zeros rather than skipped, so its tail dies
    // away by itself.
    if (v.noise_remaining > 0 && noise_length > 0) {
      n = b.noise[v.noise_index % noise_length];
      v.noise_index += 1;
      v.noise_remaining -= 1;
    }
    const double y = v.highpass.process_mono(n);
    const double a = (s + v.strike_env.value_at(t) * y) * v.amp_env.value_at(t);
    add_pair(out_l, out_r, i, a, v.pan);
  });
  flush_denormals(v.highpass);
}

void render_bass_voice(BassVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  // The bass has a single mono lane; its level and filter follow in the mix pass.
  float* out = b.lane(lane::kBass);
  each_live_sample(v, b, v.start, v.stop, [&](std::size_t i, double t, bool first) {
    if (first) {
      // Envelopes are read in time order: the start first, then this sample.
      align(v.osc1.phase, v.pitch_env1.value_at(v.start), t - v.start);
      align(v.osc2.phase, v.pitch_env2.value_at(v.start), t - v.start);
    }
    const double o1 = v.osc1.next(*b.tables, v.pitch_env1.value_at(t), sr);
    const double o2 = v.osc2.next(*b.tables, v.pitch_env2.value_at(t), sr);
    out[i] += static_cast<float>((o1 * v.level1 + o2 * v.level2) * v.amp_env.value_at(t));
  });
}

void render_gust_voice(GustVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  float* out_l = b.lane(lane::kWind);
  float* out_r = out_l + kSubBlock;
  const std::size_t noise_length = b.noise.size();
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool) {
    double n = 0.0;
    // The noise buffer is read round and round from the voice's own index; an empty one gives
    // silence.
    if (noise_length > 0) n = b.noise[v.noise_index % noise_length];
    v.noise_index += 1;
    const double y = v.bandpass.process_mono(n);
    pan_equal_power(out_l, out_r, i, v.amp_env.value_at(t) * y, v.pan_env.value_at(t));
  });
  flush_denormals(v.bandpass);
}

void render_glide_voice(GlideVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  // Shares the root lane with the pads' root tones, so the same level applies to both.
  float* out_l = b.lane(lane::kRoot);
  float* out_r = out_l + kSubBlock;
  each_live_sample(v, b, v.start, v.end, [&](std::size_t i, double t, bool first) {
    if (first) align(v.phase, kGlidePhaseRate, t - v.start);
    const double a = v.amp_env.value_at(t) * table_sine(*b.sine, v.phase);
    // The phase is summed from the gliding pitch, since multiplying a changing frequency by the
    // elapsed time would not give the intended glide.
    v.phase += v.pitch_env.value_at(t) / sr;
    wrap(v.phase);
    out_l[i] += static_cast<float>(a);
    out_r[i] += static_cast<float>(a);
  });
}

void GenSession::apply_layer_levels(const StepContext& ctx, double seconds) {
  // The time is floored to keep the division finite. With 0.1 s at 48000 Hz the coefficient is
  // exp(-1/4800), about 0.99979, and a level covers some 63 % of its way in 0.1 s.
  const double c = std::exp(-1.0 / (std::max(seconds, 0.000001) * ctx.sample_rate));
  auto level_of = [&](std::size_t l) {
    // The automatic gain counts only for a layer whose meter is enabled; the others take the plain
    // layer gain.
    return ctx.layer_gain[l] * (meters[l].enabled ? meters[l].auto_gain : 1.0);
  };
  for (std::size_t l = 0; l < main_levels.size(); ++l) {
    main_levels[l].target = level_of(l);
    main_levels[l].coefficient = c;
  }
  for (std::size_t l = 0; l < kLayerCount; ++l) {
    send_levels[l].target = ctx.send_on[l] ? 1.0 : 0.0;
    send_levels[l].coefficient = c;
    // A layer that is not marked present keeps its smoother as it is.
    if (present[l]) {
      present_levels[l].target = level_of(l);
      present_levels[l].coefficient = c;
    }
  }
}

namespace {

// One channel's lanes of the mix bus.
struct Lanes {
  float* pad;
  float* voice;
  float* root;
  float* low;
  float* seq;
  float* glass;
  float* metal;
  float* bell;
  float* wind;
  float* bell_in;
};

// channel 0 left, 1 right: stereo lanes sit side by side.
Lanes lanes_of(const VoiceBlock& b, std::size_t channel) {
  return {b.lane(lane::kPad + channel),  b.lane(lane::kVoice + channel), b.lane(lane::kRoot + channel),
          b.lane(lane::kLow + channel),  b.lane(lane::kSeq + channel),   b.lane(lane::kGlass + channel),
          b.lane(lane::kMetal + channel), b.lane(lane::kBell + channel), b.lane(lane::kWind + channel),
          b.lane(lane::kBellIn + channel)};
}

// The three echo outputs of one channel.
struct EchoOut {
  double seq = 0.0;
  double glass = 0.0;
  double metal = 0.0;
};

// The music filters' outputs of one channel.
struct MusicOut {
  double music = 0.0;
  double band = 0.0;
};

void scale_pair(float* l, float* r, std::size_t i, double g) {
  l[i] = static_cast<float>(l[i] * g);
  r[i] = static_cast<float>(r[i] * g);
}

double mono_of(const float* l, const float* r, std::size_t i) { return (static_cast<double>(l[i]) + r[i]) / 2.0; }

void render_pools(GenSession& g, const VoiceBlock& b) {
  for (GenVoice& v : g.pad_pool) render_pad_voice(v, b);
  for (FormantVoice& v : g.formant_pool) render_formant_voice(v, b);
  for (BellVoice& v : g.bell_pool) render_bell_voice(v, b);
  for (PluckVoice& v : g.pluck_pool) render_pluck_voice(v, b);
  for (GlassVoice& v : g.glass_pool) render_glass_voice(v, b);
  for (MetalVoice& v : g.metal_pool) render_metal_voice(v, b);
  for (BassVoice& v : g.bass_pool) render_bass_voice(v, b);
  for (GustVoice& v : g.gust_pool) render_gust_voice(v, b);
  for (GlideVoice& v : g.glide_pool) render_glide_voice(v, b);
}

void compress_bell(GenSession& g, const Lanes& L, const Lanes& R, std::size_t i) {
  // Compressed and direct signal are blended at 0.825 and 0.25. This has to run before
  // level_layers, which scales the bell lane.
  const auto [c_l, c_r] = g.compressor.process(L.bell_in[i], R.bell_in[i]);
  L.bell[i] += static_cast<float>(0.825 * c_l + 0.25 * L.bell_in[i]);
  R.bell[i] += static_cast<float>(0.825 * c_r + 0.25 * R.bell_in[i]);
}

// Every stereo layer at its level; the metered ones into their meters. Order matters:
// each level is one smoother step.
void level_layers(GenSession& g, const Lanes& L, const Lanes& R, std::size_t i) {
  // Root and low follow the levels of layers 2 and 3 but are not metered here: those meters take
  // the bass and the drone.
  scale_pair(L.root, R.root, i, advance(g.present_levels[2]));
  scale_pair(L.low, R.low, i, advance(g.present_levels[3]));
  auto present = [&](std::size_t layer, float* l, float* r) {
    // Scaling happens in the lane itself, so echoes, filters and sends all get the levelled
    // signal.
    scale_pair(l, r, i, advance(g.present_levels[layer]));
    if (g.meters[layer].enabled) meter_write(g.meters[layer], mono_of(l, r, i));
  };
  present(4, L.seq, R.seq);
  present(5, L.glass, R.glass);
  present(6, L.metal, R.metal);
  present(7, L.bell, R.bell);
  present(8, L.wind, R.wind);
  // Pad and voice: main levels, always metered.
  scale_pair(L.pad, R.pad, i, advance(g.main_levels[0]));
  meter_write(g.meters[0], mono_of(L.pad, R.pad, i));
  scale_pair(L.voice, R.voice, i, advance(g.main_levels[1]));
  meter_write(g.meters[1], mono_of(L.voice, R.voice, i));
}

// Slow movements of the filters, every kRetune samples.
void retune_moves(GenSession& g, double t, double sr) {
  // Filter 3 serves the bass, 4 the drone, 1 and 2 the music's high-pass and band-pass. Filter 0
  // is set in render_block, because its cutoff also follows the smoothed wind_high. The 1 Hz floor
  // keeps a deep movement from giving a zero or negative frequency.
  g.filters[3].set(std::max(320.0 + move_at(g.wind_moves[4], t), 1.0), 0.8, sr);
  g.filters[4].set(std::max(180.0 + move_at(g.drone_moves[1], t), 1.0), 0.6, sr);
  g.filters[1].set(std::max(g.piece.wind_low_freq + move_at(g.wind_moves[1], t), 1.0), 0.5, sr);
  g.filters[2].set(std::max(900.0 + move_at(g.wind_moves[2], t), 1.0), 2.2, sr);
  g.band_weight = static_cast<float>(0.35 + move_at(g.wind_moves[3], t));
  g.drone_out = static_cast<float>(g.drone_level + move_at(g.drone_moves[0], t));
}

double drone_sample(GenSession& g, const BandLimitedTables& tables, double sr) {
  double x = 0.0;
  if (g.drone_on) {
    for (DroneUnit& u : g.drone_oscs) x += static_cast<double>(u.osc.next(tables, u.frequency, sr)) * u.level;
  }
  // With the drone off the filter still runs on zeros, so it rings out, and the level smoother and
  // meter stay in step.
  const double d = g.filters[4].process_mono(x) * g.drone_out * advance(g.main_levels[3]);
  meter_write(g.meters[3], d);
  return d;
}

void run_echoes(GenSession& g, const Lanes& L, const Lanes& R, std::size_t i, EchoOut& l, EchoOut& r) {
  // note_counts[1] scales what enters the echoes: a count of 2 sends a seq sample of 0.1 in as
  // 0.18. A count of 0 feeds silence, yet the echoes keep running so that earlier repeats are
  // heard out.
  const double seq_count = g.note_counts[1][4];
  const double glass_count = g.note_counts[1][5];
  const double metal_count = g.note_counts[1][6];
  const auto [sl, sr] = g.echo_a.process(static_cast<float>(L.seq[i] * 0.9 * seq_count),
                                         static_cast<float>(R.seq[i] * 0.9 * seq_count));
  const auto [gl, gr] = g.echo_b.process(static_cast<float>(L.glass[i] * glass_count),
                                         static_cast<float>(R.glass[i] * glass_count));
  const auto [ml, mr] = g.echo_c.process(static_cast<float>(L.metal[i] * metal_count),
                                         static_cast<float>(R.metal[i] * metal_count));
  l = {sl, gl, ml};
  r = {sr, gr, mr};
}

// The moving low-pass and high-pass in series, and the band-pass beside them.
void music_filters(GenSession& g, const Lanes& L, const Lanes& R, std::size_t i, const EchoOut& el,
                   const EchoOut& er, MusicOut& l, MusicOut& r) {
  auto input = [&](const Lanes& c, const EchoOut& e) {
    // The seq echo passes through the filters; the voice, bass, drone, glass, metal and the other
    // two echoes join after them in dry_sum.
    return static_cast<double>(c.root[i]) + c.low[i] + c.seq[i] + c.pad[i] + c.bell[i] + c.wind[i] + e.seq;
  };
  const double x_l = input(L, el);
  const double x_r = input(R, er);
  double m_l = x_l;
  double m_r = x_r;
  g.filters[0].process(m_l, m_r);
  m_l = static_cast<float>(m_l);
  m_r = static_cast<float>(m_r);
  g.filters[1].process(m_l, m_r);
  l.music = static_cast<float>(m_l);
  r.music = static_cast<float>(m_r);
  double band_l = x_l;
  double band_r = x_r;
  g.filters[2].process(band_l, band_r);
  l.band = band_l;
  r.band = band_r;
}

// The fade-in, or the fade-out once it runs; the gain is kept for the sends.
double fade_gain(GenSession& g, double t) {
  // Advances a running fade-out by one step per call, so one call per sample serves both channels.
  // Once the session is ending it is no longer called and last_gain keeps its final value.
  double gain;
  if (g.fade_out.active) {
    g.fade_out.value = (g.fade_out.value - g.fade_out.target) * g.fade_out.coefficient + g.fade_out.target;
    gain = g.fade_out.value;
  } else {
    gain = g.fade.value_at(t);
  }
  g.last_gain = gain;
  return gain;
}

double dry_sum(const GenSession& g, const Lanes& c, std::size_t i, const MusicOut& m, const EchoOut& e,
               double bass, double drone) {
  // Bass and drone are mono and enter both channels alike.
  const double bw = g.band_weight;
  return m.band * bw + m.music + c.voice[i] + bass * g.bass_level + drone + c.glass[i] + c.metal[i] + e.glass +
         e.metal;
}

double send_sum(const Lanes& c, std::size_t i, const EchoOut& e, double mono,
                const std::array<double, kLayerCount>& s, const std::array<double, kLayerCount>& count) {
  // Built from the levelled lanes, not the filtered music. The counts scale only direct parts,
  // since the echo inputs were scaled on their way in. The root and low lanes have no send.
  return c.pad[i] * 0.85 * s[0] + c.voice[i] * 1.4 * s[1] + mono + (c.seq[i] * 0.8 * count[4] + e.seq) * s[4] +
         (c.glass[i] * 2.2 * count[5] + e.glass) * s[5] + (c.metal[i] * 1.2 * count[6] + e.metal) * s[6] +
         c.bell[i] * 1.3 * count[7] * s[7] + c.wind[i] * 0.8 * count[8] * s[8];
}

// An ending session is done when only bass and glide voices (which end with it) remain.
bool only_tails_left(const GenSession& g) {
  auto any = [](const auto& pool) {
    return std::any_of(pool.begin(), pool.end(), [](const auto& v) { return v.active; });
  };
  return !any(g.pad_pool) && !any(g.formant_pool) && !any(g.bell_pool) && !any(g.pluck_pool) &&
         !any(g.glass_pool) && !any(g.metal_pool) && !any(g.gust_pool);
}

}  // namespace

// One sub-block: the voices onto the bus, then the mix, one sample at a time; the mix
// stages share per-sample values (the bass after its filter, the drone, the echoes, the
// fade gain) between the dry and the send sums.
void GenSession::render_block(std::span<float> dry_left, std::span<float> dry_right,
                              std::span<float> send_left, std::span<float> send_right,
                              double sample_rate, double now, std::span<const float> noise,
                              const BandLimitedTables& tables,
                              std::span<const float, kSubBlock> ramp) {
  if (!active) return;
  const double sr = sample_rate;

  // Once the end is reached the dry output stops and the drone's oscillators fall silent, while
  // voices and sends go on so that the tails can finish.
  if (!ending && end_time <= now) {
    ending = true;
    drone_on = false;
  }
  std::copy(ramp.begin(), ramp.end(), fx_ramp.begin());
  // The renderers add to the lanes, so what the last block left there must be cleared first.
  std::fill(mix_bus.begin(), mix_bus.end(), 0.0f);

  VoiceBlock b;
  b.sample_rate = sr;
  b.now = now;
  b.noise = noise;
  b.tables = &tables;
  b.sine = &init_sine_table();
  b.fx_ramp = fx_ramp.data();
  b.bus = mix_bus.data();
  render_pools(*this, b);

  const Lanes L = lanes_of(b, 0);
  const Lanes R = lanes_of(b, 1);
  float* bass = b.lane(lane::kBass);
  std::array<double, kLayerCount> reverb_count{};
  for (std::size_t l = 0; l < kLayerCount; ++l) reverb_count[l] = static_cast<double>(note_counts[0][l]);

  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    compress_bell(*this, L, R, i);
    level_layers(*this, L, R, i);
    const double bass_in = bass[i] * advance(main_levels[2]);
    meter_write(meters[2], bass_in);
    // Comes before the bass and drone filters run, so that even the first sample of a block uses
    // the current tuning.
    if (i % kRetune == 0) retune_moves(*this, t, sr);
    const double y_b = filters[3].process_mono(bass_in);
    const double d = drone_sample(*this, tables, sr);
    EchoOut echo_l, echo_r;
    run_echoes(*this, L, R, i, echo_l, echo_r);
    const double high = advance(wind_high);
    if (i % kRetune == 0) filters[0].set(std::max(high + move_at(wind_moves[0], t), 1.0), 0.9, sr);
    MusicOut music_l, music_r;
    music_filters(*this, L, R, i, echo_l, echo_r, music_l, music_r);

    // Dry while not ending; the sends also while ending.
    if (!ending) {
      const double g = fade_gain(*this, t);
      dry_left[i] += static_cast<float>(dry_sum(*this, L, i, music_l, echo_l, y_b, d) * g);
      dry_right[i] += static_cast<float>(dry_sum(*this, R, i, music_r, echo_r, y_b, d) * g);
    }
    std::array<double, kLayerCount> s{};
    for (std::size_t l = 0; l < kLayerCount; ++l) s[l] = advance(send_levels[l]);
    // last_gain is this sample's fade while playing, and the last one reached once the session is
    // ending.
    const double q = fade_sends ? last_gain : 1.0;
    const double mono = y_b * 0.1 * s[2] + d * 0.3 * s[3];
    send_left[i] += static_cast<float>(q * send_sum(L, i, echo_l, mono, s, reverb_count));
    send_right[i] += static_cast<float>(q * send_sum(R, i, echo_r, mono, s, reverb_count));
  }

  for (Biquad& f : filters) flush_denormals(f);
  // A bass or glide voice still sounding does not keep the session alive; a voice of the other
  // pools does, even one yet to start.
  if (ending && only_tails_left(*this)) active = false;
}

}  // namespace moravox::genmusic
