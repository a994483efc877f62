/*
 * Turns planned movements into sound: it keeps a current, a next and an incoming section, sends
 * their notes to the voices and mixes these through the hall into the caller's buffers. Rendering
 * goes in sub-blocks, and each one first collects finished compositions, then obeys the transport,
 * then schedules notes and renders. With a composer thread, requests and results pass through
 * try-locked slots so that rendering does not wait on a lock; without one, sections are composed
 * in place. A generation number, raised by each jump, tells current results from outdated ones.
 */
#include "classical/player.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox::classical {
namespace {

constexpr double kIdleSeconds = 9.5;        // 9 s of reverb tail and half a second to spare
constexpr double kEngineRestSeconds = 8.0;  // slot banks rest this long after the last sound
// Tolerated gap, in ticks, between the player and a host it follows; a gap of 481 or more causes a
// jump.
constexpr std::int64_t kHostFollowTicks = 481;

std::int64_t plan_bar_ticks(const MovementPlan& plan) { return bar_ticks(plan); }

// Saturates instead of casting blindly, because converting a double outside the int64 range is
// undefined in C++. The limit 9.2e18 lies just under 2^63, and NaN, the one value unequal to
// itself, becomes 0.
std::int64_t ticks_of(double position) {
  if (!(position == position)) return 0;
  if (position >= 9.2e18) return std::numeric_limits<std::int64_t>::max();
  if (position <= -9.2e18) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(position);
}

// Marks the section as absent through its index. The start is kept, and clearing the notes keeps
// their reserved room, so the section can be refilled without allocating.
void clear_section(PlayerSection& s, std::int64_t start) {
  s.notes.clear();
  s.segment_count = 0;
  s.start = start;
  s.length = 0;
  s.index = kNoSection;
  s.cursor = 0;
}

bool exists(const PlayerSection& s) { return s.index != kNoSection; }

}  // namespace

// Length in ticks, where a held ending adds one bar to its section. Sections of 8 and 4 bars with
// the second one held give 8 + 4 + 1 = 13 bars.
std::int64_t planned_movement_length(const MovementPlan& plan) {
  std::int64_t bars = 0;
  for (const PlanSection& s : plan.used_sections())
    bars += static_cast<std::int64_t>(s.bars) + (s.held_ending ? 1 : 0);
  return bars * plan_bar_ticks(plan);
}

// Walks the movements from the first, subtracting each one's span until the position falls inside
// one. A position beyond the last of kMaxMovements lands at the start of movement 0.
Located locate_position(std::uint32_t seed, std::uint8_t style, double quarters) {
  // With NaN as its first argument std::max returns NaN, so the test on the next line is still
  // needed; negative positions become 0 here.
  double x = std::max(quarters * static_cast<double>(kTicksPerQuarter), 0.0);
  if (!(x == x)) x = 0.0;
  for (std::uint32_t i = 0; i < kMaxMovements; ++i) {
    const MovementPlan plan = plan_movement(seed, style, i);
    // The two extra bars are the pause that end_of_movement leaves before the next movement. Both
    // places must use the same number, or host positions would drift from what is played.
    const auto span = static_cast<double>(planned_movement_length(plan) + 2 * plan_bar_ticks(plan));
    if (x < span) return {i, ticks_of(x)};
    x -= span;
  }
  return {0, 0};
}

// Two structs share one name: the unqualified one is the player's own, the one from moravox is the
// incoming block. A new setting must be copied here to reach the player.
ClassicalSettings classical_settings_from_block(const moravox::ClassicalSettings& b) {
  ClassicalSettings s;
  s.levels = b.levels;
  s.pans = b.pans;
  s.seed = b.seed;
  s.auto_minutes = b.auto_minutes;
  s.tempo_ratio = b.tempo_ratio;
  s.volume = b.volume;
  s.hall = b.reverb;
  s.style = b.style;
  s.ensemble = b.ensemble;
  s.mute = b.mute;
  s.solo = b.solo;
  s.on = b.on;
  s.sync_tempo = b.sync_tempo;
  s.sync_host = b.sync_daw;
  s.hall_on = b.reverb_on;
  return s;
}

