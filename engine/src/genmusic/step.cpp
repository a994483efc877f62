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

// The three tails nest: the curves stop 2.5 s past the chord and hold their last point, the
// amplitude reaches its floor at 3.2 s, and the voice ends at 3.4 s, so it is cut only after it
// has faded.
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

// The meaning of depth follows kind: for 1 (chorus) it is seconds added to a delay, for 2 (phaser)
// it is Hz added to the all-pass centres. Kind 0 leaves the pad dry.
struct Modulation {
  std::uint8_t kind = 0;
  double rate = 0.0;
  double depth = 0.0;
};

// What every part of one beat reads: the beat's time, the chord and the layer gains.
struct Beat {
  // Mutable although the parts take the Beat as const: through it they change the session's
  // counters, pools and random stream. beat_index stays that of this beat until step has run all
  // the parts.
  GenSession& g;
  const StepContext& ctx;
  const GenPiece& p;
  double now;
  double mood;
  double T;  // the beat's time
  double s;  // seconds per beat
  std::uint32_t d;  // beats per chord
  std::uint64_t e;  // beat within the chord
  const GenChord& chord;
  std::uint32_t n;  // tones of the chord
  std::int64_t len;  // scale length
  double D;  // chord length, s
  const std::array<double, kPlayerLayerCount>& gain;

  std::int64_t tone(std::uint32_t j) const { return chord.tones[j]; }
  double freq(std::int64_t degree) const { return key_frequency(degree_key(p, degree)); }
};

// The divisors are raised to at least 1, so a piece with zero beats per chord or zero chords
// causes no division by zero. With 4 beats per chord and 3 chords, beat 13 gives 13 / 4 = 3, chord
// 3 % 3 = 0, and beat 13 % 4 = 1 within it.
Beat make_beat(GenSession& g, const StepContext& ctx) {
  const GenPiece& p = g.piece;
  const std::uint32_t d = std::max<std::uint32_t>(p.beats_per_chord, 1);
  const std::uint32_t chord_count = std::max<std::uint32_t>(p.chord_count, 1);
  const GenChord& chord = p.chords[(g.beat_index / d) % chord_count];
  return Beat{g,
              ctx,
              p,
              ctx.now,
              ctx.mood,
              g.next_beat_time,
              g.beat_seconds,
              d,
              g.beat_index % d,
              chord,
              std::max<std::uint32_t>(chord.tone_count, 1),
              p.scale_len,
              static_cast<double>(d) * g.beat_seconds,
              ctx.layer_gain};
}

// The pad's modulation: none, chorus or phaser, by chance.
Modulation draw_pad_modulation(GenSession& g) {
  Modulation mod;
  if (g.draw() >= 0.5) {
    const double r2 = g.draw(), r3 = g.draw(), r4 = g.draw();
    if (r2 < 0.5) {
      mod = {1, 0.12 + 0.4 * r3, 0.003 + 0.003 * r4};
    } else {
      mod = {2, 0.05 + 0.25 * r3, 500.0 + 400.0 * r4};
    }
  }
  return mod;
}

// The filter curves of a pad voice over the chord and its tail.
void set_pad_curves(const Beat& b, GenVoice& v, double span) {
  const GenPiece& p = b.p;
  const double brightness = (1.0 + 0.8 * b.mood) * (0.8 + 0.4 * p.pad_brightness);
  for (std::size_t i = 0; i < GenVoice::kCurvePoints; ++i) {
    // u is the time since the session began, not since the chord, so the slow sweeps run on across
    // chord changes and overlapping pads agree on where they are.
    const double u = static_cast<double>(i) * span / static_cast<double>(kCurveLast) +
                     (b.T - b.g.start_time);
    const double sweep = std::sin(kTwoPi * u / p.pad_cutoff_period + p.pad_cutoff_phase);
    v.cutoff_curve[i] = std::clamp(
        p.pad_cutoff * std::pow(2.0, p.pad_cutoff_depth * sweep) * brightness, 150.0, 5200.0);
    v.resonance_curve[i] = std::clamp(
        p.pad_q + p.pad_q_depth * std::sin(kTwoPi * u / p.pad_q_period + p.pad_q_phase), 0.8,
        4.4);
  }
}

