/*
 * Turns held keys into arpeggio steps and a step grid into timed events, both measured in samples.
 * Key changes rebuild a note pattern, which the arpeggiator's generate walks as time passes. The
 * sequencer's generate instead queues events in pending_, and collect_due, called next with the
 * same sample count, hands over those now due. The scheduler's advance runs one of the two per
 * call, starts the notes and arms their gate timers. Both players carry time_to_next_ from call to
 * call, which keeps the beat steady across block borders.
 */
#include "sequencing/arp.hpp"

#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox {
namespace {

struct DivisionRow {
  const char* label;
  float beats;
};

// A beat is a quarter note, and a T row lasts two thirds of its plain one: 1/8T is 0.5 * 2/3 =
// 1/3. Settings store the row index, so reordering rows would change what stored values mean.
constexpr std::array<DivisionRow, kStepDivisionCount> kDivisions = {{
    {"64'", 32.0f},          {"32'", 16.0f},         {"24'", 12.0f},         {"16'", 8.0f},
    {"12'", 6.0f},           {"8'", 4.0f},           {"1/1", 4.0f},          {"1/2", 2.0f},
    {"1/4", 1.0f},           {"1/8", 0.5f},          {"1/16", 0.25f},        {"1/32", 0.125f},
    {"1/1T", 8.0f / 3.0f},   {"1/2T", 4.0f / 3.0f},  {"1/4T", 2.0f / 3.0f},  {"1/8T", 1.0f / 3.0f},
    {"1/16T", 1.0f / 6.0f},  {"1/32T", 1.0f / 12.0f},
}};

// Arpeggiator mode and octave-mode codes as the value words give them.
enum : std::uint8_t { kUp = 0, kDown, kUpDn, kUpAndDn, kOrder, kRandOnce, kRandom, kChord, kPhrase };
enum : std::uint8_t { kOctUp = 0, kOctDn, kOctUpDn, kOctAlt, kOctAlt2, kOctRandom };
enum : std::uint8_t { kForward = 0, kBackward, kPingPong, kRandomDir };

// Patterns keep fixed room; latched patterns that spread again by octaves are cut there.
constexpr std::size_t kPatternRoom = 4096;

// Results above 127 may stay in the pattern; generate brings them into key range when it emits the
// step, so 100 raised three octaves is stored as 136 and sounds as 127.
std::uint8_t add_octaves(std::uint8_t note, int octaves) {
  const int v = note + 12 * octaves;
  return static_cast<std::uint8_t>(v > 255 ? 255 : v);
}

template <typename T>
T clampv(T v, T lo, T hi) {
  return v < lo ? lo : (v > hi ? hi : v);
}

float clampf(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;  // NaN reads as the low end
  return v > hi ? hi : v;
}

// Entries beyond the room are dropped silently. The callers' vectors are reserved to the same
// size, so a push here does not reallocate.
void push_capped(std::vector<std::uint8_t>& v, std::uint8_t x) {
  if (v.size() < kPatternRoom) v.push_back(x);
}

}  // namespace

float step_division_beats(std::uint64_t index) { return kDivisions[index > 17 ? 17 : index].beats; }
const char* step_division_label(std::uint64_t index) { return kDivisions[index > 17 ? 17 : index].label; }

// ---- ArpState -------------------------------------------------------------------------
ArpState::ArpState() {
  // 128 is enough because key_down folds keys to 0..127 and keeps held_ free of repeats.
  held_.reserve(128);
  chord_.reserve(128);
  latched_.reserve(kPatternRoom);
  pattern_.reserve(kPatternRoom);
  sorted_.reserve(kPatternRoom);
  scratch_.reserve(kPatternRoom);
  key_velocity_.fill(0.8f);
}

// The state is copied back so that the sequence runs on between calls. Shuffles, random octaves,
// random steps and ratchet chance share it, so an extra draw in one place shifts the results of
// the others.
std::uint32_t ArpState::next_random() {
  SplitMix64 g{random_};
  const std::uint32_t r = g.next_upper32();
  random_ = g.state;
  return r;
}

void ArpState::set_settings(const ArpSettings& s) {
  // Settings are handed over again each block, and a rebuild redraws the random orders. Rebuilding
  // without this test would reshuffle a rand-once pattern on every block.
  const bool shape_changed =
      s.mode != settings_.mode || s.octaveMode != settings_.octaveMode || s.octaveRange != settings_.octaveRange;
  settings_ = s;
  if (shape_changed) rebuild();
}