ClassicalPlayer::ClassicalPlayer(double sample_rate, std::optional<ComposerThread> composer,
                                 std::optional<std::uint32_t> humanise_seed)
    : rate_(std::max(sample_rate, 8000.0)),
      orchestra_(rate_),
      hall_(rate_),
      composer_(Composer::create(plan_movement(2024, 1, 0))),
      humanise_(humanise_seed ? *humanise_seed : clock_seed_bits() ^ next_seed_count()) {
  // The full reserve is made here so that later note copies, cut to kMaxNotes, fit without
  // allocating.
  for (PlayerSection& s : sections_) {
    s.notes.reserve(kMaxNotes);
    clear_section(s, 0);
  }
  // Without a composer the slots stay empty, and jump and prepare_next compose on the calling
  // thread instead.
  if (composer) {
    slots_ = composer->slots;
    composer_handle_ = std::move(composer->handle);
  }
  apply_classical_settings(ClassicalSettings{});
  // Starting on the targets spares the first sub-blocks a glide of gain and pan from their initial
  // values.
  gains_ = gain_targets_;
  pans_ = pan_targets_;
}

ClassicalPlayer::~ClassicalPlayer() = default;  // the handle stops and joins the thread

void ClassicalPlayer::apply_settings(const moravox::ClassicalSettings& block) {
  apply_classical_settings(classical_settings_from_block(block));
}

// Only stores settings and mix targets. A new seed, style or ensemble takes effect later, when
// update_transport finds it different from the plan's. Pans go from 0..1 to -1..1, so 0.75 becomes
// 0.5.
void ClassicalPlayer::apply_classical_settings(const ClassicalSettings& settings) {
  settings_ = clamp_classical_settings(settings);
  gain_targets_ = part_gain_targets(settings_);
  for (std::size_t p = 0; p < kPartCount; ++p) pan_targets_[p] = (settings_.pans[p] - 0.5f) * 2.0f;
}

// Seeks add up until the transport takes them. Limiting each step to 64 bars before adding keeps
// the sum far from integer overflow.
void ClassicalPlayer::add_seek(std::int32_t bars) {
  pending_seek_ = std::clamp(pending_seek_ + std::clamp(bars, -64, 64), -4096, 4096);
}

std::unique_ptr<Engine> ClassicalPlayer::swap_part_patch(std::uint64_t slot, std::unique_ptr<Engine> engine) {
  // The limit is applied before the cast, so a huge slot number cannot wrap round to a valid one
  // where size_t is narrower than 64 bits.
  return swap_slot_patch_10(parts_, static_cast<std::size_t>(std::min<std::uint64_t>(slot, kPartCount)),
                            std::move(engine));
}

std::unique_ptr<Engine> ClassicalPlayer::swap_sound_set_patch(std::uint64_t slot,
                                                              std::unique_ptr<Engine> engine) {
  return swap_slot_patch(bank_, static_cast<std::size_t>(std::min<std::uint64_t>(slot, kSoundSetSlots)),
                         std::move(engine));
}

// ---- Rendering --------------------------------------------------------------------------

void ClassicalPlayer::render(std::span<float> left, std::span<float> right) {
  const DenormalGuard guard;
  const std::size_t frames = std::min(left.size(), right.size());
  const bool wanted = settings_.on && (play_request_ || host_playing());
  const bool work =
      wanted || running_ || orchestra_.active_count() > 0 || seconds_ - last_activity_ < kIdleSeconds;
  if (!work) {
    // Even when idle, a finished jump is collected and seeks and stops are obeyed, so the place is
    // right before play starts.
    if (awaiting_jump_) pick_up_jump();
    if (cursor_ == kOrchSubBlock && (pending_seek_ != 0 || stop_request_)) update_transport();
    seconds_ += static_cast<double>(frames) / rate_;
    previous_host_running_ = host_playing();
    return;
  }
  for (std::size_t i = 0; i < frames; ++i) {
    if (cursor_ == kOrchSubBlock) {
      run_sub_block();
      cursor_ = 0;
    }
    left[i] += hall_.left()[static_cast<std::size_t>(cursor_)];
    right[i] += hall_.right()[static_cast<std::size_t>(cursor_)];
    ++cursor_;
  }
}

