#include "drums/drumbox_seq.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "alloc_counter.hpp"
#include "fx/fx.hpp"

namespace moravox {
namespace {

constexpr double kRate = 48000.0;
constexpr int kBD = 0, kSD = 1, kLTom = 2, kMTom = 3, kHTom = 4, kChh = 13, kOhh = 14;

struct Hit {
  std::uint64_t at;  // absolute sample
  int voice;
  float velocity;
};

// Records what the sequencer asks of the voices, and checks the chunk contract as it goes:
// chunks follow one another, are 1..128 samples long and cover each block.
struct RecordingSink {
  std::vector<Hit> hits;
  std::vector<std::uint64_t> chunk_starts;
  std::uint64_t block_start = 0;
  std::uint64_t cursor = 0;  // absolute sample where the next chunk starts
  bool contract_kept = true;

  RecordingSink() {
    hits.reserve(1 << 16);
    chunk_starts.reserve(1 << 16);
  }
  void trigger(int voice, float velocity) { hits.push_back({cursor, voice, velocity}); }
  void render(std::size_t offset, std::size_t frames) {
    if (block_start + offset != cursor || frames == 0 || frames > 128) contract_kept = false;
    chunk_starts.push_back(cursor);
    cursor += frames;
  }
};

// Counts without recording, so it can run inside an allocation scope.
struct CountingSink {
  std::size_t triggers = 0;
  std::size_t frames = 0;
  void trigger(int, float) { ++triggers; }
  void render(std::size_t, std::size_t n) { frames += n; }
};

FxParams drum_params(std::uint16_t buttons, float tempo = 120.0f) {
  FxParams p;
  p.drumboxEnabled = 1;
  p.drumboxButtons = buttons;
  p.drumTempo = tempo;
  return p;
}

std::uint16_t button(int b) { return static_cast<std::uint16_t>(1u << b); }

struct Rig {
  DrumSequencer seq;
  RecordingSink sink;
  FxParams params;

  explicit Rig(FxParams p, double rate = kRate) : seq(rate), params(p) {}

  void run(std::uint64_t frames, std::size_t block = 512) {
    while (frames > 0) {
      const std::size_t n = frames < block ? static_cast<std::size_t>(frames) : block;
      sink.block_start = sink.cursor;
      seq.clock_block(params, n, sink);
      ASSERT_EQ(sink.cursor, sink.block_start + n);
      frames -= n;
    }
  }
  std::uint64_t now() const { return sink.cursor; }
  // (sample, voice) of every hit at or after `from`.
  std::set<std::pair<std::uint64_t, int>> hits_from(std::uint64_t from = 0) const {
    std::set<std::pair<std::uint64_t, int>> out;
    for (const Hit& h : sink.hits) {
      if (h.at >= from) out.insert({h.at, h.voice});
    }
    return out;
  }
};

// Step strings in the form of the pattern sheets: one bar that repeats, or the bars listed.
std::vector<bool> expand(std::string_view s, int steps_per_bar, int length) {
  std::string bits;
  for (char c : s) {
    if (c != ' ') bits += c;
  }
  std::vector<bool> out(static_cast<std::size_t>(length));
  for (int k = 0; k < length; ++k) {
    out[static_cast<std::size_t>(k)] = bits[static_cast<std::size_t>(k) % bits.size()] == 'x';
  }
  EXPECT_TRUE(static_cast<int>(bits.size()) == steps_per_bar || static_cast<int>(bits.size()) == length);
  return out;
}

bool mask_bit(const RhythmPattern& p, int voice, int k) {
  return ((p.masks[static_cast<std::size_t>(voice)][static_cast<std::size_t>(k / 64)] >> (k % 64)) & 1u) != 0;
}

TEST(DrumPatternTable, RecordsButtonsLengthsAndMasks) {
  const auto& t = rhythm_pattern_table();
  ASSERT_EQ(t.size(), 32u);
  // (steps per bar, length) of every record; only the two waltzes have three beats.
  const std::array<std::pair<int, int>, 32> grid = {{
      {12, 48}, {9, 36},  {12, 48}, {24, 96}, {12, 48}, {12, 48}, {12, 48}, {12, 48},
      {12, 48}, {12, 48}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64},
      {16, 64}, {16, 64}, {12, 48}, {12, 48}, {16, 64}, {16, 64}, {16, 64}, {16, 64},
      {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64}, {16, 64},
  }};
  std::set<std::string_view> ids;
  for (std::size_t i = 0; i < t.size(); ++i) {
    const RhythmPattern& p = t[i];
    SCOPED_TRACE(std::string(p.identifier));
    EXPECT_LT(p.bank, 2);
    EXPECT_LT(p.row, 8);
    EXPECT_LT(p.variation, 2);
    EXPECT_EQ(2u * (8u * p.bank + p.row) + p.variation, i);
    EXPECT_EQ(p.beats_per_bar, i < 2 ? 3.0 : 4.0);
    EXPECT_EQ(p.steps_per_bar, grid[i].first);
    EXPECT_EQ(p.length, grid[i].second);
    EXPECT_FALSE(p.display_name.empty());
    EXPECT_TRUE(ids.insert(p.identifier).second);
    int voices = 0;
    for (int v = 0; v < 16; ++v) {
      const auto& m = p.masks[static_cast<std::size_t>(v)];
      for (int k = p.length; k < 128; ++k) EXPECT_FALSE(mask_bit(p, v, k)) << "voice " << v << " step " << k;
      voices += (m[0] | m[1]) != 0;
    }
    EXPECT_GE(voices, 2);
  }
  EXPECT_EQ(t[10].identifier, "ROCK_1");
  EXPECT_EQ(t[10].display_name, "ROCK I");
  EXPECT_EQ(t[22].display_name, "CHA-CHA");
  EXPECT_EQ(t[29].display_name, "BOSSA-NOVA II");
  // The 96-step pattern reaches into the second mask word.
  EXPECT_NE(t[3].masks[kChh][1], 0u);
  EXPECT_EQ(std::popcount(t[3].masks[kChh][0]) + std::popcount(t[3].masks[kChh][1]), 4 * 14);

