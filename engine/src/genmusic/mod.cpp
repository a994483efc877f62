/*
 * Plays the generative music live, mixing up to two sessions, the sea noise, the patch engines and
 * a reverb into stereo. `render` accepts any frame count and serves it from fixed sub-blocks; each
 * sub-block handles transport, changed settings, sea, scheduling, auto-advance and sound in that
 * order, with one time in seconds taken from `clock_`. One session at most is current and receives
 * new beats, while the other may still be fading out. `apply_settings` leaves targets and a flag
 * for the next sub-block, but a new seed restarts a running session at once. Nothing here locks,
 * so calls must not overlap.
 */
#include "genmusic/mod.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "dsp/dsp_common.hpp"
#include "dsp/seeded.hpp"
#include "genmusic/gen_slots.hpp"

namespace moravox::genmusic {

namespace {

// Holds the sub-block's length in frames; it becomes seconds only when divided by the sample rate,
// as its uses do.
constexpr double kSubSeconds = static_cast<double>(kSubBlock);
constexpr std::uint32_t kNoiseSeed = 0x0A15E5EAu;
constexpr std::uint32_t kRandomSalt = 0x9E3779B9u;
constexpr std::uint32_t kMulberryStep = 0x6D2B79F5u;
constexpr double kTickSeconds = 0.1;
constexpr double kStartDelay = 0.3;     // a plain start's first beat lies this far ahead
constexpr double kPlainFade = 4.0;      // s
constexpr double kPlacedFade = 0.05;    // s
constexpr double kPlaceTolerance = 0.75;  // beats between the host and the music
constexpr double kLevelSmoothing = 0.03;  // s
constexpr double kDenormalFloor = 1e-25;
// This is tanh(1.1), the largest value the curve in `soft_clip` reaches before scaling; the two
// must change together.
constexpr double kTanh11 = 0.8004990217606297;
constexpr double kSlotSend = 0.35;
constexpr double kSlotGain = 0.5;
constexpr double kSilentSlot = 0.00001;
constexpr std::array<float, kPlayerLayerCount> kDefaultLevels{110, 120, 90, 150, 10, 10, 20, 2, 40, 120, 45};

// Equal-power placements at -0.7 and +0.7: cos and sin of 0.075 pi.
constexpr float kWaveNear = 0.97237f;
constexpr float kWaveFar = 0.23345f;

double clamp_tempo(double bpm) { return std::clamp(bpm, 5.0, 960.0); }

void clear_state(Biquad& f) { f.l1 = f.l2 = f.r1 = f.r2 = 0.0; }

// Sets a decayed filter state to exact zero before it can shrink into the denormal range, where
// arithmetic is slow on many processors.
void flush(Biquad& f) {
  for (double* s : {&f.l1, &f.l2, &f.r1, &f.r2}) {
    if (std::fabs(*s) < kDenormalFloor) *s = 0.0;
  }
}

// The fade that releases a session: from where its gain is now towards silence.
void fade_session(GenSession& s, double time_constant, double sample_rate) {
  s.fade_out.active = true;
  s.fade_out.value = s.last_gain;
  s.fade_out.target = 0.0;
  s.fade_out.coefficient = std::exp(-1.0 / (sample_rate * time_constant));
}

double rms(const LayerMeter& m) {
  double sum = 0.0;
  for (float x : m.samples) sum += static_cast<double>(x) * x;
  return std::sqrt(sum / static_cast<double>(kMeterLength));
}

}  // namespace

moravox::GenMusicSettings clamp_genmusic_settings(const moravox::GenMusicSettings& in) {
  moravox::GenMusicSettings s = in;
  // `std::clamp` lets NaN through, because both of its comparisons are false, so non-finite values
  // are replaced first. An infinite level therefore becomes 100 and not the upper limit of 300.
  auto finite_or = [](float v, float fallback) { return std::isfinite(v) ? v : fallback; };
  s.auto_minutes = std::clamp(finite_or(in.auto_minutes, 0.0f), 0.0f, 240.0f);
  s.tempo_ratio = std::isfinite(in.tempo_ratio) && in.tempo_ratio > 0.0f ? std::clamp(in.tempo_ratio, 0.125f, 8.0f)
                                                                          : 0.5f;
  s.volume = std::clamp(finite_or(in.volume, 0.6f), 0.0f, 1.0f);
  s.mood = std::clamp(finite_or(in.mood, 0.0f), 0.0f, 1.0f);
  for (float& l : s.levels) l = std::clamp(finite_or(l, 100.0f), 0.0f, 300.0f);
  s.reverb_ms = std::clamp<std::uint32_t>(in.reverb_ms, 500, 12000);
  return s;
}

std::unique_ptr<GenMusic> GenMusic::make(double sample_rate, std::optional<std::uint32_t> random_state) {
  // This state feeds the seeds drawn by `auto_advance`; passing a fixed one makes the sequence of
  // pieces repeatable.
  const std::uint32_t state = random_state ? *random_state : draw_process_seed() ^ kRandomSalt;
  auto player = std::unique_ptr<GenMusic>(new GenMusic(sample_rate, state));
  player->reverb_.build_to_completion();
  return player;
}

GenMusic::GenMusic(double sample_rate, std::uint32_t random_state)
    : sessions_{GenSession::make(sample_rate), GenSession::make(sample_rate)},
      reverb_(ConvReverb::make(sample_rate, kReverbMs, ImpulseShape::Plain)),
      slots_(kGenerativeSlots),
      noise_(static_cast<std::size_t>(std::floor(3.0 * sample_rate))),
      compressor_a_(sample_rate, -14.0, 18.0, 3.5, 0.004, 0.2),
      compressor_b_(sample_rate, -3.0, 0.0, 20.0, 0.0005, 0.1),
      settings_piece_(piece_from_seed(moravox::GenMusicSettings{}.seed)),
      tables_(&init_bandlimited_tables()),
      sample_rate_(sample_rate),
      random_state_(random_state) {
  // The rates are 1/9.3 and 1/11.7 Hz. Two unequal swells keep the sea from pulsing evenly: their
  // joint pattern repeats only after 362.7 s.
  sea_.waves[0].rate = 0.10752688172043011;
  sea_.waves[0].left_gain = kWaveNear;
  sea_.waves[0].right_gain = kWaveFar;
  sea_.waves[1].rate = 0.08547008547008547;
  sea_.waves[1].left_gain = kWaveFar;
  sea_.waves[1].right_gain = kWaveNear;
  for (Wave& w : sea_.waves) w.filter.set(700.0, 0.4, sample_rate);
  output_highpass_.set(75.0, 0.6, sample_rate);
  Mulberry32 noise(kNoiseSeed);
  for (float& x : noise_) x = static_cast<float>(2.0 * noise.next_f64() - 1.0);
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    // A counter far beyond `kSlotIdleSamples` makes `run_slot_bank` skip rendering; `slot_note_on`
    // sets it back to 0.
    slots_.counter_ref(k) = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  }
}