void set_pad_envelopes(const Beat& b, GenVoice& v, double d_full) {
  const double T = b.T;
  const double D = b.D;
  v.amp_env.clear();
  put(v.amp_env, BreakpointKind::Step, T, kSilent);
  put(v.amp_env, BreakpointKind::Linear, T + b.p.pad_attack, 1.0);
  // The hold ends at the later of chord end and attack end, to keep the breakpoints in order when
  // the attack outlasts the chord. With D = 2 and an attack of 3 it sits at T + 3, and the release
  // still ends at T + 5.2.
  put(v.amp_env, BreakpointKind::Step, std::max(T + D, T + b.p.pad_attack), 1.0);
  put(v.amp_env, BreakpointKind::Linear, T + D + kPadRelease, kSilent);
  for (BreakpointEnvelope* swell : {&v.swell_a, &v.swell_b}) {
    swell->clear();
    put(*swell, BreakpointKind::Step, T, 0.0);
    put(*swell, BreakpointKind::Linear, T + 0.4 * d_full, 0.6);
    put(*swell, BreakpointKind::Linear, T + 0.95 * d_full, 0.0);
  }
}

// Pool voices are reused, so the delay lines and all-pass chains may still hold the sound of an
// earlier chord and must be emptied first. Filling the buffer in place keeps its size and
// allocates nothing.
void set_pad_branches(GenVoice& v, const Modulation& mod) {
  for (DelayLine* line : {&v.line_a, &v.line_b}) {
    std::fill(line->buffer.begin(), line->buffer.end(), 0.0f);
    line->write = 0;
  }
  v.chain_a.fill(Biquad(BiquadKind::AllPass));
  v.chain_b.fill(Biquad(BiquadKind::AllPass));
  const bool chorus = mod.kind == 1;
  // The branches have opposite depth signs and mirrored placement, so one rises while the other
  // falls. The chorus delays swing by at most 6 ms around 16 and 22 ms and so stay positive; the
  // 1.13 rate ratio makes the two drift against each other.
  v.branch_a = {kBranchNear, kBranchFar, chorus ? 0.016 : 0.0, mod.rate, -mod.depth};
  v.branch_b = {kBranchFar, kBranchNear, chorus ? 0.022 : 0.0,
                chorus ? mod.rate * 1.13 : mod.rate, mod.depth};
}

// The chord tones as partials: a centre sine per tone and, for a non-sine pad, a detuned
// pair of the pad's wave.
void set_pad_partials(const Beat& b, GenVoice& v, std::int64_t pad_shift, double level) {
  const GenPiece& p = b.p;
  const std::uint64_t pulse = pulse_index(p.pad_pulse_width);
  // With a pad_mix of 0.4 the centre sine gets 0.52 and each detuned partner 0.48 times level; a
  // sine pad has no pair and gets 1.2.
  const double centre_level = p.pad_wave == 0 ? 1.2 * level : p.pad_mix * 1.3 * level;
  std::uint64_t count = 0;
  auto add_partial = [&](std::uint8_t wave, double frequency, double lvl) {
    if (count >= GenVoice::kPartials) return;
    GenVoicePartial& part = v.partials[count++];
    part.frequency = frequency;
    part.osc = fresh_osc(wave, pulse);
    part.level = static_cast<float>(lvl);
  };
  for (std::uint32_t j = 0; j < b.n; ++j) {
    // Tones are spread by 2 cents each around the second: -2, 0, +2. With a detune of 6 the third
    // tone's pair lies at -4 and +8 cents.
    const double cents = 2.0 * (static_cast<double>(j) - 1.0);
    const double fj = b.freq(b.tone(j) + pad_shift);
    if (p.pad_wave != 0) {
      const double pair_level = (1.0 - p.pad_mix) * 0.8 * level;
      add_partial(p.pad_wave, fj * std::pow(2.0, (cents - p.pad_detune) / 1200.0), pair_level);
      add_partial(p.pad_wave, fj * std::pow(2.0, (cents + p.pad_detune) / 1200.0), pair_level);
    }
    add_partial(0, fj * std::pow(2.0, cents / 1200.0), centre_level);
  }
  v.partial_count = count;
}

