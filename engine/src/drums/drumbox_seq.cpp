/*
 * Cuts each audio block into passes that start on a step boundary and drives the drum hits from
 * them. A block first latches its settings, then repeats plan, strike, render and finish: planning
 * picks fill-in, patterns or silence, and finishing moves the beat position on by the frames
 * rendered. Planning already records a step as played, so a planned pass must be finished before
 * the next is planned. All patterns share one beat position, and a fill-in has its own. The last
 * part maps percussion keys to voices through a table built at compile time.
 */
#include "drums/drumbox_seq.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/dsp_common.hpp"
#include "fx/fx.hpp"

namespace moravox {
namespace {

// Added to a position before it is floored to a step, so rounding cannot skip a step.
constexpr double kStepTolerance = 1e-9;
// A fill-in ends once its position reaches this many beats.
constexpr double kFillEndBeats = 3.999999999;
constexpr std::int32_t kDefaultTotalSteps = 64;

// Lies below step 0, so the first step at position zero counts as new and is struck.
constexpr std::int64_t kNoStep = -1;

// Samples until `beats` further on, rounded up, at least 1 (NaN counts as 0). Callers aim
// at the step boundary less the step tolerance, so a chunk ends on the first sample whose
// position the step test accepts: rounding in the division cannot push a step that falls
// on a sample onto the next one.
std::int64_t samples_until(double beats, double beats_per_sample) {
  // At 120 beats per minute and 48000 Hz a sample is 1/24000 beat, so a quarter beat takes 6000
  // samples.
  const auto s = saturating_cast<std::int64_t>(std::ceil(beats / beats_per_sample));
  // A distance of zero or less would give an empty chunk, and the loop in clock_block would stop
  // advancing.
  return std::max<std::int64_t>(s, 1);
}

// The % operator keeps the sign of a, so -1 with m = 64 gives -1 and is lifted to 63. m must be
// positive.
std::int64_t floor_mod(std::int64_t a, std::int64_t m) {
  const std::int64_t r = a % m;
  return r < 0 ? r + m : r;
}

// k must be 0..127, since a negative k would give an invalid shift. Step 70 is bit 6 of the second
// word.
bool pattern_bit(const RhythmPattern& p, int voice, std::int64_t k) {
  const auto& m = p.masks[static_cast<std::size_t>(voice)];
  return ((m[static_cast<std::size_t>(k / 64) & 1u] >> (k % 64)) & 1u) != 0;
}

const RhythmPattern& pattern_at(std::uint64_t index) {
  return rhythm_pattern_table()[index % DrumSequencer::kPatternCount];
}

// Steps per beat of a pattern; a damaged record cannot divide by zero.
double steps_per_beat(const RhythmPattern& p) {
  // Sixteen steps in a bar of four beats give 4 steps per beat, as do twelve in a bar of three.
  const double beats = p.beats_per_bar > 0.0 ? p.beats_per_bar : 4.0;
  return static_cast<double>(std::max(p.steps_per_bar, 1)) / beats;
}

// The upper bound is what two 64-bit words can hold; the lower one keeps the step wrap from
// dividing by zero.
std::int64_t pattern_length(const RhythmPattern& p) {
  return std::clamp<std::int64_t>(p.length, 1, 128);
}

}  // namespace

DrumSequencer::DrumSequencer(double sample_rate)
    : sample_rate_(sample_rate >= kMinSampleRate && std::isfinite(sample_rate) ? sample_rate
                                                                               : kMinSampleRate) {
  // The array starts out as zeros, which would mark step 0 of every pattern as already played.
  last_step_.fill(kNoStep);
}

void DrumSequencer::begin_block(const FxParams& p) {
  enabled_ = p.drumboxEnabled != 0;
  multi_ = p.drumboxMulti != 0;
  variation_ = p.drumboxVariation != 0;
  tempo_ = p.drumTempo;
  volume_ = static_cast<double>(clamp_finite(p.drumboxVolume, 0.0f, 4.0f));
  tone_ = static_cast<double>(clamp_finite(p.drumboxTone, 0.0f, 1.0f));
  drift_ = static_cast<double>(clamp_finite(p.drumboxDrift, 0.0f, 1.5f));

  // Without multi only the lowest button counts; with it the four lowest.
  const int wanted = multi_ ? kMaxActivePatterns : 1;
  // The table holds two records per button. Buttons 2 and 5 with multi and variation on select
  // patterns 5 and 11.
  const std::uint64_t variation = variation_ ? 1 : 0;
  int count = 0;
  for (int button = 0; button < 16 && count < wanted; ++button) {
    if ((p.drumboxButtons >> button) & 1u) {
      active_[static_cast<std::size_t>(count++)] = 2 * static_cast<std::uint64_t>(button) + variation;
    }
  }
  // Slots from this count on keep older selections, so the pattern loop must stop at
  // active_count_.
  active_count_ = count;

  // Disabling the box also stops the transport, so enabling it again stays silent until the next
  // start.
  if (running_ && !enabled_) {
    running_ = false;
    started_ = false;
  }

  // Hits marked between blocks become the start of this block's lamps. Later strikes in the block
  // are added to them, and the previous block's lamps go out.
  status_hits_ = external_hits_;
  external_hits_ = 0;
  in_block_ = true;

  // The comparison is false for NaN as well, so NaN also falls back to the minimum. Only the clock
  // uses the raised value; tempo_ keeps the requested one for the status.
  const double tempo = tempo_ >= kMinTempo ? static_cast<double>(tempo_) : kMinTempo;
  beats_per_sample_ = tempo / (sample_rate_ * 60.0);
}

// A fill-in goes before the patterns and does not need the transport, while both need the box
// enabled. Requires remaining above 0.
DrumSequencer::Pass DrumSequencer::plan_pass(std::size_t remaining) {
  if (fill_index_ >= 0 && fill_index_ < kFillInCount && enabled_) return plan_fill(remaining);
  if (running_ && enabled_ && active_count_ != 0) return plan_pattern(remaining);
  return Pass{Path::Idle, 0, std::min(remaining, kMaxChunkFrames)};
}

DrumSequencer::Pass DrumSequencer::plan_fill(std::size_t remaining) {
  const FillIn& f = fill_in_table()[static_cast<std::size_t>(fill_index_) % kFillInCount];
  const std::int32_t s = f.steps_per_bar;
  // A fill-in bar is four beats, hence the quarter: 8 steps make 2 per beat, and step 3 falls on
  // beat 1.5.
  const double per_beat = static_cast<double>(s) * 0.25;

  const auto step =
      saturating_cast<std::int32_t>(std::floor(fill_position_ * per_beat + kStepTolerance));
  std::uint16_t hits = 0;
  // A step longer than one chunk is planned several times; the comparison lets it strike only in
  // the first of them.
  if (step > last_fill_step_ && step < s) {
    last_fill_step_ = step;
    for (int v = 0; v < kVoiceCount; ++v) {
      if ((f.masks[static_cast<std::size_t>(v)] >> step) & 1u) hits |= static_cast<std::uint16_t>(1u << v);
    }
  }

  // After the last step the target is the end of the bar, not a step beyond it.
  const double next = static_cast<double>(std::min<std::int64_t>(std::int64_t{step} + 1, s));
  const auto r = static_cast<std::int64_t>(std::min<std::size_t>(remaining, kMaxChunkFrames));
  const std::int64_t to_step =
      std::min(samples_until((next - kStepTolerance) / per_beat - fill_position_, beats_per_sample_), r);
  const std::int64_t to_end = samples_until(kFillEndBeats - fill_position_, beats_per_sample_);
  const std::int64_t c = std::min(to_step, to_end);
  return Pass{Path::Fill, hits, static_cast<std::size_t>(c)};
}

DrumSequencer::Pass DrumSequencer::plan_pattern(std::size_t remaining) {
  // Covers the first pass after a start and after any idle pass, so patterns begin at step 0
  // again.
  if (!started_) rewind_patterns();

  std::uint16_t hits = 0;
  std::int64_t limit = std::numeric_limits<std::int64_t>::max();
  for (int i = 0; i < active_count_; ++i) {
    const std::uint64_t index = active_[static_cast<std::size_t>(i)] % kPatternCount;
    const RhythmPattern& p = pattern_at(index);
    const double per_beat = steps_per_beat(p);
    const auto step =
        saturating_cast<std::int64_t>(std::floor(pattern_position_ * per_beat + kStepTolerance));
    // Kept by table index rather than by slot, so a pattern that moves to another slot does not
    // repeat its current step.
    std::int64_t& last = last_step_[static_cast<std::size_t>(index)];
    if (step > last) {
      last = step;
      // The step number grows for as long as the patterns run; only the mask lookup wraps. Step 70
      // of a 64-step pattern reads bit 6.
      const std::int64_t k = floor_mod(step, pattern_length(p));
      for (int v = 0; v < kVoiceCount; ++v) {
        // Hits are merged as bits, so two patterns on the same voice strike it once.
        if (pattern_bit(p, v, k)) hits |= static_cast<std::uint16_t>(1u << v);
      }
    }
    const double next = static_cast<double>(step) + 1.0;
    // The nearest boundary of all active patterns ends the chunk. With 4 and 3 steps per beat from
    // position 0, that is 0.25 beat, not 0.333.
    limit = std::min(limit, samples_until((next - kStepTolerance) / per_beat - pattern_position_,
                                          beats_per_sample_));
  }

  const std::size_t cap = std::min(remaining, kMaxChunkFrames);
  const std::size_t c = limit < static_cast<std::int64_t>(cap) ? static_cast<std::size_t>(limit) : cap;
  return Pass{Path::Pattern, hits, std::max<std::size_t>(c, 1)};
}

void DrumSequencer::finish_pass(const Pass& pass) {
  const double advance = static_cast<double>(pass.frames) * beats_per_sample_;
  switch (pass.path) {
    case Path::Fill: {
      fill_position_ += advance;
      if (fill_position_ >= kFillEndBeats) {
        const double old = fill_position_;
        fill_index_ = -1;
        last_fill_step_ = -1;
        fill_position_ = 0.0;
        // Without this branch a running pattern would still restart, but from exactly zero, losing
        // the fraction of a beat already rendered.
        if (running_ && fill_return_ && enabled_ && active_count_ != 0) {
          // The patterns start again at once, carrying the part of the chunk past the bar.
          pattern_position_ = std::max(old - kFillBeats, 0.0);
          // The position has jumped back, and old step numbers would mute the patterns until it
          // passed them again.
          last_step_.fill(kNoStep);
          // Keeps the next plan from rewinding and dropping the carried part.
          started_ = true;
        } else {
          started_ = false;
          pattern_position_ = 0.0;
        }
      }
      break;
    }
    case Path::Pattern:
      pattern_position_ += advance;
      started_ = true;
      break;
    case Path::Idle:
      // Releasing all buttons leaves the transport running, but the next selection starts from its
      // first step.
      started_ = false;
      break;
  }
}

void DrumSequencer::rewind_patterns() {
  pattern_position_ = 0.0;
  last_step_.fill(kNoStep);
}

void DrumSequencer::set_transport(bool play) {
  if (play) {
    if (running_) return;
    rewind_patterns();
    fill_index_ = -1;
    fill_position_ = 0.0;
    last_fill_step_ = -1;
    started_ = false;
    running_ = true;
  } else {
    // The fill-in state is left alone, so a fill-in plays on; finish_pass then sees the stopped
    // transport and does not resume the patterns.
    running_ = false;
    started_ = false;
  }
}

void DrumSequencer::start_fill(int index) {
  if (index < 0 || index >= kFillInCount) return;
  fill_index_ = index;
  fill_position_ = 0.0;
  last_fill_step_ = -1;
  // Uses the selection taken by the latest block, as the buttons are read only there.
  fill_return_ = active_count_ != 0;
}

void DrumSequencer::mark_hit(int voice) {
  if (voice < 0 || voice >= kVoiceCount) return;
  const auto bit = static_cast<std::uint16_t>(1u << voice);
  status_hits_ |= bit;
  // The next begin_block overwrites status_hits_, so a hit between blocks needs this second copy
  // to reach that block's status.
  if (!in_block_) external_hits_ |= bit;
}

DrumStatus DrumSequencer::status() const {
  DrumStatus s;
  s.bpm = tempo_;
  s.hits = status_hits_;
  s.pattern = active_[0];
  if (fill_index_ >= 0 && fill_index_ < kFillInCount) {
    const std::int32_t total = fill_in_table()[static_cast<std::size_t>(fill_index_)].steps_per_bar;
    s.running = true;
    s.fill_in = true;
    s.fill_index = fill_index_;
    s.total_steps = total;
    const auto step = saturating_cast<std::int32_t>(
        std::floor(static_cast<double>(total) * 0.25 * fill_position_));
    // Keeps the shown step inside the bar: 8 steps at beat 3.6 give 7.2, shown as step 7.
    s.step = std::clamp(step, 0, total - 1);
    const double beat = std::fmod(fill_position_, kFillBeats);
    s.beat = beat < 0.0 ? beat + kFillBeats : beat;
  } else if (started_ && active_count_ != 0) {
    const RhythmPattern& p = pattern_at(active_[0]);
    const std::int64_t length = pattern_length(p);
    const double pos = std::max(pattern_position_, 0.0);
    s.running = true;
    s.total_steps = static_cast<std::int32_t>(length);
    // Beats are shown within the bar, so position 9.5 in a four-beat bar reads 1.5.
    s.beat = std::fmod(pos, p.beats_per_bar > 0.0 ? p.beats_per_bar : 4.0);
    const auto step = saturating_cast<std::int64_t>(std::floor(pos * steps_per_beat(p)));
    s.step = static_cast<std::int32_t>(floor_mod(step, length));
  } else {
    s.total_steps = active_count_ != 0 ? static_cast<std::int32_t>(pattern_length(pattern_at(active_[0])))
                                       : kDefaultTotalSteps;
  }
  // A position that ran away (a tempo of infinity) must not reach the meters as NaN.
  if (!std::isfinite(s.beat)) s.beat = 0.0;
  return s;
}

DrumStatus snapshot_drum_status(const DrumSequencer* first) {
  return first != nullptr ? first->status() : DrumStatus{};
}

namespace {

constexpr int kFirstGmKey = 35;
constexpr int kLastGmKey = 81;
constexpr int kGmKeyCount = kLastGmKey - kFirstGmKey + 1;
constexpr std::uint8_t kNone = DrumSequencer::kNoVoice;

// The keys of the percussion map that name a drum of their own, from key 35 on.
constexpr std::array<std::uint8_t, kGmKeyCount> kGmOwnVoices = {
    0,     0,     6,     1,     11,    1,     2,     13,  // 35..42
    2,     13,    3,     14,    3,     4,     15,    4,   // 43..50
    15,    kNone, 15,    9,     15,    8,     15,    kNone,  // 51..58
    kNone, 5,     5,     4,     3,     2,     kNone, kNone,  // 59..66
    kNone, kNone, 11,    12,    kNone, kNone, 10,    10,  // 67..74
    7,     7,     5,     kNone, kNone, kNone, kNone,      // 75..81
};

// A key without its own drum takes the nearest key's, the lower one first at each distance.
consteval std::array<std::uint8_t, kGmKeyCount> build_gm_map() {
  std::array<std::uint8_t, kGmKeyCount> out{};
  for (int i = 0; i < kGmKeyCount; ++i) {
    out[static_cast<std::size_t>(i)] = kGmOwnVoices[static_cast<std::size_t>(i)];
    for (int d = 1; out[static_cast<std::size_t>(i)] == kNone && d < kGmKeyCount; ++d) {
      // Looks only at keys with a drum of their own, so borrowed voices do not spread. Key 67
      // takes voice 11 from key 69, not voice 2, which key 66 borrows from key 64.
      for (int j : {i - d, i + d}) {
        if (j >= 0 && j < kGmKeyCount && kGmOwnVoices[static_cast<std::size_t>(j)] != kNone) {
          out[static_cast<std::size_t>(i)] = kGmOwnVoices[static_cast<std::size_t>(j)];
          break;
        }
      }
    }
  }
  return out;
}

constexpr std::array<std::uint8_t, kGmKeyCount> kGmDrumMap = build_gm_map();

}  // namespace

std::uint8_t map_gm_drum_key(int key) {
  if (key < kFirstGmKey || key > kLastGmKey) return kNone;
  return kGmDrumMap[static_cast<std::size_t>(key - kFirstGmKey)];
}

DrumKeyAction drum_key_action(int key, float velocity, const FxParams& params) {
  DrumKeyAction a;
  if (key < kFirstGmKey || key > kLastGmKey || params.drumboxMidiGm == 0 ||
      params.drumboxEnabled == 0) {
    return a;
  }
  a.drum_key = true;
  a.velocity = clamp_finite(velocity, 0.0f, 1.0f);
  // A velocity of zero still claims the key but leaves the voice at kNoVoice, so the note strikes
  // nothing.
  if (a.velocity > 0.0f) a.voice = map_gm_drum_key(key);
  return a;
}

}  // namespace moravox
