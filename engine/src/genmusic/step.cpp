// One beat of a session, in a fixed order of parts: drone, chord start (pad and voice),
// wind band, bass pattern change, bass, glass, metal, seq, bell, gust, thump, clock. The
// chord, the seq hits and the bass rhythm follow the beat grid; the phrase counters, the
// motif position, the mutating bass pattern and `rng` are the only state carried from beat
// to beat. No draw depends on the clock, so a late step (the export, a placed start) gives
// the same notes and stream as one made in time, only without the voices.
#include <algorithm>
#include <cmath>

#include "genmusic/starters.hpp"

namespace moravox::genmusic {

namespace {

constexpr double kTwoPi = 6.283185307179586;

constexpr double kPadTailCurve = 2.5;  // the filter curves run this far past the chord
constexpr double kPadTail = 3.4;       // the voice sounds this long past the chord
constexpr double kPadRelease = 3.2;
constexpr std::size_t kCurveLast = GenVoice::kCurvePoints - 1;

// Equal-power placements at -0.85 and +0.85.
constexpr float kBranchNear = 0.9930684566497803f;
constexpr float kBranchFar = 0.11753739416599274f;

constexpr double kSilent = 0.0001;

void put(BreakpointEnvelope& env, BreakpointKind kind, double time, double value) {
  env.insert({kind, 0.0, time, value});
}

struct Modulation {
  std::uint8_t kind = 0;
  double rate = 0.0;
  double depth = 0.0;
};

}  // namespace

void GenSession::step(const StepContext& ctx) {
  const GenPiece& p = piece;
  const double now = ctx.now;
  const double mood = ctx.mood;
  const double T = next_beat_time;
  const double s = beat_seconds;
  const std::uint32_t d = std::max<std::uint32_t>(p.beats_per_chord, 1);
  const std::uint64_t e = beat_index % d;
  const std::uint32_t chord_count = std::max<std::uint32_t>(p.chord_count, 1);
  const GenChord& chord = p.chords[(beat_index / d) % chord_count];
  const std::uint32_t n = std::max<std::uint32_t>(chord.tone_count, 1);
  const std::int64_t len = p.scale_len;
  const auto tone = [&](std::uint32_t j) -> std::int64_t { return chord.tones[j]; };
  const auto freq = [&](std::int64_t g) { return key_frequency(degree_key(p, g)); };
  const auto& gain = ctx.layer_gain;
  const double D = static_cast<double>(d) * s;  // chord length

  // 1. Drone.
  update_drone(ctx.light, gain[3]);

  // 2. Chord start: the pad chord.
  double voice_draw = 1.0;
  if (e == 0) {
    voice_draw = draw();
    if (gain[0] > 0.0) {
      const std::int64_t pad_shift = (p.pad_octave + 1) * len;
      for (std::uint32_t j = 0; j < n; ++j) record(T, D, freq(tone(j) + pad_shift), 0.55f, 0);

      Modulation mod;
      if (draw() >= 0.5) {
        const double r2 = draw(), r3 = draw(), r4 = draw();
        if (r2 < 0.5) {
          mod = {1, 0.12 + 0.4 * r3, 0.003 + 0.003 * r4};
        } else {
          mod = {2, 0.05 + 0.25 * r3, 500.0 + 400.0 * r4};
        }
      }
      mark_present(2, gain[2]);
      mark_present(3, gain[3]);

      GenVoice* v = now < T + D + kPadTail ? first_free(pad_pool) : nullptr;
      if (v) {
        const double span = D + kPadTailCurve;
        const double d_full = D + kPadTail;
        double level = std::min(p.layer_mix[0], 1.8) * 0.034;
        if (p.pad_wave == static_cast<std::uint8_t>(OscWave::Saw)) level *= 0.55;
        level /= std::sqrt(static_cast<double>(n));

        v->active = true;
        v->started = false;
        v->start_time = T;
        v->end_time = T + d_full;
        v->tail_end = T + d_full;
        v->curve_span = span;
        const double brightness = (1.0 + 0.8 * mood) * (0.8 + 0.4 * p.pad_brightness);
        for (std::size_t i = 0; i < GenVoice::kCurvePoints; ++i) {
          const double u = static_cast<double>(i) * span / static_cast<double>(kCurveLast) +
                           (T - start_time);
          const double sweep = std::sin(kTwoPi * u / p.pad_cutoff_period + p.pad_cutoff_phase);
          v->cutoff_curve[i] = std::clamp(
              p.pad_cutoff * std::pow(2.0, p.pad_cutoff_depth * sweep) * brightness, 150.0, 5200.0);
          v->resonance_curve[i] = std::clamp(
              p.pad_q + p.pad_q_depth * std::sin(kTwoPi * u / p.pad_q_period + p.pad_q_phase), 0.8,
              4.4);
        }
        v->lowpass = Biquad(BiquadKind::LowPass);
        v->modulation_kind = mod.kind;

        v->amp_env.clear();
        put(v->amp_env, BreakpointKind::Step, T, kSilent);
        put(v->amp_env, BreakpointKind::Linear, T + p.pad_attack, 1.0);
        put(v->amp_env, BreakpointKind::Step, std::max(T + D, T + p.pad_attack), 1.0);
        put(v->amp_env, BreakpointKind::Linear, T + D + kPadRelease, kSilent);
        for (BreakpointEnvelope* swell : {&v->swell_a, &v->swell_b}) {
          swell->clear();
          put(*swell, BreakpointKind::Step, T, 0.0);
          put(*swell, BreakpointKind::Linear, T + 0.4 * d_full, 0.6);
          put(*swell, BreakpointKind::Linear, T + 0.95 * d_full, 0.0);
        }
        for (DelayLine* line : {&v->line_a, &v->line_b}) {
          std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
          line->write = 0;
        }
        v->chain_a.fill(Biquad(BiquadKind::AllPass));
        v->chain_b.fill(Biquad(BiquadKind::AllPass));
        const bool chorus = mod.kind == 1;
        v->branch_a = {kBranchNear, kBranchFar, chorus ? 0.016 : 0.0, mod.rate, -mod.depth};
        v->branch_b = {kBranchFar, kBranchNear, chorus ? 0.022 : 0.0,
                       chorus ? mod.rate * 1.13 : mod.rate, mod.depth};

        const std::uint64_t pulse = pulse_index(p.pad_pulse_width);
        const double centre_level =
            p.pad_wave == 0 ? 1.2 * level : p.pad_mix * 1.3 * level;
        std::uint64_t count = 0;
        auto add_partial = [&](std::uint8_t wave, double frequency, double lvl) {
          if (count >= GenVoice::kPartials) return;
          GenVoicePartial& part = v->partials[count++];
          part.frequency = frequency;
          part.osc = fresh_osc(wave, pulse);
          part.level = static_cast<float>(lvl);
        };
        for (std::uint32_t j = 0; j < n; ++j) {
          const double cents = 2.0 * (static_cast<double>(j) - 1.0);
          const double fj = freq(tone(j) + pad_shift);
          if (p.pad_wave != 0) {
            const double pair_level = (1.0 - p.pad_mix) * 0.8 * level;
            add_partial(p.pad_wave, fj * std::pow(2.0, (cents - p.pad_detune) / 1200.0), pair_level);
            add_partial(p.pad_wave, fj * std::pow(2.0, (cents + p.pad_detune) / 1200.0), pair_level);
          }
          add_partial(0, fj * std::pow(2.0, cents / 1200.0), centre_level);
        }
        v->partial_count = count;

        const double root_level = std::min(p.layer_mix[0], 1.3) * 0.08 * 1.15;
        GenVoiceTone root;
        root.frequency = freq(tone(0));
        root.phase = 0.0;
        root.end = T + D + kPadRelease;
        put(root.envelope, BreakpointKind::Step, T, kSilent);
        put(root.envelope, BreakpointKind::Linear, T + 2.2, root_level);
        put(root.envelope, BreakpointKind::Step, std::max(T + D, T + 2.2), root_level);
        put(root.envelope, BreakpointKind::Linear, T + D + 3.0, kSilent);
        v->root_tone = root;  // the optional holds its value in place: no allocation

        v->low_osc = fresh_osc(static_cast<std::uint8_t>(OscWave::Triangle));
        v->low_frequency = 0.5 * freq(tone(0) + 4);
        v->low_end = T + D + kPadRelease;
        v->low_env.clear();
        put(v->low_env, BreakpointKind::Step, T, kSilent);
        put(v->low_env, BreakpointKind::Linear, T + 3.0, 0.035);
        put(v->low_env, BreakpointKind::Step, std::max(T + D, T + 3.0), 0.035);
        put(v->low_env, BreakpointKind::Linear, T + D + 3.0, kSilent);
      }
    }

    // 3. Voice layer.
    if (voice_draw < std::min(p.layer_mix[1] * 0.5, 0.95) && gain[1] > 0.0 &&
        (!ctx.light || light_pick[1])) {
      for (std::uint32_t i = 0; i < 4; ++i) record(T + 1.0, D, freq(tone(i % n) + len), 0.45f, 1);
      const double attack = 2.6 + 1.2 * draw();
      const double end = T + D + 3.5 + 2.0 * draw();
      const double vibrato = 4.6 + 0.8 * draw();
      const double direction = draw() >= 0.5 ? 1.0 : -1.0;
      FormantVoice* v = now < end ? first_free(formant_pool) : nullptr;
      if (v) {
        v->active = true;
        v->started = false;
        v->start = T;
        v->end = end;
        v->amp_env.clear();
        put(v->amp_env, BreakpointKind::Step, T, 0.0);
        put(v->amp_env, BreakpointKind::Linear, T + attack, 1.0);
        put(v->amp_env, BreakpointKind::Step, std::max(T + attack, T + D), 1.0);
        put(v->amp_env, BreakpointKind::Linear, end, 0.0);
        for (std::size_t k = 0; k < 3; ++k) {
          const Formant& fm = p.vowel[k];
          v->formants[k] = Biquad(BiquadKind::BandPass);
          v->formants[k].set(fm.frequency, fm.q, ctx.sample_rate);
          v->formant_gains[k] = static_cast<float>(fm.q > 4.0 ? fm.gain * 2.2 : fm.gain);
        }
        v->vibrato_rate = vibrato;
        v->vibrato_env.clear();
        put(v->vibrato_env, BreakpointKind::Step, T, 0.0);
        put(v->vibrato_env, BreakpointKind::Linear, T + attack + 1.0, 7.0);
        v->osc1 = fresh_osc(p.voice_wave);
        v->osc2 = fresh_osc(p.voice_wave);
        v->frequency1 = freq(tone(0) + len);
        v->detune1 = -4.0;
        v->frequency2 = freq(tone(n > 1 ? 1 : 0) + len);
        v->detune2 = 4.0;
        v->pan_env.clear();
        put(v->pan_env, BreakpointKind::Step, T, -0.8 * direction);
        put(v->pan_env, BreakpointKind::Linear, end, 0.8 * direction);
      }
    }
  }

  // 4. Wind band.
  wind_high.target = (1.0 + 0.7 * mood) * p.wind_high_freq;
  wind_high.coefficient = std::exp(-1.0 / (2.0 * ctx.sample_rate));

  // 5. Bass pattern change: two to four hits per chord.
  if (beat_index > 0 && e == 0 && d > 1) {
    const std::uint32_t slot = 1 + draw_pick(d - 1);
    bass_pattern[slot] ^= 1;
    auto hits = [&] {
      int c = 0;
      for (std::uint8_t b : bass_pattern) c += b;
      return c;
    };
    int count = hits();
    if (count <= 1) {
      bass_pattern[std::min<std::uint32_t>(d - 1, 3)] = 1;
      count = hits();
    }
    if (count > 4) bass_pattern[slot] = 0;
  }

  // 6. Bass note, an octave below the chord.
  if (bass_pattern[e] && gain[2] > 0.0) {
    const std::int64_t t = chord.tone_count >= 3 && e % 3 == 2 ? tone(2) : tone(0);
    const double r = draw();
    play_bass(now, freq(t - len), T, (2.2 + 1.6 * r) * s);
  }

  // 7. Glass phrases alternating with rests.
  if (glass_run < 1) {
    if (glass_rest < 1) {
      glass_run = 3 + draw_pick(10);
    } else {
      --glass_rest;
    }
  } else {
    const std::int64_t was = glass_run--;
    if (was == 1) {
      glass_rest = static_cast<std::int64_t>(
          std::round((6.0 + draw_pick(18)) / std::min(p.layer_mix[5], 2.0)));
    }
    if (gain[5] > 0.0) {
      const double chance = 0.6 * std::min(p.layer_mix[5], 1.4);
      for (std::uint32_t i = 0; i < 4; ++i) {
        if (draw() >= chance) continue;
        const double r2 = draw(), r3 = draw(), r4 = draw();
        const auto c = std::min(static_cast<std::uint32_t>(std::floor(r2 * n)), n - 1);
        const std::int64_t octave = r3 < 0.3 ? p.glass_octave + 1 : p.glass_octave;
        play_glass(now, gain[5], freq(tone(c) + octave * len), T + 0.25 * i * s, (r4 - 0.5) * 1.8);
      }
    }
  }

  // 8. Metal: short phrases, long rests.
  if (metal_run < 1) {
    if (metal_rest < 1) {
      metal_run = 2 + draw_pick(3);
    } else {
      --metal_rest;
    }
  } else {
    const std::int64_t was = metal_run--;
    if (was == 1) {
      metal_rest = static_cast<std::int64_t>(
          std::round((26.0 + draw_pick(40)) / std::min(p.layer_mix[6], 2.5)));
    }
    if (gain[6] > 0.0 && (!ctx.light || light_pick[6])) {
      auto pick_tone = [&] {
        return tone(std::min(static_cast<std::uint32_t>(std::floor(draw() * n)), n - 1));
      };
      if (draw() < 0.7) play_metal(ctx, freq(pick_tone()), T + 0.375 * s, -0.95);
      if (draw() < 0.7) play_metal(ctx, freq(pick_tone()), T + 0.875 * s, 0.95);
    }
  }

  // 9. Seq: two eighths a beat from the pattern.
  if (gain[4] > 0.0) {
    const std::uint64_t first = 2 * (beat_index % 8);
    for (std::uint64_t y = first; y < first + 2; ++y) {
      if (!seq_pattern[y] || (ctx.light && !light_pick[4])) continue;
      const bool second = y != first;
      const std::uint64_t c = (p.seq_stride * y + (second ? 1 : 0)) % n;
      const std::int64_t octave = y % 5 == 0 ? p.seq_octave + 1 : p.seq_octave;
      const double pan = (draw() - 0.5) * 1.4;
      play_pluck(ctx, freq(tone(static_cast<std::uint32_t>(c)) + octave * len),
                 second ? T + 0.5 * s : T, pan);
    }
  }

  // 10. Bell: the motif, a note now and then.
  if (gain[7] > 0.0) {
    const double chance =
        std::min(p.layer_mix[7], 2.0) * (0.16 + 0.4 * mood + (beat_index % 4 == 0 ? 0.08 : 0.0));
    if (draw() < chance) {
      const std::uint32_t motif_len = std::max<std::uint32_t>(p.motif_len, 1);
      const std::int64_t m = p.motif[bell_pos % motif_len];
      ++bell_pos;
      const std::int64_t octave = draw() < 0.2 ? 3 : 2;
      const double delay = draw() < 0.3 ? 0.5 * s : 0.0;
      const double decay = 2.2 + 2.0 * draw();
      const double pan = (draw() - 0.5) * 1.2;
      play_bell(now, gain[7], freq(m + octave * len), T + delay, decay, 0.05 + 0.03 * mood, pan);
    }
  }

  // 11. Wind gust.
  if (beat_index % 16 == 7 && gain[8] > 0.0 && draw() < 0.7 * std::min(p.layer_mix[8], 1.3)) {
    mark_present(8, gain[8]);
    count_note(8, false);
    const double centre = 700.0 + 900.0 * draw();
    const double direction = draw() >= 0.5 ? 1.0 : -1.0;
    GustVoice* v = now < T + 7.2 ? first_free(gust_pool) : nullptr;
    if (v) {
      v->active = true;
      v->started = false;
      v->start = T;
      v->end = T + 7.2;
      v->noise_index = 0;
      v->bandpass = Biquad(BiquadKind::BandPass);
      v->bandpass.set(centre, 0.8, ctx.sample_rate);
      v->amp_env.clear();
      put(v->amp_env, BreakpointKind::Step, T, kSilent);
      put(v->amp_env, BreakpointKind::Linear, T + 3.0, 0.035);
      put(v->amp_env, BreakpointKind::Linear, T + 7.0, kSilent);
      v->pan_env.clear();
      put(v->pan_env, BreakpointKind::Step, T, -0.5 * direction);
      put(v->pan_env, BreakpointKind::Linear, T + 7.0, 0.5 * direction);
    }
  }

  // 12. Thump on a dark mood.
  if (mood > 0.75 && gain[2] > 0.0) {
    mark_present(2, gain[2]);
    GlideVoice* v = now < T + 0.4 ? first_free(glide_pool) : nullptr;
    if (v) {
      v->active = true;
      v->started = false;
      v->start = T;
      v->end = T + 0.4;
      v->phase = 0.0;
      v->pitch_env.clear();
      put(v->pitch_env, BreakpointKind::Step, T, 70.0);
      put(v->pitch_env, BreakpointKind::Exponential, T + 0.3, 40.0);
      v->amp_env.clear();
      put(v->amp_env, BreakpointKind::Step, T, 0.16 * std::min(3.0 * (mood - 0.7), 1.0));
      put(v->amp_env, BreakpointKind::Exponential, T + 0.35, kSilent);
    }
  }

  // 13. Clock.
  ++beat_index;
  next_beat_time += s;
}

}  // namespace moravox::genmusic