// ---- Settings, tempo, transport -------------------------------------------------------

void GenMusic::set_tempo(double bpm) {
  // NaN would pass the clamp and spoil every later beat length, so the last tempo is kept instead.
  if (std::isnan(bpm)) return;
  host_tempo_ = std::clamp(bpm, 20.0, 999.0);
}

void GenMusic::set_host_transport(const moravox::HostTransport& t) {
  song_valid_ = t.has_position && std::isfinite(t.position);
  song_position_ = t.position;
  host_running_ = t.playing;
}

void GenMusic::apply_settings(const moravox::GenMusicSettings& incoming) {
  const moravox::GenMusicSettings previous = settings_;
  settings_ = clamp_genmusic_settings(incoming);
  const moravox::GenMusicSettings& s = settings_;
  if (s.seed != previous.seed) settings_piece_ = piece_from_seed(s.seed);
  if (s.reverb_ms != previous.reverb_ms) {
    const double ms = std::clamp(static_cast<double>(s.reverb_ms), 500.0, 12000.0);
    // The length is counted in samples at the reverb's own rate: 2500 ms at 48 kHz are 120000.
    reverb_.request_length(std::max<std::uint64_t>(
        floor_to_int<std::uint64_t>(ms * reverb_.sample_rate() / 1000.0), 1));
  }
  // Mood and volume need no flag. Mood is read afresh whenever a step context is built, and volume
  // has its own target just below.
  if (s.levels != previous.levels || s.mute != previous.mute || s.no_reverb != previous.no_reverb ||
      s.light != previous.light || s.sea != previous.sea) {
    settings_changed_ = true;
  }
  volume_.target = static_cast<double>(s.volume) * 0.55;
  volume_.coefficient = std::exp(-1.0 / (0.2 * sample_rate_));
  // Comes last because the restart reads the new settings and takes `settings_piece_` as the piece
  // for this seed.
  if (s.seed != previous.seed && session_running_) restart_session(s.seed, false, 0.0);
}

LayerMix GenMusic::build_layer_mix() const {
  LayerMix m;
  for (std::size_t k = 0; k < kPlayerLayerCount; ++k) {
    double g = settings_.mute[k] ? 0.0 : static_cast<double>(settings_.levels[k]) / 100.0;
    // A layer played by a patch keeps counting as present while its own voices fall silent.
    if (g > 0.0 && slots_.engine(k) != nullptr) g *= 0.0000001;
    m.gain[k] = g;
    m.send_on[k] = !settings_.no_reverb[k];
  }
  m.mood = settings_.mood;
  m.light = settings_.light;
  return m;
}

