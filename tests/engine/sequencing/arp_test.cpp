/*
 * Checks the arpeggiator, the step sequencer and the scheduler that joins them, with sample-exact
 * times at 48 kHz. The pattern tests press and release keys on a bare ArpState and read the notes
 * it would play. The timing tests let run() advance a NoteScheduler from one due event to the
 * next, while a RecordingHost stands in for the engine and stamps each start and release with its
 * sample counter. Sample rate and settings are set before the first key, and run() moves the
 * host's counter before it calls advance, so the stamps are the ends of the cuts. The last test
 * repeats the work under an allocation counter.
 */
#include "sequencing/arp.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox {
namespace {

using Notes = std::vector<int>;

// Copies the pattern into a vector of ints, which gtest can compare with a literal list and print
// on failure.
Notes pattern_of(const ArpState& a) { return Notes(a.pattern().begin(), a.pattern().end()); }

// Records what the scheduler asks of the engine, stamped with the current sample.
struct RecordingHost {
  struct Start {
    std::uint64_t at;
    int key;
    float velocity;
    float mod;
  };
  std::vector<Start> starts;
  std::vector<std::pair<std::uint64_t, int>> releases;
  // Moved on by run(), not by the host; a test that calls run() twice on one host has to set it
  // back to 0.
  std::uint64_t now = 0;
  float mod = 0.0f;

  // Room is reserved up front so that recording an event does not allocate inside the scope of
  // FullChordsNeverAllocate; a push_back past it would be counted there.
  RecordingHost() {
    starts.reserve(100000);
    releases.reserve(100000);
  }
  // Stores the modulation in force at this moment, so a step's value is recorded only if
  // set_seq_mod was called before the start.
  void start_scheduled_voice(std::uint8_t key, float velocity) { starts.push_back({now, key, velocity, mod}); }
  void release_key(std::uint8_t key) { releases.push_back({now, key}); }
  void set_seq_mod(float m) { mod = m; }