// The order matters: a landed jump must be in place before the transport judges the position, and
// notes must be scheduled before the sub-block they sound in is rendered. While a jump is awaited
// nothing is scheduled, but rendering goes on so that tails ring out.
void ClassicalPlayer::run_sub_block() {
  if (pending_request_ && try_submit_request(*pending_request_)) pending_request_.reset();
  if (awaiting_jump_) pick_up_jump();
  pick_up_result();
  hall_.update_reverb_length(settings_.hall);
  update_transport();
  if (running_ && !awaiting_jump_) schedule();
  render_sound();
}

void ClassicalPlayer::render_sound() {
  hall_.clear_buses();
  const OrchBuses buses = hall_.buses();
  smooth_part_mix(gains_, gain_targets_, pans_, pan_targets_);
  OrchMix mix;
  mix.part_gain = gains_;
  mix.part_pan = pans_;
  orchestra_.render_builtin_voices(mix, buses, kOrchSubBlock, builtin_peak_);
  if (orchestra_.active_count() > 0) last_activity_ = seconds_;
  for (std::size_t p = 0; p < kPartCount; ++p) {
    // The meter rises at once and falls by a fifth per sub-block: after a peak of 1.0 silence
    // reads 0.8, then 0.64.
    part_meter_[p] = std::max(builtin_peak_[p], 0.8f * part_meter_[p]);
    builtin_peak_[p] *= 0.8f;
  }
  // Slot engines stop being run before the player itself goes idle, 8 s against 9.5 s after the
  // last activity. While the transport runs they do not rest.
  const bool resting = !running_ && seconds_ - last_activity_ > kEngineRestSeconds;
  bool heard = false;
  const SlotMixInput slot_mix{gain_targets_, pans_, baroque_};
  if (!resting && any_engine(parts_)) {
    run_slots(parts_, sample_clock_);
    mix_part_slots(parts_, slot_mix, buses, part_meter_, heard);
  }
  if (!resting && any_engine(bank_)) {
    run_slots(bank_, sample_clock_);
    mix_sound_set(bank_, slot_mix, buses, part_meter_, heard);
  }
  if (heard) last_activity_ = seconds_;
  hall_.render_hall(settings_.volume, settings_.hall, settings_.hall_on);
  sample_clock_ += kOrchSubBlock;
  seconds_ += kOrchSubBlock / rate_;
}

// ---- Composition hand-off ---------------------------------------------------------------

bool ClassicalPlayer::try_submit_request(const ComposeRequest& request) {
  if (!slots_.request) return false;
  auto held = slots_.request->try_lock();
  if (!held || (**held).has_value()) return false;
  **held = request;
  return true;
}

// Asks for the section following next_, so one is ready when next_ becomes current. It relies on
// outgoing_carry_ being the composer's state at the end of next_. If next_ is section 3, starting
// at tick 1000 and 400 long, the request is for section 4 at tick 1400.
void ClassicalPlayer::request_after_next() {
  if (!slots_.request || pending_request_ || !exists(*next_) || next_->length < 1) return;
  if (next_->index + 1 >= plan_.section_count) return;
  const ComposeRequest request{plan_, outgoing_carry_, generation_, next_->index + 1,
                               next_->start + next_->length};
  if (!try_submit_request(request)) pending_request_ = request;
}