// The root tone and the low triangle under the chord.
void set_pad_low_tones(const Beat& b, GenVoice& v) {
  // Both tones sound without the pad's octave shift. The triangle takes the degree four scale
  // steps above the root and halves its frequency, putting it an octave lower. Their envelopes
  // reach the floor at T + D + 3.0, 0.2 s before the tones stop.
  const double T = b.T;
  const double D = b.D;
  const double root_level = std::min(b.p.layer_mix[0], 1.3) * 0.08 * 1.15;
  GenVoiceTone root;
  root.frequency = b.freq(b.tone(0));
  root.phase = 0.0;
  root.end = T + D + kPadRelease;
  put(root.envelope, BreakpointKind::Step, T, kSilent);
  put(root.envelope, BreakpointKind::Linear, T + 2.2, root_level);
  put(root.envelope, BreakpointKind::Step, std::max(T + D, T + 2.2), root_level);
  put(root.envelope, BreakpointKind::Linear, T + D + 3.0, kSilent);
  v.root_tone = root;  // the optional holds its value in place: no allocation

  v.low_osc = fresh_osc(static_cast<std::uint8_t>(OscWave::Triangle));
  v.low_frequency = 0.5 * b.freq(b.tone(0) + 4);
  v.low_end = T + D + kPadRelease;
  v.low_env.clear();
  put(v.low_env, BreakpointKind::Step, T, kSilent);
  put(v.low_env, BreakpointKind::Linear, T + 3.0, 0.035);
  put(v.low_env, BreakpointKind::Step, std::max(T + D, T + 3.0), 0.035);
  put(v.low_env, BreakpointKind::Linear, T + D + 3.0, kSilent);
}

void start_pad_voice(const Beat& b, GenVoice& v, const Modulation& mod, std::int64_t pad_shift) {
  const GenPiece& p = b.p;
  const double span = b.D + kPadTailCurve;
  const double d_full = b.D + kPadTail;
  double level = std::min(p.layer_mix[0], 1.8) * 0.034;
  if (p.pad_wave == static_cast<std::uint8_t>(OscWave::Saw)) level *= 0.55;
  // Dividing by the root of the tone count keeps the power about constant: at a mix of 1, three
  // tones of a pad that is not a saw get 0.034 / 1.732 = 0.0196 each.
  level /= std::sqrt(static_cast<double>(b.n));

  v.active = true;
  // Makes the first rendered sample align the oscillator phases to start_time.
  v.started = false;
  v.start_time = b.T;
  v.end_time = b.T + d_full;
  v.tail_end = b.T + d_full;
  v.curve_span = span;
  set_pad_curves(b, v, span);
  v.lowpass = Biquad(BiquadKind::LowPass);
  v.modulation_kind = mod.kind;
  set_pad_envelopes(b, v, d_full);
  set_pad_branches(v, mod);
  set_pad_partials(b, v, pad_shift, level);
  set_pad_low_tones(b, v);
}

// Chord start: the pad chord.
void pad_chord(const Beat& b) {
  GenSession& g = b.g;
  const std::int64_t pad_shift = (b.p.pad_octave + 1) * b.len;
  for (std::uint32_t j = 0; j < b.n; ++j) g.record(b.T, b.D, b.freq(b.tone(j) + pad_shift), 0.55f, 0);
  // Drawn before a voice is sought, so the stream does not depend on whether the pool has room or
  // the step is late.
  const Modulation mod = draw_pad_modulation(g);
  // The mix levels the root tone as layer 2 and the low triangle as layer 3, so both are marked
  // here along with the pad.
  g.mark_present(2, b.gain[2]);
  g.mark_present(3, b.gain[3]);
  GenVoice* v = b.now < b.T + b.D + kPadTail ? first_free(g.pad_pool) : nullptr;
  if (v) start_pad_voice(b, *v, mod, pad_shift);
}

