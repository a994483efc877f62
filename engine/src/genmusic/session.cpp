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

void GenSession::start(const StepContext& ctx, std::uint32_t new_seed, double t_start,
                       double t_first, double fade_seconds, double s) {
  // 1. Light mode plays two of voice, drone, seq and metal: a shuffle of their list.
  {
    Mulberry32 l(new_seed ^ kLightSalt);
    std::array<std::uint32_t, 4> order{3, 6, 4, 1};
    for (std::uint32_t i = 3; i >= 1; --i) {
      const std::array<std::uint32_t, 4> indices{0, 1, 2, 3};
      const std::uint32_t j = pick(l, std::span<const std::uint32_t>(indices.data(), i + 1));
      std::swap(order[i], order[j]);
    }
    light_pick.fill(false);
    light_pick[order[0]] = true;
    light_pick[order[1]] = true;
  }

  // 2. The piece and the clock's origin.
  piece = piece_from_seed(new_seed);
  active = true;
  current = true;
  seed = new_seed;
  start_time = t_start;
  beat_seconds = s;

  // 3. Fade-in from the later of the start and now (a NaN clock counts as the start).
  const double t0 = std::isnan(ctx.now) ? t_start : std::max(t_start, ctx.now);
  fade.clear();
  fade.insert({BreakpointKind::Step, 0.0, t0, 0.0});
  fade.insert({BreakpointKind::Linear, 0.0, t0 + std::max(fade_seconds, kMinFade), 1.0});

  // 4.
  fade_out.active = false;
  fade_sends = false;
  last_gain = 0.0;
  end_time = std::numeric_limits<double>::infinity();
  ending = false;

  // 5. Every voice stops at once.
  for (auto& v : pad_pool) v.active = false;
  for (auto& v : formant_pool) v.active = false;
  for (auto& v : bell_pool) v.active = false;
  for (auto& v : pluck_pool) v.active = false;
  for (auto& v : glass_pool) v.active = false;
  for (auto& v : metal_pool) v.active = false;
  for (auto& v : bass_pool) v.active = false;
  for (auto& v : gust_pool) v.active = false;
  for (auto& v : glide_pool) v.active = false;

  // 6. Filters back to pass-through, kinds kept.
  for (Biquad& f : filters) f = Biquad(static_cast<BiquadKind>(f.kind));

  // 7.
  wind_high.current = wind_high.target = piece.wind_high_freq;

  // 8. Meters: the four continuous layers are metered from the start.
  for (LayerMeter& m : meters) {
    m.samples.fill(0.0f);
    m.auto_gain = 1.0;
    m.enabled = false;
  }
  for (std::size_t l = 0; l < 4; ++l) meters[l].enabled = true;
  present.fill(false);
  drone_on = false;
  for (auto& counts : note_counts) counts.fill(0);

  // 9. Levels of pad and voice, and the sends.
  auto level_of = [&](std::size_t l) {
    return ctx.layer_gain[l] * (meters[l].enabled ? meters[l].auto_gain : 1.0);
  };
  for (std::size_t l = 0; l < 2; ++l) main_levels[l].current = main_levels[l].target = level_of(l);
  for (std::size_t l = 0; l < kLayerCount; ++l) {
    send_levels[l].current = send_levels[l].target = ctx.send_on[l] ? 1.0 : 0.0;
  }

  // 10. Seq pattern from stream P: denser for a louder seq, never empty.
  Mulberry32 p(new_seed ^ kPatternSalt);
  {
    const double m = std::min(piece.layer_mix[4], kSeqMixCap);
    bool any = false;
    for (std::size_t i = 0; i < seq_pattern.size(); ++i) {
      const double r = p.next_f64();
      const bool hit = r < (i % 4 == 0 ? kSeqStrongMix : kSeqWeakMix) * m;
      seq_pattern[i] = hit ? 1 : 0;
      any = any || hit;
    }
    if (!any) seq_pattern[0] = 1;
  }

  // 11. Bass level.
  bass_level = std::min(piece.layer_mix[2], 1.6) * 0.055 * 1.15;
  main_levels[2].current = main_levels[2].target = level_of(2);

  // 12. Echoes, delays in samples.
  const double d = s * ctx.sample_rate;
  set_echo(echo_a, piece.echo_beats * d, piece.echo_beats * d,
           static_cast<float>(piece.echo_feedback), 0.85, 0.9f, false);
  echo_a.output_filter = Biquad(BiquadKind::LowPass);
  echo_a.output_filter.set(3800.0, 1.0, ctx.sample_rate);
  set_echo(echo_b, 0.5 * d, 0.75 * d, 0.68f, 0.9, 1.1f, false);
  echo_b.output_filter = Biquad::absent();
  set_echo(echo_c, 0.375 * d, 0.375 * d, 0.6f, 1.0, 1.0f, true);
  echo_c.output_filter = Biquad::absent();

  // 13.
  compressor.reset();

  // 14. Bass pattern: the chord's first beat always, the others by chance.
  bass_pattern.fill(0);
  bass_pattern[0] = 1;
  for (std::uint32_t j = 1; j < piece.beats_per_chord && j < bass_pattern.size(); ++j) {
    bass_pattern[j] = p.next_f64() < kBassHit ? 1 : 0;
  }

  // 15. Clock and phrase counters.
  beat_index = 0;
  next_beat_time = t_first;
  glass_run = 0;
  glass_rest = 4;
  metal_run = 0;
  metal_rest = 12;
  bell_pos = 0;

  // 16. Wind moves; draws in the order rate 1, origin 1, rate 2, origin 2, rate 3,
  // origin 3, origin 4, origin 5.
  {
    const double w = piece.wind_motion;
    Move& m1 = wind_moves[0];
    m1.rate = (0.021 + 0.01 * p.next_f64()) * w;
    m1.depth = 0.8 * piece.wind_high_freq;
    m1.origin = t_start + 20.0 * p.next_f64();
    Move& m2 = wind_moves[1];
    m2.rate = (0.013 + 0.008 * p.next_f64()) * w;
    m2.depth = 100.0;
    m2.origin = t_start + 20.0 * p.next_f64();
    Move& m3 = wind_moves[2];
    m3.rate = (0.031 + 0.012 * p.next_f64()) * w;
    m3.depth = 700.0;
    m3.origin = t_start + 20.0 * p.next_f64();
    wind_moves[3] = {0.017 * w, 0.14, t_start + 20.0 * p.next_f64()};
    wind_moves[4] = {0.016, 170.0, t_start + 20.0 * p.next_f64()};
  }

  // 17. Drone.
  drone_level = std::min(piece.layer_mix[3], 1.6) * 0.13 * 1.15;
  main_levels[3].current = main_levels[3].target = level_of(3);
  drone_freq = key_frequency(static_cast<double>(piece.root - 12));
  drone_on = false;

  // 18. The step's stream continues P.
  rng = p.state();
  update_drone(ctx.light, ctx.layer_gain[3]);

  // 19. Drone moves.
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