// Accepts a result only if generation, index and start all fit the end of next_. A misfit is still
// marked as taken and dropped, and prepare_next composes the section itself if nothing better
// arrives in time.
void ClassicalPlayer::pick_up_result() {
  if (!exists(*next_) || !slots_.result) return;
  const std::uint64_t index = next_->index + 1;
  const std::int64_t start = next_->start + next_->length;
  if (incoming_ready_ && incoming_->index == index && incoming_->start == start) return;
  incoming_ready_ = false;
  auto held = slots_.result->try_lock();
  if (!held) return;
  ComposeResult& r = **held;
  if (!r.notes || r.taken) return;
  r.taken = true;
  if (r.generation != generation_ || r.index != index || r.start != start) return;
  const std::size_t n = std::min(r.notes->size(), kMaxNotes);
  incoming_->notes.assign(r.notes->begin(), r.notes->begin() + static_cast<std::ptrdiff_t>(n));
  incoming_->segments = r.segments;
  incoming_->segment_count = static_cast<std::size_t>(std::min<std::uint64_t>(r.segment_count, kMaxSpans));
  incoming_->start = r.start;
  incoming_->length = r.length;
  incoming_->index = r.index;
  incoming_->cursor = 0;
  // Without the carry the section after this one could not be continued, so the result does not
  // count as ready.
  if (r.carry) {
    incoming_carry_ = *r.carry;
    incoming_ready_ = true;
    ++thread_results_;
  }
}

void ClassicalPlayer::compose_into(PlayerSection& section, std::uint64_t index, std::int64_t start) {
  compose_section_into(*composer_, section, index, start, sync_composes_);
}

void ClassicalPlayer::queue_movement(std::uint32_t movement, std::int64_t tick) {
  JumpRequest request;
  request.movement = movement;
  request.tick = tick;
  jump(request);
}

// Leaves the present score for a new place. Emptying the slots is only a best effort, as a lock
// may be busy; the raised generation is what rules out late results.
void ClassicalPlayer::jump(JumpRequest request) {
  if (slots_.request)
    if (auto held = slots_.request->try_lock()) (**held).reset();
  if (slots_.result)
    if (auto held = slots_.result->try_lock(); held && (**held).notes) (**held).taken = true;
  pending_request_.reset();
  incoming_ready_ = false;
  ++generation_;

  request.seed = settings_.seed;
  request.style = settings_.style;
  request.ensemble = settings_.ensemble;
  request.generation = generation_;
  // Recorded at once, before the plan arrives, so that update_transport does not take the same
  // change for a new one. Until land runs, these values may be ahead of plan_.
  plan_seed_ = settings_.seed;
  plan_style_ = settings_.style;
  plan_ensemble_ = settings_.ensemble;

  if (slots_.jump_request && slots_.jump_result) {
    // Whatever the thread publishes for an older generation is dropped at pick-up.
    awaited_jump_ = request;
    awaiting_jump_ = true;
    pending_jump_.reset();
    if (!try_submit_jump(request)) pending_jump_ = request;
    return;
  }
  const JumpLanding landing = compose_jump(*composer_, request, *current_, *next_, sync_composes_);
  land(landing.plan, landing.tick, composer_->save_carry(), request.style);
}

bool ClassicalPlayer::try_submit_jump(const JumpRequest& request) {
  auto held = slots_.jump_request->try_lock();
  if (!held) return false;
  **held = request;  // a jump not yet taken is replaced: only the newest counts
  return true;
}

// Call only while awaiting_jump_ is set, which implies that both jump slots exist, since they are
// used here unchecked.
void ClassicalPlayer::pick_up_jump() {
  if (pending_jump_ && try_submit_jump(*pending_jump_)) pending_jump_.reset();
  auto held = slots_.jump_result->try_lock();
  if (!held) return;
  std::optional<JumpResult>& slot = **held;
  if (!slot || slot->taken) return;
  slot->taken = true;
  if (slot->generation != generation_) return;
  // Copies within the room the sections were built with: nothing is allocated here, and the
  // thread frees the result's own lists when it publishes the next one.
  for (auto [to, from] : {std::pair{current_, &slot->current}, std::pair{next_, &slot->next}}) {
    const std::size_t n = std::min(from->notes.size(), kMaxNotes);
    to->notes.assign(from->notes.begin(), from->notes.begin() + static_cast<std::ptrdiff_t>(n));
    to->segments = from->segments;
    to->segment_count = std::min(from->segment_count, kMaxSpans);
    to->start = from->start;
    to->length = from->length;
    to->index = from->index;
    to->cursor = std::min(from->cursor, n);
  }
  // The local composer needs the new plan too, as prepare_next falls back on it when the thread is
  // late.
  composer_->plan = slot->plan;
  awaiting_jump_ = false;
  land(slot->plan, slot->tick, slot->carry, awaited_jump_.style);
}