// Chord start: the formant voice, when the chord's first draw lets it sing.
void voice_layer(const Beat& b, double voice_draw) {
  GenSession& g = b.g;
  const GenPiece& p = b.p;
  // A mix of 1 gives the voice an even chance per chord; the cap of 0.95 leaves some chords
  // without it at any mix. In light mode the layer must also be picked.
  if (!(voice_draw < std::min(p.layer_mix[1] * 0.5, 0.95) && b.gain[1] > 0.0 &&
        (!b.ctx.light || g.light_pick[1]))) {
    return;
  }
  const double T = b.T;
  const double D = b.D;
  for (std::uint32_t i = 0; i < 4; ++i) g.record(T + 1.0, D, b.freq(b.tone(i % b.n) + b.len), 0.45f, 1);
  const double attack = 2.6 + 1.2 * g.draw();
  const double end = T + D + 3.5 + 2.0 * g.draw();
  const double vibrato = 4.6 + 0.8 * g.draw();
  const double direction = g.draw() >= 0.5 ? 1.0 : -1.0;
  FormantVoice* v = b.now < end ? first_free(g.formant_pool) : nullptr;
  if (!v) return;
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
    v->formants[k].set(fm.frequency, fm.q, b.ctx.sample_rate);
    // A narrow formant passes less of the source, so gains above a Q of 4 are raised: 0.5 becomes
    // 1.1.
    v->formant_gains[k] = static_cast<float>(fm.q > 4.0 ? fm.gain * 2.2 : fm.gain);
  }
  v->vibrato_rate = vibrato;
  v->vibrato_env.clear();
  put(v->vibrato_env, BreakpointKind::Step, T, 0.0);
  put(v->vibrato_env, BreakpointKind::Linear, T + attack + 1.0, 7.0);
  v->osc1 = fresh_osc(p.voice_wave);
  v->osc2 = fresh_osc(p.voice_wave);
  v->frequency1 = b.freq(b.tone(0) + b.len);
  v->detune1 = -4.0;
  v->frequency2 = b.freq(b.tone(b.n > 1 ? 1 : 0) + b.len);
  v->detune2 = 4.0;
  v->pan_env.clear();
  put(v->pan_env, BreakpointKind::Step, T, -0.8 * direction);
  put(v->pan_env, BreakpointKind::Linear, end, 0.8 * direction);
}

// Bass pattern change at a chord start: two to four hits per chord.
void change_bass_pattern(const Beat& b) {
  GenSession& g = b.g;
  if (!(g.beat_index > 0 && b.e == 0 && b.d > 1)) return;
  // Slot 0 is never flipped, so the chord's first beat is left as it is. The d > 1 test above
  // keeps the pick's range from being zero.
  const std::uint32_t slot = 1 + g.draw_pick(b.d - 1);
  g.bass_pattern[slot] ^= 1;
  auto hits = [&] {
    int c = 0;
    for (std::uint8_t x : g.bass_pattern) c += x;
    return c;
  };
  int count = hits();
  // With 4 beats and the pattern 1 0 0 1, flipping slot 3 leaves one hit; slot 3 is then set again
  // and the pattern ends unchanged.
  if (count <= 1) {
    g.bass_pattern[std::min<std::uint32_t>(b.d - 1, 3)] = 1;
    count = hits();
  }
  if (count > 4) g.bass_pattern[slot] = 0;
}

// Bass note, an octave below the chord.
void bass_note(const Beat& b) {
  GenSession& g = b.g;
  if (!(g.bass_pattern[b.e] && b.gain[2] > 0.0)) return;
  const std::int64_t t = b.chord.tone_count >= 3 && b.e % 3 == 2 ? b.tone(2) : b.tone(0);
  const double r = g.draw();
  g.play_bass(b.now, b.freq(t - b.len), b.T, (2.2 + 1.6 * r) * b.s);
}

