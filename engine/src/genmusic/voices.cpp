#include "genmusic/voices.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace moravox::genmusic {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;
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

void wrap(double& phase) {
  if (phase >= 1.0) {
    phase -= 1.0;
  } else if (phase < 0.0) {
    phase += 1.0;
  }
}

// Advances a phase by frequency * dt, keeping the fractional part.
void align(double& phase, double frequency, double dt) {
  const double p = phase + frequency * dt;
  phase = p - std::floor(p);
}

void pan_equal_power(float* left, float* right, std::size_t i, double a, double p) {
  const double theta = (std::clamp(p, -1.0, 1.0) + 1.0) * (std::numbers::pi / 4.0);
  left[i] += static_cast<float>(std::cos(theta) * a);
  right[i] += static_cast<float>(std::sin(theta) * a);
}

void add_pair(float* left, float* right, std::size_t i, double a, const PanGains& g) {
  left[i] += static_cast<float>(a * g.left);
  right[i] += static_cast<float>(a * g.right);
}

double advance(Smoother& s) {
  s.current = (s.current - s.target) * s.coefficient + s.target;
  return s.current;
}

double move_at(const Move& m, double t) {
  return t < m.origin ? 0.0 : m.depth * std::sin(kTwoPi * m.rate * (t - m.origin));
}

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
  if (t >= end) {
    v.active = false;
    return false;
  }
  if (!v.started) {
    v.started = true;
    first = true;
  }
  return true;
}

// One modulated pad branch for sample i; the value before its swell and placement.
double pad_branch(GenVoice& v, DelayLine& line, std::array<Biquad, GenVoice::kChainLength>& chain,
                  const GenVoiceBranch& br, double y, double t, std::size_t i, double sr) {
  const double m =
      t < v.tail_end ? std::sin(kTwoPi * br.rate * (t - v.start_time)) * br.depth : 0.0;
  if (v.modulation_kind == 1) {
    const double out = chorus_read(line, (m + br.base_delay) * sr);
    line.push(static_cast<float>(y));
    return out;
  }
  if (i % kRetune == 0) {
    for (std::size_t k = 0; k < chain.size(); ++k) {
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
  if (!(c > 0.0)) return curve[0];
  if (c >= kLast) return curve[GenVoice::kCurvePoints - 1];
  const auto k = static_cast<std::size_t>(std::floor(c));
  const double f = c - static_cast<double>(k);
  return curve[k] + (curve[k + 1] - curve[k]) * f;
}

}  // namespace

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
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start_time, v.end_time, first)) {
      if (!v.active) break;
      continue;
    }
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
      const double c = (t - v.start_time) / v.curve_span * 47.0;
      v.lowpass.set(curve_at(v.cutoff_curve, c), curve_at(v.resonance_curve, c), sr);
    }

    // 3, 4. Filter and modulation branches.
    const double y = v.lowpass.process_mono(x);
    double left = y;
    double right = y;
    if (v.modulation_kind == 1 || v.modulation_kind == 2) {
      left = right = kPadDirect * y;
      const double ramp = b.fx_ramp[i];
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
  }
  flush_denormals(v.lowpass);
  for (Biquad& f : v.chain_a) flush_denormals(f);
  for (Biquad& f : v.chain_b) flush_denormals(f);
}

void render_formant_voice(FormantVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kVoice);
  float* out_r = out_l + kSubBlock;
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    const double dt = t - v.start;
    if (first) {
      align(v.osc1.phase, std::exp2(v.detune1 / 1200.0) * v.frequency1, dt);
      align(v.osc2.phase, std::exp2(v.detune2 / 1200.0) * v.frequency2, dt);
    }
    const double w = std::sin(kTwoPi * v.vibrato_rate * dt);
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
  }
  for (Biquad& f : v.formants) flush_denormals(f);
}

void render_bell_voice(BellVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kBellIn);
  float* out_r = out_l + kSubBlock;
  const double modulator_step = std::min(v.modulator_frequency, b.nyquist()) / sr;
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    if (first) {
      align(v.carrier.phase, v.carrier_frequency, t - v.start);
      align(v.modulator_phase, v.modulator_frequency, t - v.start);
    }
    const double s = table_sine(*b.sine, v.modulator_phase);
    v.modulator_phase += modulator_step;
    wrap(v.modulator_phase);
    const double c =
        v.carrier.next(*b.tables, v.depth_env.value_at(t) * s + v.carrier_frequency, sr);
    add_pair(out_l, out_r, i, v.amp_env.value_at(t) * c, v.pan);
  }
}