StepContext GenMusic::context(const LayerMix& m) const {
  StepContext ctx;
  ctx.noise = noise_;
  ctx.sample_rate = sample_rate_;
  ctx.now = clock_;
  ctx.mood = m.mood;
  ctx.layer_gain = m.gain;
  ctx.tables = tables_;
  ctx.send_on = m.send_on;
  ctx.light = m.light;
  return ctx;
}

double GenMusic::music_tempo(const GenPiece& piece) const {
  // With a ratio of 0.5 and a host at 120 the music runs at 60.
  return settings_.sync_tempo ? clamp_tempo(static_cast<double>(settings_.tempo_ratio) * host_tempo_) : piece.tempo;
}

// The host's song position in beats of the music, while following a host that gave one.
std::optional<double> GenMusic::song_beats(double piece_tempo) const {
  if (!(settings_.sync_daw && host_running_ && song_valid_)) return std::nullopt;
  // With synced tempo a host position of 16 at ratio 0.5 is music beat 8. Without it the position
  // goes through time: 16 beats at 120 last 8 s, which are 8 beats of a piece at 60.
  if (settings_.sync_tempo) return song_position_ * static_cast<double>(settings_.tempo_ratio);
  return song_position_ * piece_tempo / host_tempo_;
}

void GenMusic::silence_engines() {
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (Engine* e = slots_.engine(k)) e->all_notes_off();
  }
  // The queues are emptied along with the engines, so no note of the old session can start after
  // the switch and no old note-off can cut a new note.
  slots_.note_offs().clear();
  slots_.note_events().clear();
  event_count_ = 0;
  for (auto& s : sessions_) s->engine_note_count = 0;
}

// ---- Sessions -------------------------------------------------------------------------

void GenMusic::restart_session(std::uint32_t seed, bool placed, double position) {
  const double now = clock_;
  if (current_) {
    GenSession& old = *sessions_[*current_];
    // Asking for the piece that already plays changes nothing, unless it is to be placed at a
    // position or is paused.
    if (old.seed == seed && old.current && !placed && !paused_) return;
    old.current = false;
    fade_session(old, 5.0 / 6.0, sample_rate_);
    // Four seconds are 4.8 time constants of the fade, and e^-4.8 is about 0.008.
    old.end_time = now + 4.0;
  }
  current_.reset();
  silence_engines();
  paused_ = false;

  // Prefers a session that has gone silent, so the released one can finish its fade in the other.
  // If both still sound, the first is started over.
  const std::size_t slot = !sessions_[0]->active ? 0 : !sessions_[1]->active ? 1 : 0;
  GenSession& s = *sessions_[slot];
  const StepContext ctx = context(build_layer_mix());
  const GenPiece& piece = seed == settings_.seed ? settings_piece_ : piece_from_seed(seed);
  const double beat = 60.0 / music_tempo(piece);
  if (placed) {
    // The origin is the moment beat 0 would have sounded: position 8 with a beat of 0.5 s puts it
    // 4 s before now. The loop below then steps through the beats already past.
    const double origin = now - position * beat;
    s.start(ctx, seed, origin - kStartDelay, origin, kPlacedFade, beat);
    // A session placed inside the piece has its notes up to now.
    while (now > s.next_beat_time) s.step(ctx);
  } else {
    s.start(ctx, seed, now, now + kStartDelay, kPlainFade, beat);
  }
  current_ = slot;
  paused_ = false;
  // With the counters at 0 the next `scheduling_tick` fires at once, so the new session does not
  // wait up to 0.1 s for its beats.
  sub_blocks_ = ticks_ = next_tick_ = 0;
}

// ---- Render ---------------------------------------------------------------------------

void GenMusic::render(std::span<float> left, std::span<float> right) {
  const std::size_t frames = std::min(left.size(), right.size());
  if (frames == 0) return;
  const bool follow = settings_.sync_daw;
  const bool quiet_transport = !settings_.on || (!playing_ && (!follow || !host_running_));
  const bool nothing_sounds = !session_running_ && !sessions_[0]->active && !sessions_[1]->active && !sea_.active;
  // Leaves the reverb time to ring out: with 2500 ms the shortcut opens 3 s after the last sound.
  const bool tail_over = clock_ > last_sound_ + static_cast<double>(settings_.reverb_ms) / 1000.0 + 0.5;
  // Skipping is allowed only between sub-blocks, as the rest of a started one is still to be
  // delivered.
  if (quiet_transport && nothing_sounds && tail_over && block_pos_ == kSubBlock) {
    clock_ += static_cast<double>(frames) / sample_rate_;
    // Tracked even while skipping, so that `transport_and_sessions` still sees the host's start as
    // a change.
    host_was_running_ = follow && host_running_;
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    if (block_pos_ == kSubBlock) {
      sub_block();
      block_pos_ = 0;
    }
    // The music is added to what the caller's buffers already hold.
    left[i] += out_left_[block_pos_];
    right[i] += out_right_[block_pos_];
    ++block_pos_;
  }
}