// Shared end of both jump paths. The plan, the carry and next_ must be in place before
// request_after_next, which builds its request from them.
void ClassicalPlayer::land(const MovementPlan& plan, std::int64_t tick, const CarryState& carry,
                           std::uint8_t style) {
  plan_ = plan;
  baroque_ = style == kBaroque;
  orchestra_.set_style(style);
  clear_section(*incoming_, 0);
  outgoing_carry_ = carry;
  request_after_next();
  movement_length_ = planned_movement_length(plan_);
  position_ = static_cast<double>(tick);
}

// ---- Transport ----------------------------------------------------------------------------

double ClassicalPlayer::host_quarters() const {
  if (settings_.sync_tempo) return host_.position * settings_.tempo_ratio;
  const double host_tempo = host_tempo_ > 0.0 ? host_tempo_ : 120.0;
  return host_.position * 60.0 / host_tempo * plan_.tempo * plan_.sixteenths_per_beat * 0.25 / 60.0;
}

void ClassicalPlayer::silence() { silence_all(parts_, bank_, orchestra_); }

void ClassicalPlayer::update_transport() {
  const bool host_now = host_playing();
  const bool should_run = (play_request_ || host_now) && settings_.on;

  // While a jump is being composed, the player stays where it was asked to go: seeks, stops
  // and changes wait for the score to arrive, only a pause is taken at once.
  if (awaiting_jump_) {
    if (running_ && !should_run) pause();
    return;
  }

  if (pending_seek_ != 0) {
    const std::int64_t bars = pending_seek_;
    pending_seek_ = 0;
    // The movements before this one and the landing place are worked out with the score.
    JumpRequest request;
    request.locate = JumpRequest::Locate::kSeek;
    request.locate_seed = plan_seed_;
    request.locate_style = plan_style_;
    request.movement = plan_.movement;
    request.offset = bars * plan_bar_ticks(plan_);
    request.position = position_;
    silence();
    jump(request);
    fresh_plan_ = false;
    if (running_) {
      // A seek while running outranks a host start in the same sub-block: storing the host state
      // here means that start is not seen as an edge later.
      previous_host_running_ = host_now;
      return;
    }
    // Returning without storing the host state keeps a host start pending, to be taken once the
    // score has landed.
    if (awaiting_jump_) return;  // the rest waits for the new place
  }
  if (stop_request_) {
    stop_request_ = false;
    silence();
    queue_movement(plan_.movement, 0);
    if (awaiting_jump_) return;
  }

  // A host start always relocates, whereas a start by play request can resume where it paused.
  const bool host_edge = host_now && !previous_host_running_;
  if (!running_ && should_run && !host_edge) {
    running_ = true;
    const bool same = plan_seed_ == settings_.seed && plan_style_ == settings_.style &&
                      plan_ensemble_ == settings_.ensemble;
    // Otherwise play goes on from position_ with the sections already held. Seeking and pausing
    // clear fresh_plan_ so that the place they leave is kept.
    if (fresh_plan_ || !same || current_->notes.empty()) {
      fresh_plan_ = false;
      queue_movement(0, 0);
      if (awaiting_jump_) return;
    }
  }
  const bool host_position = settings_.sync_host && host_.playing && host_.has_position;
  if (host_edge) {
    JumpRequest request;
    request.locate = JumpRequest::Locate::kQuarters;
    request.locate_seed = settings_.seed;
    request.locate_style = settings_.style;
    request.quarters = host_position ? host_quarters() : 0.0;
    silence();
    jump(request);
    running_ = true;
    fresh_plan_ = false;
    auto_timer_ = 0.0;
  } else if (running_) {
    const bool changed = plan_seed_ != settings_.seed || plan_style_ != settings_.style ||
                         plan_ensemble_ != settings_.ensemble;
    // While an automatic change is pending, the new seed differs from the plan's on purpose;
    // jumping now would cut off the section that is meant to play out.
    if (changed && !auto_pending_) {
      silence();
      queue_movement(0, 0);
    } else if (host_position) {
      const Located at = locate_position(settings_.seed, settings_.style, host_quarters());
      if (at.movement != plan_.movement ||
          std::fabs(static_cast<double>(at.tick) - position_) >= kHostFollowTicks) {
        silence();
        queue_movement(at.movement, at.tick);
      }
    }
  }
  if (running_ && !should_run) pause();
  previous_host_running_ = host_now;
}