// A new key ends the latched chord and starts collecting a fresh one. Pressing a key that is
// already held updates its velocity but leaves its place in the press order.
void ArpState::key_down(std::uint8_t key, float velocity) {
  key = scheduler_key(key);
  key_velocity_[key] = velocity;
  latched_.clear();
  releasing_ = false;
  if (std::find(held_.begin(), held_.end(), key) == held_.end()) held_.push_back(key);
  // The clock restarts only from rest, with the first step due at once. Keys added to a running
  // arpeggio, or a new chord over a latched one, join at the next step without disturbing the
  // beat.
  if (!running_) {
    pattern_index_ = 0;
    step_counter_ = 0;
    time_to_next_ = 0.0;
    running_ = true;
  }
  rebuild();
}

void ArpState::key_up(std::uint8_t key) {
  key = scheduler_key(key);
  const auto it = std::find(held_.begin(), held_.end(), key);
  const bool was_held = it != held_.end();
  if (was_held) {
    // The first release after a key went down closes the chord: the keys held together at
    // that moment are what a latch keeps, whichever order they are let go in.
    if (!releasing_) chord_.assign(held_.begin(), held_.end());
    releasing_ = true;
    held_.erase(it);
  }
  if (held_.empty()) {
    if (settings_.latch) {
      // Only the release of the last held key latches: a stray note-off (a key never
      // pressed, a second release) leaves the latched chord as it is. The latched keys are
      // the chord's own keys, so the latched arpeggio walks the pattern the chord played.
      if (was_held && latched_.empty()) latched_.assign(chord_.begin(), chord_.end());
    } else {
      running_ = false;
      latched_.clear();
    }
  }
  rebuild();
}

void ArpState::all_notes_off() {
  held_.clear();
  latched_.clear();
  chord_.clear();
  releasing_ = false;
  running_ = false;
  rebuild();
}

// Octaves are laid end to end without merging: 48 and 60 over two octaves give 48 60 60 72.
void ArpState::build_up(std::vector<std::uint8_t>& out, int octaves) const {
  out.clear();
  for (int o = 0; o < octaves; ++o) {
    for (std::uint8_t n : sorted_) push_capped(out, add_octaves(n, o));
  }
}

// The mode's walk over the held notes (sorted_ holds them sorted, without repeats) across
// `range` octaves.
void ArpState::build_mode_sequence(std::vector<std::uint8_t>& seq, const std::vector<std::uint8_t>& source,
                                   int range) {
  switch (settings_.mode) {
    case kDown:
      seq.clear();
      for (int o = range - 1; o >= 0; --o) {
        for (auto it = sorted_.rbegin(); it != sorted_.rend(); ++it) push_capped(seq, add_octaves(*it, o));
      }
      break;
    case kUpDn: {
      build_up(seq, range);
      const std::size_t n = seq.size();
      // The top note is repeated at the turn and the bottom one at the wrap: 60 64 67 becomes 60
      // 64 67 67 64 60.
      for (std::size_t i = n; i-- > 0;) push_capped(seq, seq[i]);
      break;
    }
    case kUpAndDn: {
      build_up(seq, range);
      const std::size_t n = seq.size();
      if (n >= 3) {
        // Starting one entry lower plays the top once: 60 64 67 becomes 60 64 67 64 60.
        for (std::size_t i = n - 1; i-- > 0;) push_capped(seq, seq[i]);
      }
      break;
    }
    case kOrder:
      seq.clear();
      for (int o = 0; o < range; ++o) {
        // Reads the keys in the order they were pressed, which sorted_ has lost.
        for (std::uint8_t k : source) push_capped(seq, add_octaves(k, o));
      }
      break;
    case kRandOnce: {
      build_up(seq, range);
      // Fisher-Yates shuffle from the end: entry i - 1 swaps with one drawn from 0 to i - 1. The
      // order then stays until the next rebuild.
      for (std::size_t i = seq.size(); i >= 2; --i) {
        const std::uint32_t r = next_random();
        const std::size_t j = r % i;
        std::swap(seq[i - 1], seq[j]);
      }
      break;
    }
    case kChord:
      seq.clear();
      // Stores one entry per octave, the lowest note; generate spreads the whole chord over it.
      // front() needs a non-empty sorted_, which rebuild ensures by returning early when there are
      // no keys.
      for (int o = 0; o < range; ++o) push_capped(seq, add_octaves(sorted_.front(), o));
      break;
    case kUp:
    case kRandom:
    case kPhrase:
    default:
      build_up(seq, range);
      break;
  }

}

