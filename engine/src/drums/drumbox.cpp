/*
 * Turns drum hits into stereo samples that are added to the caller's buffers. `trigger` applies
 * drift to a hit and hands velocity, pitch and decay to a voice model, and `render` cuts its spans
 * into chunks for `render_chunk`. A chunk first steps the shared sources and works out the group
 * gains, then renders the voices one after another into the same work arrays, with `add_to_mix`
 * emptying them in between. The mix is soft clipped last. Phases, filter states and the sag charge
 * carry over between chunks, so chunks must be rendered in playing order.
 */
#include "drums/drumbox.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {

namespace {

// The sag constants work together: a bass-drum hit adds 1 to a charge capped at 1.5, and the
// charge lowers other hits by 2.5 percent per unit at drift 1.
constexpr double kSagDecaySeconds = 0.018;
constexpr double kSagMax = 1.5;
constexpr double kSagDepth = 0.025;
constexpr double kSagFloor = 0.9;
constexpr double kMaxDrift = 2.0;
constexpr double kMaxVelocity = 4.0;
constexpr double kMixDrive = 0.15;
constexpr double kMixNormaliser = 0.14888503362331798;  // tanh(0.15)
// Levels below this count as silence, which lets idle voices take their short path and decaying
// states snap to zero.
constexpr double kSilence = 1e-15;

// Tone balance end points in dB at tone 0 and tone 1 (p = 1).
constexpr double kDarkCymbalDb = -9.04;
constexpr double kDarkDrumDb = -0.1;
constexpr double kBrightCymbalDb = 1.68;
constexpr double kBrightDrumDb = -10.15;
// An exponent above 1 keeps the balance gentle near the centre and steeper towards the ends of the
// tone range.
constexpr double kToneCurve = 1.62;

double db_to_gain(double db) { return std::pow(10.0, db / 20.0); }

// Reads the top bit as a sign, giving -1 up to just below 1: 0x40000000 becomes 0.5 and 0x80000000
// becomes -1.
double signed_unit(std::uint32_t x) {
  return static_cast<double>(static_cast<std::int32_t>(x)) * (1.0 / 2147483648.0);
}

double clamp_setting(float value, double hi) {
  const double v = static_cast<double>(value);
  if (!(v > 0.0)) return 0.0;  // negative and non-numbers
  return std::min(v, hi);
}

// The first character lands in bit 0, so "1101" gives 1 + 2 + 8 = 11 and a counter value can be
// used directly as the shift. Text must not exceed 32 characters, the width of the word.
std::uint32_t pattern_bits(std::string_view text) {
  std::uint32_t bits = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '1') bits |= 1u << i;
  }
  return bits;
}

std::uint8_t metal_logic(DrumMetalPattern::Logic logic, bool a, bool b) {
  switch (logic) {
    case DrumMetalPattern::Logic::not_a_or_b: return (!a || b) ? 1 : 0;
    case DrumMetalPattern::Logic::a_and_b: return (a && b) ? 1 : 0;
    case DrumMetalPattern::Logic::not_a_and_b: return (!a && b) ? 1 : 0;
  }
  // Reached only by a value outside the three cases above.
  return 0;
}

}  // namespace

// ---- Source generator -----------------------------------------------------------------

