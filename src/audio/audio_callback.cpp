/*
 * Carries one audio block from waiting commands to device samples, with run_callback setting the
 * order. It retries pending returns, drains the command channel through CommandApplier, sorts the
 * timed notes, renders between their offsets, converts each stretch, then publishes and hands
 * releases back. Plain commands act on the engines before any frame is rendered, while MIDI notes
 * go through the timed queue. Both kinds share the hold list and the pedal flag, so a note
 * released under the pedal by either path is let go when the pedal lifts. A MIDI note is placed by
 * its distance from the previous block's start, so it sounds about one block late but keeps its
 * spacing.
 */
#include "audio/audio_callback.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <type_traits>
#include <utility>

#include "moravox_engine.hpp"

namespace moravox {

namespace {

constexpr float kMaxFinalGain = 2.0f;
constexpr std::int32_t kMaxSeekBars = 64;
constexpr std::uint8_t kMaxKey = 127;

bool valid_key(std::uint8_t key) { return key <= kMaxKey; }

// Try-lock publishing: writes only when the block's lock is free right now.
template <typename F>
void publish_if_free(std::mutex& mutex, F&& write) {
  // A lock held elsewhere skips this block's update, and the next block tries again. The writer
  // must return normally, since the unlock simply follows it.
  if (!mutex.try_lock()) return;
  write();
  mutex.unlock();
}

// The first envelope times the fade gain, so an envelope at 0.8 with a fade at 0.5 reads 0.4. A
// voice that has finished reads 0 even while its slot is still marked in use.
float voice_meter_level(const Engine& engine, std::size_t slot) {
  if (!engine.slot_in_use(slot)) return 0.0f;
  const Voice& v = engine.slot_voice(slot);
  const bool finished = (v.released && v.envs[0].is_idle()) || (v.fade_step > 0.0f && v.fade_gain <= 0.0f);
  if (finished) return 0.0f;
  return clamp_finite(v.envs[0].value * v.fade_gain, 0.0f, 1.0f);
}

}  // namespace

// CLOCK_MONOTONIC does not jump when the wall time is set, so the differences queue_midi_note
// takes stay meaningful. Received times must come from the same clock.
MonoTime monotonic_now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return {static_cast<std::int64_t>(ts.tv_sec), static_cast<std::uint32_t>(ts.tv_nsec)};
}

// ---- Hold list ------------------------------------------------------------------------------

bool HoldList::contains(const HeldNote& note) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (items_[i] == note) return true;
  }
  return false;
}

// Looks at the key alone, for note-offs that carry no channel; contains() compares channel and
// keyed as well.
bool HoldList::contains_key(std::uint8_t key) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (items_[i].key == key) return true;
  }
  return false;
}

void HoldList::push_back(const HeldNote& note) {
  if (count_ < kRoom) items_[count_++] = note;
}

void HoldList::remove_key(std::uint8_t key) {
  // Compacts in place: the write index never passes the read index, so no unread entry is
  // overwritten. Keys 60, 64, 60, 67 without 60 become 64, 67 and the count drops to 2.
  std::size_t kept = 0;
  for (std::size_t i = 0; i < count_; ++i) {
    if (items_[i].key != key) items_[kept++] = items_[i];
  }
  count_ = kept;
}

// `sustain` is the pedal as it stands when the note is applied. A note-off goes to every engine, a
// note-on to the front one only.
void apply_midi_note(const MidiNote& note, EngineStack& stack, HoldList& held, bool sustain) {
  if (!valid_key(note.key)) return;
  auto& engines = stack.engines();
  if (note.off) {
    if (sustain) {
      const HeldNote h{note.key, note.channel, note.keyed};
      if (!held.contains(h)) held.push_back(h);
    } else {
      note_off_channel(engines, note.key, note.channel, note.keyed);
    }
    return;
  }
  // A key struck again must leave the hold list first, or lifting the pedal would release the new
  // note because of the old note-off.
  held.remove_key(note.key);
  if (!engines.empty()) engines.front()->note_on_channel(note.key, note.channel, note.keyed, note.velocity);
}