// The octave mode's reshaping of a sequence that spans two or more octaves.
void ArpState::apply_octave_mode(std::vector<std::uint8_t>& seq, int range) {
  // L is the length before anything is appended. For A B C D, kOctUpDn adds C B, so neither end
  // doubles when the pattern wraps; kOctAlt adds D C B A and kOctAlt2 adds C B A.
  const std::size_t L = seq.size();
  switch (settings_.octaveMode) {
    case kOctUpDn:
      if (L >= 3) {
        for (std::size_t i = L - 2; i >= 1; --i) push_capped(seq, seq[i]);
      }
      break;
    case kOctAlt:
      for (std::size_t i = L; i-- > 0;) push_capped(seq, seq[i]);
      break;
    case kOctAlt2:
      if (L >= 2) {
        for (std::size_t i = L - 1; i-- > 0;) push_capped(seq, seq[i]);
      }
      break;
    case kOctRandom:
      // Each entry moves to a random octave of the lowest held note of its pitch class.
      for (std::uint8_t& e : seq) {
        const int m = static_cast<int>(next_random() % static_cast<std::uint32_t>(range));
        // With 60 and 72 held over two octaves, an entry of 72 finds 60 first and lands on 60 or
        // 72. Starting from the entry itself would let it climb beyond the range.
        std::uint8_t base = sorted_.front();
        for (std::uint8_t n : sorted_) {
          if (n % 12 == e % 12) {
            base = n;
            break;
          }
        }
        e = static_cast<std::uint8_t>(std::min(base + 12 * m, 127));
      }
      break;
    default:  // up and dn keep the sequence as it is
      break;
  }
}

// Derives the pattern from the held keys, or from the latched ones when none are held. The order
// matters: sorted_ first, then the mode's walk, then the octave mode, and last the fixed length.
void ArpState::rebuild() {
  const std::vector<std::uint8_t>* source = nullptr;
  if (!held_.empty()) {
    source = &held_;
  } else if (settings_.latch && !latched_.empty()) {
    source = &latched_;
  }
  if (source == nullptr) {
    pattern_.clear();
    pattern_index_ = 0;
    return;
  }

  sorted_.assign(source->begin(), source->end());
  std::sort(sorted_.begin(), sorted_.end());
  sorted_.erase(std::unique(sorted_.begin(), sorted_.end()), sorted_.end());
  const int range = clampv<int>(settings_.octaveRange == 0 ? 1 : settings_.octaveRange, 1, 6);

  std::vector<std::uint8_t>& seq = scratch_;
  build_mode_sequence(seq, *source, range);
  if (range >= 2) apply_octave_mode(seq, range);

  const std::size_t want = settings_.length;
  pattern_.clear();
  if (want == 0 || seq.empty()) {
    pattern_.assign(seq.begin(), seq.end());
  } else {
    // A set length repeats or cuts the sequence: three notes at length 8 give 0 1 2 0 1 2 0 1, at
    // length 2 just 0 1.
    for (std::size_t i = 0; i < want; ++i) pattern_.push_back(seq[i % seq.size()]);
  }
  // Keeps the place in the pattern when keys change in mid-run; index 5 in a new pattern of 4
  // becomes 1.
  pattern_index_ = pattern_.empty() ? 0 : pattern_index_ % pattern_.size();
}