namespace drum_detail {

DrumSourceGenerator::DrumSourceGenerator(double sample_rate)
    : increment_(kDrumClockHz / drum_sample_rate(sample_rate)) {
  // Both counters start at 0, so the initial metal signals below come from bit 0 of each pattern.
  const auto& patterns = drum_metal_patterns();
  for (std::size_t k = 0; k < 3; ++k) {
    bits21_[k] = pattern_bits(patterns[k].bits21);
    bits25_[k] = pattern_bits(patterns[k].bits25);
    // The two counters run through all 21 x 25 combinations every 525 ticks; the mean
    // is the share of ones over that cycle, so each metal signal has zero mean.
    int ones = 0;
    for (int i = 0; i < 21; ++i) {
      for (int j = 0; j < 25; ++j) {
        ones += metal_logic(patterns[k].logic, (bits21_[k] >> i) & 1u, (bits25_[k] >> j) & 1u);
      }
    }
    means_[k] = static_cast<double>(ones) / 525.0;
    signal_[k] = metal_logic(patterns[k].logic, bits21_[k] & 1u, bits25_[k] & 1u);
  }
  // Fills the public held values now, so they match the starting counters even before the first
  // `step`.
  refresh_held();
  clock_sine = std::sin(kTwoPi * phase_);
}

void DrumSourceGenerator::tick() {
  // Feedback is the exclusive-or of bits 13 and 16. From the seed 107941 both bits are 1, so a 0
  // is shifted in and the register becomes 84810.
  const std::uint32_t fresh = ((lfsr_ >> 13) ^ (lfsr_ >> 16)) & 1u;
  lfsr_ = fresh + 2u * (lfsr_ & 0xFFFFu);
  // A register of zero would feed back zeros for good, hence the reseed.
  if (lfsr_ == 0) lfsr_ = kSeed;
  // These two wrap after 21 and 25 ticks to match the pattern lengths; a different wrap would
  // break the 525-tick means taken in the constructor.
  c0_ = c0_ == 20 ? 0 : c0_ + 1;
  c1_ = c1_ == 24 ? 0 : c1_ + 1;
  const auto& patterns = drum_metal_patterns();
  for (std::size_t k = 0; k < 3; ++k) {
    const bool a = (bits21_[k] >> c0_) & 1u;
    const bool b = (bits25_[k] >> c1_) & 1u;
    signal_[k] = metal_logic(patterns[k].logic, a, b);
  }
  c2_ = c2_ == 2 ? 0 : c2_ + 1;
  c3_ = c3_ == 49 ? 0 : c3_ + 1;
}

void DrumSourceGenerator::refresh_held() {
  noise = (lfsr_ & 1u) ? 1.0 : -1.0;
  // One tick at 4/3 and two at -2/3 cancel out, so the pulse has zero mean and a swing of 2.
  three_step = c2_ == 0 ? 4.0 / 3.0 : -2.0 / 3.0;
  // High for 24 ticks at 1.04 and low for 26 at -0.96; both sides sum to 24.96, so this pulse has
  // no offset either.
  fifty_step = c3_ < 24 ? 2.0 * (1.0 - 24.0 / 50.0) : 2.0 * (-24.0 / 50.0);
  for (std::size_t k = 0; k < 3; ++k) metal[k] = 2.0 * (static_cast<double>(signal_[k]) - means_[k]);
}

void DrumSourceGenerator::step() {
  phase_ += increment_;
  bool ticked = false;
  // At 48 kHz the phase gains about 0.35 a sample, so many samples see no tick. At 8 kHz it gains
  // about 2.08, so one sample may need two or three, which is why this is a loop.
  while (phase_ >= 1.0) {
    tick();
    phase_ -= 1.0;
    ticked = true;
  }
  if (ticked) refresh_held();
  // Follows the phase on every sample, unlike the held values, which change on ticks alone.
  clock_sine = std::sin(kTwoPi * phase_);
}

float drum_mix_out(double mix, float volume) {
  // A mix of 2 leaves at about 1.96 and a mix of 10 at about 6.08. The volume comes after the
  // clip, so it scales the level without changing the distortion.
  return static_cast<float>(std::tanh(kMixDrive * mix) / kMixNormaliser) * volume;
}

}  // namespace drum_detail

// ---- Construction ---------------------------------------------------------------------