void render_pluck_voice(PluckVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kSeq);
  float* out_r = out_l + kSubBlock;
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    if (first) align(v.osc.phase, v.frequency, t - v.start);
    const double a =
        static_cast<double>(v.osc.next(*b.tables, v.frequency, sr)) * v.amp_env.value_at(t);
    add_pair(out_l, out_r, i, a, v.pan);
  }
}

void render_glass_voice(GlassVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kGlass);
  float* out_r = out_l + kSubBlock;
  const double partial = std::min(kGlassPartial * v.frequency, b.nyquist());
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    if (first) {
      align(v.osc.phase, v.frequency, t - v.start);
      align(v.partial_phase, partial, t - v.start);
    }
    const double a = static_cast<double>(v.osc.next(*b.tables, v.frequency, sr)) +
                     kGlassPartialLevel * table_sine(*b.sine, v.partial_phase);
    v.partial_phase += partial / sr;
    wrap(v.partial_phase);
    add_pair(out_l, out_r, i, a * v.amp_env.value_at(t), v.pan);
  }
}

void render_metal_voice(MetalVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kMetal);
  float* out_r = out_l + kSubBlock;
  const std::size_t count = std::min<std::size_t>(v.partial_count, v.partials.size());
  const std::size_t noise_length = b.noise.size();
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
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
    if (v.noise_remaining > 0 && noise_length > 0) {
      n = b.noise[v.noise_index % noise_length];
      v.noise_index += 1;
      v.noise_remaining -= 1;
    }
    const double y = v.highpass.process_mono(n);
    const double a = (s + v.strike_env.value_at(t) * y) * v.amp_env.value_at(t);
    add_pair(out_l, out_r, i, a, v.pan);
  }
  flush_denormals(v.highpass);
}

void render_bass_voice(BassVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out = b.lane(lane::kBass);
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.stop, first)) {
      if (!v.active) break;
      continue;
    }
    if (first) {
      // Envelopes are read in time order: the start first, then this sample.
      align(v.osc1.phase, v.pitch_env1.value_at(v.start), t - v.start);
      align(v.osc2.phase, v.pitch_env2.value_at(v.start), t - v.start);
    }
    const double o1 = v.osc1.next(*b.tables, v.pitch_env1.value_at(t), sr);
    const double o2 = v.osc2.next(*b.tables, v.pitch_env2.value_at(t), sr);
    out[i] += static_cast<float>((o1 * v.level1 + o2 * v.level2) * v.amp_env.value_at(t));
  }
}

void render_gust_voice(GustVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  float* out_l = b.lane(lane::kWind);
  float* out_r = out_l + kSubBlock;
  const std::size_t noise_length = b.noise.size();
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    double n = 0.0;
    if (noise_length > 0) n = b.noise[v.noise_index % noise_length];
    v.noise_index += 1;
    const double y = v.bandpass.process_mono(n);
    pan_equal_power(out_l, out_r, i, v.amp_env.value_at(t) * y, v.pan_env.value_at(t));
  }
  flush_denormals(v.bandpass);
}

void render_glide_voice(GlideVoice& v, const VoiceBlock& b) {
  if (!v.active) return;
  const double sr = b.sample_rate;
  float* out_l = b.lane(lane::kRoot);
  float* out_r = out_l + kSubBlock;
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);
    bool first = false;
    if (!live(v, t, v.start, v.end, first)) {
      if (!v.active) break;
      continue;
    }
    if (first) align(v.phase, kGlidePhaseRate, t - v.start);
    const double a = v.amp_env.value_at(t) * table_sine(*b.sine, v.phase);
    v.phase += v.pitch_env.value_at(t) / sr;
    wrap(v.phase);
    out_l[i] += static_cast<float>(a);
    out_r[i] += static_cast<float>(a);
  }
}

