// Where due notes sound and how the slot banks keep time, through a recording stand-in for
// the slot engines' calls: lengths by articulation, key defaults, trills and tremolos on
// the sound-set bank, full queues, swaps, idle engines and the part and bank routing.
#include "classical/scheduling.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <vector>

#include "engine_test_patch.hpp"

namespace moravox::classical {
namespace {

// One recorded call. For a swell, velocity holds the first of the two levels and the second is not
// kept; kinds without a velocity or key store 0.
struct Call {
  char kind;  // 'n' note on, 's' swell, 'o' note off, 'a' all off, 'r' render
  const Engine* engine;
  int key;
  float velocity;
  std::uint32_t ramp;
};
// The recording lambdas capture nothing, so their log and the answer to whether an engine sounds
// live in globals, which SetUp resets before each test.
std::vector<Call> g_calls;
bool g_sounding = false;

// The entries are matched by position: note on, swell, note off, all notes off, render and the
// sounding query. A new member in SlotEngineCalls has to be placed here in the same order.
const SlotEngineCalls kRecording{
    [](Engine& e, int key, float v) {
      g_calls.push_back({'n', &e, key, v, 0});
    },
    [](Engine& e, int key, std::uint32_t ramp, float a, float) {
      g_calls.push_back({'s', &e, key, a, ramp});
    },
    [](Engine& e, int key) {
      g_calls.push_back({'o', &e, key, 0, 0});
    },
    [](Engine& e) {
      g_calls.push_back({'a', &e, 0, 0, 0});
    },
    [](Engine& e, std::span<float>, std::span<float>) {
      g_calls.push_back({'r', &e, 0, 0, 0});
    },
    [](const Engine&) { return g_sounding; },
};

std::unique_ptr<Engine> make_engine() { return std::make_unique<Engine>(test::sine_engine_patch(48000.0f)); }

class Scheduling : public ::testing::Test {
 protected:
  void SetUp() override {
    g_calls.clear();
    g_sounding = false;
  }
  Engine* load_part(std::size_t slot) {
    auto e = make_engine();
    // The slot takes ownership; the raw pointer serves to recognise the engine in recorded calls
    // and is valid only until the slot is swapped again.
    Engine* p = e.get();
    swap_slot_patch_10(parts, slot, std::move(e));
    return p;
  }
  Engine* load_bank(std::size_t slot) {
    auto e = make_engine();
    Engine* p = e.get();
    swap_slot_patch(bank, slot, std::move(e));
    return p;
  }
  // 480 ticks (a quarter) per 48,000 samples: a quarter note lasts 1 s.
  void play(const ScoreNote& n, std::uint64_t now = 1000, double ticks_per_sample = 0.01) {
    dispatch_note(routing, n, now, ticks_per_sample, kRecording);
  }
  std::vector<PendingNoteOff> offs(const PatchSlots& slots) {
    // note_offs() needs a non-const object, hence the cast. The entries are copied out, so later
    // dispatches don't alter a result already taken.
    auto& q = const_cast<PatchSlots&>(slots).note_offs();
    return {q.items().begin(), q.items().end()};
  }