void GenMusic::sub_block() {
  const double now = clock_;
  transport_and_sessions(now);
  apply_changed_settings();
  update_sea(now);
  scheduling_tick(now);
  auto_advance();
  render_sub_block(now);
  clock_ += kSubSeconds / sample_rate_;
}

void GenMusic::transport_and_sessions(double now) {
  const bool follow = settings_.sync_daw;
  const bool following = follow && host_running_;
  const std::optional<double> p = song_beats(settings_piece_.tempo);

  if (settings_.on && (playing_ || following)) {
    if (following && !host_was_running_) {
      // The host has just started: place the music at its position.
      session_running_ = true;
      auto_timer_ = 0.0;
      restart_session(settings_.seed, true, p.value_or(0.0));
    } else if (session_running_) {
      if (p && current_) {
        const GenSession& s = *sessions_[*current_];
        // This is the beat the music stands at now, with its fraction: next beat 8 due in 0.25 s
        // at 0.5 s per beat gives 7.5. Small differences are left to `scheduling_tick`, and only
        // more than 0.75 beats cause a restart at the host's place.
        const double q = static_cast<double>(s.beat_index) - (s.next_beat_time - now) / s.beat_seconds;
        if (std::fabs(*p - q) > kPlaceTolerance) restart_session(settings_.seed, true, *p);
      }
    } else {
      session_running_ = true;
      // Resuming needs the same seed; if it changed during the pause, the branch below begins a
      // new session.
      if (current_ && paused_ && sessions_[*current_]->seed == settings_.seed) {
        // Resume: back from where the fade had brought it to full over 1 s.
        GenSession& s = *sessions_[*current_];
        s.fade_out.active = false;
        s.fade_sends = false;
        s.fade.clear();
        s.fade.insert({BreakpointKind::Step, 0.0, now, s.last_gain});
        s.fade.insert({BreakpointKind::Linear, 0.0, now + 1.0, 1.0});
        // The clock ran on during the pause, so the next beat may lie in the past. Moving it ahead
        // keeps the missed beats from being stepped all at once.
        s.next_beat_time = std::max(s.next_beat_time, now + kStartDelay);
        paused_ = false;
      } else {
        restart_session(settings_.seed, false, 0.0);
      }
    }
    host_was_running_ = following;
  } else if (settings_.on) {
    // Paused: the current session fades but stays current.
    host_was_running_ = false;
    if (session_running_) {
      session_running_ = false;
      if (current_) {
        GenSession& s = *sessions_[*current_];
        // No end time is set and `current_` stays, unlike in the release below, so the same
        // session can be taken up again.
        fade_session(s, 2.0 / 3.0, sample_rate_);
        s.fade_sends = true;
        paused_ = true;
      }
    }
  } else {
    host_was_running_ = following;
    // Switched off: the current session (also a paused one) is released, so the next
    // start begins a new session.
    if (session_running_ || current_) {
      session_running_ = false;
      if (current_) {
        GenSession& s = *sessions_[*current_];
        // Cleared before the session fades, so that it receives no more beats and the next start
        // cannot resume it.
        current_.reset();
        s.current = false;
        fade_session(s, 2.0 / 3.0, sample_rate_);
        s.end_time = now + 3.5;
      }
      silence_engines();
      paused_ = false;
    }
  }
}

void GenMusic::apply_changed_settings() {
  if (!settings_changed_) return;
  settings_changed_ = false;
  const LayerMix m = build_layer_mix();
  const double c = std::exp(-1.0 / (kLevelSmoothing * sample_rate_));
  // Entries 8, 9 and 10 of the mix drive the sea, the effects level and the reverb send. A level
  // of 45 on entry 10 gives a send of 0.45 * 1.8 = 0.81.
  reverb_send_.target = m.gain[10] * 1.8;
  fx_level_.target = m.gain[9];
  sea_level_.target = m.gain[8];
  reverb_send_.coefficient = fx_level_.coefficient = sea_level_.coefficient = c;
  if (current_) {
    GenSession& s = *sessions_[*current_];
    s.apply_layer_levels(context(m), kLevelSmoothing);
    s.update_drone(m.light, m.gain[3]);
  }
}