// ---- Render state -----------------------------------------------------------------------------

RenderState::RenderState(CommandReceiver commands, std::shared_ptr<ReturnChannel> returns,
                         std::shared_ptr<AudioBlocks> blocks, std::unique_ptr<EngineStack> stack, Setup setup)
    : returns_(std::move(returns)),
      commands_(std::move(commands)),
      blocks_(std::move(blocks)),
      stack_(std::move(stack)),
      sample_rate_(setup.sample_rate),
      channels_(setup.channels),
      clock_(setup.clock ? std::move(setup.clock) : std::function<MonoTime()>(monotonic_now)),
      left_(std::max(setup.max_block_frames, kMinRenderFrames), 0.0f),
      right_(left_.size(), 0.0f) {
  // A null stack or null blocks become empty ones, so the rest of the class can dereference both
  // without a test. `returns_` gets no such substitute and must not be null.
  if (!stack_) stack_ = std::make_unique<EngineStack>(std::vector<std::unique_ptr<Engine>>{});
  if (!blocks_) blocks_ = std::make_shared<AudioBlocks>();
}

// Takes over a raw pointer the caller has already released from its unique_ptr, so there is one
// owner at a time. Null is ignored.
void RenderState::give_back(ReturnKind kind, void* object) {
  if (object != nullptr) return_to_owner(*returns_, pending_, kind, object);
}

bool RenderState::engines_have_room_for_patch() const {
  for (const auto& e : stack_->engines()) {
    if (!e->released().has_room_for_patch()) return false;
  }
  return true;
}

// Offset is the time since the previous block began, in frames. At 48,000 Hz a note received 10 ms
// after that start lands on frame 480; in a block of 1,024 frames one received after 30 ms would
// be frame 1,440 and is held to `latest`, 1,023. Without a received time, or in the first block,
// the offset is 0, as it is for a note older than the previous block.
void RenderState::queue_midi_note(const MidiNote& note, const std::optional<MonoTime>& received,
                                  std::uint64_t latest) {
  if (!valid_key(note.key)) return;
  // A full queue does not drop the note: it is applied at once, ahead of those already queued.
  if (timed_count_ >= kTimedNoteRoom) {
    apply_midi_note(note, *stack_, held_, sustain_);  // sounds from the block's start
    return;
  }
  std::uint64_t offset = 0;
  if (received && previous_block_) {
    // Seconds are subtracted as integers before the conversion to double, so a large clock value
    // costs no precision. The nanosecond part may be negative: 5 s 2,000,000 ns less 4 s
    // 998,000,000 ns is 1 - 0.996, or 0.004 s.
    const double d = static_cast<double>(received->seconds - previous_block_->seconds) +
                     (static_cast<double>(received->nanoseconds) - static_cast<double>(previous_block_->nanoseconds)) /
                         1e9;
    if (d > 0.0) offset = saturating_cast<std::uint64_t>(d * static_cast<double>(sample_rate_));
    offset = std::min(offset, latest);
  }
  timed_[timed_count_++] = {offset, note};
}

// Stable and in place: each note moves back past the later offsets only.
void RenderState::sort_timed_queue() {
  for (std::size_t i = 1; i < timed_count_; ++i) {
    const TimedNote t = timed_[i];
    std::size_t j = i;
    // The strict comparison keeps notes of equal offset in arrival order, so a note-off followed
    // by a note-on of the same key at one frame is not reversed. Insertion sort needs no extra
    // memory, which std::stable_sort may allocate.
    while (j > 0 && timed_[j - 1].offset > t.offset) {
      timed_[j] = timed_[j - 1];
      --j;
    }
    timed_[j] = t;
  }
}

// The visitor for command payloads, one overload per kind. Payloads come by reference so that an
// overload can take the owned object out of its box; a box that is already null is skipped for
// settings, cabinets and instruments.
struct CommandApplier {
  RenderState& s;
  std::uint64_t latest;

