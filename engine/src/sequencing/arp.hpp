// The arpeggiator, the step sequencer and the note scheduler that drives both.
//
// The scheduler owns the engine's gate timers, ratchet repeats and pending sequencer
// events. It starts and ends notes through a host (the engine) given to `advance`:
//   host.start_scheduled_voice(key, velocity)  start a voice on channel 0, not channel-keyed
//   host.release_key(key)                      release every sounding voice of that key
//   host.set_seq_mod(value)                    the sequencer modulation a new voice takes
// Keys reach the host as 0..127. All lists keep fixed room, so nothing here allocates
// after construction.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace moravox {

// ---- Step divisions -------------------------------------------------------------------
inline constexpr int kStepDivisionCount = 18;
inline constexpr std::uint64_t kDefaultStepDivision = 10;  // "1/16"
// Length of a step in beats; indexes above 17 read as 17.
float step_division_beats(std::uint64_t index);
const char* step_division_label(std::uint64_t index);

// ---- Settings as the engine copies them from its patch each block ----------------------
struct ArpSettings {
  std::uint64_t division = kDefaultStepDivision;
  float gate = 75.0f;    // percent of the step, 5..150
  float tempo = 120.0f;  // beats per minute, already chosen between patch and MIDI clock
  float swing = 50.0f;   // 25..75
  float ratchet = 0.0f;  // 0..127
  float chance = 0.0f;   // percent 0..100
  std::uint8_t octaveRange = 1;
  std::uint8_t length = 0;
  std::uint8_t mode = 0;        // ArpMode code
  std::uint8_t octaveMode = 0;  // ArpOctaveMode code
  bool enabled = false;
  bool latch = false;
  bool midiTempo = false;
};

inline constexpr int kSeqTracks = 8;
inline constexpr int kSeqSteps = 64;

struct SeqStep {
  float velocity = 0.8f;
  float gate = 60.0f;
  float chance = 100.0f;
  float nudge = 0.0f;
  float modValue = 0.0f;
  std::int8_t note = 0;
  std::uint8_t ratchet = 1;
  bool on = false;
};

struct SeqTrack {
  std::array<SeqStep, kSeqSteps> steps{};
  std::uint8_t length = 16;
  bool on = false;
};

struct SeqSettings {
  std::uint64_t division = kDefaultStepDivision;
  float swing = 50.0f;
  std::array<SeqTrack, kSeqTracks> tracks{};
  std::uint8_t direction = 0;  // SeqDirection code
  bool enabled = false;
  bool latch = false;
  bool midiTempo = false;
};

// ---- Arpeggiator ----------------------------------------------------------------------
struct ArpStep {
  std::array<std::uint8_t, 32> notes{};
  int note_count = 0;
  float velocity = 0.8f;
  std::uint64_t gate_samples = 0;
  std::uint64_t spacing = 0;  // H, samples between hits
  int hits = 1;
};

class ArpState {
 public:
  static constexpr int kMaxStepsPerAdvance = 513;

  ArpState();

  void set_sample_rate(float rate) { sample_rate_ = rate; }
  // The copy of the patch's settings; a change of mode, octave mode or range rebuilds.
  void set_settings(const ArpSettings& s);
  const ArpSettings& settings() const { return settings_; }

  // Key lifecycle (called by note handling).
  void key_down(std::uint8_t key, float velocity);
  void key_up(std::uint8_t key);
  void all_notes_off();

  void rebuild();
  void build_mode_sequence(std::vector<std::uint8_t>& seq, const std::vector<std::uint8_t>& source, int range);
  void apply_octave_mode(std::vector<std::uint8_t>& seq, int range);
  // Generates the steps due within `elapsed` samples into the step list.
  void generate(double elapsed);

  std::span<const ArpStep> steps() const { return {steps_.data(), static_cast<std::size_t>(step_count_)}; }
  void clear_steps() { step_count_ = 0; }

  const std::vector<std::uint8_t>& pattern() const { return pattern_; }
  const std::vector<std::uint8_t>& held() const { return held_; }
  const std::vector<std::uint8_t>& latched() const { return latched_; }
  bool running() const { return running_; }
  double time_to_next_step() const { return time_to_next_; }
  std::uint64_t step_counter() const { return step_counter_; }
  std::uint64_t pattern_index() const { return pattern_index_; }

 private:
  std::uint32_t next_random();
  void build_up(std::vector<std::uint8_t>& out, int octaves) const;

  std::vector<std::uint8_t> held_, latched_, pattern_, sorted_, scratch_;
  // The keys held when the first of them was released since the last key went down.
  std::vector<std::uint8_t> chord_;
  bool releasing_ = false;
  ArpSettings settings_{};
  std::array<float, 128> key_velocity_{};
  std::uint64_t pattern_index_ = 0;
  std::uint64_t step_counter_ = 0;
  double time_to_next_ = 0.0;
  std::uint64_t random_ = 0x5EED;
  float sample_rate_ = 48000.0f;
  bool running_ = false;
  std::array<ArpStep, kMaxStepsPerAdvance> steps_{};
  int step_count_ = 0;
};

// ---- Step sequencer -------------------------------------------------------------------
struct SeqEvent {
  std::uint64_t length = 0;  // gate, samples
  std::uint64_t time = 0;    // samples until due
  float velocity = 0.0f;
  float mod = 0.0f;
  std::uint8_t key = 0;
};

class SeqState {
 public:
  static constexpr std::size_t kEventRoom = 4096;

  SeqState();

  void set_sample_rate(float rate) { sample_rate_ = rate; }
  void set_settings(const SeqSettings& s) { settings_ = s; }
  const SeqSettings& settings() const { return settings_; }
  void set_tempo(float bpm) { tempo_ = bpm; }