// q is the time still to cover. With q = 512 and a step due now, the step is emitted, the next one
// is set 6000 samples away, and the second pass stores 6000 - 512 = 5488. Steps carry no offset
// inside the block, so the scheduler starts them together.
void ArpState::generate(double q) {
  step_count_ = 0;
  if (!settings_.enabled || !running_ || pattern_.empty()) return;
  const float tempo = clampf(settings_.tempo, 30.0f, 240.0f);
  const float beats = step_division_beats(settings_.division);
  // Swing 60 gives 1.2, so even steps last 1.2 and odd ones 0.8 of the plain length. A pair still
  // adds up to two plain steps, which keeps the tempo.
  const float s = clampf(settings_.swing, 25.0f, 75.0f) / 50.0f;
  const float g = clampf(settings_.gate, 5.0f, 150.0f) / 100.0f;
  const int ratchet_hits = settings_.ratchet < 48.0f ? 2 : (settings_.ratchet < 96.0f ? 4 : 8);
  const bool ratchets = settings_.chance > 0.0f && settings_.ratchet > 0.0f;
  const std::size_t len = pattern_.size();

  for (;;) {
    const double y = time_to_next_;
    if (y > q) {
      time_to_next_ = y - q;
      return;
    }
    const float f = clampf(step_counter_ % 2 == 0 ? s : 2.0f - s, 0.5f, 1.5f);
    // A 1/16 at 120 bpm and 48 kHz is 0.25 * 60 / 120 * 48000 = 6000 samples. The floor of 16
    // bounds the steps per call: 513 of them span 8192 samples, so calls up to that size are not
    // cut short by the step cap.
    const double step_len = std::max(static_cast<double>(f * beats * 60.0f / tempo * sample_rate_), 16.0);

    ArpStep& st = steps_[static_cast<std::size_t>(step_count_)];
    st.note_count = 0;
    if (settings_.mode == kRandom) {
      st.notes[0] = scheduler_key(pattern_[next_random() % len]);
      st.note_count = 1;
    } else if (settings_.mode == kChord) {
      const std::vector<std::uint8_t>* keys =
          !held_.empty() ? &held_ : (settings_.latch && !latched_.empty() ? &latched_ : nullptr);
      if (keys != nullptr) {
        // Takes the octave from the pattern entry and the pitch class from each key: 60 64 67 on
        // entry 72 gives 72 76 79. A wide chord folds into one octave, so notes can coincide; they
        // are sorted because std::unique merges neighbours only.
        const int v = pattern_[pattern_index_ % len];
        int count = 0;
        for (std::uint8_t k : *keys) {
          if (count == 32) break;
          st.notes[static_cast<std::size_t>(count++)] =
              static_cast<std::uint8_t>(std::min(v / 12 * 12 + k % 12, 127));
        }
        std::sort(st.notes.begin(), st.notes.begin() + count);
        st.note_count = static_cast<int>(std::unique(st.notes.begin(), st.notes.begin() + count) - st.notes.begin());
      }
    } else {
      st.notes[0] = scheduler_key(pattern_[pattern_index_ % len]);
      st.note_count = 1;
    }

    int hits = 1;
    if (ratchets) {
      // The draw is below 1, so a chance of 100 passes every time. No number is drawn while
      // ratchets are off.
      const double draw = static_cast<double>(next_random()) * (1.0 / 4294967296.0);
      if (settings_.chance >= draw * 100.0) hits = ratchet_hits;
    }
    const std::uint64_t whole = static_cast<std::uint64_t>(step_len);
    st.hits = hits;
    // The gate is a share of the hit spacing, not of the step: 6000 samples in 4 hits are 1500
    // apart, and a 75 percent gate holds each for 1125.
    st.spacing = whole / static_cast<std::uint64_t>(hits);
    st.gate_samples = static_cast<std::uint64_t>(std::max(static_cast<double>(st.spacing) * g, 4.0));
    float vel = 0.0f;
    // Velocity is looked up by the sounding key, so an octave copy uses what that key was last
    // played with, or the initial 0.8. A chord takes its loudest note.
    for (int n = 0; n < st.note_count; ++n) vel = std::max(vel, key_velocity_[st.notes[static_cast<std::size_t>(n)]]);
    st.velocity = (st.note_count == 0 || !(vel > 0.0f)) ? 0.8f : vel;

    pattern_index_ = (pattern_index_ + 1) % len;
    ++step_counter_;
    ++step_count_;

    q = std::max(q - y, 0.0);
    time_to_next_ = step_len;
    if (q <= 0.0 || step_count_ == kMaxStepsPerAdvance) return;
  }
}

// ---- SeqState -------------------------------------------------------------------------
SeqState::SeqState() {
  pending_.reserve(kEventRoom);
  due_.reserve(kEventRoom);
  generated_.reserve(kEventRoom);
  direction_.fill(1);
}

// Narrowing to float can round the largest values up to 1.0, so a caller that scales the draw to
// an index has to cap it.
float SeqState::next_draw() {
  random_ = xorshift32(random_);
  return static_cast<float>(static_cast<double>(random_) * (1.0 / 4294967296.0));
}