  std::vector<std::unique_ptr<Engine>>& engines() { return s.stack_->engines(); }
  Engine* first() { return engines().empty() ? nullptr : engines().front().get(); }
  template <typename F>
  void each(F&& f) {
    for (auto& e : engines()) f(*e);
  }

  void operator()(std::monostate&) {}
  // Not queued like a MIDI note: it takes effect before rendering, so it sounds from the block's
  // first frame.
  void operator()(cmd::NoteOn& c) {
    if (!valid_key(c.key)) return;
    s.held_.remove_key(c.key);
    if (Engine* e = first()) e->note_on(c.key, c.velocity);
  }
  void operator()(cmd::NoteOff& c) {
    if (!valid_key(c.key)) return;
    if (s.sustain_) {
      // With no channel in the message, any held entry of this key, whatever its channel, keeps a
      // second one from being added.
      if (!s.held_.contains_key(c.key)) s.held_.push_back({c.key, 0, false});
    } else {
      each([&](Engine& e) { e.note_off(c.key); });
    }
  }
  // The held notes are forgotten too, so a later pedal lift does not release them again. The pedal
  // flag itself stays as it was.
  void operator()(cmd::AllNotesOff&) {
    s.held_.clear();
    each([](Engine& e) { e.all_notes_off(); });
  }
  // Pressing only sets the flag. Lifting releases the held notes in the order they were let go:
  // keyed entries by key and channel, the others by key alone with their channel ignored.
  void operator()(cmd::Sustain& c) {
    s.sustain_ = c.on;
    if (c.on) return;
    for (const HeldNote& h : s.held_.items()) {
      if (h.keyed) {
        note_off_channel(engines(), h.key, h.channel, h.keyed);
      } else {
        each([&](Engine& e) { e.note_off(h.key); });
      }
    }
    s.held_.clear();
  }
  void operator()(cmd::PolyPressure& c) {
    if (!valid_key(c.key)) return;
    each([&](Engine& e) { e.set_poly_pressure(c.key, c.pressure); });
  }
  void operator()(cmd::MidiNoteOff& c) { s.queue_midi_note({true, c.key, c.channel, c.keyed, 0.0f}, c.received, latest); }
  void operator()(cmd::MidiNoteOn& c) {
    s.queue_midi_note({false, c.key, c.channel, c.keyed, c.velocity}, c.received, latest);
  }
  void operator()(cmd::MpeExpression& c) {
    // The mask keeps the channel in 0 to 15, so 17 becomes 1. The two flags tell a missing bend or
    // timbre from a real value of 0, since both arrive as 0.0.
    apply_mpe_expression(engines(), c.channel & 0x0F, c.bend.has_value(), c.timbre.has_value(), c.bend.value_or(0.0f),
                         c.timbre.value_or(0.0f));
  }
  void operator()(cmd::UserCabIr& c) {
    if (!c.cabinet) return;
    // Installed by value: the rig copies the prepared taps, nothing is allocated here.
    each([&](Engine& e) { e.rack().amp_rig().set_user_cabinet(c.cabinet->ir); });
    // Handed back last, because each engine reads the impulse response through this box.
    s.give_back(ReturnKind::Cabinet, c.cabinet.release());
  }
  void operator()(cmd::ControlChange& c) {
    if (c.controller > 127) return;
    each([&](Engine& e) { e.set_controller(c.controller, c.value); });
  }
  void operator()(cmd::PitchBend& c) {
    each([&](Engine& e) { e.set_pitch_bend(c.bend); });
  }
  void operator()(cmd::ChannelPressure& c) {
    each([&](Engine& e) { e.set_channel_pressure(c.pressure); });
  }
  // The rates are compared exactly, which works because a float holds whole numbers up to
  // 16,777,216 without rounding. Both ways out hand the instrument back, and may_take has already
  // made sure the pending list has a place for it.
  void operator()(cmd::ApplyPatch& c) {
    if (!c.instrument) return;
    // Built for another output's rate (a push that raced an output restart): never played;
    // the push that follows the restart brings the instrument at this rate.
    if (c.instrument->patch.sampleRate != static_cast<float>(s.sample_rate_)) {
      s.give_back(ReturnKind::Instrument, c.instrument.release());
      return;
    }
    apply_patch_all(engines(), c.instrument->patch, c.instrument->copies);
    s.give_back(ReturnKind::Instrument, c.instrument.release());
  }
  void operator()(cmd::FinalGain& c) { s.stack_->set_final_gain(clamp_finite(c.gain, 0.0f, kMaxFinalGain)); }
  void operator()(cmd::SeqTransport& c) {
    each([&](Engine& e) { e.sequencer_transport(c.play); });
  }
  void operator()(cmd::DrumTransport& c) {
    each([&](Engine& e) { e.rack().drum_sequencer().set_transport(c.play); });
  }
  void operator()(cmd::DrumFillIn& c) {
    if (c.index > 3) return;
    each([&](Engine& e) { e.rack().drum_sequencer().start_fill(static_cast<int>(c.index)); });
  }
  void operator()(cmd::DrumHit& c) {
    if (c.voice > 15) return;
    each([&](Engine& e) { e.rack().drum_hit(c.voice, c.velocity); });
  }
  void operator()(cmd::ExternalTempo& c) {
    // Written as a negated comparison so that NaN is turned away as well; isfinite then catches
    // infinity.
    if (!(c.bpm > 0.0f) || !std::isfinite(c.bpm)) return;
    each([&](Engine& e) { e.set_external_tempo(c.bpm); });
  }
  void operator()(cmd::GenSettings& c) {
    if (!c.settings) return;
    // Without a generative player the settings are not applied, but the object still goes back to
    // its owner.
    if (auto* p = s.stack_->generative()) p->apply_settings(*c.settings);
    s.give_back(ReturnKind::GenSettings, c.settings.release());
  }
  void operator()(cmd::GenPlay& c) {
    if (auto* p = s.stack_->generative()) p->set_playing(c.play);
  }
  void operator()(cmd::GenAudition& c) {
    if (auto* p = s.stack_->generative()) p->audition(c.layer);
  }
  void operator()(cmd::MidiTransport& c) {
    // A position that is NaN or infinite counts as absent, so the players see the flag cleared and
    // 0.0 in its place.
    const bool given = c.position.has_value() && std::isfinite(*c.position);
    const HostTransport t{0, given, given ? *c.position : 0.0, c.playing};
    if (auto* p = s.stack_->generative()) p->set_host_transport(t);
    if (auto* p = s.stack_->classical()) p->set_host_transport(t);
  }
  void operator()(cmd::ClsSettings& c) {
    if (!c.settings) return;
    if (auto* p = s.stack_->classical()) p->apply_settings(*c.settings);
    s.give_back(ReturnKind::ClassicalSettings, c.settings.release());
  }
  void operator()(cmd::ClsPlay& c) {
    if (auto* p = s.stack_->classical()) p->set_playing(c.play);
  }
  void operator()(cmd::ClsSeek& c) {
    // Bounds a single command to 64 bars either way: a request for -100 becomes -64.
    if (auto* p = s.stack_->classical()) p->add_seek(std::clamp(c.bars, -kMaxSeekBars, kMaxSeekBars));
  }
  void operator()(cmd::ClsStop&) {
    if (auto* p = s.stack_->classical()) p->request_stop();
  }
  // A slot engine for an absent player goes back whole, like a replaced one.
  void operator()(cmd::GenSlotPatch& c) {
    std::unique_ptr<Engine> back = std::move(c.engine);
    // The box is moved into the call before the result is assigned, so `back` ends up holding
    // whatever the player returns. A null result is harmless, as give_back ignores it.
    if (auto* p = s.stack_->generative()) back = p->swap_layer_patch(c.slot, std::move(back));
    s.give_back(ReturnKind::Engine, back.release());
  }
  void operator()(cmd::ClsSlotPatch& c) {
    std::unique_ptr<Engine> back = std::move(c.engine);
    if (auto* p = s.stack_->classical()) back = p->swap_part_patch(c.slot, std::move(back));
    s.give_back(ReturnKind::Engine, back.release());
  }
  void operator()(cmd::SoundSetSlotPatch& c) {
    std::unique_ptr<Engine> back = std::move(c.engine);
    if (auto* p = s.stack_->classical()) back = p->swap_sound_set_patch(c.slot, std::move(back));
    s.give_back(ReturnKind::Engine, back.release());
  }
};