  const auto& f = fill_in_table();
  ASSERT_EQ(f.size(), 4u);
  const std::array<int, 4> steps = {8, 16, 12, 24};
  for (std::size_t i = 0; i < 4; ++i) {
    const int s = steps[i];
    SCOPED_TRACE(std::string(f[i].identifier));
    EXPECT_EQ(f[i].steps_per_bar, s);
    EXPECT_EQ(f[i].identifier, "FILL_IN_" + std::to_string(i + 1));
    EXPECT_EQ(f[i].display_name, "FILL IN " + std::to_string(i + 1));
    const auto beat_mask = [s](int beat) {
      const int q = s / 4;
      return ((std::uint32_t{1} << q) - 1u) << (q * beat);
    };
    for (int v = 0; v < 16; ++v) {
      std::uint32_t want = 0;
      if (v == kBD) want = 1;
      if (v == kSD) want = beat_mask(0);
      if (v == kHTom) want = beat_mask(1);
      if (v == kMTom) want = beat_mask(2);
      if (v == kLTom) want = beat_mask(3);
      EXPECT_EQ(f[i].masks[static_cast<std::size_t>(v)], want) << "voice " << v;
    }
  }
}

// At 120 bpm and 48 kHz: ROCK I steps are 6,000 samples apart, and every block is cut
// there into chunks of at most 128 samples, whatever the block size.
TEST(DrumSequencerClock, RockOneFiresEvery6000Samples) {
  for (std::size_t block : {512u, 333u, 4096u, 1u << 13}) {
    SCOPED_TRACE(block);
    Rig rig(drum_params(button(5)));
    rig.seq.set_transport(true);
    rig.run(4 * 96000, block);
    EXPECT_TRUE(rig.sink.contract_kept);
    std::set<std::uint64_t> times;
    for (const Hit& h : rig.sink.hits) {
      times.insert(h.at);
      EXPECT_EQ(h.velocity, 1.0f);
    }
    // ROCK I strikes something on steps 0, 2, 4, 6, 8, 10, 12, 14 of every bar.
    ASSERT_EQ(times.size(), 32u);
    std::uint64_t expect = 0;
    for (std::uint64_t t : times) {
      EXPECT_EQ(t, expect);
      expect += 12000;
    }
    const std::set<std::uint64_t> starts(rig.sink.chunk_starts.begin(), rig.sink.chunk_starts.end());
    for (std::uint64_t s = 0; s < 4 * 96000; s += 6000) EXPECT_TRUE(starts.count(s)) << s;
  }
}

// A pattern rendered for four bars strikes exactly the steps of its sheet.
TEST(DrumSequencerClock, FourBarOnsetsMatchTheSheets) {
  struct Sheet {
    int index;
    int steps_per_bar;
    int length;
    double beats_per_bar;
    std::map<int, std::string_view> voices;
  };
  const std::vector<Sheet> sheets = {
      {10, 16, 64, 4.0,
       {{kBD, "x.....x.x.....x."}, {kSD, "....x.......x..."}, {kChh, "x.x...x.x.x...x."},
        {kOhh, "....x.......x..."}}},
      {1, 9, 36, 3.0,
       {{kBD, "x........"},
        {kSD, "..x...x.. ...x..x.. ..x...x.. ...x..x.."},
        {kChh, "x....xx.."},
        {kOhh, "...x....."}}},
      {3, 24, 96, 4.0,
       {{kBD, "x.........x.x.........x."}, {kSD, "......x...........x....."},
        {kChh, "x.xxx.x.x.x.x.xxx.x.x.x."}}},
      {9, 12, 48, 4.0,
       {{kBD, "x.....x....."},
        {kSD, "x..xxxx..xxx x..xxxxxxxxx x..xxxx..xxx x..xxxxxxxxx"},
        {kMTom, "x..xxxx..xxx x..xxxxxxxxx x..xxxx..xxx x..xxxxxxxxx"},
        {kOhh, "x.....x....."}}},
      {17, 16, 64, 4.0,
       {{kBD, "x...x...x...x... x...x.....x.x... x...x...x...x... x...x.....x.x..."},
        {kSD, "x.x.x.xxx.x.x.xx x.x.xxxxx.x.x.x. x.x.x.xxx.x.x.xx x.x.xxxxx.x.x.x."},
        {kChh, "..x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x...x.x...x.x. x.x.x.x...x.x.x."}}},
  };
  for (const Sheet& sh : sheets) {
    SCOPED_TRACE(sh.index);
    const RhythmPattern& p = rhythm_pattern_table()[static_cast<std::size_t>(sh.index)];
    const int bars = sh.length / sh.steps_per_bar;
    FxParams params = drum_params(button(sh.index / 2));
    params.drumboxVariation = static_cast<std::uint8_t>(sh.index % 2);
    Rig rig(params);
    rig.seq.set_transport(true);
    // 120 bpm at 48 kHz: one beat is 24,000 samples.
    const double step_samples = 24000.0 * sh.beats_per_bar / sh.steps_per_bar;
    const auto total = static_cast<std::uint64_t>(std::llround(24000.0 * sh.beats_per_bar * bars));
    rig.run(total, 480);
    std::set<std::pair<std::uint64_t, int>> want;
    for (const auto& [voice, steps] : sh.voices) {
      const auto on = expand(steps, sh.steps_per_bar, sh.length);
      for (int k = 0; k < sh.length; ++k) {
        if (on[static_cast<std::size_t>(k)]) {
          want.insert({static_cast<std::uint64_t>(std::llround(k * step_samples)), voice});
        }
        EXPECT_EQ(mask_bit(p, voice, k), on[static_cast<std::size_t>(k)]) << voice << " " << k;
      }
    }
    EXPECT_EQ(rig.hits_from(), want);
    EXPECT_EQ(rig.sink.hits.size(), want.size());  // no voice struck twice on one step
  }
}

// Off the sample grid (123 bpm at 44.1 kHz) each step fires once, on the first sample at or
// after its time.
TEST(DrumSequencerClock, OffGridTempoFiresEachStepOnceOnTime) {
  constexpr double rate = 44100.0;
  constexpr float tempo = 123.0f;
  Rig rig(drum_params(button(1), tempo), rate);  // BALLAD I, 12 steps per bar
  rig.seq.set_transport(true);
  const double step_samples = rate * 60.0 / tempo / 3.0;
  rig.run(static_cast<std::uint64_t>(48 * step_samples) + 10, 256);
  std::set<std::uint64_t> times;
  for (const Hit& h : rig.sink.hits) {
    if (h.voice == kChh) times.insert(h.at);
  }
  ASSERT_EQ(times.size(), 49u);  // 48 steps and the first of the next round
  int k = 0;
  for (std::uint64_t t : times) {
    EXPECT_EQ(t, static_cast<std::uint64_t>(std::ceil(k * step_samples - 1e-6))) << k;
    ++k;
  }
}

TEST(DrumSequencerSelection, ButtonsMultiAndVariation) {
  struct Case {
    std::uint16_t buttons;
    bool multi;
    bool variation;
    std::vector<std::uint64_t> active;
  };
  const Case cases[] = {
      {32, false, false, {10}},
      {static_cast<std::uint16_t>(button(5) | button(9)), false, false, {10}},
      {static_cast<std::uint16_t>(button(5) | button(9)), true, false, {10, 18}},
      {0x1F, true, false, {0, 2, 4, 6}},
      {0xFFFF, true, true, {1, 3, 5, 7}},
      {static_cast<std::uint16_t>(button(3) | button(15)), true, true, {7, 31}},
      {1, false, true, {1}},
      {0x8000, false, false, {30}},
      {0, true, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buttons);
    FxParams p = drum_params(c.buttons);
    p.drumboxMulti = c.multi;
    p.drumboxVariation = c.variation;
    DrumSequencer seq(kRate);
    CountingSink sink;
    seq.clock_block(p, 64, sink);
    ASSERT_EQ(seq.active_count(), static_cast<int>(c.active.size()));
    for (std::size_t i = 0; i < c.active.size(); ++i) {
      EXPECT_EQ(seq.active_pattern(static_cast<int>(i)), c.active[i]);
    }
  }
}

// Five buttons with multi: the four lowest sound, as one wired-OR of their hits.
TEST(DrumSequencerSelection, MultiIsAnOrOfTheFourLowest) {
  FxParams p = drum_params(0x1F);
  p.drumboxMulti = 1;
  Rig rig(p);
  rig.seq.set_transport(true);
  rig.run(4 * 96000);
  const auto& t = rhythm_pattern_table();
  std::set<std::pair<std::uint64_t, int>> want;
  for (int index : {0, 2, 4, 6}) {
    const RhythmPattern& pat = t[static_cast<std::size_t>(index)];
    const double step_samples = 24000.0 * pat.beats_per_bar / pat.steps_per_bar;
    for (int k = 0; k * step_samples < 4 * 96000; ++k) {
      for (int v = 0; v < 16; ++v) {
        if (mask_bit(pat, v, k % pat.length)) {
          want.insert({static_cast<std::uint64_t>(std::llround(k * step_samples)), v});
        }
      }
    }
  }
  EXPECT_EQ(rig.hits_from(), want);
  EXPECT_EQ(rig.sink.hits.size(), want.size());  // a voice hit by two patterns at once strikes once
}

TEST(DrumSequencerSelection, NoButtonThenAButtonStartsFromStepZero) {
  Rig rig(drum_params(0));
  rig.seq.set_transport(true);
  rig.run(50000);
  EXPECT_TRUE(rig.sink.hits.empty());
  DrumStatus s = snapshot_drum_status(&rig.seq);
  EXPECT_EQ(s.total_steps, 64);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.pattern, 0u);