  std::vector<std::uint64_t> start_times() const {
    std::vector<std::uint64_t> t;
    for (const auto& s : starts) t.push_back(s.at);
    return t;
  }
  Notes keys() const {
    Notes k;
    for (const auto& s : starts) k.push_back(s.key);
    return k;
  }
};

// Drives the scheduler the way the block render does: cut at every due event.
void run(NoteScheduler& s, RecordingHost& host, std::uint64_t total, bool seq_on, bool arp_on) {
  // Rounds up, so an event due between two samples is handled at the first sample not before it;
  // times at or below zero give 0.
  auto up = [](double x) { return x > 0.0 ? static_cast<std::uint64_t>(std::ceil(x)) : std::uint64_t{0}; };
  // An advance of zero samples lets an arp step that is due at once start at sample 0.
  s.advance(host, 0, seq_on, arp_on);
  while (host.now < total) {
    // The cut begins as the whole rest of the run and can only shrink. An event due exactly at
    // total is still handled, since the last advance ends there.
    std::uint64_t d = total - host.now;
    // A time of 0 is ignored, which keeps the cut at one sample or more and so guarantees that the
    // loop ends.
    auto take = [&](std::uint64_t v) {
      if (v > 0 && v < d) d = v;
    };
    // The arp's steps set no cuts while the sequencer is on.
    if (arp_on && !seq_on) take(up(s.arp().time_to_next_step()));
    // A sequencer step that is already due counts as one sample away; take() would drop the 0 and
    // jump past it. That is why plain sequencer steps are recorded one sample late, at 1, 6001 and
    // so on.
    if (seq_on) take(std::max<std::uint64_t>(up(s.seq().time_to_next_step()), 1));
    // Gate ends, ratchet repeats and pending sequencer events need cuts of their own, or their
    // stamps would slip to the next step.
    for (const auto& t : s.gate_timers()) take(t.remaining);
    for (const auto& r : s.repeats()) take(r.remaining);
    for (const auto& e : s.seq().pending()) take(e.time);
    // The clock moves first, so that whatever advance triggers is stamped with the end of the cut.
    host.now += d;
    s.advance(host, d, seq_on, arp_on);
  }
}

// A length of 0 leaves the pattern uncut; fields not set here, such as latch, swing and gate, keep
// their defaults until a test changes them.
ArpSettings arp_settings(std::uint8_t mode, std::uint8_t octave_mode, std::uint8_t range, std::uint8_t length = 0) {
  ArpSettings s;
  s.enabled = true;
  s.mode = mode;
  s.octaveMode = octave_mode;
  s.octaveRange = range;
  s.length = length;
  return s;
}

TEST(ArpPattern, ModesOctaveModesAndLength) {
  // Keys are pressed in the order listed, which mode 4 keeps and mode 0 sorts. Octave modes 2 to 4
  // differ at the turns: 3 plays the top note twice, 4 once, and 2 also drops the closing lowest
  // note, giving 10 notes from 6. A length beyond the pattern wraps round (67 60 64 67 60). The
  // last case reaches 180, so patterns are not limited to MIDI's 127.
  struct Case {
    const char* name;
    std::uint8_t mode, octave_mode, range, length;
    Notes keys;
    Notes expected;
  } cases[] = {
      {"up x2", 0, 0, 2, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79}},
      {"down x2", 1, 0, 2, 0, {60, 64, 67}, {79, 76, 72, 67, 64, 60}},
      {"updn", 2, 0, 1, 0, {60, 64, 67}, {60, 64, 67, 67, 64, 60}},
      {"upanddn", 3, 0, 1, 0, {60, 64, 67}, {60, 64, 67, 64, 60}},
      {"upanddn two notes", 3, 0, 1, 0, {60, 64}, {60, 64}},
      {"oct alt", 0, 3, 2, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 79, 76, 72, 67, 64, 60}},
      {"oct alt2", 0, 4, 2, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64, 60}},
      {"oct updn", 0, 2, 2, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79, 76, 72, 67, 64}},
      {"oct dn keeps", 0, 1, 2, 0, {60, 64, 67}, {60, 64, 67, 72, 76, 79}},
      {"order", 4, 0, 1, 0, {67, 60, 64}, {67, 60, 64}},
      {"order length 5", 4, 0, 1, 5, {67, 60, 64}, {67, 60, 64, 67, 60}},
      {"order length 2", 4, 0, 1, 2, {67, 60, 64}, {67, 60}},
      {"chord", 7, 0, 2, 0, {48, 52, 55}, {48, 60}},
      {"range 0 reads 1", 0, 0, 0, 0, {64, 60}, {60, 64}},
      {"range 9 reads 6", 0, 0, 9, 0, {120}, {120, 132, 144, 156, 168, 180}},
  };
  for (const auto& c : cases) {
    ArpState a;
    a.set_settings(arp_settings(c.mode, c.octave_mode, c.range, c.length));
    for (int k : c.keys) a.key_down(static_cast<std::uint8_t>(k), 0.9f);
    EXPECT_EQ(pattern_of(a), c.expected) << c.name;
  }
}

TEST(ArpPattern, RandomModesDrawFromTheHeldNotes) {
  ArpState a;
  a.set_settings(arp_settings(5, 5, 3));
  for (int k : {60, 62, 65, 69}) a.key_down(static_cast<std::uint8_t>(k), 0.9f);
  Notes p = pattern_of(a);
  // Four keys over three octaves make 12 entries; which notes they are is random, so only pitch
  // class and range are checked.
  ASSERT_EQ(p.size(), 12u);
  for (int n : p) {
    EXPECT_TRUE(n % 12 == 0 || n % 12 == 2 || n % 12 == 5 || n % 12 == 9) << n;
    EXPECT_GE(n, 60);
    // The highest held key, two octaves up: 69 + 24 = 93.
    EXPECT_LE(n, 69 + 24);
  }
}