// A command is popped only after it has been applied. One that may_take refuses stays at the
// front, which keeps the order of everything behind it. Room is tested again for each command,
// since those just applied may have used it up.
void RenderState::take_commands(std::uint64_t latest) {
  CommandApplier apply{*this, latest};
  for (std::size_t taken = 0; taken < kMaxCommandsPerBlock; ++taken) {
    EngineCommand* next = commands_.front();
    if (next == nullptr || !may_take(*next)) return;
    // Applied where it lies: every box it carries is taken out and handed back, so the
    // place it leaves in the channel owns nothing when a producer reuses it.
    std::visit(apply, next->payload());
    commands_.pop();
  }
}

// Positions count from the start of the render buffers, not of the block. An empty range returns
// early, so the stack is never asked for zero frames.
void RenderState::render_stretch(std::size_t from, std::size_t to) {
  if (from >= to) return;
  stack_->render(std::span<float>(left_.data() + from, to - from), std::span<float>(right_.data() + from, to - from));
}

// Shows the front engine only. Levels past its polyphony are written as 0 so that none linger from
// an engine with more voices; with no engine only the count is reset.
void RenderState::publish_voices() {
  const auto& engines = stack_->engines();
  AudioBlocks& b = *blocks_;
  publish_if_free(b.voice_mutex, [&] {
    if (engines.empty()) {
      b.voice_count.store(0, std::memory_order_relaxed);
      return;
    }
    const Engine& e = *engines.front();
    const std::size_t slots = std::min(e.polyphony(), b.voice_levels.size());
    for (std::size_t i = 0; i < b.voice_levels.size(); ++i) {
      b.voice_levels[i] = i < slots ? voice_meter_level(e, i) : 0.0f;
    }
    b.voice_count.store(slots, std::memory_order_relaxed);
  });
}