DrumBox::DrumBox(double sample_rate)
    : fs_(drum_detail::drum_sample_rate(sample_rate)),
      tone_voices_{DrumToneVoice(drum_tone_params(0), fs_), DrumToneVoice(drum_tone_params(1), fs_),
                   DrumToneVoice(drum_tone_params(2), fs_), DrumToneVoice(drum_tone_params(3), fs_)},
      resonators_{DrumResonatorVoice(drum_resonator_params(0), fs_),
                  DrumResonatorVoice(drum_resonator_params(1), fs_),
                  DrumResonatorVoice(drum_resonator_params(2), fs_),
                  DrumResonatorVoice(drum_resonator_params(3), fs_)},
      sources_(fs_) {
  const auto noise_voice = [this](DrumEnvelopeSlot slot) {
    return DrumNoiseVoice(drum_envelope_params(slot), drum_noise_selector(slot),
                          drum_envelope_filter(slot), fs_);
  };
  snare_noise_ = noise_voice(DrumEnvelopeSlot::snare_noise);
  tambourine_ = noise_voice(DrumEnvelopeSlot::tambourine);
  guiro_ = noise_voice(DrumEnvelopeSlot::guiro);
  scratch_high_ = noise_voice(DrumEnvelopeSlot::scratch_high);
  scratch_low_ = noise_voice(DrumEnvelopeSlot::scratch_low);
  closed_hat_ = noise_voice(DrumEnvelopeSlot::closed_hat);
  open_hat_ = noise_voice(DrumEnvelopeSlot::open_hat);
  cymbal_ = noise_voice(DrumEnvelopeSlot::cymbal);
  // The cowbell makes its own tone in `render_cowbell`, so it needs an envelope and a cascade but
  // no noise voice.
  cowbell_envelope_ = DrumEnvelope(drum_envelope_params(DrumEnvelopeSlot::cowbell), fs_);
  cowbell_cascade_ = design_drum_filter(drum_envelope_filter(DrumEnvelopeSlot::cowbell), fs_);

  for (std::size_t i = 0; i < kDrumPartCount; ++i) {
    const double p = drum_part_placement(static_cast<DrumPart>(i)).pan;
    // Maps pan -1..1 to 0..90 degrees. Centre gives a gain of 1 on both sides, hard left gives
    // 1.414 and 0, and the squares of the two gains add up to 2 at any position, before rounding.
    const double angle = (p + 1.0) * kPi / 4.0;
    pan_l_[i] = static_cast<double>(static_cast<float>(std::sqrt(2.0) * std::cos(angle)));
    pan_r_[i] = static_cast<double>(static_cast<float>(std::sqrt(2.0) * std::sin(angle)));
  }
}

// Drift takes effect at the next `trigger`, tone and volume at the next rendered chunk.
void DrumBox::apply_settings(const DrumBoxSettings& settings) {
  volume_ = clamp_setting(settings.drumboxVolume, 4.0);
  tone_ = clamp_setting(settings.drumboxTone, 1.0);
  drift_ = clamp_setting(settings.drumboxDrift, 1.5);
}

// ---- Trigger --------------------------------------------------------------------------

void DrumBox::trigger(int voice, double velocity) {
  if (voice < 0 || voice >= kDrumVoiceCount) return;
  // Written as a negated comparison so that a non-number is rejected as well.
  if (!(velocity > 0.0)) return;
  double v = std::min(velocity, kMaxVelocity);

  const double D = std::clamp(drift_, 0.0, kMaxDrift);
  double pitch = 1.0;
  double decay = 1.0;
  // With drift off the random state stays put and hits are exactly repeatable; pitch and decay
  // keep their factor of 1.
  if (D > 1e-6) {
    // Three chained draws serve pitch, level and decay in that order. Storing the last one makes
    // the next hit continue the sequence.
    const std::uint32_t r1 = xorshift32(drift_state_);
    const std::uint32_t r2 = xorshift32(r1);
    const std::uint32_t r3 = xorshift32(r2);
    drift_state_ = r3;
    const DrumDriftSpread& spread = drum_drift_spread(voice);
    // The bass drum drains the supply but does not sag itself. At drift 1 and a charge of 1
    // another voice is scaled by 0.975.
    const double sag = voice == 0 ? 1.0 : std::max(kSagFloor, 1.0 - kSagDepth * D * sag_charge_);
    v = v * (1.0 + D * spread.level * signed_unit(r2)) * sag;
    pitch = 1.0 + signed_unit(r1) * spread.pitch * D;
    decay = 1.0 + signed_unit(r3) * spread.decay * D;
  }
  // Drift can push the level factor below zero, which would flip the hit's polarity. The limit of
  // 4 was applied earlier, so a drifted hit may go slightly above it.
  v = std::max(v, 0.0);
  // Keeps the decay times that the voices multiply by this factor positive.
  const double decay_held = std::max(decay, 0.2);

  switch (static_cast<DrumVoice>(voice)) {
    case DrumVoice::bass_drum: tone_voices_[0].trigger(v, pitch, decay_held); break;
    case DrumVoice::low_tom: tone_voices_[1].trigger(v, pitch, decay_held); break;
    case DrumVoice::mid_tom: tone_voices_[2].trigger(v, pitch, decay_held); break;
    case DrumVoice::high_tom: tone_voices_[3].trigger(v, pitch, decay_held); break;
    case DrumVoice::snare_drum:
      // The snare is two voices struck with the same level and decay; pitch drift reaches the body
      // alone because the noise has no pitch.
      resonators_[0].trigger(v, pitch, decay_held);
      snare_noise_.trigger(v, decay_held);
      break;
    case DrumVoice::bongo: resonators_[1].trigger(v, pitch, decay_held); break;
    case DrumVoice::rim_shot: resonators_[2].trigger(v, pitch, decay_held); break;
    case DrumVoice::claves: resonators_[3].trigger(v, pitch, decay_held); break;
    case DrumVoice::cowbell:
      cowbell_envelope_.trigger(v, decay_held);
      cowbell_pitch_ = pitch;
      // A new strike replaces what is left of the old one instead of adding to it, and its
      // low-pass starts again from zero.
      cowbell_strike_ = v * kCowbellStrikeLevel;
      cowbell_strike_lp_ = 0.0;
      // Stores the decay without the 0.2 limit; `render_cowbell` holds the resulting time to at
      // least 0.5 ms.
      cowbell_strike_decay_ = decay;
      break;
    case DrumVoice::tambourine: tambourine_.trigger(v, decay_held); break;
    case DrumVoice::guiro: guiro_.trigger(v, decay_held); break;
    case DrumVoice::scratch_high: scratch_high_.trigger(v, decay_held); break;
    case DrumVoice::scratch_low: scratch_low_.trigger(v, decay_held); break;
    case DrumVoice::closed_hat: closed_hat_.trigger(v, decay_held); break;
    case DrumVoice::open_hat: open_hat_.trigger(v, decay_held); break;
    case DrumVoice::cymbal: cymbal_.trigger(v, decay_held); break;
  }

  // Every bass-drum hit draws on the shared supply; the other voices sag while it recovers.
  if (voice == 0 && D > 1e-6) sag_charge_ = std::min(sag_charge_ + 1.0, kSagMax);

  const auto bit = static_cast<std::uint16_t>(1u << voice);
  status_hits_ = static_cast<std::uint16_t>(status_hits_ | bit);
  if (!in_block_) external_hits_ = static_cast<std::uint16_t>(external_hits_ | bit);
}