  rig.params.drumboxButtons = button(5);
  const std::uint64_t pressed = rig.now();
  rig.run(24000);
  const auto first = rig.hits_from(pressed);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.begin()->first, pressed);
  EXPECT_TRUE(first.count({pressed, kBD}) && first.count({pressed, kChh}));
  EXPECT_EQ(snapshot_drum_status(&rig.seq).step, 3);

  // Letting go of every button keeps the last pattern on show.
  rig.params.drumboxButtons = 0;
  rig.run(512);
  s = snapshot_drum_status(&rig.seq);
  EXPECT_EQ(s.pattern, 10u);
  EXPECT_EQ(s.total_steps, 64);
  EXPECT_FALSE(s.running);
}

// Switching patterns while running keeps the position: the new one enters mid-bar.
TEST(DrumSequencerSelection, SwitchingKeepsThePosition) {
  Rig rig(drum_params(button(5)));
  rig.seq.set_transport(true);
  rig.run(30000);  // step 5 of ROCK I has passed
  rig.params.drumboxButtons = button(7);  // DISCO I
  const std::uint64_t at = rig.now();
  rig.run(20000);
  const auto hits = rig.hits_from(at);
  ASSERT_FALSE(hits.empty());
  EXPECT_EQ(hits.begin()->first, 30000u);  // DISCO I's step 5 at once (CHH)
  EXPECT_TRUE(hits.count({30000, kChh}));
  EXPECT_TRUE(hits.count({36000, kOhh}));  // then its step 6
}