// `frames` is the block's length, `last_stretch` how many of its final frames are still in
// the render buffers (all of them unless the block was rendered in stretches).
void RenderState::publish(std::size_t frames, std::size_t last_stretch) {
  AudioBlocks& b = *blocks_;
  const auto& engines = stack_->engines();
  if (auto* p = stack_->generative()) publish_if_free(b.gen_mutex, [&] { b.gen = p->status(); });
  if (auto* p = stack_->classical()) publish_if_free(b.cls_mutex, [&] { b.cls = p->status(); });
  if (!engines.empty()) {
    const auto steps = engines.front()->scheduler().seq().status();
    std::uint64_t word = 0;
    // Packs eight steps into one word, entry 0 in the lowest byte, so a single atomic store
    // publishes them together without a lock. A missing entry is 255: steps 3 and 5 alone would
    // give 0xFFFFFFFFFFFF0503.
    for (std::size_t t = 0; t < 8; ++t) word |= std::uint64_t{t < steps.size() ? steps[t] : std::uint8_t{255}} << (8 * t);
    b.sequencer_steps.store(word, std::memory_order_relaxed);
  }
  publish_if_free(b.drum_mutex, [&] {
    b.drum = snapshot_drum_status(engines.empty() ? nullptr : &engines.front()->rack().drum_sequencer());
  });
  publish_if_free(b.vu_mutex, [&] { b.vu = {stack_->peak_left(), stack_->peak_right()}; });
  publish_if_free(b.scope_mutex, [&] {
    // The scope is a ring of interleaved left and right pairs. Fewer than two floats would make
    // its length 0 and the modulo below a division by zero.
    if (b.scope.size() < 2) return;
    const std::size_t ring = b.scope.size() / 2;
    const std::size_t n = std::min({frames, ring, last_stretch});
    const std::uint64_t c = b.scope_frames.load(std::memory_order_relaxed);
    // Takes the newest frames when not all of them fit. The running count gives the place: in a
    // ring of 4,096 frames, 200 frames written at count 4,000 fill 4,000 to 4,095 and then 0 to
    // 103.
    const std::size_t from = last_stretch - n;
    for (std::size_t j = 0; j < n; ++j) {
      const auto f = static_cast<std::size_t>((c + j) % ring);
      b.scope[2 * f] = left_[from + j];
      b.scope[2 * f + 1] = right_[from + j];
    }
    // Grows by the frames copied, not by the block's length, so a block skipped because the lock
    // was taken leaves no gap in the ring.
    b.scope_frames.store(c + n, std::memory_order_relaxed);
  });
  publish_if_free(b.osc_mutex, [&] {
    const OscLevels levels = gather_osc_levels(engines);
    const std::size_t n = std::min(levels.levels.size(), b.osc_levels.size());
    for (std::size_t i = 0; i < n; ++i) b.osc_levels[i] = levels.levels[i];
  });
  publish_voices();
}