// Glass phrases alternating with rests.
void glass_phrase(const Beat& b) {
  GenSession& g = b.g;
  const GenPiece& p = b.p;
  // Run counts the beats left to play and rest the beats left to wait. When both are used up, this
  // beat only draws a new run, so the first notes fall on the next beat at the earliest.
  if (g.glass_run < 1) {
    if (g.glass_rest < 1) {
      g.glass_run = 3 + g.draw_pick(10);
    } else {
      --g.glass_rest;
    }
    return;
  }
  const std::int64_t was = g.glass_run--;
  if (was == 1) {
    // Drawn on the run's last beat. At a mix of 1 the rest is 6 to 23 beats, at 2 or more it is 3
    // to 12.
    g.glass_rest = static_cast<std::int64_t>(
        std::round((6.0 + g.draw_pick(18)) / std::min(p.layer_mix[5], 2.0)));
  }
  // The counters have already moved, so a muted layer keeps its phrase timing and skips only the
  // draws for notes.
  if (!(b.gain[5] > 0.0)) return;
  const double chance = 0.6 * std::min(p.layer_mix[5], 1.4);
  for (std::uint32_t i = 0; i < 4; ++i) {
    if (g.draw() >= chance) continue;
    const double r2 = g.draw(), r3 = g.draw(), r4 = g.draw();
    const auto c = std::min(static_cast<std::uint32_t>(std::floor(r2 * b.n)), b.n - 1);
    const std::int64_t octave = r3 < 0.3 ? p.glass_octave + 1 : p.glass_octave;
    g.play_glass(b.now, b.gain[5], b.freq(b.tone(c) + octave * b.len), b.T + 0.25 * i * b.s,
                 (r4 - 0.5) * 1.8);
  }
}

// Metal: short phrases, long rests.
void metal_phrase(const Beat& b) {
  GenSession& g = b.g;
  const GenPiece& p = b.p;
  if (g.metal_run < 1) {
    if (g.metal_rest < 1) {
      g.metal_run = 2 + g.draw_pick(3);
    } else {
      --g.metal_rest;
    }
    return;
  }
  const std::int64_t was = g.metal_run--;
  if (was == 1) {
    g.metal_rest = static_cast<std::int64_t>(
        std::round((26.0 + g.draw_pick(40)) / std::min(p.layer_mix[6], 2.5)));
  }
  if (!(b.gain[6] > 0.0 && (!b.ctx.light || g.light_pick[6]))) return;
  auto pick_tone = [&] {
    return b.tone(std::min(static_cast<std::uint32_t>(std::floor(g.draw() * b.n)), b.n - 1));
  };
  if (g.draw() < 0.7) g.play_metal(b.ctx, b.freq(pick_tone()), b.T + 0.375 * b.s, -0.95);
  if (g.draw() < 0.7) g.play_metal(b.ctx, b.freq(pick_tone()), b.T + 0.875 * b.s, 0.95);
}

// Seq: two eighths a beat from the pattern.
void seq_hits(const Beat& b) {
  GenSession& g = b.g;
  const GenPiece& p = b.p;
  if (!(b.gain[4] > 0.0)) return;
  // The pattern has 16 eighths over eight beats: beat 11 is 11 % 8 = 3 and reads steps 6 and 7.
  const std::uint64_t first = 2 * (g.beat_index % 8);
  for (std::uint64_t y = first; y < first + 2; ++y) {
    if (!g.seq_pattern[y] || (b.ctx.light && !g.light_pick[4])) continue;
    const bool second = y != first;
    const std::uint64_t c = (p.seq_stride * y + (second ? 1 : 0)) % b.n;
    const std::int64_t octave = y % 5 == 0 ? p.seq_octave + 1 : p.seq_octave;
    const double pan = (g.draw() - 0.5) * 1.4;
    g.play_pluck(b.ctx, b.freq(b.tone(static_cast<std::uint32_t>(c)) + octave * b.len),
                 second ? b.T + 0.5 * b.s : b.T, pan);
  }
}

// Bell: the motif, a note now and then.
void bell_note(const Beat& b) {
  GenSession& g = b.g;
  const GenPiece& p = b.p;
  if (!(b.gain[7] > 0.0)) return;
  const double chance =
      std::min(p.layer_mix[7], 2.0) * (0.16 + 0.4 * b.mood + (g.beat_index % 4 == 0 ? 0.08 : 0.0));
  if (!(g.draw() < chance)) return;
  const std::uint32_t motif_len = std::max<std::uint32_t>(p.motif_len, 1);
  const std::int64_t m = p.motif[g.bell_pos % motif_len];
  // Moves on only when a note plays, so the motif keeps its order however long the gaps are.
  ++g.bell_pos;
  const std::int64_t octave = g.draw() < 0.2 ? 3 : 2;
  const double delay = g.draw() < 0.3 ? 0.5 * b.s : 0.0;
  const double decay = 2.2 + 2.0 * g.draw();
  const double pan = (g.draw() - 0.5) * 1.2;
  g.play_bell(b.now, b.gain[7], b.freq(m + octave * b.len), b.T + delay, decay, 0.05 + 0.03 * b.mood, pan);
}

