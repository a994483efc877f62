#include "genmusic/session.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/seeded.hpp"

namespace moravox::genmusic {

namespace {

// Bell compressor.
constexpr double kCompThresholdDb = -48.0;
constexpr double kCompKneeDb = 8.0;
constexpr double kCompRatio = 20.0;
constexpr double kCompAttack = 0.001;
constexpr double kCompRelease = 0.35;

// Streams of a start, each from the seed.
constexpr std::uint32_t kLightSalt = 0x7A3C9D15u;
constexpr std::uint32_t kPatternSalt = 0x5BD1E995u;

constexpr double kMinFade = 0.0001;
constexpr double kSeqStrongMix = 0.55;  // the first hit of each beat pair pair
constexpr double kSeqWeakMix = 0.34;
constexpr double kSeqMixCap = 1.7;
constexpr double kBassHit = 0.3;

constexpr double kFiveCentsFlat = 0.9971160533345892;   // 2^(-5/1200)
constexpr double kFiveCentsSharp = 1.0028922878693671;  // 2^(5/1200)

StereoDelay make_echo(double sample_rate) {
  return StereoDelay(DelayLinePair::make(sample_rate), DelayLinePair::make(sample_rate));
}

void set_echo(StereoDelay& e, double delay1, double delay2, float gain, double image,
              float output_gain, bool split) {
  e.stage1_delay = e.stage1_target = delay1;
  e.stage2_delay = e.stage2_target = delay2;
  e.cross_gain = gain;
  e.feedback = gain;
  e.stage1_image = -image;
  e.stage2_image = image;
  e.output_gain = output_gain;
  e.split_taps = split;
}

void restart_osc(BandLimitedOsc& o, OscWave wave) {
  o = idle_osc();
  o.wave = static_cast<std::uint8_t>(wave);
}

}  // namespace

GenSession::GenSession(double sample_rate)
    : echo_a(make_echo(sample_rate)),
      echo_b(make_echo(sample_rate)),
      echo_c(make_echo(sample_rate)),
      compressor(sample_rate, kCompThresholdDb, kCompKneeDb, kCompRatio, kCompAttack,
                 kCompRelease),
      pad_pool(kPadVoices, GenVoice::make(sample_rate)),
      formant_pool(kFormantVoices),
      bell_pool(kBellVoices),
      pluck_pool(kPluckVoices),
      glass_pool(kGlassVoices),
      metal_pool(kMetalVoices),
      bass_pool(kBassVoices),
      gust_pool(kGustVoices),
      glide_pool(kGlideVoices),
      piece(piece_from_seed(0)),
      mix_bus(kMixLanes * kSubBlock, 0.0f) {
  light_pick.fill(true);
}

std::unique_ptr<GenSession> GenSession::make(double sample_rate) {
  return std::unique_ptr<GenSession>(new GenSession(sample_rate));
}

namespace {

// Light mode plays two of voice, drone, seq and metal: a shuffle of their list.
void pick_light_layers(GenSession& g, std::uint32_t new_seed) {
  Mulberry32 l(new_seed ^ kLightSalt);
  std::array<std::uint32_t, 4> order{3, 6, 4, 1};
  for (std::uint32_t i = 3; i >= 1; --i) {
    const std::array<std::uint32_t, 4> indices{0, 1, 2, 3};
    const std::uint32_t j = pick(l, std::span<const std::uint32_t>(indices.data(), i + 1));
    std::swap(order[i], order[j]);
  }
  g.light_pick.fill(false);
  g.light_pick[order[0]] = true;
  g.light_pick[order[1]] = true;
}

// Fade-in from the later of the start and now (a NaN clock counts as the start); no
// fade-out, no end.
void reset_fades(GenSession& g, double now, double t_start, double fade_seconds) {
  const double t0 = std::isnan(now) ? t_start : std::max(t_start, now);
  g.fade.clear();
  g.fade.insert({BreakpointKind::Step, 0.0, t0, 0.0});
  g.fade.insert({BreakpointKind::Linear, 0.0, t0 + std::max(fade_seconds, kMinFade), 1.0});
  g.fade_out.active = false;
  g.fade_sends = false;
  g.last_gain = 0.0;
  g.end_time = std::numeric_limits<double>::infinity();
  g.ending = false;
}

// Every voice stops at once; the filters go back to pass-through, kinds kept.
void silence_voices(GenSession& g) {
  auto stop = [](auto& pool) {
    for (auto& v : pool) v.active = false;
  };
  stop(g.pad_pool);
  stop(g.formant_pool);
  stop(g.bell_pool);
  stop(g.pluck_pool);
  stop(g.glass_pool);
  stop(g.metal_pool);
  stop(g.bass_pool);
  stop(g.gust_pool);
  stop(g.glide_pool);
  for (Biquad& f : g.filters) f = Biquad(static_cast<BiquadKind>(f.kind));
}

// Meters: the four continuous layers are metered from the start.
void reset_meters(GenSession& g) {
  for (LayerMeter& m : g.meters) {
    m.samples.fill(0.0f);
    m.auto_gain = 1.0;
    m.enabled = false;
  }
  for (std::size_t l = 0; l < 4; ++l) g.meters[l].enabled = true;
  g.present.fill(false);
  g.drone_on = false;
  for (auto& counts : g.note_counts) counts.fill(0);
}

double start_level(const GenSession& g, const StepContext& ctx, std::size_t l) {
  return ctx.layer_gain[l] * (g.meters[l].enabled ? g.meters[l].auto_gain : 1.0);
}

void set_level_now(Smoother& s, double level) { s.current = s.target = level; }

// Seq pattern from stream P: denser for a louder seq, never empty.
void draw_seq_pattern(GenSession& g, Mulberry32& p) {
  const double m = std::min(g.piece.layer_mix[4], kSeqMixCap);
  bool any = false;
  for (std::size_t i = 0; i < g.seq_pattern.size(); ++i) {
    const double r = p.next_f64();
    const bool hit = r < (i % 4 == 0 ? kSeqStrongMix : kSeqWeakMix) * m;
    g.seq_pattern[i] = hit ? 1 : 0;
    any = any || hit;
  }
  if (!any) g.seq_pattern[0] = 1;
}

// The three echoes for a beat of s seconds, delays in samples.
void set_echoes(GenSession& g, double s, double sample_rate) {
  const double d = s * sample_rate;
  set_echo(g.echo_a, g.piece.echo_beats * d, g.piece.echo_beats * d,
           static_cast<float>(g.piece.echo_feedback), 0.85, 0.9f, false);
  g.echo_a.output_filter = Biquad(BiquadKind::LowPass);
  g.echo_a.output_filter.set(3800.0, 1.0, sample_rate);
  set_echo(g.echo_b, 0.5 * d, 0.75 * d, 0.68f, 0.9, 1.1f, false);
  g.echo_b.output_filter = Biquad::absent();
  set_echo(g.echo_c, 0.375 * d, 0.375 * d, 0.6f, 1.0, 1.0f, true);
  g.echo_c.output_filter = Biquad::absent();
}

// Bass pattern: the chord's first beat always, the others by chance.
void draw_bass_pattern(GenSession& g, Mulberry32& p) {
  g.bass_pattern.fill(0);
  g.bass_pattern[0] = 1;
  for (std::uint32_t j = 1; j < g.piece.beats_per_chord && j < g.bass_pattern.size(); ++j) {
    g.bass_pattern[j] = p.next_f64() < kBassHit ? 1 : 0;
  }
}

void reset_phrases(GenSession& g, double t_first) {
  g.beat_index = 0;
  g.next_beat_time = t_first;
  g.glass_run = 0;
  g.glass_rest = 4;
  g.metal_run = 0;
  g.metal_rest = 12;
  g.bell_pos = 0;
}

// Wind moves; draws in the order rate 1, origin 1, rate 2, origin 2, rate 3, origin 3,
// origin 4, origin 5.
void draw_wind_moves(GenSession& g, Mulberry32& p, double t_start) {
  const double w = g.piece.wind_motion;
  Move& m1 = g.wind_moves[0];
  m1.rate = (0.021 + 0.01 * p.next_f64()) * w;
  m1.depth = 0.8 * g.piece.wind_high_freq;
  m1.origin = t_start + 20.0 * p.next_f64();
  Move& m2 = g.wind_moves[1];
  m2.rate = (0.013 + 0.008 * p.next_f64()) * w;
  m2.depth = 100.0;
  m2.origin = t_start + 20.0 * p.next_f64();
  Move& m3 = g.wind_moves[2];
  m3.rate = (0.031 + 0.012 * p.next_f64()) * w;
  m3.depth = 700.0;
  m3.origin = t_start + 20.0 * p.next_f64();
  g.wind_moves[3] = {0.017 * w, 0.14, t_start + 20.0 * p.next_f64()};
  g.wind_moves[4] = {0.016, 170.0, t_start + 20.0 * p.next_f64()};
}

}  // namespace

// The order of the steps is the order of the draws: the light shuffle has its own stream,
// the patterns and moves share stream P, which the step then continues.
void GenSession::start(const StepContext& ctx, std::uint32_t new_seed, double t_start,
                       double t_first, double fade_seconds, double s) {
  pick_light_layers(*this, new_seed);

  piece = piece_from_seed(new_seed);
  active = true;
  current = true;
  seed = new_seed;
  start_time = t_start;
  beat_seconds = s;

  reset_fades(*this, ctx.now, t_start, fade_seconds);
  silence_voices(*this);
  wind_high.current = wind_high.target = piece.wind_high_freq;
  reset_meters(*this);

  // Levels of pad and voice, and the sends.
  for (std::size_t l = 0; l < 2; ++l) set_level_now(main_levels[l], start_level(*this, ctx, l));
  for (std::size_t l = 0; l < kLayerCount; ++l) set_level_now(send_levels[l], ctx.send_on[l] ? 1.0 : 0.0);

  Mulberry32 p(new_seed ^ kPatternSalt);
  draw_seq_pattern(*this, p);

  bass_level = std::min(piece.layer_mix[2], 1.6) * 0.055 * 1.15;
  set_level_now(main_levels[2], start_level(*this, ctx, 2));

  set_echoes(*this, s, ctx.sample_rate);
  compressor.reset();
  draw_bass_pattern(*this, p);
  reset_phrases(*this, t_first);
  draw_wind_moves(*this, p, t_start);

  // Drone.
  drone_level = std::min(piece.layer_mix[3], 1.6) * 0.13 * 1.15;
  set_level_now(main_levels[3], start_level(*this, ctx, 3));
  drone_freq = key_frequency(static_cast<double>(piece.root - 12));
  drone_on = false;

  // The step's stream continues P; the drone moves take its first two draws.
  rng = p.state();
  update_drone(ctx.light, ctx.layer_gain[3]);
  Mulberry32 r(rng);
  drone_moves[0] = {0.037, 0.05, t_start + 10.0 * r.next_f64()};
  drone_moves[1] = {0.019, 70.0, t_start + 10.0 * r.next_f64()};
  rng = r.state();
}

void GenSession::update_drone(bool light, double drone_gain) {
  if (!(drone_gain > 0.0) || (light && !light_pick[3])) {
    drone_on = false;
    return;
  }
  if (!ending && !drone_on) {
    const double f = drone_freq;
    const double r = piece.drone_interval;
    const auto w = static_cast<OscWave>(piece.drone_wave);
    const float octave_level = piece.drone_wave == static_cast<std::uint8_t>(OscWave::Saw) ? 0.06f : 0.15f;
    const struct {
      OscWave wave;
      double frequency;
      float level;
    } units[6] = {
        {OscWave::Sine, f * kFiveCentsFlat, 0.5f},
        {OscWave::Sine, f * kFiveCentsSharp, 0.5f},
        {OscWave::Sine, f * r * kFiveCentsFlat, 0.225f},
        {OscWave::Sine, f * r * kFiveCentsSharp, 0.225f},
        {w, 2.0 * f * kFiveCentsFlat, octave_level},
        {w, 2.0 * f * kFiveCentsSharp, octave_level},
    };
    for (std::size_t k = 0; k < drone_oscs.size(); ++k) {
      restart_osc(drone_oscs[k].osc, units[k].wave);
      drone_oscs[k].frequency = units[k].frequency;
      drone_oscs[k].level = units[k].level;
    }
    drone_on = true;
  } else if (ending && drone_on) {
    drone_on = false;
  }
}

}  // namespace moravox::genmusic