void GenMusic::update_sea(double now) {
  const bool wanted = session_running_ && settings_.sea && !settings_.mute[8] &&
                      static_cast<double>(settings_.levels[8]) / 100.0 > 0.0;
  if (wanted && (!sea_.active || sea_.stopping)) {
    sea_.active = true;
    sea_.stopping = false;
    sea_.envelope.clear();
    sea_.envelope.insert({BreakpointKind::Step, 0.0, now, 0.0});
    sea_.envelope.insert({BreakpointKind::Linear, 0.0, now + 3.5, 1.0});
    sea_.waves[0].read_index = 0;
    sea_.waves[0].lfo_start = now;
    // Both waves read the same noise table at the same pace, so the head start of 1.35 s, 64800
    // samples at 48 kHz, keeps them from playing identical noise. The swell of the second also
    // begins 5.265 s later.
    sea_.waves[1].read_index = floor_to_int<std::uint64_t>(1.35 * sample_rate_);
    sea_.waves[1].lfo_start = now + 5.265;
    for (Wave& w : sea_.waves) clear_state(w.filter);
  } else if (!wanted && sea_.active && !sea_.stopping) {
    sea_.stopping = true;
    // The ramp takes over at the envelope's present value, so stopping during the fade-in causes
    // no jump.
    sea_.stop_ramp = {sea_.envelope.value_at(now), 0.0, std::exp(-1.0 / sample_rate_)};
    sea_.stop_time = now + 5.0;
  }
}

void GenMusic::scheduling_tick(double now) {
  if (sub_blocks_ >= next_tick_) {
    if (current_ && session_running_ && !paused_) {
      GenSession& s = *sessions_[*current_];
      const StepContext ctx = context(build_layer_mix());
      const bool following = settings_.sync_daw && host_running_;
      const double bpm = music_tempo(s.piece);
      // A host can change tempo or position at any moment, so only 0.3 s is scheduled ahead while
      // following it. A free-running piece is scheduled 4 s ahead.
      const double look_ahead = settings_.sync_tempo || following ? 0.3 : 4.0;
      const double beat = 60.0 / bpm;
      // The echoes are timed in beats, so a new beat length needs new delay targets, in samples.
      // At 120 beats per minute and 48 kHz d is 24000, which gives `echo_b` 12000 and 18000 and
      // `echo_c` 9000.
      if (std::fabs(beat - s.beat_seconds) >= 1e-9) {
        s.beat_seconds = beat;
        const double c = std::exp(-1.0 / (0.25 * sample_rate_));
        const double d = beat * sample_rate_;
        auto retarget = [c](StereoDelay& e, double stage1, double stage2) {
          e.stage1_target = stage1;
          e.stage2_target = stage2;
          e.stage1_coefficient = e.stage2_coefficient = c;
        };
        retarget(s.echo_a, s.piece.echo_beats * d, s.piece.echo_beats * d);
        retarget(s.echo_b, 0.5 * d, 0.75 * d);
        retarget(s.echo_c, 0.375 * d, 0.375 * d);
      }
      const double horizon = now + look_ahead;
      if (const std::optional<double> p = song_beats(s.piece.tempo)) {
        // Recomputes the next beat from the host's position instead of adding beat lengths, so
        // errors cannot build up: beat 12 with the host at 11.5 and a beat of 0.5 s falls 0.25 s
        // from now. The loop depends on `step` raising `beat_index`.
        auto place = [&] { s.next_beat_time = now + (static_cast<double>(s.beat_index) - *p) * beat; };
        place();
        while (s.next_beat_time < horizon) {
          s.step(ctx);
          place();
        }
      } else {
        while (s.next_beat_time < horizon) s.step(ctx);
      }
      follow_meters(s, ctx);
    }
    ++ticks_;
    // Computed from the tick count, so rounding does not accumulate. At 48 kHz a tick is 37.5
    // sub-blocks: the first falls at 38, the second at 75.
    next_tick_ = round_to_int<std::uint64_t>(static_cast<double>(ticks_) * kTickSeconds * sample_rate_ / kSubSeconds);
  }
  ++sub_blocks_;
}