  PatchSlots parts{kClassicalSlots};
  PatchSlots bank{kSoundSetSlots};
  BuiltinOrchestra orchestra{48000.0};
  std::array<std::uint64_t, kInstrumentCount> last_end{};
  Mulberry32 humanise{5};
  // Declared last because members are initialised in order and the routing is built from the
  // objects above it.
  NoteRouting routing{parts, bank, orchestra, last_end, humanise, 48000.0};
};

// The tick is left alone because dispatch_note gets the sounding time as its own argument. Equal
// velocities are the default, so a ramp appears only when a test asks for one.
ScoreNote note(std::uint8_t instrument, std::int32_t key, std::int64_t duration,
               std::uint8_t articulation = kNormal, float velocity = 0.6f, float second = 0.6f) {
  ScoreNote n;
  n.instrument = instrument;
  n.key = key;
  n.duration = duration;
  n.articulation = articulation;
  n.velocity = velocity;
  n.second_velocity = second;
  return n;
}

TEST_F(Scheduling, SoundingLengthsByArticulation) {
  struct Case {
    std::uint8_t instrument, articulation;
    std::int64_t ticks;
    std::uint64_t sounding;
  };
  // At 0.01 ticks per sample, 480 ticks are 48,000 samples. A normal note sounds for 94 percent of
  // that, a legato one overlaps by 1,440 samples (30 ms), a short one lasts half and a pizzicato
  // the full length.
  const Case cases[] = {
      {kFlutes, kNormal, 480, 45120},    {kFlutes, kLegato, 480, 48000 + 1440}, {kFlutes, kShort, 480, 24000},
      {kFlutes, kPizzicato, 480, 48000}, {kCymbals, kNormal, 48, 120000},  // 100 ms still rings 2.5 s
      {kFlutes, kNormal, 0, 0},  // under one sample: nominal 1, sounding 0
  };
  for (const Case& c : cases)
    EXPECT_EQ(note_lengths(note(c.instrument, 60, c.ticks, c.articulation), 0.01, 48000).sounding, c.sounding)
        << int(c.instrument) << "/" << int(c.articulation) << "/" << c.ticks;
}

TEST_F(Scheduling, CymbalsRingTwoAndAHalfSecondsOnEveryDestination) {
  load_part(9);
  play(note(kCymbals, 49, 48));
  ASSERT_EQ(offs(parts).size(), 1u);
  EXPECT_EQ(offs(parts)[0].due, 1000u + 120000u);

  // With part 9 empty the same note falls through to the bank, where an instrument's four slots
  // start at its number times four.
  swap_slot_patch_10(parts, 9, nullptr);
  load_bank(kCymbals * 4);
  play(note(kCymbals, 49, 48));
  ASSERT_EQ(offs(bank).size(), 1u);
  EXPECT_EQ(offs(bank)[0].due, 1000u + 120000u);
}

TEST_F(Scheduling, DrumKeysDefault) {
  const Engine* perc = load_part(5);
  const Engine* cymbals = load_part(9);
  // Keys of 0 and below count as not given: the bass drum then plays 36 and the cymbals 49.
  play(note(kGranCassa, 0, 480));
  play(note(kCymbals, -1, 480));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].engine, perc);
  EXPECT_EQ(g_calls[0].key, 36);
  EXPECT_EQ(g_calls[1].engine, cymbals);
  EXPECT_EQ(g_calls[1].key, 49);
}

TEST_F(Scheduling, TrillOnTheBankRepeatsKeyAndKeyPlusTwo) {
  load_bank(kFlutes * 4);
  play(note(kFlutes, 72, 480, kTrill));  // 1 s
  ASSERT_EQ(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].key, 72);
  ASSERT_EQ(offs(bank).size(), 1u);
  // The first note sounds at once and gets its own note-off; the other eleven wait as events,
  // 3,696 samples (77 ms) apart. Each lasts exactly that long, so neighbouring notes don't
  // overlap.
  EXPECT_EQ(offs(bank)[0].due, 1000u + 3696u);
  const auto events = bank.note_events().items();
  ASSERT_EQ(events.size(), 11u);  // 12 notes in all
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].due, 1000u + (i + 1) * 3696u);
    EXPECT_EQ(events[i].length, 3696u);
    // The sounding note has the written key, so the queue starts with the upper one: 74, 72, 74
    // and so on.
    EXPECT_EQ(events[i].key, (i + 1) % 2 == 1 ? 74 : 72);
    EXPECT_EQ(events[i].slot, kFlutes * 4u);
  }
}

TEST_F(Scheduling, TremoloOnTheBankRampsTowardTheSecondVelocity) {
  load_bank(kViolins1 * 4);
  play(note(kViolins1, 67, 480, kTremolo, 0.3f, 0.9f));
  const auto events = bank.note_events().items();
  ASSERT_EQ(events.size(), 14u);  // 15 notes in all
  float previous = g_calls.at(0).velocity;
  for (std::size_t i = 0; i < events.size(); ++i) {
    EXPECT_EQ(events[i].due, 1000u + (i + 1) * 2976u);
    // Three times the spacing of 2,976 samples (62 ms), so repeated strokes overlap and the
    // tremolo has no gaps.
    EXPECT_EQ(events[i].length, 8928u);
    EXPECT_EQ(events[i].key, 67);
    EXPECT_GT(events[i].velocity, previous);
    previous = events[i].velocity;
  }
  // The queued repetitions sound when due, each with its note-off.
  g_calls.clear();
  // Run at the due time of the first queued stroke: that one sounds and leaves the queue, so
  // thirteen of fourteen remain.
  run_slots(bank, 1000 + 2976, kRecording);
  ASSERT_GE(g_calls.size(), 1u);
  EXPECT_EQ(g_calls[0].kind, 'n');
  EXPECT_EQ(bank.note_events().size(), 13u);
}

