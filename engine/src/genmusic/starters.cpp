// The layer note starters. Every starter takes all of its draws before it asks whether
// the note has already ended: the random stream must not depend on the clock, or a
// session placed inside the piece, or the export stepping without a clock, would part
// from continuous play.
#include "genmusic/starters.hpp"

#include "dsp/seeded.hpp"

namespace moravox::genmusic {

namespace {

constexpr std::uint32_t kCountCap = 256;

// In Hz. Lower bass notes are raised by whole octaves, so a positive pitch that starts below this
// ends in 70 to 140: 65.4 becomes 130.8.
constexpr double kBassFloor = 70.0;
constexpr double kBassSharp = 1.012;  // the attack's pitch, settling in kBassSettle
constexpr double kBassSettle = 0.25;
constexpr double kBassAttack = 0.12;
constexpr double kBassTail = 0.1;

// In seconds. It shortens only the recorded duration; the voice still rings for its full decay.
constexpr double kBellRecordedMax = 1.5;
constexpr double kBellTail = 0.05;

constexpr double kMetalPartialTop = 16000.0;
// Indexed by a partial's place in the piece's table, not by its slot among the kept ones.
constexpr std::array<float, 4> kMetalLevels{1.0f, 0.55f, 0.30f, 0.16f};
constexpr double kStrikeFrequency = 7000.0;

constexpr double kPluckTail = 0.04;

// Amplitude where the exponential decays end, since an exponential curve can approach 0 but not
// reach it.
constexpr double kSilent = 0.0001;

void put(BreakpointEnvelope& env, BreakpointKind kind, double time, double value) {
  env.insert({kind, 0.0, time, value});
}

// Loudness of each seq wave kind at equal level: sine, triangle, square, saw, pulse.
double seq_wave_gain(std::uint8_t wave) {
  switch (wave) {
    case 0:
    case 1:
      return 1.0;
    case 2:
      return 0.5;
    case 3:
      return 0.45;
    default:
      return 0.55;
  }
}

}  // namespace

// The generator lives in the session as its bare state word: it is rebuilt, advanced and stored
// back here, so the step and the starters continue one sequence.
double GenSession::draw() {
  Mulberry32 m(rng);
  const double r = m.next_f64();
  rng = m.state();
  return r;
}

std::uint32_t GenSession::draw_pick(std::uint32_t n) {
  Mulberry32 m(rng);
  const std::uint32_t k = pick_index(m, n);
  rng = m.state();
  return k;
}

void GenSession::record(double time, double duration, double frequency, float velocity,
                        std::uint8_t layer) {
  // The capture takes times relative to the start, the patch engine list below keeps the player's
  // clock. The two are independent: a note may go to both, one or neither.
  if (capture) capture->push_back({time - start_time, duration, frequency, velocity, layer});
  // The layer < 32 test keeps the shift defined. Once the list is full, further notes are left out
  // of it.
  if (engine_note_count < kEngineNoteCapacity && layer < 32 && ((engine_mask >> layer) & 1u)) {
    engine_notes[engine_note_count++] = {time, duration, frequency, velocity, layer};
  }
}

void GenSession::mark_present(std::size_t layer, double layer_gain) {
  // Later notes must not touch the level again, or they would undo the smoothing already in
  // progress.
  if (present[layer]) return;
  present[layer] = true;
  LayerMeter& m = meters[layer];
  // A meter that is already running keeps the gain it has reached.
  if (!m.enabled) {
    m.enabled = true;
    m.auto_gain = 1.0;
    m.average = 0.0;
  }
  // Current and target are set together, so the first note sounds at full level instead of gliding
  // up from 0.
  present_levels[layer].current = present_levels[layer].target = layer_gain * m.auto_gain;
}

void GenSession::count_note(std::size_t layer, bool echo) {
  auto raise = [](std::uint32_t& c) { c = c < kCountCap ? c + 1 : kCountCap; };
  raise(note_counts[0][layer]);
  if (echo) raise(note_counts[1][layer]);
}

// Takes no draws, so leaving early cannot shift the random stream.
void GenSession::play_bass(double now, double f, double t, double d) {
  while (f > 0.0 && f < kBassFloor) f *= 2.0;  // f <= 0 or NaN would never get there
  // Recorded after the octave raise, so the listed pitch is the one that sounds.
  record(t, d, f, 0.6f, 2);
  const double end = t + d;
  if (now >= end + kBassTail) return;
  BassVoice* v = first_free(bass_pool);
  // With the pool exhausted no sounding voice is cut off; the note is simply not played here,
  // though it stays recorded.
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = t;
  v->stop = end + kBassTail;
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, t, kSilent);
  put(v->amp_env, BreakpointKind::Linear, t + kBassAttack, 1.0);
  put(v->amp_env, BreakpointKind::Exponential, end, kSilent);
  v->osc1 = fresh_osc(piece.bass_wave[0]);
  v->pitch_env1.clear();
  put(v->pitch_env1, BreakpointKind::Step, t, kBassSharp * f);
  put(v->pitch_env1, BreakpointKind::Exponential, t + kBassSettle, f);
  v->level1 = 1.0f;
  v->osc2 = fresh_osc(piece.bass_wave[1]);
  v->pitch_env2.clear();
  put(v->pitch_env2, BreakpointKind::Step, t, kBassSharp * 2.0 * f);
  put(v->pitch_env2, BreakpointKind::Exponential, t + kBassSettle, 2.0 * f);
  v->level2 = static_cast<float>(piece.bass_octave_level);
}