  void reset();
  void key_start(std::uint8_t key);
  void key_release(std::uint8_t key);
  void transport_start();
  void transport_stop();
  void all_notes_off();

  bool running() const { return settings_.enabled && (key_gate_ || transport_); }
  // Generates steps for `elapsed` samples and appends their events to the pending list.
  void generate(std::uint64_t elapsed);
  // Moves the events due within `elapsed` samples to the due list, sorted by time.
  void collect_due(std::uint64_t elapsed);
  std::span<const SeqEvent> due() const { return {due_.data(), due_.size()}; }
  void clear_due() { due_.clear(); }
  void drop_pending() { pending_.clear(); }
  const std::vector<SeqEvent>& pending() const { return pending_; }

  // Per track: the step last played, or 255 when the track has not played or the
  // sequencer is not running.
  std::array<std::uint8_t, kSeqTracks> status() const;
  double time_to_next_step() const { return time_to_next_; }
  std::uint8_t base_key() const { return base_key_; }

 private:
  float next_draw();

  std::array<bool, kSeqTracks> played_{};
  std::array<std::uint8_t, kSeqTracks> last_step_{};
  float tempo_ = 120.0f;
  SeqSettings settings_{};
  double time_to_next_ = 0.0;
  double step_counter_ = 0.0;
  std::array<std::uint64_t, kSeqTracks> position_{};
  std::array<std::int8_t, kSeqTracks> direction_{};
  std::uint32_t random_ = 0x51E90123u;
  bool key_gate_ = false;
  std::uint8_t last_key_ = 0;
  bool transport_ = false;
  std::uint8_t base_key_ = 60;
  float sample_rate_ = 48000.0f;
  std::vector<SeqEvent> pending_, due_, generated_;
};

// ---- Scheduler ------------------------------------------------------------------------
class NoteScheduler {
 public:
  static constexpr std::size_t kTimerRoom = 256;
  static constexpr std::size_t kRepeatRoom = 4096;

  struct GateTimer {
    std::uint8_t key;
    std::uint64_t remaining;
  };
  struct Repeat {
    std::uint64_t remaining;
    float velocity;
    std::uint8_t key;
    std::uint64_t gate;
  };

  NoteScheduler();

  ArpState& arp() { return arp_; }
  SeqState& seq() { return seq_; }
  const ArpState& arp() const { return arp_; }
  const SeqState& seq() const { return seq_; }
  const std::vector<GateTimer>& gate_timers() const { return timers_; }
  const std::vector<Repeat>& repeats() const { return repeats_; }
  void clear() {
    timers_.clear();
    repeats_.clear();
    seq_.drop_pending();
  }

  // One scheduler advance over `elapsed` samples. `seq_on`/`arp_on` are the patch's flags.
  template <typename Host>
  void advance(Host& host, std::uint64_t elapsed, bool seq_on, bool arp_on);

 private:
  void set_timer(std::uint8_t key, std::uint64_t length);

  ArpState arp_;
  SeqState seq_;
  std::vector<GateTimer> timers_;
  std::vector<Repeat> repeats_;
  std::vector<std::uint8_t> expired_;
};

inline std::uint8_t scheduler_key(std::uint8_t key) { return key > 127 ? 127 : key; }

template <typename Host>
void NoteScheduler::advance(Host& host, std::uint64_t a, bool seq_on, bool arp_on) {
  // 1. Gate timers that run out end their key's notes.
  expired_.clear();
  for (std::size_t i = 0; i < timers_.size();) {
    GateTimer& t = timers_[i];
    t.remaining = t.remaining > a ? t.remaining - a : 0;
    if (t.remaining == 0) {
      expired_.push_back(t.key);
      timers_.erase(timers_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      ++i;
    }
  }
  for (std::uint8_t key : expired_) host.release_key(key);

  // 2. Ratchet repeats that fall due.
  for (std::size_t i = 0; i < repeats_.size();) {
    Repeat& r = repeats_[i];
    if (r.remaining > a) {
      r.remaining -= a;
      ++i;
      continue;
    }
    const Repeat due = r;
    r = repeats_.back();
    repeats_.pop_back();
    host.start_scheduled_voice(due.key, due.velocity);
    set_timer(due.key, std::max<std::uint64_t>(due.gate, 1));
  }

  if (!(seq_on || arp_on)) {
    repeats_.clear();
    seq_.drop_pending();
    return;
  }

  // 3. The sequencer replaces the arpeggiator while it is enabled.
  arp_.clear_steps();
  seq_.clear_due();
  if (seq_on) {
    seq_.generate(a);
    seq_.collect_due(a);
  } else {
    seq_.drop_pending();
    arp_.generate(static_cast<double>(a));
  }
  for (const ArpStep& step : arp_.steps()) {
    for (int n = 0; n < step.note_count; ++n) {
      const std::uint8_t key = step.notes[static_cast<std::size_t>(n)];
      const std::uint64_t gate = std::max<std::uint64_t>(step.gate_samples, 1);
      host.start_scheduled_voice(key, step.velocity);
      set_timer(key, gate);
      for (int h = 1; h < step.hits && repeats_.size() < kRepeatRoom; ++h) {
        repeats_.push_back(Repeat{static_cast<std::uint64_t>(h) * std::max<std::uint64_t>(step.spacing, 1),
                                  step.velocity, key, gate});
      }
    }
  }
  for (const SeqEvent& e : seq_.due()) {
    host.set_seq_mod(e.mod);
    host.start_scheduled_voice(e.key, std::max(e.velocity, 0.01f));
    host.set_seq_mod(0.0f);
    set_timer(e.key, std::max<std::uint64_t>(e.length, 1));
  }
}

}  // namespace moravox