TEST_F(Scheduling, SubSampleNoteEndsOneSampleLater) {
  load_part(2);
  // One tick at ten ticks per sample is a tenth of a sample. The note-off still comes at 501,
  // since an end at 500 would coincide with the start.
  play(note(kFlutes, 72, 1), 500, 10.0);
  ASSERT_EQ(offs(parts).size(), 1u);
  EXPECT_EQ(offs(parts)[0].due, 501u);
}

TEST_F(Scheduling, FullNoteOffQueueReleasesTheNewNoteAtOnce) {
  const Engine* strings = load_part(0);
  // push returns false once the queue is full, which ends the loop.
  while (parts.note_offs().push(PendingNoteOff{1, 30, 5})) {
  }
  play(note(kViolins1, 72, 480));
  ASSERT_EQ(g_calls.size(), 2u);
  EXPECT_EQ(g_calls[0].kind, 'n');
  // With no room to queue the end, the note is released straight away; otherwise it would sound on
  // with nothing to stop it.
  EXPECT_EQ(g_calls[1].kind, 'o');
  EXPECT_EQ(g_calls[1].engine, strings);
  EXPECT_EQ(g_calls[1].key, 72);
}

TEST_F(Scheduling, ASwapLeavesNoQueuedEntryForItsSlot) {
  load_part(3);
  load_part(4);
  play(note(kHorns, 60, 480));
  play(note(kPiano, 60, 480));
  // Puts a waiting event beside the horns' note-off on slot 3, so both queues have something to
  // lose. The one note-off left afterwards is the piano's on slot 4. Without this clearing,
  // entries meant for the old engine would reach the new one.
  parts.note_events().push(PendingNoteEvent{3, 62, 0.5f, 0.5f, 0, 9999, 10});
  auto old = swap_slot_patch_10(parts, 3, make_engine());
  EXPECT_NE(old, nullptr);
  for (const PendingNoteOff& o : parts.note_offs().items()) EXPECT_NE(o.slot, 3u);
  EXPECT_EQ(parts.note_events().size(), 0u);
  EXPECT_EQ(parts.note_offs().size(), 1u);
  // A slot past the ten parts hands the engine back untouched.
  auto extra = make_engine();
  Engine* p = extra.get();
  EXPECT_EQ(swap_slot_patch_10(parts, 10, std::move(extra)).get(), p);
}

TEST_F(Scheduling, IdleEnginesStopRenderingAfter288000Samples) {
  load_part(7);
  std::size_t renders = 0;
  for (std::uint64_t block = 0; block < 3000; ++block) {
    g_calls.clear();
    // No note is played and the engine reports silence, so its idle count grows by 128 per block.
    // Blocks 0 to 2,249 render, 2,250 in all, and the remaining 750 are skipped.
    run_slots(parts, block * 128, kRecording);
    for (const Call& c : g_calls) renders += c.kind == 'r';
  }
  EXPECT_EQ(renders, 288000u / 128u);
  // A new note wakes it.
  play(note(kChoir, 60, 480), 3000 * 128);
  g_calls.clear();
  run_slots(parts, 3001 * 128, kRecording);
  EXPECT_EQ(g_calls.back().kind, 'r');
  // The generative bank starts at rest.
  PatchSlots resting(kGenerativeSlots, 0x7FFFFFFFFFFFFFFFull);
  swap_slot_patch(resting, 0, make_engine());
  // The starting count is the largest signed 64-bit value, far past the 288,000-sample limit; slot
  // 2 shows that untouched slots hold it as well.
  resting.counter_ref(1) = 0x7FFFFFFFFFFFFFFFull;
  EXPECT_EQ(resting.counter(1), 0x7FFFFFFFFFFFFFFFull);
  EXPECT_EQ(resting.counter(2), 0x7FFFFFFFFFFFFFFFull);
}