void GenSession::apply_layer_levels(const StepContext& ctx, double seconds) {
  const double c = std::exp(-1.0 / (std::max(seconds, 0.000001) * ctx.sample_rate));
  auto level_of = [&](std::size_t l) {
    return ctx.layer_gain[l] * (meters[l].enabled ? meters[l].auto_gain : 1.0);
  };
  for (std::size_t l = 0; l < main_levels.size(); ++l) {
    main_levels[l].target = level_of(l);
    main_levels[l].coefficient = c;
  }
  for (std::size_t l = 0; l < kLayerCount; ++l) {
    send_levels[l].target = ctx.send_on[l] ? 1.0 : 0.0;
    send_levels[l].coefficient = c;
    if (present[l]) {
      present_levels[l].target = level_of(l);
      present_levels[l].coefficient = c;
    }
  }
}

// One sub-block: the voices onto the bus, then the mix, one sample at a time. The mix is
// one long loop on purpose: its stages share per-sample values (the bass after its filter,
// the drone, the echoes, the fade gain) between the dry and the send sums.
void GenSession::render_block(std::span<float> dry_left, std::span<float> dry_right,
                              std::span<float> send_left, std::span<float> send_right,
                              double sample_rate, double now, std::span<const float> noise,
                              const BandLimitedTables& tables,
                              std::span<const float, kSubBlock> ramp) {
  if (!active) return;
  const double sr = sample_rate;

  // 1, 2, 3.
  if (!ending && end_time <= now) {
    ending = true;
    drone_on = false;
  }
  std::copy(ramp.begin(), ramp.end(), fx_ramp.begin());
  std::fill(mix_bus.begin(), mix_bus.end(), 0.0f);

  // 4. The pools, in their fixed order.
  VoiceBlock b;
  b.sample_rate = sr;
  b.now = now;
  b.noise = noise;
  b.tables = &tables;
  b.sine = &init_sine_table();
  b.fx_ramp = fx_ramp.data();
  b.bus = mix_bus.data();
  for (GenVoice& v : pad_pool) render_pad_voice(v, b);
  for (FormantVoice& v : formant_pool) render_formant_voice(v, b);
  for (BellVoice& v : bell_pool) render_bell_voice(v, b);
  for (PluckVoice& v : pluck_pool) render_pluck_voice(v, b);
  for (GlassVoice& v : glass_pool) render_glass_voice(v, b);
  for (MetalVoice& v : metal_pool) render_metal_voice(v, b);
  for (BassVoice& v : bass_pool) render_bass_voice(v, b);
  for (GustVoice& v : gust_pool) render_gust_voice(v, b);
  for (GlideVoice& v : glide_pool) render_glide_voice(v, b);

  // 5. The mix.
  auto pair = [&](std::size_t k) { return std::pair<float*, float*>{b.lane(k), b.lane(k + 1)}; };
  auto [pad_l, pad_r] = pair(lane::kPad);
  auto [voice_l, voice_r] = pair(lane::kVoice);
  auto [root_l, root_r] = pair(lane::kRoot);
  auto [low_l, low_r] = pair(lane::kLow);
  auto [seq_l, seq_r] = pair(lane::kSeq);
  auto [glass_l, glass_r] = pair(lane::kGlass);
  auto [metal_l, metal_r] = pair(lane::kMetal);
  auto [bell_l, bell_r] = pair(lane::kBell);
  auto [wind_l, wind_r] = pair(lane::kWind);
  auto [bell_in_l, bell_in_r] = pair(lane::kBellIn);
  float* bass = b.lane(lane::kBass);

  Biquad& music_low = filters[0];
  Biquad& music_high = filters[1];
  Biquad& music_band = filters[2];
  Biquad& bass_filter = filters[3];
  Biquad& drone_filter = filters[4];

  const double seq_echo_count = note_counts[1][4];
  const double glass_echo_count = note_counts[1][5];
  const double metal_echo_count = note_counts[1][6];
  const std::array<double, kLayerCount> reverb_count{
      static_cast<double>(note_counts[0][0]), static_cast<double>(note_counts[0][1]),
      static_cast<double>(note_counts[0][2]), static_cast<double>(note_counts[0][3]),
      static_cast<double>(note_counts[0][4]), static_cast<double>(note_counts[0][5]),
      static_cast<double>(note_counts[0][6]), static_cast<double>(note_counts[0][7]),
      static_cast<double>(note_counts[0][8])};

  // A present-levelled stereo layer, metered while its meter is on.
  auto level_pair = [&](std::size_t layer, float* l, float* r, std::size_t i) {
    const double g = advance(present_levels[layer]);
    l[i] = static_cast<float>(l[i] * g);
    r[i] = static_cast<float>(r[i] * g);
    if (meters[layer].enabled) meter_write(meters[layer], (static_cast<double>(l[i]) + r[i]) / 2.0);
  };

  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = b.time(i);

    // 1. Bell compressor.
    const auto [c_l, c_r] = compressor.process(bell_in_l[i], bell_in_r[i]);
    bell_l[i] += static_cast<float>(0.825 * c_l + 0.25 * bell_in_l[i]);
    bell_r[i] += static_cast<float>(0.825 * c_r + 0.25 * bell_in_r[i]);

    // 2. Root and low.
    {
      const double g2 = advance(present_levels[2]);
      root_l[i] = static_cast<float>(root_l[i] * g2);
      root_r[i] = static_cast<float>(root_r[i] * g2);
      const double g3 = advance(present_levels[3]);
      low_l[i] = static_cast<float>(low_l[i] * g3);
      low_r[i] = static_cast<float>(low_r[i] * g3);
    }

    // 3. Seq, glass, metal, bell, wind.
    level_pair(4, seq_l, seq_r, i);
    level_pair(5, glass_l, glass_r, i);
    level_pair(6, metal_l, metal_r, i);
    level_pair(7, bell_l, bell_r, i);
    level_pair(8, wind_l, wind_r, i);

    // 4. Pad, voice and bass: main levels, always metered.
    {
      const double g0 = advance(main_levels[0]);
      pad_l[i] = static_cast<float>(pad_l[i] * g0);
      pad_r[i] = static_cast<float>(pad_r[i] * g0);
      meter_write(meters[0], (static_cast<double>(pad_l[i]) + pad_r[i]) / 2.0);
      const double g1 = advance(main_levels[1]);
      voice_l[i] = static_cast<float>(voice_l[i] * g1);
      voice_r[i] = static_cast<float>(voice_r[i] * g1);
      meter_write(meters[1], (static_cast<double>(voice_l[i]) + voice_r[i]) / 2.0);
    }
    const double bass_in = bass[i] * advance(main_levels[2]);
    meter_write(meters[2], bass_in);

    // 5. Slow movements of the filters.
    if (i % kRetune == 0) {
      bass_filter.set(std::max(320.0 + move_at(wind_moves[4], t), 1.0), 0.8, sr);
      drone_filter.set(std::max(180.0 + move_at(drone_moves[1], t), 1.0), 0.6, sr);
      music_high.set(std::max(piece.wind_low_freq + move_at(wind_moves[1], t), 1.0), 0.5, sr);
      music_band.set(std::max(900.0 + move_at(wind_moves[2], t), 1.0), 2.2, sr);
      band_weight = static_cast<float>(0.35 + move_at(wind_moves[3], t));
      drone_out = static_cast<float>(drone_level + move_at(drone_moves[0], t));
    }

    // 6. Bass.
    const double y_b = bass_filter.process_mono(bass_in);

    // 7. Drone.
    double x = 0.0;
    if (drone_on) {
      for (DroneUnit& u : drone_oscs) {
        x += static_cast<double>(u.osc.next(tables, u.frequency, sr)) * u.level;
      }
    }
    const double d = drone_filter.process_mono(x) * drone_out * advance(main_levels[3]);
    meter_write(meters[3], d);

    // 8. Echoes.
    const auto [seq_echo_l, seq_echo_r] =
        echo_a.process(static_cast<float>(seq_l[i] * 0.9 * seq_echo_count),
                       static_cast<float>(seq_r[i] * 0.9 * seq_echo_count));
    const auto [glass_echo_l, glass_echo_r] =
        echo_b.process(static_cast<float>(glass_l[i] * glass_echo_count),
                       static_cast<float>(glass_r[i] * glass_echo_count));
    const auto [metal_echo_l, metal_echo_r] =
        echo_c.process(static_cast<float>(metal_l[i] * metal_echo_count),
                       static_cast<float>(metal_r[i] * metal_echo_count));

    // 9. The moving low-pass.
    const double high = advance(wind_high);
    if (i % kRetune == 0) music_low.set(std::max(high + move_at(wind_moves[0], t), 1.0), 0.9, sr);

    // 10. Music filters.
    const double x_l = static_cast<double>(root_l[i]) + low_l[i] + seq_l[i] + pad_l[i] + bell_l[i] +
                       wind_l[i] + seq_echo_l;
    const double x_r = static_cast<double>(root_r[i]) + low_r[i] + seq_r[i] + pad_r[i] + bell_r[i] +
                       wind_r[i] + seq_echo_r;
    double m_l = x_l;
    double m_r = x_r;
    music_low.process(m_l, m_r);
    m_l = static_cast<float>(m_l);
    m_r = static_cast<float>(m_r);
    music_high.process(m_l, m_r);
    m_l = static_cast<float>(m_l);
    m_r = static_cast<float>(m_r);
    double band_l = x_l;
    double band_r = x_r;
    music_band.process(band_l, band_r);

    // 11. Dry, while not ending.
    if (!ending) {
      double g;
      if (fade_out.active) {
        fade_out.value = (fade_out.value - fade_out.target) * fade_out.coefficient + fade_out.target;
        g = fade_out.value;
      } else {
        g = fade.value_at(t);
      }
      last_gain = g;
      const double bw = band_weight;
      dry_left[i] += static_cast<float>(
          (band_l * bw + m_l + voice_l[i] + y_b * bass_level + d + glass_l[i] + metal_l[i] +
           glass_echo_l + metal_echo_l) *
          g);
      dry_right[i] += static_cast<float>(
          (band_r * bw + m_r + voice_r[i] + y_b * bass_level + d + glass_r[i] + metal_r[i] +
           glass_echo_r + metal_echo_r) *
          g);
    }

    // 12. Sends, also while ending.
    std::array<double, kLayerCount> s{};
    for (std::size_t l = 0; l < kLayerCount; ++l) s[l] = advance(send_levels[l]);
    const double q = fade_sends ? last_gain : 1.0;
    const double mono = y_b * 0.1 * s[2] + d * 0.3 * s[3];
    send_left[i] += static_cast<float>(
        q * (pad_l[i] * 0.85 * s[0] + voice_l[i] * 1.4 * s[1] + mono +
             (seq_l[i] * 0.8 * reverb_count[4] + seq_echo_l) * s[4] +
             (glass_l[i] * 2.2 * reverb_count[5] + glass_echo_l) * s[5] +
             (metal_l[i] * 1.2 * reverb_count[6] + metal_echo_l) * s[6] +
             bell_l[i] * 1.3 * reverb_count[7] * s[7] + wind_l[i] * 0.8 * reverb_count[8] * s[8]));
    send_right[i] += static_cast<float>(
        q * (pad_r[i] * 0.85 * s[0] + voice_r[i] * 1.4 * s[1] + mono +
             (seq_r[i] * 0.8 * reverb_count[4] + seq_echo_r) * s[4] +
             (glass_r[i] * 2.2 * reverb_count[5] + glass_echo_r) * s[5] +
             (metal_r[i] * 1.2 * reverb_count[6] + metal_echo_r) * s[6] +
             bell_r[i] * 1.3 * reverb_count[7] * s[7] + wind_r[i] * 0.8 * reverb_count[8] * s[8]));
  }

  // 6. No denormals in the session's filters.
  for (Biquad& f : filters) flush_denormals(f);

  // 7. An ending session is done when only bass and glide voices (which end with it) remain.
  if (ending) {
    auto any = [](const auto& pool) {
      return std::any_of(pool.begin(), pool.end(), [](const auto& v) { return v.active; });
    };
    if (!any(pad_pool) && !any(formant_pool) && !any(bell_pool) && !any(pluck_pool) &&
        !any(glass_pool) && !any(metal_pool) && !any(gust_pool)) {
      active = false;
    }
  }
}

}  // namespace moravox::genmusic