// ---- Render ---------------------------------------------------------------------------

void DrumBox::render(std::span<float> left, std::span<float> right) {
  std::size_t n = std::min(left.size(), right.size());
  std::size_t pos = 0;
  while (pos < n) {
    // The work arrays hold kN samples, so a chunk must not be longer.
    const std::size_t c = std::min(n - pos, kN);
    render_chunk(left.subspan(pos, c), right.subspan(pos, c));
    pos += c;
  }
}

void DrumBox::add_to_mix(DrumPart part, std::size_t n) {
  const auto i = static_cast<std::size_t>(part);
  // The group gains must already be set for this chunk, and `voice_` must still hold this part's
  // samples.
  const double group =
      drum_part_placement(part).cymbal_group ? cymbal_group_gain_ : drum_group_gain_;
  const double gl = pan_l_[i] * group;
  const double gr = pan_r_[i] * group;
  for (std::size_t k = 0; k < n; ++k) {
    mix_l_[k] += voice_[k] * gl;
    mix_r_[k] += voice_[k] * gr;
  }
}

void DrumBox::render_cowbell(std::size_t n) {
  const std::span<double> E(env_.data(), n);
  const std::span<double> B(burst_.data(), n);
  const std::span<double> out(voice_.data(), n);
  cowbell_envelope_.render(E, B);
  double peak = 0.0;
  for (std::size_t i = 0; i < n; ++i) peak = std::max({peak, std::fabs(E[i]), std::fabs(B[i])});

  // Limits the tone to 0.45 cycles per sample, below half the sample rate, even with pitch drift.
  const double inc = std::min(kCowbellToneHz * cowbell_pitch_ / fs_, 0.45);
  if (peak < kSilence && cowbell_strike_ < kSilence && std::fabs(cowbell_strike_lp_) < kSilence) {
    // An idle cowbell still moves its oscillator on by n samples, so the phase at the next hit
    // depends on elapsed time and not on when the voice went quiet.
    cowbell_phase_ += static_cast<double>(n) * inc;
    cowbell_phase_ -= std::floor(cowbell_phase_);
    cowbell_strike_ = 0.0;
    cowbell_strike_lp_ = 0.0;
    std::fill(out.begin(), out.end(), 0.0);
    // Filtering the zeros lets the cascade's stored tail ring out instead of being cut or released
    // at the next hit.
    cowbell_cascade_.process(out);
    return;
  }

  const double mean_coeff = std::exp(-kTwoPi * kCowbellMeanTrackHz / fs_);
  const double strike_decay =
      std::exp(-1.0 / (std::max(kCowbellStrikeDecayMs * 0.001 * cowbell_strike_decay_, 5e-4) * fs_));
  const double strike_lp = 1.0 - std::exp(-kTwoPi * kCowbellStrikeLowpassHz / fs_);
  double m = cowbell_mean_;
  double L = cowbell_strike_;
  double z = cowbell_strike_lp_;
  for (std::size_t i = 0; i < n; ++i) {
    cowbell_phase_ += inc;
    if (cowbell_phase_ >= 1.0) cowbell_phase_ -= std::floor(cowbell_phase_);
    const double sq = cowbell_phase_ < 0.5 ? 1.0 : -1.0;
    double x = kCowbellSquareLevel * sq + 1.0 * fifty_step_[i];
    // Squaring adds distortion but also a constant offset; `m` is a running mean of it and is
    // taken out on the next line, using the value from the previous sample.
    const double q = kCowbellDistortion * x * x;
    x += q - m;
    m = q + (m - q) * mean_coeff;
    out[i] = x * E[i] + B[i];

    double s = 0.0;
    if (L > kSilence) {
      // The strike is the same square wave, partly modulated by the fifty-step pulse and scaled by
      // its own decaying level.
      s = (sq * fifty_step_[i] * kCowbellStrikeMix + sq) * L;
      L *= strike_decay;
      if (L < kSilence) L = 0.0;
    }
    // Skipped once input and state are both negligible, so the low-pass does not go on computing
    // with vanishing numbers.
    if (s != 0.0 || std::fabs(z) >= 1e-16) z += (s - z) * strike_lp;
    if (L == 0.0 && std::fabs(z) < 1e-16) z = 0.0;
    B[i] = z;  // the burst is spent; keep the strike here until the main part is filtered
  }
  cowbell_mean_ = m;
  cowbell_strike_ = L;
  cowbell_strike_lp_ = z;
  cowbell_cascade_.process(out);
  // The strike joins after the cascade, so the filter shapes the main tone alone.
  for (std::size_t i = 0; i < n; ++i) out[i] += B[i];
}