struct FillCase {
  int index;
  int steps;
};

// A fill-in plays one bar of four beats: the bass drum on step 0 and the roll down the
// drums, each step on its own sample.
std::set<std::pair<std::uint64_t, int>> fill_hits(const FillCase& f, std::uint64_t start) {
  std::set<std::pair<std::uint64_t, int>> out;
  const double step_samples = 96000.0 / f.steps;
  out.insert({start, kBD});
  const int order[4] = {kSD, kHTom, kMTom, kLTom};
  for (int k = 0; k < f.steps; ++k) {
    out.insert({start + static_cast<std::uint64_t>(std::llround(k * step_samples)), order[k * 4 / f.steps]});
  }
  return out;
}

TEST(DrumSequencerFill, LastsFourBeatsThenThePatternRestarts) {
  for (const FillCase f : {FillCase{0, 8}, FillCase{1, 16}, FillCase{2, 12}, FillCase{3, 24}}) {
    SCOPED_TRACE(f.index);
    Rig rig(drum_params(button(5)));
    rig.seq.set_transport(true);
    rig.run(30000, 500);
    rig.seq.start_fill(f.index);
    const std::uint64_t start = rig.now();
    rig.run(96000 + 30000, 500);
    EXPECT_TRUE(rig.sink.contract_kept);
    std::set<std::pair<std::uint64_t, int>> during, after;
    for (const auto& h : rig.hits_from(start)) (h.first < start + 96000 ? during : after).insert(h);
    EXPECT_EQ(during, fill_hits(f, start));
    // ROCK I from its first step: BD and CHH on step 0, CHH on step 2, SD and OHH on step 4.
    const std::uint64_t end = start + 96000;
    const std::set<std::pair<std::uint64_t, int>> want_after = {
        {end, kBD}, {end, kChh}, {end + 12000, kChh}, {end + 24000, kSD}, {end + 24000, kOhh}};
    std::set<std::pair<std::uint64_t, int>> first_beat;
    for (const auto& h : after) {
      if (h.first <= end + 24000) first_beat.insert(h);
    }
    EXPECT_EQ(first_beat, want_after);
  }
}