// The automatic gain: each sounding layer is drawn towards its reference level.
void GenMusic::follow_meters(GenSession& s, const StepContext& ctx) {
  bool changed = false;
  for (std::size_t l = 0; l < kLayerCount; ++l) {
    LayerMeter& m = s.meters[l];
    if (!m.enabled) continue;
    const double g = ctx.layer_gain[l];
    // A layer played by a patch has its gain cut by 1e-7 and stops here, as does a muted one, so
    // its automatic gain stays where it was.
    if (!(g > 0.0 && g * m.auto_gain > 0.001)) continue;
    const bool picked_layer = l == 1 || l == 3 || l == 4 || l == 6;
    if (ctx.light && picked_layer && !s.light_pick[l]) continue;
    // Dividing out both gains measures the layer itself. Otherwise the correction would work
    // against the user's level and against its own last result.
    const double r = rms(m) / (g * m.auto_gain);
    if (!(r >= 0.00002)) continue;
    // The first reading sets the average outright; later ones move it by 7 percent, so a single
    // loud note hardly shifts the gain.
    m.average = m.average == 0.0 ? r : 0.07 * r + 0.93 * m.average;
    // A layer averaging twice its reference is drawn to half gain. The limits keep a nearly silent
    // layer from being raised more than fourfold.
    const double target = std::clamp(kMeterReference[l] / m.average, 0.3, 4.0);
    // Tiny changes are ignored, so the levels are not ramped anew at every tick.
    if (std::fabs(target - m.auto_gain) > 0.004) {
      m.auto_gain = target;
      changed = true;
    }
  }
  if (changed) s.apply_layer_levels(ctx, 0.5);
}

void GenMusic::auto_advance() {
  if (!(session_running_ && settings_.auto_minutes > 0.0f)) return;
  auto_timer_ += kSubSeconds / sample_rate_;
  if (auto_timer_ < static_cast<double>(settings_.auto_minutes) * 60.0) return;
  auto_timer_ = 0.0;
  Mulberry32 r(random_state_);
  const std::uint32_t seed = r.next_u32();
  // The generator's state is kept, so the next advance continues the sequence and does not draw
  // the same seed again.
  random_state_ = r.state();
  // `apply_settings` compares against this value, so later settings must carry the new seed, which
  // `status` reports, or they restart the older piece.
  settings_.seed = seed;
  settings_piece_ = piece_from_seed(seed);
  restart_session(seed, false, 0.0);
}

void GenMusic::render_sub_block(double now) {
  dry_left_.fill(0.0f);
  dry_right_.fill(0.0f);
  send_left_.fill(0.0f);
  send_right_.fill(0.0f);
  // Stepped once for the whole sub-block, because both sessions share the ramp; stepping it per
  // session would move it twice as fast while two of them sound.
  for (float& x : fx_ramp_) x = static_cast<float>(fx_level_.step());

  if (sea_.active) last_sound_ = now;
  for (auto& s : sessions_) {
    if (!s->active) continue;
    last_sound_ = now;
    s->render_block(dry_left_, dry_right_, send_left_, send_right_, sample_rate_, now, noise_, *tables_, fx_ramp_);
  }
  // A session can end while it renders, and an index to an inactive one must not reach the next
  // sub-block.
  if (current_ && !sessions_[*current_]->active) current_.reset();

  std::uint32_t mask = 0;
  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (slots_.engine(k) != nullptr) mask |= 1u << k;
  }
  for (auto& s : sessions_) {
    s->engine_mask = mask;
    // Notes beyond the room in `events_` are dropped, since the session's count is set to 0 either
    // way.
    for (std::uint32_t i = 0; i < s->engine_note_count && event_count_ < kEventRoom; ++i) {
      events_[event_count_++] = s->engine_notes[i];
    }
    s->engine_note_count = 0;
  }
  if (mask != 0) run_slot_engines(now);

  // Follows the slot engines, so the send level applies to their share as well as to the
  // sessions'.
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double g = reverb_send_.step();
    send_left_[i] = static_cast<float>(send_left_[i] * g);
    send_right_[i] = static_cast<float>(send_right_[i] * g);
  }
  reverb_.process(send_left_, send_right_, reverb_left_, reverb_right_);
  if (sea_.active) render_sea(now);
  finish_output();
}