void RenderState::hand_over_released() {
  for (const auto& e : stack_->engines()) {
    // The pending list is checked before a slot is acquired, because an acquired slot has to be
    // sent back through that list or the channel.
    if (e->released().size() == 0 || pending_.full()) continue;
    ReleaseSlot* slot = returns_->acquire_release_slot();
    if (slot == nullptr) return;  // every batch is out; the list waits a block
    e->released().hand_over(slot->batch);
    give_back(ReturnKind::Released, slot);
  }
}

// ---- The callback -----------------------------------------------------------------------------

namespace {

// Held to -1..1; a sample that is not a number is silence rather than a full-scale click.
float clamp_output(float v) {
  // Only NaN differs from itself. The test must come first, as std::clamp would pass NaN through,
  // and it relies on a build without fast-math options.
  if (v != v) return 0.0f;
  return std::clamp(v, -1.0f, 1.0f);
}

template <typename Sample>
Sample convert_sample(float v) {
  if constexpr (std::is_same_v<Sample, float>) {
    return v;
  } else {
    // 0.5 becomes 16,384 and -1.0 becomes -32,768; 1.0 would be 32,768 and is held to 32,767.
    const auto s = saturating_cast<std::int16_t>(v * 32768.0f);
    if constexpr (std::is_same_v<Sample, std::int16_t>) {
      return s;
    } else {
      // Flipping the top bit equals adding 32,768 in 16 bits: -32,768 becomes 0, 0 becomes 32,768
      // and 32,767 becomes 65,535.
      return static_cast<std::uint16_t>(static_cast<std::uint16_t>(s) ^ 0x8000u);
    }
  }
}

template <typename Sample>
constexpr Sample silence() {
  if constexpr (std::is_same_v<Sample, std::uint16_t>) {
    return 32768;
  } else {
    return Sample{0};
  }
}

template <typename Sample>
void convert_into(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                  std::span<Sample> out) {
  // Must precede the division by `channels` below.
  if (channels == 0) return;
  const std::size_t frames = std::min({left.size(), right.size(), out.size() / channels});
  Sample* dst = out.data();
  for (std::size_t i = 0; i < frames; ++i) {
    // Both sides are clamped before the mono mix, so the average cannot leave the range: 1.5 and
    // 0.5 give 0.75, not 1.0.
    const float l = clamp_output(left[i]);
    const float r = clamp_output(right[i]);
    if (channels == 1) {
      *dst++ = convert_sample<Sample>((l + r) * 0.5f);
      continue;
    }
    *dst++ = convert_sample<Sample>(l);
    *dst++ = convert_sample<Sample>(r);
    for (std::uint32_t c = 2; c < channels; ++c) *dst++ = silence<Sample>();
  }
}

}  // namespace