// Off the grid, the last fill chunk runs past the bar; the pattern carries that overshoot.
TEST(DrumSequencerFill, PatternCarriesTheOvershoot) {
  constexpr float tempo = 97.0f;
  Rig rig(drum_params(button(5), tempo));
  rig.seq.set_transport(true);
  rig.run(7000, 300);
  rig.seq.start_fill(1);
  const std::uint64_t start = rig.now();
  const double bps = tempo / (kRate * 60.0);
  const double fill_samples = 4.0 / bps;  // not a whole number of samples
  while (rig.seq.fill_index() >= 0) rig.run(300, 300);
  const double expected = static_cast<double>(rig.now() - start) * bps - 4.0;
  EXPECT_GT(rig.now() - start, fill_samples);
  EXPECT_GT(rig.seq.pattern_position(), 0.0);
  EXPECT_NEAR(rig.seq.pattern_position(), expected, 1e-9);
  EXPECT_TRUE(rig.seq.started());
  // The pattern's step 0 struck on the first sample at or after the bar's end.
  const auto after = rig.hits_from(start + static_cast<std::uint64_t>(fill_samples));
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.begin()->first, start + static_cast<std::uint64_t>(std::ceil(fill_samples)));
  EXPECT_TRUE(after.count({after.begin()->first, kBD}));
}

TEST(DrumSequencerFill, WithoutPatternOrTransportPlaysItsBarThenFallsSilent) {
  struct Case {
    std::uint16_t buttons;
    bool play;
  };
  for (const Case c : {Case{0, true}, Case{0, false}, Case{button(5), false}}) {
    SCOPED_TRACE(c.buttons * 2 + c.play);
    Rig rig(drum_params(c.buttons));
    rig.seq.set_transport(c.play);
    rig.run(1024);
    rig.seq.start_fill(0);
    const std::uint64_t start = rig.now();
    rig.run(96000 * 2);
    EXPECT_EQ(rig.hits_from(start), fill_hits({0, 8}, start));
    EXPECT_FALSE(rig.seq.started());
    EXPECT_EQ(rig.seq.fill_index(), -1);
  }
}

TEST(DrumSequencerFill, StopDuringFillFinishesTheBarOnly) {
  Rig rig(drum_params(button(5)));
  rig.seq.set_transport(true);
  rig.run(1000);
  rig.seq.start_fill(0);
  const std::uint64_t start = rig.now();
  rig.run(20000);
  rig.seq.set_transport(false);
  rig.run(96000 * 2);
  EXPECT_EQ(rig.hits_from(start), fill_hits({0, 8}, start));
}