void GenMusic::run_slot_engines(double now) {
  const std::uint64_t n = saturating_cast<std::uint64_t>(now * sample_rate_);
  // A note starting anywhere within this sub-block begins at its first sample, so it may sound up
  // to one sub-block early.
  const double due_before = now + kSubSeconds / sample_rate_;
  std::size_t i = 0;
  while (i < event_count_) {
    const GenEvent e = events_[i];
    if (!(e.start < due_before)) {
      ++i;
      continue;
    }
    // The last event fills the gap and the index stays, so the moved one is examined next. The
    // order of the events is not kept.
    events_[i] = events_[--event_count_];
    if (e.layer > 10 || !(e.frequency > 0.0) || !std::isfinite(e.frequency)) continue;
    const auto key = round_to_int<std::int32_t>(std::log2(e.frequency / 440.0) * 12.0 + 69.0);
    if (key < 0 || key > 127 || slots_.engine(e.layer) == nullptr) continue;
    // Notes last at least 0.05 s, which is 2400 samples at 48 kHz.
    slot_note_on(slots_, e.layer, static_cast<std::uint8_t>(key), n,
                 floor_to_int<std::uint64_t>(std::max(e.duration, 0.05) * sample_rate_), e.velocity);
  }
  run_slot_bank(slots_, n);

  for (std::size_t k = 0; k < slots_.size(); ++k) {
    if (slots_.engine(k) == nullptr) continue;
    // Uses the full level, not the nearly zero gain `build_layer_mix` gives to a layer with a
    // patch. At level 100 half the signal goes to the dry mix and 0.175 of it to the reverb.
    const double g = settings_.mute[k] ? 0.0 : static_cast<double>(settings_.levels[k]) / 100.0;
    const double send = settings_.no_reverb[k] ? 0.0 : kSlotSend;
    const std::span<float> l = slots_.left(k);
    const std::span<float> r = slots_.right(k);
    for (std::size_t f = 0; f < kSubBlock; ++f) {
      // Tested before the level is applied, so a patch that still sounds keeps `render` from
      // skipping, even when muted.
      if (std::fabs(l[f]) > kSilentSlot || std::fabs(r[f]) > kSilentSlot) last_sound_ = now;
      const double a = l[f] * g * kSlotGain;
      const double b = r[f] * g * kSlotGain;
      dry_left_[f] = static_cast<float>(dry_left_[f] + a);
      dry_right_[f] = static_cast<float>(dry_right_[f] + b);
      send_left_[f] = static_cast<float>(send_left_[f] + a * send);
      send_right_[f] = static_cast<float>(send_right_[f] + b * send);
    }
  }
}

void GenMusic::render_sea(double now) {
  const auto noise_length = static_cast<std::uint64_t>(noise_.size());
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    const double t = now + static_cast<double>(i) / sample_rate_;
    const double e = sea_.stopping ? sea_.stop_ramp.step() : sea_.envelope.value_at(t);
    const double v = sea_level_.step();
    for (Wave& w : sea_.waves) {
      // The swell and the filter are updated every eighth sample, which saves a sine and new
      // filter coefficients on the others. The cutoff moves between 200 and 1200 Hz.
      if (i % 8 == 0) {
        w.lfo = t < w.lfo_start ? 0.0 : std::sin(2.0 * std::numbers::pi * w.rate * (t - w.lfo_start));
        w.filter.set(std::max(700.0 + 500.0 * w.lfo, 1.0), 0.4, sample_rate_);
      }
      const double x = noise_length == 0 ? 0.0 : noise_[w.read_index % noise_length];
      ++w.read_index;
      const double y = w.filter.process_mono(x);
      // The strength swings between 0.006 and 0.094, so a wave ebbs without falling silent.
      const double a = (0.044 * w.lfo + 0.05) * e * v * y;
      dry_left_[i] = static_cast<float>(dry_left_[i] + a * w.left_gain);
      dry_right_[i] = static_cast<float>(dry_right_[i] + a * w.right_gain);
    }
  }
  if (sea_.stopping && sea_.stop_time <= now) sea_.active = false;
}

// Input is held to -1..1 before the curve, so the output never exceeds 0.97 in size; 0.5 comes out
// at about 0.61.
float GenMusic::soft_clip(double x) {
  return static_cast<float>(std::tanh(1.1 * std::clamp(x, -1.0, 1.0)) * 0.97 / kTanh11);
}

void GenMusic::finish_output() {
  for (std::size_t i = 0; i < kSubBlock; ++i) {
    // Volume acts ahead of both compressors, so a louder setting also drives them harder.
    const double g = 0.42 * volume_.step();
    double l = (reverb_left_[i] * 1.6 + dry_left_[i]) * g;
    double r = (reverb_right_[i] * 1.6 + dry_right_[i]) * g;
    // Lows are removed first, so that they do not make the compressors pull down the rest.
    output_highpass_.process(l, r);
    const auto [al, ar] = compressor_a_.process(static_cast<float>(l), static_cast<float>(r));
    const auto [bl, br] = compressor_b_.process(al, ar);
    out_left_[i] = soft_clip(bl);
    out_right_[i] = soft_clip(br);
  }
  flush(output_highpass_);
  for (Wave& w : sea_.waves) flush(w.filter);
}

// ---- Status, audition, layer patches --------------------------------------------------