void GenSession::play_bell(double now, double layer_gain, double f, double t, double e,
                           double a, double p) {
  // Velocity grows with amplitude and tops out at 1: 0.1 gives 0.8, and 0.15 or more gives 1.
  record(t, std::min(e, kBellRecordedMax), f, static_cast<float>(std::min(4.0 * a + 0.4, 1.0)), 7);
  mark_present(7, layer_gain);
  count_note(7, false);
  if (now >= t + e + kBellTail) return;
  BellVoice* v = first_free(bell_pool);
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = t;
  v->end = t + e + kBellTail;
  v->carrier = fresh_osc(piece.bell_wave);
  v->carrier_frequency = f;
  v->modulator_frequency = piece.bell_ratio * f;
  v->modulator_phase = 0.0;
  v->depth_env.clear();
  // The modulation depth scales with the pitch, so the timbre holds across the range: 440 Hz with
  // index 2 starts at 792. It fades within half the decay, leaving the later ring close to the
  // bare carrier.
  put(v->depth_env, BreakpointKind::Step, t, 0.9 * f * piece.bell_index);
  put(v->depth_env, BreakpointKind::Exponential, t + 0.5 * e, 0.01);
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, t, 0.0);
  put(v->amp_env, BreakpointKind::Linear, t + 0.01, a);
  put(v->amp_env, BreakpointKind::Exponential, t + e, kSilent);
  v->pan = pan_gains(p);
}

void GenSession::play_pluck(const StepContext& ctx, double f, double t, double p) {
  record(t, 0.45 * beat_seconds, f, 0.5f, 4);
  mark_present(4, ctx.layer_gain[4]);
  count_note(4, true);
  // The sounding length comes from the piece's gate, while the recorded duration above is a fixed
  // share of the beat.
  const double end = t + piece.seq_gate + kPluckTail;
  if (ctx.now >= end) return;
  // The square root softens differences in mix, and the cap takes hold from a mix of 1.96. Full
  // mood multiplies the level by 1.8.
  const double amp = std::min(std::sqrt(piece.layer_mix[4]), 1.4) * (1.0 + 0.8 * ctx.mood) *
                     0.0136 * seq_wave_gain(piece.seq_wave);
  PluckVoice* v = first_free(pluck_pool);
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = t;
  v->end = end;
  v->osc = fresh_osc(piece.seq_wave, pulse_index(piece.seq_pulse_width));
  v->frequency = f;
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, t, 0.0);
  put(v->amp_env, BreakpointKind::Linear, t + 0.003, amp);
  put(v->amp_env, BreakpointKind::Exponential, t + piece.seq_gate, kSilent);
  v->pan = pan_gains(p);
}