void ClassicalPlayer::pause() {
  running_ = false;
  fresh_plan_ = false;
  silence();
}

// Tempo in quarters per minute, shaped by the ticks left in the current section. Tempo sync skips
// this shaping.
double ClassicalPlayer::current_tempo() const {
  if (settings_.sync_tempo) return std::clamp(settings_.tempo_ratio * host_tempo_, 20.0, 400.0);
  const double base = plan_.tempo * plan_.sixteenths_per_beat * 0.25;
  const PlayerSection& s = *current_;
  if (s.index >= plan_.section_count || s.index >= kMaxSections) return base;
  const double r = static_cast<double>(s.start + s.length) - position_;
  if (!(static_cast<double>(s.start) <= position_ && r > 0.0)) return base;
  const PlanSection& section = plan_.sections[s.index];
  const auto bar = static_cast<double>(plan_bar_ticks(plan_));
  const bool held = section.held_ending;
  // A held ending occupies the section's last bar, so the slowing is measured up to where that bar
  // begins.
  const double rest = held ? r - bar : r;
  // Slows in a straight line over two bars, by up to 25 %, or 40 % before a held bar, and 1.35
  // times as much in Romantic style. One bar before the end x is 0.5, giving 0.875 of the base, or
  // about 0.83 in Romantic style.
  if (section.ritardando && rest > 0.0 && rest < 2.0 * bar) {
    const double depth = plan_.style == kRomantic ? 1.35 : 1.0;
    const double x = 1.0 - rest / (2.0 * bar);
    return base * (1.0 - depth * x * (held ? 0.4 : 0.25));
  }
  if (rest > 0.0 && rest < bar / 2.0) return base * 0.94;
  // Reached once the held bar has begun, where rest is zero or negative: the whole bar goes at 55
  // %.
  if (rest < 1.0 && held) return base * 0.55;
  return base;
}

// ---- Scheduling ---------------------------------------------------------------------------

void ClassicalPlayer::prepare_next() {
  const std::uint64_t index = current_->index + 1;
  const std::int64_t start = current_->start + current_->length;
  if (index >= plan_.section_count || auto_pending_) {
    clear_section(*next_, start);
  } else if (incoming_ready_ && incoming_->index == index && incoming_->start == start) {
    // Swapping pointers avoids copying notes; the finished section becomes the buffer for the next
    // result.
    std::swap(next_, incoming_);
    next_->cursor = 0;
    outgoing_carry_ = incoming_carry_;
  } else {
    // The thread's result is not there, so compose here from the state at the end of the section
    // before.
    composer_->load_carry(outgoing_carry_);
    compose_into(*next_, index, start);
    outgoing_carry_ = composer_->save_carry();
  }
  incoming_ready_ = false;
  request_after_next();
}