TEST(ArpPattern, LatchKeepsThePatternAndTheNextKeyClearsIt) {
  ArpState a;
  ArpSettings s = arp_settings(0, 0, 1);
  s.latch = true;
  a.set_settings(s);
  a.key_down(60, 1.0f);
  a.key_down(64, 1.0f);
  a.key_up(60);
  a.key_up(64);
  EXPECT_TRUE(a.running());
  EXPECT_EQ(pattern_of(a), (Notes{60, 64}));
  // No key is held any more, so this press begins a new chord and drops the latched one instead of
  // adding to it.
  a.key_down(70, 1.0f);
  EXPECT_TRUE(a.latched().empty());
  EXPECT_EQ(pattern_of(a), (Notes{70}));
  s.latch = false;
  a.set_settings(s);
  // Latch is off by now, so letting go of the last key stops the arpeggio.
  a.key_up(70);
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(a.pattern().empty());
}

// A latch keeps the chord that was held, whatever order its keys are let go in: the latched
// arpeggio plays the pattern the held chord played. Keys added while others are still down
// join the chord; a chord pressed after some keys were let go replaces it.
TEST(ArpPattern, LatchKeepsTheWholeChord) {
  struct Step {
    bool down;
    int key;
  };
  struct Case {
    const char* what;
    std::uint8_t mode, range;
    std::vector<Step> steps;
    // The chord's own notes, before mode and range expand them. In the updn case these are 60 64
    // 67 while the pattern has six entries; latching the pattern itself would expand it a second
    // time.
    Notes latched;
    Notes pattern;
  };
  // A key leaves the chord when another is pressed after its release: with 60 let go before 67
  // comes in, the latched chord is 64 67.
  const Case cases[] = {
      {"C-E-G let go low to high", 0, 2,
       {{true, 60}, {true, 64}, {true, 67}, {false, 60}, {false, 64}, {false, 67}},
       {60, 64, 67}, {60, 64, 67, 72, 76, 79}},
      {"C-E-G let go high to low", 0, 2,
       {{true, 60}, {true, 64}, {true, 67}, {false, 67}, {false, 64}, {false, 60}},
       {60, 64, 67}, {60, 64, 67, 72, 76, 79}},
      {"order mode keeps the order pressed", 4, 1,
       {{true, 67}, {true, 60}, {true, 64}, {false, 60}, {false, 67}, {false, 64}},
       {67, 60, 64}, {67, 60, 64}},
      {"updn plays its turns once, as when held", 2, 1,
       {{true, 60}, {true, 64}, {true, 67}, {false, 64}, {false, 60}, {false, 67}},
       {60, 64, 67}, {60, 64, 67, 67, 64, 60}},
      {"a key added before the release joins", 0, 1,
       {{true, 60}, {true, 64}, {false, 60}, {true, 67}, {false, 64}, {false, 67}},
       {64, 67}, {64, 67}},
      {"one key", 0, 1, {{true, 62}, {false, 62}}, {62}, {62}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArpState a;
    ArpSettings s = arp_settings(c.mode, 0, c.range);
    s.latch = true;
    a.set_settings(s);
    for (const Step& st : c.steps) {
      if (st.down) {
        a.key_down(static_cast<std::uint8_t>(st.key), 1.0f);
      } else {
        a.key_up(static_cast<std::uint8_t>(st.key));
      }
    }
    EXPECT_TRUE(a.running());
    // With no key held, the pattern below can only come from the latched notes.
    EXPECT_TRUE(a.held().empty());
    EXPECT_EQ(Notes(a.latched().begin(), a.latched().end()), c.latched);
    EXPECT_EQ(pattern_of(a), c.pattern);
  }
}

// Once the arpeggio is latched, note-offs that find no held key (a key never pressed, or a
// second release of one) must leave the latched notes alone.
TEST(ArpPattern, StrayNoteOffsKeepTheLatchedPattern) {
  struct Case {
    const char* what;
    Notes strays;
  };
  const Case cases[] = {
      {"key never pressed", {50, 50, 50, 50}},
      {"second release of a released key", {60, 64, 67, 60}},
      {"key above the keyboard", {200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ArpState a;
    ArpSettings s = arp_settings(0, 0, 3);
    s.latch = true;
    a.set_settings(s);
    for (int k : {60, 64, 67}) a.key_down(static_cast<std::uint8_t>(k), 1.0f);
    for (int k : {60, 64, 67}) a.key_up(static_cast<std::uint8_t>(k));
    const Notes latched_pattern = pattern_of(a);
    // Three notes over three octaves; this also makes sure there is a latched pattern to lose
    // before the strays arrive.
    ASSERT_EQ(latched_pattern, (Notes{60, 64, 67, 72, 76, 79, 84, 88, 91}));
    for (int k : c.strays) a.key_up(static_cast<std::uint8_t>(k));
    EXPECT_TRUE(a.running());
    EXPECT_EQ(pattern_of(a), latched_pattern);
    EXPECT_EQ(Notes(a.latched().begin(), a.latched().end()), (Notes{60, 64, 67}));
  }
}

// After all-notes-off nothing is latched, and a stray note-off does not bring the last
// chord back.
TEST(ArpPattern, AllNotesOffForgetsTheChord) {
  ArpState a;
  ArpSettings s = arp_settings(0, 0, 1);
  s.latch = true;
  a.set_settings(s);
  a.key_down(60, 1.0f);
  a.key_down(64, 1.0f);
  a.key_up(60);
  // Key 64 is still down here, so its release below arrives after the state has been cleared.
  a.all_notes_off();
  a.key_up(64);
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(a.latched().empty());
  EXPECT_TRUE(a.pattern().empty());
}

// With latch off, releasing the last key forgets any latched notes, so turning latch on
// later does not bring back an old arpeggio.
TEST(ArpPattern, ReleaseWithoutLatchEmptiesTheLatchedList) {
  ArpState a;
  ArpSettings s = arp_settings(0, 0, 1);
  s.latch = true;
  a.set_settings(s);
  a.key_down(60, 1.0f);
  a.key_up(60);
  // Without this the final check would pass even if nothing had been latched in the first place.
  ASSERT_EQ(Notes(a.latched().begin(), a.latched().end()), (Notes{60}));
  s.latch = false;
  a.set_settings(s);
  // This release finds no held key, yet with latch off it must still empty the list; with latch
  // on, the same call leaves the list alone.
  a.key_up(60);
  EXPECT_FALSE(a.running());
  EXPECT_TRUE(a.latched().empty());
}

// Sets the rate and settings and presses the keys, but plays nothing: the first step comes with
// run(), at sample 0.
struct ArpRun {
  NoteScheduler sched;
  RecordingHost host;
  explicit ArpRun(ArpSettings s, Notes keys, float velocity = 0.9f) {
    sched.arp().set_sample_rate(48000.0f);
    sched.arp().set_settings(s);
    for (int k : keys) sched.arp().key_down(static_cast<std::uint8_t>(k), velocity);
  }
};

TEST(ArpTiming, StepLengthsSwingAndTempoClamp) {
  struct Case {
    float tempo, swing;
    std::uint64_t division;
    // At 120 bpm a beat is 24000 samples and division 10 steps every 6000. Swing 75 gives the
    // first step of each pair 75 % of 12000, so the second comes at 9000 and the next pair at
    // 12000.
    std::vector<std::uint64_t> times;
  } cases[] = {
      {120, 50, 10, {0, 6000, 12000, 18000}},
      {120, 75, 10, {0, 9000, 12000, 21000}},
      {300, 50, 10, {0, 3000, 6000, 9000}},     // a MIDI clock of 300 is held at 240
      {10, 50, 40, {0, 8000, 16000, 24000}},    // 30 bpm at the least; division 40 reads as 17
  };
  for (const auto& c : cases) {
    ArpSettings s = arp_settings(0, 0, 1);
    s.tempo = c.tempo;
    s.swing = c.swing;
    s.division = c.division;
    ArpRun r(s, {60});
    run(r.sched, r.host, c.times.back() + 1, false, true);
    EXPECT_EQ(r.host.start_times(), c.times) << c.tempo << " " << c.swing;
  }
}

TEST(ArpTiming, GateLengthsAndTheNextStepCutsLongGates) {
  {
    ArpSettings s = arp_settings(0, 0, 1);
    s.gate = 5;
    ArpRun r(s, {60});
    run(r.sched, r.host, 7000, false, true);
    ASSERT_GE(r.host.releases.size(), 1u);
    // 5 % of a 6000-sample step is 300 samples.
    EXPECT_EQ(r.host.releases[0], (std::pair<std::uint64_t, int>{300, 60}));
  }
  {
    ArpSettings s = arp_settings(0, 0, 1);
    // 150 % of a step is 9000 samples, so the gate is still open when the same key starts again at
    // 6000. The timer is renewed rather than doubled, and no release is recorded.
    s.gate = 150;
    ArpRun r(s, {60});
    run(r.sched, r.host, 6000, false, true);
    ASSERT_EQ(r.sched.gate_timers().size(), 1u);
    EXPECT_EQ(r.sched.gate_timers()[0].remaining, 9000u);  // renewed by the step at 6000
    EXPECT_TRUE(r.host.releases.empty());
  }
}

TEST(ArpTiming, Ratchets) {
  struct Case {
    float ratchet, chance;
    // Ratchet 40 gives two hits per step (6000 / 2 = 3000) and 100 gives eight (6000 / 8 = 750).
    // Either a ratchet or a chance of 0 leaves the plain steps.
    std::vector<std::uint64_t> times;
  } cases[] = {
      {40, 100, {0, 3000, 6000}},
      {100, 100, {0, 750, 1500, 2250, 3000, 3750, 4500, 5250, 6000}},
      {40, 0, {0, 6000}},
      {0, 100, {0, 6000}},
  };
  for (const auto& c : cases) {
    ArpSettings s = arp_settings(0, 0, 1);
    s.ratchet = c.ratchet;
    s.chance = c.chance;
    ArpRun r(s, {60});
    run(r.sched, r.host, 6001, false, true);
    EXPECT_EQ(r.host.start_times(), c.times) << c.ratchet << " " << c.chance;
  }
}

TEST(ArpSteps, ChordModeAndVelocityFallback) {
  ArpSettings s = arp_settings(7, 0, 2);
  ArpRun r(s, {48, 52, 55});
  run(r.sched, r.host, 6001, false, true);
  // In chord mode one step starts the whole chord: 48 52 55 at sample 0, then the same an octave
  // up at 6000.
  EXPECT_EQ(r.host.keys(), (Notes{48, 52, 55, 60, 64, 67}));

  // Keys pressed with velocity 0 play at 0.8.
  ArpRun silent(arp_settings(0, 0, 1), {60}, 0.0f);
  run(silent.sched, silent.host, 10, false, true);
  ASSERT_EQ(silent.host.starts.size(), 1u);
  EXPECT_FLOAT_EQ(silent.host.starts[0].velocity, 0.8f);
}

// Only the first track is switched on. All of its steps are on, and length decides how many of
// them are played.
SeqSettings seq_settings(int length, std::uint8_t direction) {
  SeqSettings s;
  s.enabled = true;
  s.direction = direction;
  s.tracks[0].on = true;
  s.tracks[0].length = static_cast<std::uint8_t>(length);
  for (auto& st : s.tracks[0].steps) st.on = true;
  return s;
}

std::vector<int> played_steps(SeqSettings s, int count) {
  SeqState seq;
  seq.set_sample_rate(48000.0f);
  seq.set_settings(s);
  seq.key_start(60);
  std::vector<int> out;
  for (int i = 0; i < count; ++i) {
    // One step lasts 6000 samples and the step due at the end of a call falls into the next call,
    // so each call plays exactly one step.
    seq.generate(6000);
    out.push_back(seq.status()[0]);
  }
  return out;
}

TEST(Sequencer, Directions) {
  // Direction 2 turns without repeating the end steps (3 4 3, 1 0 1), and with a single step it
  // stays on 0. Direction 3 is random, so only its range is checked.
  EXPECT_EQ(played_steps(seq_settings(5, 2), 11), (std::vector<int>{0, 1, 2, 3, 4, 3, 2, 1, 0, 1, 2}));
  EXPECT_EQ(played_steps(seq_settings(5, 1), 7), (std::vector<int>{4, 3, 2, 1, 0, 4, 3}));
  EXPECT_EQ(played_steps(seq_settings(3, 0), 5), (std::vector<int>{0, 1, 2, 0, 1}));
  EXPECT_EQ(played_steps(seq_settings(1, 2), 3), (std::vector<int>{0, 0, 0}));
  for (int v : played_steps(seq_settings(7, 3), 50)) {
    EXPECT_GE(v, 0);
    EXPECT_LT(v, 7);
  }
}

struct SeqRun {
  NoteScheduler sched;
  RecordingHost host;
  explicit SeqRun(const SeqSettings& s, int key = 60) {
    sched.seq().set_sample_rate(48000.0f);
    sched.seq().set_settings(s);
    // Starts the sequence with the key as its root; each step's note offset is added to it.
    sched.seq().key_start(static_cast<std::uint8_t>(key));
  }
};

TEST(Sequencer, TimingSwingNudgeAndRatchet) {
  SeqSettings plain = seq_settings(16, 0);
  SeqRun a(plain);
  run(a.sched, a.host, 18002, true, false);
  EXPECT_EQ(a.host.start_times(), (std::vector<std::uint64_t>{1, 6001, 12001, 18001}));

  SeqSettings swung = plain;
  swung.swing = 75;
  SeqRun b(swung);
  run(b.sched, b.host, 21002, true, false);
  EXPECT_EQ(b.host.start_times(), (std::vector<std::uint64_t>{1, 9001, 12001, 21001}));

  SeqSettings nudged = seq_settings(1, 0);
  nudged.tracks[0].steps[0].nudge = 50;
  SeqRun c(nudged);
  // A nudge of 50 % delays the step by 3000 samples. It then waits among the pending events, which
  // run() cuts at exactly, so the extra sample of a plain step is missing.
  run(c.sched, c.host, 3001, true, false);
  EXPECT_EQ(c.host.start_times(), (std::vector<std::uint64_t>{3000}));  // exact sample

  SeqSettings ratchet = seq_settings(1, 0);
  ratchet.tracks[0].steps[0].ratchet = 3;
  ratchet.tracks[0].steps[0].gate = 50;
  SeqRun d(ratchet);
  run(d.sched, d.host, 4002, true, false);
  // Three hits are 6000 / 3 = 2000 samples apart. Only the first, which belongs to the step
  // itself, is a sample late.
  EXPECT_EQ(d.host.start_times(), (std::vector<std::uint64_t>{1, 2000, 4000}));
  ASSERT_FALSE(d.sched.gate_timers().empty());
  EXPECT_EQ(d.sched.gate_timers()[0].remaining + 2, 1000u);  // 3000 / 3 per hit, 2 samples in
}

TEST(Sequencer, TranspositionClampsChanceAndMod) {
  SeqSettings s = seq_settings(5, 0);
  const int offsets[] = {0, 7, -24, -24, 24};
  for (int i = 0; i < 5; ++i) s.tracks[0].steps[i].note = static_cast<std::int8_t>(offsets[i]);
  s.tracks[0].steps[1].modValue = 0.5f;
  SeqRun r(s, 62);
  run(r.sched, r.host, 12002, true, false);
  EXPECT_EQ(r.host.keys(), (Notes{62, 69, 38}));
  EXPECT_FLOAT_EQ(r.host.starts[1].mod, 0.5f);
  // Step 2 has no modValue of its own, so the 0.5 of step 1 does not linger.
  EXPECT_FLOAT_EQ(r.host.mod, 0.0f);

  SeqRun low(s, 10);
  run(low.sched, low.host, 30002, true, false);
  // 10 - 24 is held at 0 and below, 120 + 24 at 127. Both runs take in six steps, the sixth being
  // the first step again.
  EXPECT_EQ(low.host.keys(), (Notes{10, 17, 0, 0, 34, 10}));
  SeqRun high(s, 120);
  run(high.sched, high.host, 30002, true, false);
  EXPECT_EQ(high.host.keys(), (Notes{120, 127, 96, 96, 127, 120}));

  SeqSettings never = seq_settings(4, 0);
  for (auto& st : never.tracks[0].steps) st.chance = 0;
  SeqRun n(never);
  run(n.sched, n.host, 24002, true, false);
  EXPECT_TRUE(n.host.starts.empty());
  EXPECT_EQ(n.sched.seq().status()[0], 0);  // silent steps still advance: 0 1 2 3 0
}

TEST(Sequencer, TransportAndStatus) {
  SeqState seq;
  seq.set_sample_rate(48000.0f);
  seq.set_settings(seq_settings(8, 0));
  EXPECT_EQ(seq.status()[0], 255);
  seq.transport_start();
  // Steps are due at 0, 6000 and 12000, so the one sample beyond 12000 is what brings in step 2.
  seq.generate(12001);
  EXPECT_EQ(seq.status()[0], 2);
  EXPECT_EQ(seq.status()[1], 255);  // a track that never played
  seq.key_start(60);                // a key restarts
  seq.generate(1);
  EXPECT_EQ(seq.status()[0], 0);
  seq.generate(6000);
  seq.transport_start();  // already running: no restart
  // This is 12001 samples after the key. Had transport_start restarted the sequence, the status
  // would be 0 here.
  seq.generate(6000);
  EXPECT_EQ(seq.status()[0], 2);
  seq.transport_stop();
  EXPECT_FALSE(seq.running());
  EXPECT_EQ(seq.status()[0], 255);
}

TEST(Scheduler, FullChordsNeverAllocate) {
  for (std::uint8_t mode = 0; mode < 9; ++mode) {
    for (std::uint8_t om = 0; om < 6; ++om) {
      NoteScheduler s;
      s.arp().set_sample_rate(48000.0f);
      s.seq().set_sample_rate(48000.0f);
      // Together with tempo 240, division 17 and the ratchet this is a heavy load: steps come
      // every 1000 samples, an eighth of the 8000 that this division takes at 30 bpm.
      ArpSettings a = arp_settings(mode, om, 6);
      a.ratchet = 120;
      a.chance = 100;
      a.latch = true;
      a.tempo = 240;
      a.division = 17;
      s.arp().set_settings(a);
      SeqSettings q = seq_settings(64, 3);
      for (auto& t : q.tracks) {
        t = q.tracks[0];
        for (auto& st : t.steps) st.ratchet = 4;
      }
      s.seq().set_settings(q);
      RecordingHost host;
      // Opened after the settings and the host are ready, because the host's reserve allocates.
      moravox::test::AllocationScope scope;
      for (int k = 0; k < 128; ++k) s.arp().key_down(static_cast<std::uint8_t>(k), 1.0f);
      // Latch is on, so the arpeggio keeps running on all 128 notes after every key is up.
      for (int k = 0; k < 128; ++k) s.arp().key_up(static_cast<std::uint8_t>(k));
      run(s, host, 48000, false, true);
      s.seq().key_start(60);
      // The first run left the counter at 48000; without the reset the loop in run() would end at
      // once and the sequencer would hardly be exercised.
      host.now = 0;
      run(s, host, 48000, true, false);
      EXPECT_EQ(scope.count(), 0u) << int(mode) << " " << int(om);
    }
  }
}

}  // namespace
}  // namespace moravox