TEST(DrumSequencerFill, IgnoredIndexesAndDisabledBox) {
  Rig rig(drum_params(0));
  rig.seq.start_fill(4);
  rig.seq.start_fill(-1);
  rig.run(96000);
  EXPECT_TRUE(rig.sink.hits.empty());
  EXPECT_EQ(rig.seq.fill_index(), -1);

  // Disabled: the fill-in waits and nothing plays.
  rig.params.drumboxEnabled = 0;
  rig.seq.start_fill(2);
  rig.run(96000);
  EXPECT_TRUE(rig.sink.hits.empty());
  EXPECT_EQ(rig.seq.fill_position(), 0.0);
}

TEST(DrumSequencerTransport, StartStopAndDisable) {
  Rig rig(drum_params(button(5)));
  rig.run(10000);
  EXPECT_TRUE(rig.sink.hits.empty());  // a new drum box is stopped
  rig.seq.set_transport(true);
  rig.run(30000);
  const double pos = rig.seq.pattern_position();
  rig.seq.set_transport(true);  // already running: nothing changes
  EXPECT_EQ(rig.seq.pattern_position(), pos);
  EXPECT_TRUE(rig.seq.started());

  rig.seq.set_transport(false);
  EXPECT_FALSE(rig.seq.running());
  EXPECT_FALSE(rig.seq.started());
  const std::uint64_t stopped = rig.now();
  rig.run(50000);
  EXPECT_TRUE(rig.hits_from(stopped).empty());

  // A start after a stop begins again at step 0.
  rig.seq.set_transport(true);
  const std::uint64_t again = rig.now();
  rig.run(6000);
  EXPECT_TRUE(rig.hits_from(again).count({again, kBD}));

  // Disabling stops the transport at the next block.
  rig.params.drumboxEnabled = 0;
  const std::uint64_t off = rig.now();
  rig.run(64);
  EXPECT_FALSE(rig.seq.running());
  rig.params.drumboxEnabled = 1;
  rig.run(50000);
  EXPECT_TRUE(rig.hits_from(off).empty());
}

TEST(DrumSequencerStatus, FieldOrderAndMeterKeys) {
  // The record's fields in the order the meters read them.
  EXPECT_LT(offsetof(DrumStatus, beat), offsetof(DrumStatus, pattern));
  EXPECT_LT(offsetof(DrumStatus, pattern), offsetof(DrumStatus, fill_index));
  EXPECT_LT(offsetof(DrumStatus, fill_index), offsetof(DrumStatus, step));
  EXPECT_LT(offsetof(DrumStatus, step), offsetof(DrumStatus, total_steps));
  EXPECT_LT(offsetof(DrumStatus, total_steps), offsetof(DrumStatus, bpm));
  EXPECT_LT(offsetof(DrumStatus, bpm), offsetof(DrumStatus, hits));
  EXPECT_LT(offsetof(DrumStatus, hits), offsetof(DrumStatus, running));
  EXPECT_LT(offsetof(DrumStatus, running), offsetof(DrumStatus, fill_in));
  const std::array<std::string_view, 9> keys = {"running", "fillIn", "fillIndex", "step", "totalSteps",
                                                "beat",    "bpm",    "hits",      "pattern"};
  EXPECT_EQ(kDrumStatusMeterKeys, keys);

  const DrumStatus none = snapshot_drum_status(nullptr);
  EXPECT_EQ(none.beat, 0.0);
  EXPECT_EQ(none.pattern, 0u);
  EXPECT_EQ(none.fill_index, -1);
  EXPECT_EQ(none.step, 0);
  EXPECT_EQ(none.total_steps, 64);
  EXPECT_EQ(none.bpm, 0.0f);
  EXPECT_EQ(none.hits, 0);
  EXPECT_FALSE(none.running);
  EXPECT_FALSE(none.fill_in);
}