void wind_gust(const Beat& b) {
  GenSession& g = b.g;
  // The draw stands last so that it is taken only on beats 7, 23, 39 and so on, and only when the
  // layer sounds; moving it forward would shift the draws that follow.
  if (!(g.beat_index % 16 == 7 && b.gain[8] > 0.0 && g.draw() < 0.7 * std::min(b.p.layer_mix[8], 1.3))) {
    return;
  }
  const double T = b.T;
  g.mark_present(8, b.gain[8]);
  g.count_note(8, false);
  const double centre = 700.0 + 900.0 * g.draw();
  const double direction = g.draw() >= 0.5 ? 1.0 : -1.0;
  GustVoice* v = b.now < T + 7.2 ? first_free(g.gust_pool) : nullptr;
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = T;
  v->end = T + 7.2;
  v->noise_index = 0;
  v->bandpass = Biquad(BiquadKind::BandPass);
  v->bandpass.set(centre, 0.8, b.ctx.sample_rate);
  v->amp_env.clear();
  put(v->amp_env, BreakpointKind::Step, T, kSilent);
  put(v->amp_env, BreakpointKind::Linear, T + 3.0, 0.035);
  put(v->amp_env, BreakpointKind::Linear, T + 7.0, kSilent);
  v->pan_env.clear();
  put(v->pan_env, BreakpointKind::Step, T, -0.5 * direction);
  put(v->pan_env, BreakpointKind::Linear, T + 7.0, 0.5 * direction);
}

// Thump on a dark mood.
void thump(const Beat& b) {
  GenSession& g = b.g;
  if (!(b.mood > 0.75 && b.gain[2] > 0.0)) return;
  const double T = b.T;
  g.mark_present(2, b.gain[2]);
  GlideVoice* v = b.now < T + 0.4 ? first_free(g.glide_pool) : nullptr;
  if (!v) return;
  v->active = true;
  v->started = false;
  v->start = T;
  v->end = T + 0.4;
  v->phase = 0.0;
  v->pitch_env.clear();
  put(v->pitch_env, BreakpointKind::Step, T, 70.0);
  put(v->pitch_env, BreakpointKind::Exponential, T + 0.3, 40.0);
  v->amp_env.clear();
  // Grows with the mood above the threshold: 0.16 * 3 * 0.1 = 0.048 at 0.8 and 0.144 at 1.
  put(v->amp_env, BreakpointKind::Step, T, 0.16 * std::min(3.0 * (b.mood - 0.7), 1.0));
  put(v->amp_env, BreakpointKind::Exponential, T + 0.35, kSilent);
}

}  // namespace

void GenSession::step(const StepContext& ctx) {
  const Beat b = make_beat(*this, ctx);

  update_drone(ctx.light, b.gain[3]);

  if (b.e == 0) {
    // Taken at each chord start, even when the voice layer is off, and before the pad's draws, so
    // this chord's chance of singing does not hang on how many numbers the pad uses.
    const double voice_draw = draw();
    if (b.gain[0] > 0.0) pad_chord(b);
    voice_layer(b, voice_draw);
  }

  // The wind band follows the mood.
  wind_high.target = (1.0 + 0.7 * b.mood) * b.p.wind_high_freq;
  // A smoother with a 2 s time constant: the cutoff glides to the mood's target, covering about 63
  // % of the way in that time.
  wind_high.coefficient = std::exp(-1.0 / (2.0 * ctx.sample_rate));

  change_bass_pattern(b);
  bass_note(b);
  glass_phrase(b);
  metal_phrase(b);
  seq_hits(b);
  bell_note(b);
  wind_gust(b);
  thump(b);

  // Must come last, as the parts read beat_index as the current beat. The time moves on by one
  // beat length, not to now, so a late call does not shift the grid.
  ++beat_index;
  next_beat_time += b.s;
}

}  // namespace moravox::genmusic