// Rewinds the tracks and makes the first step due at once. Events already in pending_ are kept and
// still sound.
void SeqState::reset() {
  time_to_next_ = 0.0;
  step_counter_ = 0.0;
  direction_.fill(1);
  played_.fill(false);
  last_step_.fill(0);
  for (int t = 0; t < kSeqTracks; ++t) {
    const int len = clampv<int>(settings_.tracks[static_cast<std::size_t>(t)].length == 0
                                    ? 1
                                    : settings_.tracks[static_cast<std::size_t>(t)].length,
                                1, kSeqSteps);
    // Backward play begins on the last step, 15 for a length of 16.
    position_[static_cast<std::size_t>(t)] = settings_.direction == kBackward ? static_cast<std::uint64_t>(len - 1) : 0;
  }
}

// Each key restarts the pattern and becomes the root that step notes are added to.
void SeqState::key_start(std::uint8_t key) {
  key = scheduler_key(key);
  base_key_ = key;
  last_key_ = key;
  key_gate_ = true;
  reset();
}

void SeqState::key_release(std::uint8_t key) {
  // Only the newest key can close the gate; letting go of an earlier one changes nothing.
  if (scheduler_key(key) == last_key_ && !settings_.latch) key_gate_ = false;
}

void SeqState::transport_start() {
  // Rewinds only from rest, so a transport start joins a key-driven pattern where it stands.
  if (!key_gate_ && !transport_) reset();
  transport_ = true;
}

void SeqState::transport_stop() {
  transport_ = false;
  key_gate_ = false;
}

void SeqState::all_notes_off() {
  transport_ = false;
  key_gate_ = false;
  pending_.clear();
}

// Walks the block from step to step, with r the time to the next step and remaining the time left.
// For a = 512 and r = 100, a step is placed at offset 100, r becomes 6000 and ends at 5588. A step
// falling exactly on the block's end waits for the next call, at offset 0.
void SeqState::generate(std::uint64_t a) {
  if (!running() || a == 0) return;
  const double L = static_cast<double>(sample_rate_) * step_division_beats(settings_.division) * 60.0 /
                   clampf(tempo_, 30.0f, 240.0f);
  // Written as a negation so that a NaN length is turned away too.
  if (!(L > 1.0)) return;
  generated_.clear();
  double remaining = static_cast<double>(a);
  double r = time_to_next_;
  const double s = (clampf(settings_.swing, 25.0f, 75.0f) - 50.0f) / 50.0f;
  for (;;) {
    if (r <= 0.0) {
      const std::uint64_t o = static_cast<std::uint64_t>(static_cast<double>(a) - remaining);
      for (int t = 0; t < kSeqTracks; ++t) {
        const SeqTrack& track = settings_.tracks[static_cast<std::size_t>(t)];
        if (!track.on) continue;
        const std::size_t ti = static_cast<std::size_t>(t);
        const std::uint64_t u = static_cast<std::uint64_t>(clampv<int>(track.length == 0 ? 1 : track.length, 1, kSeqSteps));
        // v is the step played now; position_ is moved on to the following one before the step is
        // looked at. The modulo brings an old position back in range after a track has been
        // shortened.
        const std::uint64_t v = position_[ti] % u;
        switch (settings_.direction) {
          case kBackward:
            // Adding u first keeps the unsigned subtraction from wrapping below zero at step 0.
            position_[ti] = (v + u - 1) % u;
            break;
          case kPingPong:
            if (u == 1) {
              position_[ti] = 0;
            } else {
              // Turning before the move plays the end steps once: length 4 runs 0 1 2 3 2 1 0 1.
              if ((v == u - 1 && direction_[ti] > 0) || (v == 0 && direction_[ti] < 0)) direction_[ti] = static_cast<std::int8_t>(-direction_[ti]);
              const std::int64_t next = static_cast<std::int64_t>(v) + direction_[ti];
              position_[ti] = static_cast<std::uint64_t>(clampv<std::int64_t>(next, 0, static_cast<std::int64_t>(u - 1)));
            }
            break;
          case kRandomDir: {
            const double drawn = std::floor(static_cast<double>(u) * next_draw());
            position_[ti] = std::min(static_cast<std::uint64_t>(drawn), u - 1);
            break;
          }
          case kForward:
          default:
            position_[ti] = v + 1 >= u ? 0 : v + 1;
            break;
        }
        // Recorded before the on and chance tests, so status follows the playhead through silent
        // steps as well.
        played_[ti] = true;
        last_step_[ti] = static_cast<std::uint8_t>(v);
        const SeqStep& step = track.steps[v];
        if (!step.on) continue;
        if (step.chance < 100.0f && step.chance < next_draw() * 100.0f) continue;
        const std::uint8_t key = static_cast<std::uint8_t>(clampv<int>(step.note + base_key_, 0, 127));
        const int hits = clampv<int>(step.ratchet == 0 ? 1 : step.ratchet, 1, 4);
        // With L = 6000, nudge 25, gate 60 and 2 hits, the nudge is 1500, each hit lasts 3600 / 2
        // = 1800 and the hits are (6000 - 1500) / 2 = 2250 apart, at 1500 and 3750 from the step.
        const double nudge = std::floor(clampf(step.nudge, 0.0f, 50.0f) / 100.0 * L);
        const std::uint64_t gate_whole =
            static_cast<std::uint64_t>(std::floor(std::max(clampf(step.gate, 5.0f, 150.0f) / 100.0 * L, 1.0)));
        const std::uint64_t per_hit = std::max<std::uint64_t>(gate_whole / static_cast<std::uint64_t>(hits), 1);
        const double spacing = (L - nudge) / hits;
        for (int h = 0; h < hits && generated_.size() < kEventRoom; ++h) {
          generated_.push_back(SeqEvent{per_hit,
                                        o + static_cast<std::uint64_t>(nudge) +
                                            static_cast<std::uint64_t>(std::floor(h * spacing)),
                                        clampf(step.velocity, 0.0f, 1.0f), clampf(step.modValue, -1.0f, 1.0f),
                                        key});
        }
      }
      const bool even = std::fmod(step_counter_, 2.0) == 0.0;
      step_counter_ += 1.0;
      // The floor of one sample guarantees that the loop moves forward even when L is barely above
      // 1.
      r = std::max(even ? L * (1.0 + s) : L * (1.0 - s), 1.0);
    }
    const double step = std::min(r, remaining);
    r -= step;
    remaining -= step;
    if (!(remaining > 0.0)) break;
  }
  for (const SeqEvent& e : generated_) {
    if (pending_.size() < kEventRoom) pending_.push_back(e);
  }
  time_to_next_ = r;
}