TEST(DrumSequencerStatus, PlayingAndFillIn) {
  FxParams p = drum_params(button(1) | button(5), 120.0f);
  p.drumboxMulti = 1;
  Rig rig(p);
  rig.run(512);
  DrumStatus s = snapshot_drum_status(&rig.seq);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.pattern, 2u);  // BALLAD I, 48 steps
  EXPECT_EQ(s.total_steps, 48);
  EXPECT_EQ(s.bpm, 120.0f);

  rig.seq.set_transport(true);
  rig.run(24000 * 5 + 8000 + 100, 100);  // beat 5 and a third, into the second bar
  s = snapshot_drum_status(&rig.seq);
  EXPECT_TRUE(s.running);
  EXPECT_FALSE(s.fill_in);
  EXPECT_EQ(s.fill_index, -1);
  EXPECT_EQ(s.total_steps, 48);
  EXPECT_EQ(s.step, 16);  // 12 per bar, 3 per beat
  EXPECT_NEAR(s.beat, 1.0 + 1.0 / 3.0 + 100.0 / 24000.0, 1e-9);

  rig.seq.start_fill(3);
  rig.run(24000 * 2 + 1500, 100);
  s = snapshot_drum_status(&rig.seq);
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.fill_in);
  EXPECT_EQ(s.fill_index, 3);
  EXPECT_EQ(s.total_steps, 24);
  EXPECT_EQ(s.step, 12);  // 6 per beat
  EXPECT_NEAR(s.beat, 2.0 + 1500.0 / 24000.0, 1e-9);
}

// The lamps: a voice struck from outside between blocks shows in the next block's status,
// with what the sequencer struck in that block, and is gone the block after.
TEST(DrumSequencerStatus, HitLamps) {
  Rig rig(drum_params(button(5)));
  rig.run(512);
  rig.seq.hit(rig.sink, 9, 0.9f);
  rig.seq.hit(rig.sink, 16, 0.9f);  // no such voice
  rig.seq.hit(rig.sink, 3, 0.0f);   // a silent hit strikes nothing
  ASSERT_EQ(rig.sink.hits.size(), 1u);
  EXPECT_EQ(rig.sink.hits[0].voice, 9);
  EXPECT_EQ(rig.sink.hits[0].velocity, 0.9f);
  rig.run(512);
  EXPECT_EQ(snapshot_drum_status(&rig.seq).hits, 1u << 9);
  rig.run(512);
  EXPECT_EQ(snapshot_drum_status(&rig.seq).hits, 0u);

  rig.seq.set_transport(true);
  rig.seq.mark_hit(2);  // a strike that came by another road
  rig.run(512);
  EXPECT_EQ(snapshot_drum_status(&rig.seq).hits, (1u << kBD) | (1u << kChh) | (1u << 2));
  rig.run(512);
  EXPECT_EQ(snapshot_drum_status(&rig.seq).hits, 0u);
}