void DrumBox::render_guiro(std::size_t n) {
  const std::span<double> E(env_.data(), n);
  const std::span<double> out(voice_.data(), n);
  // The empty second span tells the envelope to leave out its burst.
  guiro_.envelope().render(E, {});
  double peak = 0.0;
  for (double e : E) peak = std::max(peak, std::fabs(e));
  const double inc = kGuiroScrapeHz / fs_;
  if (peak < kSilence) {
    // The scrape phase runs on through silence, as the cowbell's oscillator does.
    guiro_phase_ += static_cast<double>(n) * inc;
    guiro_phase_ -= std::floor(guiro_phase_);
  } else {
    const double d = std::clamp(kGuiroDuty, 0.15, 0.85);
    for (std::size_t i = 0; i < n; ++i) {
      if (guiro_phase_ < d) {
        // A squared sine opens and closes each scrape smoothly: 0 at phase 0, 1 at half the duty,
        // back to 0 at its end. The rest of the cycle is silent.
        const double w = std::sin(kPi * guiro_phase_ / d);
        E[i] *= w * w;
      } else {
        E[i] = 0.0;
      }
      guiro_phase_ += inc;
      if (guiro_phase_ >= 1.0) guiro_phase_ -= std::floor(guiro_phase_);
    }
  }
  for (std::size_t i = 0; i < n; ++i) out[i] = noise_[i] * E[i];
  guiro_.cascade().process(out);
}