// Sends out the notes that fall before the end of this sub-block and moves the position there. The
// loop lets a section end inside the window, so the first notes of the next one are not delayed.
// With no next section the position runs on past the end, which end_of_movement measures.
void ClassicalPlayer::schedule() {
  const double tempo = current_tempo();
  const double ticks_per_sample = tempo / 60.0 * kTicksPerQuarter / rate_;
  const double window_end = position_ + kOrchSubBlock * ticks_per_sample;
  NoteRouting routing{parts_, bank_, orchestra_, last_end_, humanise_, rate_};
  for (;;) {
    PlayerSection& s = *current_;
    while (s.cursor < s.notes.size() && static_cast<double>(s.notes[s.cursor].tick) < window_end)
      dispatch_note(routing, s.notes[s.cursor++], sample_clock_, ticks_per_sample);
    if (static_cast<double>(s.start + s.length) > window_end || !exists(*next_) || next_->length < 1) {
      position_ = window_end;
      break;
    }
    std::swap(current_, next_);
    prepare_next();
  }
  end_of_movement();
}

void ClassicalPlayer::end_of_movement() {
  const double end = static_cast<double>(current_->start + current_->length);
  const auto bar = static_cast<double>(plan_bar_ticks(plan_));
  if (!exists(*next_) && position_ >= end) {
    if (auto_pending_) {
      // An automatic change waits one bar after the end, an ordinary change of movement two.
      if (position_ >= end + bar) {
        auto_pending_ = false;
        queue_movement(0, 0);
      }
    } else if (position_ >= end + 2.0 * bar) {
      queue_movement(plan_.movement + 1, 0);
    }
  }
  // The timer advances only while notes are being scheduled, so pauses do not count. When it runs
  // out a new seed is drawn and next_ is dropped; the current section still plays to its end.
  if (settings_.auto_minutes > 0.0f && !auto_pending_) {
    auto_timer_ += kOrchSubBlock / rate_;
    if (auto_timer_ >= static_cast<double>(settings_.auto_minutes) * 60.0) {
      auto_timer_ = 0.0;
      settings_.seed = humanise_.next_u32();
      auto_pending_ = true;
      clear_section(*next_, current_->start + current_->length);
    }
  }
}

// ---- Status -------------------------------------------------------------------------------

moravox::ClsStatus ClassicalPlayer::status() const {
  moravox::ClsStatus s;
  const std::int64_t tick = std::max<std::int64_t>(ticks_of(position_), 0);
  s.tonic = plan_.tonic;
  s.minor = plan_.minor;
  s.local_tonic = plan_.tonic;
  s.local_minor = plan_.minor;
  for (const PlayerSection* section : {current_, next_})
    for (std::size_t i = 0; i < section->segment_count; ++i) {
      const KeySegment& k = section->segments[i];
      // The last segment begun by now wins, which relies on segments being in tick order. Before
      // the first one the movement's own key stands.
      if (k.tick > tick) continue;
      s.local_tonic = k.local_tonic;
      s.local_minor = k.local_minor;
      s.chord = k.label;
    }
  s.tick = tick;
  s.part_levels = part_meter_;
  s.section = current_->index < plan_.section_count ? plan_.sections[current_->index].kind : 0;
  // While running, this reports what the plan was made from; when stopped, the settings that the
  // next start would use.
  if (running_) {
    s.seed = plan_seed_;
    s.style = plan_style_;
    s.ensemble = plan_ensemble_;
  } else {
    s.seed = settings_.seed;
    s.style = settings_.style;
    s.ensemble = settings_.ensemble;
  }
  s.kind = static_cast<std::uint32_t>(plan_.movement_kind);
  s.movement = plan_.movement;
  const std::int64_t bar = plan_bar_ticks(plan_);
  // Bars count from 1, so tick 0 is in bar 1.
  s.bar = static_cast<std::uint32_t>(tick / bar + 1);
  s.bars = static_cast<std::uint32_t>(movement_length_ / bar);
  // Quarters per beat, which turns the tempo back into beats: six sixteenths make 1.5, so 90
  // quarters per minute show as 60.
  const double beat = plan_.sixteenths_per_beat * 0.25;
  s.tempo = beat > 0.0 ? static_cast<float>(current_tempo() / beat) : 0.0f;
  s.level = hall_.level_db();
  s.playing = running_;
  return s;
}

}  // namespace moravox::classical