// Event times count from the start of the current block, so this has to run once after each
// generate with the same a; skipping a call would leave older events late against newer ones.
void SeqState::collect_due(std::uint64_t a) {
  due_.clear();
  for (std::size_t i = 0; i < pending_.size();) {
    SeqEvent& e = pending_[i];
    if (e.time > a) {
      e.time -= a;
      ++i;
      continue;
    }
    due_.push_back(e);
    // The last entry fills the gap and i stays put, because that entry has not been tested or
    // counted down yet.
    e = pending_.back();
    pending_.pop_back();
  }
  // Insertion sort: stable like std::stable_sort, but without its temporary buffer.
  for (std::size_t i = 1; i < due_.size(); ++i) {
    const SeqEvent e = due_[i];
    std::size_t j = i;
    for (; j > 0 && due_[j - 1].time > e.time; --j) due_[j] = due_[j - 1];
    due_[j] = e;
  }
}

std::array<std::uint8_t, kSeqTracks> SeqState::status() const {
  std::array<std::uint8_t, kSeqTracks> out;
  out.fill(255);
  if (!running()) return out;
  for (int t = 0; t < kSeqTracks; ++t) {
    if (played_[static_cast<std::size_t>(t)]) out[static_cast<std::size_t>(t)] = last_step_[static_cast<std::size_t>(t)];
  }
  return out;
}

// ---- NoteScheduler --------------------------------------------------------------------
NoteScheduler::NoteScheduler() {
  timers_.reserve(kTimerRoom);
  repeats_.reserve(kRepeatRoom);
  expired_.reserve(kTimerRoom);
}

// Keeps one timer per key, so a retriggered note is not cut by its predecessor's gate. With a
// 9000-sample gate on 6000-sample steps, the old timer would otherwise release the new note after
// 3000. One per key also means at most 128 timers, well within the room.
void NoteScheduler::set_timer(std::uint8_t key, std::uint64_t length) {
  key = scheduler_key(key);
  timers_.erase(std::remove_if(timers_.begin(), timers_.end(), [key](const GateTimer& t) { return t.key == key; }),
                timers_.end());
  if (timers_.size() < kTimerRoom) timers_.push_back(GateTimer{key, length});
}

}  // namespace moravox