TEST(DrumKeyMap, GeneralMidiPercussionKeys) {
  // key -> voice, every key 35..81; starred keys of the sheet borrow a neighbour.
  const std::map<int, int> want = {
      {35, 0},  {36, 0},  {37, 6},  {38, 1},  {40, 1},  {39, 11}, {69, 11}, {67, 11}, {68, 11},
      {41, 2},  {43, 2},  {64, 2},  {65, 2},  {66, 2},  {42, 13}, {44, 13}, {45, 3},  {47, 3},
      {63, 3},  {46, 14}, {48, 4},  {50, 4},  {62, 4},  {49, 15}, {51, 15}, {53, 15}, {55, 15},
      {57, 15}, {52, 15}, {58, 15}, {54, 9},  {56, 8},  {60, 5},  {61, 5},  {77, 5},  {59, 5},
      {78, 5},  {79, 5},  {80, 5},  {81, 5},  {70, 12}, {71, 12}, {73, 10}, {74, 10}, {72, 10},
      {75, 7},  {76, 7},
  };
  ASSERT_EQ(want.size(), 47u);
  for (const auto& [key, voice] : want) EXPECT_EQ(map_gm_drum_key(key), voice) << key;
  for (int key : {34, 82, 0, 127, -1, 300, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(map_gm_drum_key(key), DrumSequencer::kNoVoice) << key;
  }
}

// A note-on: a drum key strikes the drum box and nothing else; any other note goes on to
// the voices.
TEST(DrumKeyMap, NoteOnRoute) {
  FxParams both;
  both.drumboxMidiGm = 1;
  both.drumboxEnabled = 1;
  FxParams gm_only = both;
  gm_only.drumboxEnabled = 0;
  FxParams enabled_only = both;
  enabled_only.drumboxMidiGm = 0;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    int key;
    float velocity;
    const FxParams* params;
    bool drum;
    int voice;
    float level;
  };
  const Case cases[] = {
      {36, 0.8f, &both, true, 0, 0.8f},
      {59, 1.7f, &both, true, 5, 1.0f},
      {81, 0.5f, &both, true, 5, 0.5f},
      {36, 0.0f, &both, true, DrumSequencer::kNoVoice, 0.0f},  // taken, strikes nothing
      {38, -0.3f, &both, true, DrumSequencer::kNoVoice, 0.0f},
      {38, nan, &both, true, DrumSequencer::kNoVoice, 0.0f},
      {34, 0.8f, &both, false, DrumSequencer::kNoVoice, 0.0f},
      {82, 0.8f, &both, false, DrumSequencer::kNoVoice, 0.0f},
      {36, 0.8f, &gm_only, false, DrumSequencer::kNoVoice, 0.0f},
      {36, 0.8f, &enabled_only, false, DrumSequencer::kNoVoice, 0.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const DrumKeyAction a = drum_key_action(c.key, c.velocity, *c.params);
    EXPECT_EQ(a.drum_key, c.drum);
    EXPECT_EQ(a.voice, c.voice);
    if (c.drum) {
      EXPECT_EQ(a.velocity, c.level);
    }
  }

  // The engine strikes the action through the sequencer's hit.
  DrumSequencer seq(kRate);
  RecordingSink sink;
  const DrumKeyAction a = drum_key_action(42, 0.6f, both);
  if (a.drum_key && a.voice != DrumSequencer::kNoVoice) seq.hit(sink, a.voice, a.velocity);
  ASSERT_EQ(sink.hits.size(), 1u);
  EXPECT_EQ(sink.hits[0].voice, kChh);
  EXPECT_EQ(sink.hits[0].velocity, 0.6f);
}

TEST(DrumSequencerRobustness, BadTempoRateAndEmptyBlocks) {
  // A tempo below 10 or not a number clocks at 10 beats per minute: ROCK I's second hit
  // (step 2, half a beat) comes after 144,000 samples.
  for (float tempo : {0.0f, -50.0f, std::numeric_limits<float>::quiet_NaN()}) {
    Rig rig(drum_params(button(5), tempo));
    rig.seq.set_transport(true);
    rig.run(150000, 4096);
    std::set<std::uint64_t> times;
    for (const Hit& h : rig.sink.hits) times.insert(h.at);
    EXPECT_EQ(times, (std::set<std::uint64_t>{0, 144000})) << tempo;
  }
  // An infinite tempo cannot stall the clock or poison the status.
  Rig fast(drum_params(button(5), std::numeric_limits<float>::infinity()));
  fast.seq.set_transport(true);
  fast.seq.start_fill(0);
  fast.run(2048);
  EXPECT_TRUE(fast.sink.contract_kept);
  EXPECT_TRUE(std::isfinite(snapshot_drum_status(&fast.seq).beat));
  // A rate that is no rate is raised to the voices' lowest.
  EXPECT_EQ(DrumSequencer(0.0).sample_rate(), DrumSequencer::kMinSampleRate);
  EXPECT_EQ(DrumSequencer(std::numeric_limits<double>::quiet_NaN()).sample_rate(),
            DrumSequencer::kMinSampleRate);
  // An empty block renders nothing but still takes the settings.
  DrumSequencer seq(kRate);
  RecordingSink sink;
  seq.clock_block(drum_params(button(2)), 0, sink);
  EXPECT_TRUE(sink.chunk_starts.empty());
  EXPECT_EQ(seq.active_pattern(0), 4u);
  EXPECT_FALSE(seq.in_block());
}

TEST(DrumSequencerRealTime, ClockingAllocatesNothing) {
  FxParams p = drum_params(0x0F0F);
  p.drumboxMulti = 1;
  DrumSequencer seq(kRate);
  CountingSink sink;
  seq.set_transport(true);
  seq.clock_block(p, 512, sink);
  test::AllocationScope scope;
  for (int i = 0; i < 2000; ++i) {
    if (i % 300 == 0) seq.start_fill(i / 300 % 4);
    if (i == 1000) p.drumboxVariation = 1;
    seq.clock_block(p, 512, sink);
    seq.hit(sink, i % 16, 0.9f);
    (void)snapshot_drum_status(&seq);
  }
  EXPECT_EQ(scope.count(), 0u);
  EXPECT_EQ(sink.frames, 2001u * 512u);
  EXPECT_GT(sink.triggers, 2000u);
}

}  // namespace
}  // namespace moravox