TEST_F(Scheduling, PartEngineTakesItsWholeSectionElseTheBankVariants) {
  const Engine* strings = load_part(0);
  for (std::uint8_t i : {kViolins1, kViolins2, kViolas, kCellos}) play(note(i, 60, 480));
  ASSERT_EQ(g_calls.size(), 4u);
  for (const Call& c : g_calls) EXPECT_EQ(c.engine, strings);

  swap_slot_patch_10(parts, 0, nullptr);
  // The first violins are instrument 0, so their variants are bank slots 0 to 3, picked by
  // articulation: normal, pizzicato, bowing variant and legato.
  const Engine* v[4] = {load_bank(0), load_bank(1), load_bank(2), load_bank(3)};
  g_calls.clear();
  for (std::uint8_t a : {kNormal, kPizzicato, kBowingVariant, kLegato}) play(note(kViolins1, 72, 480, a));
  ASSERT_EQ(g_calls.size(), 4u);
  for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(g_calls[i].engine, v[i]) << i;
  // An instrument with no engine anywhere gets a built-in voice.
  g_calls.clear();
  play(note(kViolas, 60, 480, kPizzicato));
  // Built-in voices don't go through the slot calls, so the log stays empty and the orchestra's
  // voice count is what shows the note.
  EXPECT_TRUE(g_calls.empty());
  EXPECT_EQ(orchestra.active_count(), 1u);
}

TEST_F(Scheduling, SilenceAllEmptiesEveryQueue) {
  load_part(0);
  load_bank(20);
  play(note(kViolins1, 60, 480));
  // The trill fills the bank's event queue as well as its note-offs, so each queue in the sum
  // below has held something.
  play(note(kFlutes, 72, 480, kTrill));
  silence_all(parts, bank, orchestra, kRecording);
  EXPECT_EQ(parts.note_offs().size() + bank.note_offs().size() + bank.note_events().size(), 0u);
  std::size_t all_off = 0;
  for (const Call& c : g_calls) all_off += c.kind == 'a';
  // One call for each loaded engine; empty slots get none.
  EXPECT_EQ(all_off, 2u);
}

// A constant block from every slot engine, through the stand-in render.
const SlotEngineCalls kConstant{
    kRecording.note_on,
    kRecording.note_on_swell,
    kRecording.note_off,
    kRecording.all_notes_off,
    [](Engine&, std::span<float> l, std::span<float> r) {
      // The channels differ on purpose: a fold to mono then shows as their mean, 0.3, on both
      // sides.
      std::fill(l.begin(), l.end(), 0.5f);
      std::fill(r.begin(), r.end(), 0.1f);
    },
    [](const Engine&) { return true; },
};

TEST_F(Scheduling, MixingUsesEqualPowerPansTheSeatingAndMonoDrums) {
  load_part(4);
  load_bank(kCymbals * 4);
  // The slots must run before the mix, because running them renders the blocks that the mixing
  // functions read.
  run_slots(parts, 0, kConstant);
  run_slots(bank, 0, kConstant);
  std::array<float, 128> fl{}, fr{}, bl{}, br{}, sl{}, sr{};
  const OrchBuses buses{fl.data(), fr.data(), bl.data(), br.data(), sl.data(), sr.data()};
  std::array<float, kPartCount> gains{}, pans{}, peak{};
  gains.fill(1.0f);
  bool heard = false;
  mix_part_slots(parts, {gains, pans, false}, buses, peak, heard);
  // Centre pan: both gains sqrt(2) cos(pi/4) = 1, times 0.8.
  EXPECT_NEAR(fl[0], 0.5f * 0.8f, 1e-6f);
  EXPECT_NEAR(fr[0], 0.1f * 0.8f, 1e-6f);
  // The send takes the mean of both channels, 0.3, times 0.4, which gives 0.12.
  EXPECT_NEAR(sl[0], 0.3f * 0.4f, 1e-6f);
  // The peak follows the louder channel after its gain: 0.5 times 0.8.
  EXPECT_NEAR(peak[4], 0.4f, 1e-6f);
  EXPECT_TRUE(heard);

  // The cymbals sit at the back, their two channels replaced by the mean.
  mix_sound_set(bank, {gains, pans, false}, buses, peak, heard);
  EXPECT_GT(bl[0], 0.0f);
  EXPECT_GT(br[0], 0.0f);
  const double pan = std::clamp(bank_seat_pan(kCymbals, false) * 1.0, -0.75, 0.75);
  const double ratio =
      std::cos((pan + 1.0) * std::numbers::pi / 4.0) / std::sin((pan + 1.0) * std::numbers::pi / 4.0);
  // Both channels carry the same mean, so the level cancels out of the quotient and the cosine and
  // sine of the pan angle are left. A centred seat would give 1.
  EXPECT_NEAR(bl[0] / br[0], ratio, 1e-4);
  EXPECT_EQ(fl[1], fl[0]);  // the front bus is the part slot's alone
}

}  // namespace
}  // namespace moravox::classical