moravox::GenStatus GenMusic::status() const {
  moravox::GenStatus st;
  // A layer that is disabled or silent keeps -99. One at its reference level shows 0 dB, one at
  // half of it about -6.
  st.layer_db.fill(-99.0f);
  if (current_) {
    const GenSession& s = *sessions_[*current_];
    st.seed = s.seed;
    st.mode = s.piece.mode;
    st.root = s.piece.root;
    st.beat = s.beat_index;
    st.tempo = static_cast<float>(60.0 / s.beat_seconds);
    for (std::size_t l = 0; l < kLayerCount; ++l) {
      if (!s.meters[l].enabled) continue;
      const double r = rms(s.meters[l]);
      if (r >= 0.0000001) st.layer_db[l] = static_cast<float>(20.0 * std::log10(r / kMeterReference[l]));
    }
  } else {
    st.seed = settings_.seed;
    st.mode = settings_piece_.mode;
    st.root = settings_piece_.root;
    st.tempo = static_cast<float>(music_tempo(settings_piece_));
    st.beat = 0;
  }
  st.playing = session_running_;
  return st;
}

void GenMusic::audition(std::uint64_t layer) {
  if (!current_ || !session_running_ || layer > 10) return;
  const StepContext ctx = context(build_layer_mix());
  // Layer 10 has no notes of its own; it sounds the bell below, which depends on the gain of layer
  // 7.
  if (layer != 10 && !(ctx.layer_gain[layer] > 0.0)) return;
  GenSession& s = *sessions_[*current_];
  const GenPiece& p = s.piece;
  const std::uint32_t per_chord = std::max<std::uint32_t>(p.beats_per_chord, 1);
  const std::uint32_t chords = std::clamp<std::uint32_t>(p.chord_count, 1, 6);
  // Picks the chord sounding at the current beat: beat 9 with 4 beats per chord and 3 chords gives
  // index 2. The limits above prevent a division by zero.
  const GenChord& chord = p.chords[(s.beat_index / per_chord) % chords];
  const std::uint32_t tone_count = std::max<std::uint32_t>(chord.tone_count, 1);
  // Wraps around the chord, so the fourth note on a three-tone chord is the first tone again.
  auto tone = [&](std::uint32_t k) -> std::int64_t { return chord.tones[k % tone_count]; };
  auto freq = [&](std::int64_t degree) { return key_frequency(degree_key(p, degree)); };
  const std::int64_t m = p.scale_len;
  const double w = ctx.now + 0.05;
  const double beat = s.beat_seconds;

  // The phrase is an ordinary part of the session, but its draws must not move the
  // session's own stream: the notes after an audition stay those of the piece (and of its
  // MIDI export).
  const std::uint32_t saved_rng = s.rng;
  // Layers 0, 1, 3, 8 and 9 have no phrase and stay silent.
  switch (layer) {
    case 2:
      s.play_bass(ctx.now, freq(tone(0) - m), w, 2.0 * beat);
      break;
    case 4:
      for (std::uint32_t k = 0; k < 3; ++k) {
        s.play_pluck(ctx, freq(m * p.seq_octave + tone(k)), w + 0.5 * beat * k, 0.0);
      }
      break;
    case 5: {
      constexpr std::array<double, 4> kPans{-0.75, -0.25, 0.25, 0.75};
      for (std::uint32_t k = 0; k < 4; ++k) {
        s.play_glass(ctx.now, ctx.layer_gain[5], freq(m * p.glass_octave + tone(k)), w + k * 0.25 * beat, kPans[k]);
      }
      break;
    }
    case 6:
      s.play_metal(ctx, freq(tone(0)), w, -0.9);
      s.play_metal(ctx, freq(tone(1)), w + 0.5 * beat, 0.9);
      break;
    case 7:
    case 10:
      if (ctx.layer_gain[7] > 0.0) s.play_bell(ctx.now, ctx.layer_gain[7], freq(2 * m + p.motif[0]), w, 3.0, 0.06, 0.0);
      break;
    default:
      break;
  }
  s.rng = saved_rng;
}

std::unique_ptr<Engine> GenMusic::swap_layer_patch(std::uint64_t layer, std::unique_ptr<Engine> engine) {
  // A layer beyond 10 has no slot, so the caller gets its own engine back.
  std::unique_ptr<Engine> back =
      layer <= 10 ? swap_slot_patch(slots_, static_cast<std::size_t>(layer), std::move(engine)) : std::move(engine);
  // Makes the next sub-block rebuild the mix, which silences the layer's own voices or brings them
  // back.
  settings_changed_ = true;
  // Waiting events of this layer were meant for the former engine and are removed, so they do not
  // start on the new one.
  std::size_t i = 0;
  while (i < event_count_) {
    if (events_[i].layer == layer) {
      events_[i] = events_[--event_count_];
    } else {
      ++i;
    }
  }
  return back;
}

}  // namespace moravox::genmusic