void DrumBox::render_chunk(std::span<float> left, std::span<float> right) {
  // Both spans have this length, which must fit the work arrays; `render` sees to both.
  const std::size_t n = left.size();

  // 1. Shared sources; clear the mix.
  for (std::size_t i = 0; i < n; ++i) {
    // The sources advance even while no drum sounds, so a hit meets them wherever the clock has
    // got to.
    sources_.step();
    noise_[i] = sources_.noise;
    three_step_[i] = sources_.three_step;
    fifty_step_[i] = sources_.fifty_step;
    clock_sine_[i] = sources_.clock_sine;
    for (std::size_t k = 0; k < 3; ++k) metal_[k][i] = sources_.metal[k];
  }
  std::fill_n(mix_l_.begin(), n, 0.0);
  std::fill_n(mix_r_.begin(), n, 0.0);

  // 2. Tone balance between the drum and cymbal groups.
  const double t = std::clamp(tone_, 0.0, 1.0);
  if (std::fabs(t - 0.5) <= 1e-6) {
    drum_group_gain_ = 1.0;
    cymbal_group_gain_ = 1.0;
  } else {
    // Tone 0.25 gives 0.5 to the power 1.62, about 0.325, so the cymbals drop by about 2.9 dB and
    // the drums by 0.03 dB.
    const double p = std::pow(2.0 * std::fabs(t - 0.5), kToneCurve);
    if (t < 0.5) {
      cymbal_group_gain_ = db_to_gain(kDarkCymbalDb * p);
      drum_group_gain_ = db_to_gain(kDarkDrumDb * p);
    } else {
      cymbal_group_gain_ = db_to_gain(kBrightCymbalDb * p);
      drum_group_gain_ = db_to_gain(kBrightDrumDb * p);
    }
  }

  // 3. The bass drum's supply sag recovers with an 18 ms time constant.
  if (sag_charge_ > kSilence) {
    // Scaling by the chunk length makes the recovery independent of how the block was split. At 48
    // kHz, 128 samples leave about 86 percent of the charge.
    sag_charge_ *= std::exp(-static_cast<double>(n) / (kSagDecaySeconds * fs_));
  } else {
    sag_charge_ = 0.0;
  }

  // 4. Voices, in the fixed mix order.
  const std::span<double> out(voice_.data(), n);
  const std::span<double> env(env_.data(), n);
  const std::span<double> burst(burst_.data(), n);
  const DrumSources src{std::span<const double>(noise_.data(), n),
                        std::span<const double>(three_step_.data(), n),
                        std::span<const double>(fifty_step_.data(), n),
                        std::span<const double>(clock_sine_.data(), n),
                        {std::span<const double>(metal_[0].data(), n),
                         std::span<const double>(metal_[1].data(), n),
                         std::span<const double>(metal_[2].data(), n)}};

  // `voice_`, `env_` and `burst_` are overwritten by the next voice, so each render must be
  // followed by its `add_to_mix` before another starts.
  tone_voices_[0].render(out);
  add_to_mix(DrumPart::bass_drum, n);
  resonators_[0].render(out);
  add_to_mix(DrumPart::snare_body, n);
  tone_voices_[1].render(out);
  add_to_mix(DrumPart::low_tom, n);
  tone_voices_[2].render(out);
  add_to_mix(DrumPart::mid_tom, n);
  tone_voices_[3].render(out);
  add_to_mix(DrumPart::high_tom, n);
  resonators_[1].render(out);
  add_to_mix(DrumPart::bongo, n);
  resonators_[2].render(out);
  add_to_mix(DrumPart::rim_shot, n);
  resonators_[3].render(out);
  add_to_mix(DrumPart::claves, n);
  render_cowbell(n);
  add_to_mix(DrumPart::cowbell, n);
  snare_noise_.render(out, env, burst, src);
  // `env_` still holds the snare envelope here, so this must come before the tambourine. The sine
  // is added after the snare's cascade and stays unfiltered.
  for (std::size_t i = 0; i < n; ++i) out[i] += kSnareClockSineLevel * env[i] * clock_sine_[i];
  add_to_mix(DrumPart::snare_noise, n);
  tambourine_.render(out, env, burst, src);
  add_to_mix(DrumPart::tambourine, n);
  render_guiro(n);
  add_to_mix(DrumPart::guiro, n);
  scratch_high_.render(out, env, burst, src);
  add_to_mix(DrumPart::scratch_high, n);
  scratch_low_.render(out, env, burst, src);
  add_to_mix(DrumPart::scratch_low, n);
  closed_hat_.render(out, env, burst, src);
  add_to_mix(DrumPart::closed_hat, n);
  open_hat_.render(out, env, burst, src);
  add_to_mix(DrumPart::open_hat, n);
  cymbal_.render(out, env, burst, src);
  add_to_mix(DrumPart::cymbal, n);

  // 5. Soft clip normalised so a mix value of 1 leaves at 1, then the volume.
  const float vol = static_cast<float>(volume_);
  for (std::size_t i = 0; i < n; ++i) {
    // Adds to what the buffers already hold, so the caller must clear them or have other sound in
    // them.
    left[i] += drum_detail::drum_mix_out(mix_l_[i], vol);
    right[i] += drum_detail::drum_mix_out(mix_r_[i], vol);
  }
}

}  // namespace moravox