template <typename Sample>
void run_callback(RenderState& s, std::span<Sample> out) {
  // Comes before the commands, since every place freed in the pending list lets take_commands
  // accept another returning one.
  retry_pending_returns(*s.returns_, s.pending_);
  // Read once at the block's start and kept as `previous_block_` at the end; the next block
  // measures its notes from here.
  const MonoTime now = s.clock_();
  const std::size_t frames = s.channels_ == 0 ? 0 : out.size() / s.channels_;
  const std::uint64_t latest = frames == 0 ? 0 : frames - 1;

  s.take_commands(latest);
  s.sort_timed_queue();

  // A block longer than the render buffers runs in stretches of their length, the short one
  // first, so that the last stretch still holds the frames the scope shows.
  const std::size_t cap = s.left_.size();
  // Rounds up. With buffers of 8,192 frames a block of 20,000 takes 3 stretches: 3,616 first, then
  // 8,192 twice.
  const std::size_t stretches = frames == 0 ? 0 : (frames + cap - 1) / cap;
  std::size_t begin = 0;
  std::size_t len = stretches == 0 ? 0 : frames - (stretches - 1) * cap;
  std::size_t q = 0;
  for (std::size_t k = 0; k < stretches; ++k) {
    std::size_t pos = 0;
    // Renders up to each note, applies it and goes on from there. Notes at 100, 100 and 300 in a
    // stretch of 512 render 0 to 100, 100 to 300 and 300 to 512, with both first notes applied at
    // 100.
    while (q < s.timed_count_ && s.timed_[q].offset < begin + len) {
      // Sorted, and every earlier offset went to an earlier stretch: offset >= begin.
      const std::size_t o = static_cast<std::size_t>(s.timed_[q].offset) - begin;
      if (pos < o) {
        s.render_stretch(pos, o);
        pos = o;
      }
      apply_midi_note(s.timed_[q].note, *s.stack_, s.held_, s.sustain_);
      ++q;
    }
    s.render_stretch(pos, len);
    convert_frames(std::span<const float>(s.left_.data(), len), std::span<const float>(s.right_.data(), len),
                   s.channels_, out.subspan(begin * s.channels_));
    begin += len;
    // After the last stretch `len` must keep that stretch's length, because publish uses it to
    // find the valid end of the render buffers.
    if (k + 1 < stretches) len = cap;
  }
  // Offsets are at most `frames` - 1, so notes remain here only when the block has no frames; they
  // are applied rather than lost.
  for (; q < s.timed_count_; ++q) apply_midi_note(s.timed_[q].note, *s.stack_, s.held_, s.sustain_);
  s.timed_count_ = 0;
  s.previous_block_ = now;

  s.publish(frames, len);
  s.hand_over_released();
  // Any samples past the last whole frame are left silent.
  for (std::size_t i = frames * s.channels_; i < out.size(); ++i) out[i] = silence<Sample>();
}

void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<float> out) {
  convert_into(left, right, channels, out);
}
void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<std::int16_t> out) {
  convert_into(left, right, channels, out);
}
void convert_frames(std::span<const float> left, std::span<const float> right, std::uint32_t channels,
                    std::span<std::uint16_t> out) {
  convert_into(left, right, channels, out);
}

void audio_callback(RenderState& state, std::span<float> out) { run_callback(state, out); }
void audio_callback(RenderState& state, std::span<std::int16_t> out) { run_callback(state, out); }
void audio_callback(RenderState& state, std::span<std::uint16_t> out) { run_callback(state, out); }

void stream_error_callback(std::string_view description, bool device_gone, std::atomic<bool>& restart_flag) {
  std::string line = "moravox: audio stream error: ";
  line.append(description);
  line.push_back('\n');
  std::fputs(line.c_str(), stderr);
  // The flag is only ever raised here, so a later error of another kind does not cancel a restart
  // already asked for.
  if (device_gone) restart_flag.store(true, std::memory_order_release);
}

}  // namespace moravox