void GenSession::play_metal(const StepContext& ctx, double f, double t, double p) {
  // Folded down before it is recorded and up after, so the recorded pitch may sit whole
  // octaves below the sounding one. A non-finite or non-positive f is left as it is.
  if (std::isfinite(f)) {
    while (f > piece.metal_ceiling) f *= 0.5;
  }
  record(t, 0.3 * beat_seconds, f, 0.5f, 6);
  while (f > 0.0 && f < piece.metal_floor) f *= 2.0;

  // Draws: decay, amplitude, the detune of each kept partial, the noise position.
  const double decay_end = t + 0.16 + 0.22 * draw();
  const double amp = std::min(std::sqrt(piece.layer_mix[6]), 1.4) * (0.007 + 0.003 * draw());
  // Built in a local array because the draws must be taken before it is known whether a voice will
  // be used.
  std::array<MetalPartial, 4> partials{};
  std::uint32_t kept = 0;
  for (std::size_t k = 0; k < 4; ++k) {
    const double candidate = piece.metal_partials[k] * f;
    // A dropped partial takes no draw. The number of draws thus depends on the pitch and the
    // piece, never on the clock.
    if (candidate > kMetalPartialTop) continue;
    // Kept partials are packed together, each with its own level: if the second is dropped, the
    // third moves to slot 1 but still has 0.30. The detune is at most 0.2 percent either way.
    partials[kept++] = {0.0, candidate * (1.0 + 0.004 * (draw() - 0.5)), kMetalLevels[k]};
  }
  // A start within the first half second of noise, 0 to 23999 at 48 kHz, so strikes differ.
  const auto noise_index = static_cast<std::uint64_t>(std::floor(0.5 * draw() * ctx.sample_rate));

  mark_present(6, ctx.layer_gain[6]);
  count_note(6, true);
  const double end = decay_end + 0.02;
  if (ctx.now >= end) return;
  MetalVoice* v = first_free(metal_pool);
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = t;
  v->end = end;
  v->partials = partials;
  v->partial_count = kept;
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, t, 0.0);
  put(v->amp_env, BreakpointKind::Linear, t + 0.0008, amp);
  put(v->amp_env, BreakpointKind::Exponential, decay_end, kSilent);
  v->highpass = Biquad(BiquadKind::HighPass);
  v->highpass.set(kStrikeFrequency, 1.0, ctx.sample_rate);
  v->strike_env.clear();
  put(v->strike_env, BreakpointKind::Step, t, 0.5);
  put(v->strike_env, BreakpointKind::Exponential, t + 0.012, kSilent);
  v->noise_index = noise_index;
  // 20 ms of noise, 960 samples at 48 kHz, which outlasts the 12 ms strike envelope, so the cut
  // falls where the noise is already faint.
  v->noise_remaining = static_cast<std::uint64_t>(std::floor(0.02 * ctx.sample_rate));
  v->pan = pan_gains(p);
}

void GenSession::play_glass(double now, double layer_gain, double f, double t, double p) {
  record(t, 0.2 * beat_seconds, f, 0.45f, 5);

  // Draws: the wave, the decay, the amplitude and, for a pulse, its width.
  const std::uint32_t count = std::max<std::uint32_t>(piece.glass_wave_count, 1);
  // Equal shares for each wave: with three waves, a draw of 0.7 gives 2.1 and so index 2.
  const auto k = std::min(static_cast<std::uint32_t>(std::floor(draw() * count)), count - 1);
  // The second bound keeps the index inside the three-entry array whatever the count says.
  const std::uint8_t wave = piece.glass_waves[std::min<std::uint32_t>(k, 2)];
  const double decay_end = t + 0.03 + 0.05 * draw();
  const double amp = std::min(std::sqrt(piece.layer_mix[5]), 1.4) * (0.0045 + 0.004 * draw());
  double width_percent = 50.0;
  // Only a pulse takes this extra draw. The wave follows from the stream itself, so replaying a
  // seed takes the same draws.
  if (wave == static_cast<std::uint8_t>(OscWave::Pulse)) {
    // Rounded to a whole percent from 10 to 45: a draw of 0.2 gives 17.
    width_percent = std::round(100.0 * (0.1 + 0.35 * draw()));
  }

  mark_present(5, layer_gain);
  count_note(5, true);
  const double end = decay_end + 0.02;
  if (now >= end) return;
  GlassVoice* v = first_free(glass_pool);
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = t;
  v->end = end;
  v->osc = fresh_osc(wave, pulse_index(width_percent / 100.0));
  v->frequency = f;
  v->partial_phase = 0.0;
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, t, 0.0);
  put(v->amp_env, BreakpointKind::Linear, t + 0.0015, amp);
  put(v->amp_env, BreakpointKind::Exponential, decay_end, kSilent);
  v->pan = pan_gains(p);
}

}  // namespace moravox::genmusic
