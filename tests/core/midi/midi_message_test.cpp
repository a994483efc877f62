/*
 * Feeds raw MIDI bytes and clock ticks to the message handler and checks both of its outputs, the
 * commands queued for the engine and the named events for the page. Tests build their own MidiRig,
 * so settings and queues start fresh. The handler runs on the calling thread, so results can be
 * read as soon as send returns. Reading the commands empties their queue; events are held apart
 * and can be read first.
 */
#include "midi/midi_message.hpp"

#include <gtest/gtest.h>

#include <initializer_list>

#include "midi_fixture.hpp"

namespace moravox {
namespace {

using midi_test::MidiRig;
using K = CommandKind;

void send(MidiRig& rig, std::initializer_list<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> v(bytes);
  on_midi_message(*rig.ctx, v);
}

TEST(MidiMessage, ChannelModeOfThePatchText) {
  using Kind = ChannelMode::Kind;
  struct Case {
    const char* text;
    Kind kind;
    std::uint8_t channel;
  };
  // Channels count from 1 in the text and from 0 in the result, so "3" gives 2 and "16" gives 15.
  // One leading plus and leading zeros are accepted. A space, a second sign or a number outside 1
  // to 16 falls back to all channels.
  const Case cases[] = {
      {"omni", Kind::All, 0},    {"OmNi", Kind::All, 0},  {"unison", Kind::Unison, 0}, {"UNISON", Kind::Unison, 0},
      {"3", Kind::One, 2},       {"+3", Kind::One, 2},    {"16", Kind::One, 15},       {"1", Kind::One, 0},
      {"0", Kind::All, 0},       {"17", Kind::All, 0},    {"256", Kind::All, 0},       {" 3", Kind::All, 0},
      {"3 ", Kind::All, 0},      {"", Kind::All, 0},      {"+", Kind::All, 0},         {"-", Kind::All, 0},
      {"-3", Kind::All, 0},      {"++3", Kind::All, 0},   {"drums", Kind::All, 0},     {"03", Kind::One, 2},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_midi_channel(c.text), (ChannelMode{c.kind, c.channel})) << c.text;
}

TEST(MidiMessage, TheChannelFilterAndMpe) {
  struct Case {
    const char* channel;
    bool mpe;
    std::uint8_t status;
    bool passes;
    bool unison;
  };
  // The low four bits of the status byte are the channel counted from 0, so 0x92 passes the filter
  // "3" and 0x93 does not. With MPE on the filter is ignored, so 0x97 passes, and unison no longer
  // sets keyed.
  const Case cases[] = {
      {"3", false, 0x92, true, false},   {"3", false, 0x93, false, false}, {"+3", false, 0x92, true, false},
      {"omni", false, 0x9F, true, false}, {"Unison", false, 0x95, true, true}, {"3", true, 0x97, true, false},
      {"unison", true, 0x90, true, false},
  };
  for (const Case& c : cases) {
    MidiRig rig;
    rig.with_params([&](SynthParams& p) {
      p.midiChannel = c.channel;
      p.mpe = c.mpe;
    });
    send(rig, {c.status, 60, 100});
    auto cmds = rig.commands();
    // Asserted because cmds[0] is read below. The status is cast to int, since a std::uint8_t
    // would print as a character.
    ASSERT_EQ(cmds.size(), c.passes ? 1u : 0u) << c.channel << " " << int(c.status);
    if (!c.passes) continue;
    const auto& on = std::get<cmd::MidiNoteOn>(cmds[0].payload());
    EXPECT_EQ(on.keyed, c.unison) << c.channel;
    EXPECT_EQ(on.channel, c.status & 0x0F);
    EXPECT_TRUE(on.received.has_value());
  }
}

TEST(MidiMessage, EachMessageKindBecomesItsCommands) {
  struct Case {
    std::vector<std::uint8_t> bytes;
    std::vector<K> kinds;
    std::vector<std::string> events;
  };
  // The kinds are in queue order: a controller's ControlChange comes before the command it causes,
  // such as Sustain for 64. A note-on with velocity 0 counts as a note-off.
  const Case cases[] = {
      {{}, {}, {}},
      {{0x90, 60}, {}, {}},  // too short
      {{0x90, 60, 0}, {K::MidiNoteOff}, {"midi-note"}},
      {{0x80, 60, 40}, {K::MidiNoteOff}, {"midi-note"}},
      {{0x90, 60, 127}, {K::MidiNoteOn}, {"midi-note"}},
      {{0xC0, 5}, {}, {}},
      {{0xD0}, {}, {}},
      {{0xD0, 127}, {K::ChannelPressure}, {}},
      {{0xA0, 60, 64}, {K::PolyPressure}, {}},
      {{0xB0, 64, 63}, {K::ControlChange, K::Sustain}, {}},
      {{0xB0, 120, 0}, {K::ControlChange, K::AllNotesOff}, {"midi-notes-off"}},
      {{0xB0, 123, 0}, {K::ControlChange, K::AllNotesOff}, {"midi-notes-off"}},
      {{0xB0, 2, 10}, {K::ControlChange}, {}},  // no default assignment for 2
      {{0xE0, 0, 64}, {K::PitchBend}, {}},
      {{0xFA}, {K::MidiTransport}, {}},
      {{0xFB}, {K::MidiTransport}, {}},
      {{0xFC}, {K::MidiTransport}, {}},
      {{0xF0, 1, 2, 0xF7}, {}, {}},
      {{0xFE}, {}, {}},
      {{0xFF}, {}, {}},
      {{0x3C, 0x40, 0x40}, {}, {}},  // a stray data byte
  };
  for (const Case& c : cases) {
    MidiRig rig;
    on_midi_message(*rig.ctx, c.bytes);
    EXPECT_EQ(rig.kinds(), c.kinds) << testing::PrintToString(c.bytes);
    EXPECT_EQ(rig.event_names(), c.events) << testing::PrintToString(c.bytes);
  }
}

TEST(MidiMessage, PayloadsCarryTheMessageValues) {
  MidiRig rig;
  send(rig, {0x91, 64, 127});
  send(rig, {0x90, 64, 0});
  auto ev = rig.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].payload, R"({"note":64,"on":true,"velocity":1.0})");
  EXPECT_EQ(ev[1].payload, R"({"note":64,"on":false,"velocity":0.0})");

  send(rig, {0xB0, 64, 64});
  send(rig, {0xD0, 127});
  send(rig, {0xA0, 61, 127});
  send(rig, {0xFA});
  send(rig, {0xFB});
  auto cmds = rig.commands();
  // Seven messages give eight commands, because controller 64 yields both ControlChange and
  // Sustain. Reading the events above left the first two commands queued, so index 0 is the first
  // note.
  ASSERT_EQ(cmds.size(), 8u);
  EXPECT_EQ(std::get<cmd::MidiNoteOn>(cmds[0].payload()).velocity, 1.0f);
  EXPECT_EQ(std::get<cmd::MidiNoteOn>(cmds[0].payload()).key, 64);
  EXPECT_EQ(std::get<cmd::MidiNoteOff>(cmds[1].payload()).key, 64);
  EXPECT_EQ(std::get<cmd::ControlChange>(cmds[2].payload()).value, 64);
  EXPECT_TRUE(std::get<cmd::Sustain>(cmds[3].payload()).on);
  EXPECT_EQ(std::get<cmd::ChannelPressure>(cmds[4].payload()).pressure, 1.0f);
  EXPECT_EQ(std::get<cmd::PolyPressure>(cmds[5].payload()).key, 61);
  // Start carries position 0.0, while Continue below carries none and so names no place to jump
  // to.
  EXPECT_EQ(std::get<cmd::MidiTransport>(cmds[6].payload()).position, std::optional<double>(0.0));
  EXPECT_TRUE(std::get<cmd::MidiTransport>(cmds[7].payload()).playing);
  EXPECT_FALSE(std::get<cmd::MidiTransport>(cmds[7].payload()).position.has_value());
}

TEST(MidiMessage, PitchBendAndMpeExpression) {
  struct Case {
    std::uint8_t lsb, msb;
    float bend;
  };
  // The bend is (msb * 128 + lsb - 8192) / 8192, so the top value gives (16383 - 8192) / 8192,
  // just below 1. The last row has bit 7 set in both bytes; it must be masked off to give the same
  // result.
  const Case cases[] = {{0, 0, -1.0f}, {0, 0x40, 0.0f}, {0x7F, 0x7F, 8191.0f / 8192.0f}, {0xFF, 0xFF, 8191.0f / 8192.0f}};
  for (const Case& c : cases) {
    MidiRig rig;
    send(rig, {0xE0, c.lsb, c.msb});
    // Turned on between the two sends, so the same bytes leave first as PitchBend, then as
    // MpeExpression.
    rig.with_params([](SynthParams& p) { p.mpe = true; });
    send(rig, {0xE5, c.lsb, c.msb});
    auto cmds = rig.commands();
    ASSERT_EQ(cmds.size(), 2u);
    EXPECT_EQ(std::get<cmd::PitchBend>(cmds[0].payload()).bend, c.bend);
    const auto& mpe = std::get<cmd::MpeExpression>(cmds[1].payload());
    EXPECT_EQ(mpe.bend, std::optional<float>(c.bend));
    EXPECT_FALSE(mpe.timbre.has_value());
    EXPECT_EQ(mpe.channel, 5);
  }
  MidiRig rig;
  rig.with_params([](SynthParams& p) { p.mpe = true; });
  send(rig, {0xB3, 74, 127});
  auto cmds = rig.commands();
  ASSERT_GE(cmds.size(), 2u);
  EXPECT_EQ(std::get<cmd::ControlChange>(cmds[0].payload()).controller, 74);
  EXPECT_EQ(std::get<cmd::MpeExpression>(cmds[1].payload()).timbre, std::optional<float>(1.0f));
  EXPECT_EQ(std::get<cmd::MpeExpression>(cmds[1].payload()).channel, 3);
  // Controller 74 goes on to the default assignment: the instrument is rebuilt.
  ASSERT_EQ(cmds.size(), 3u);
  EXPECT_EQ(cmds[2].kind(), K::ApplyPatch);
}

// Builds a time from milliseconds after a base of 1000 s: 3000.0 gives {1003, 0}. The input must
// not be negative, or the remainder would wrap when cast to unsigned.
MonoTime at_ms(double ms) {
  const auto ns = static_cast<std::int64_t>(ms * 1e6);
  return MonoTime{1000 + ns / 1000000000, static_cast<std::uint32_t>(ns % 1000000000)};
}

TEST(MidiMessage, ClockTicksEstimateTheTempo) {
  MidiRig rig;
  const double tick = 60000.0 / (120.0 * 24.0);  // 20.833 ms
  std::vector<float> sent;
  std::vector<int> when;
  // Fourteen ticks make thirteen intervals, as tick 0 has no predecessor. The queue is emptied at
  // every tick, so `when` records the tick that sent a tempo.
  for (int i = 0; i <= 13; ++i) {
    midi_clock_tick(*rig.ctx, at_ms(i * tick));
    for (auto& c : rig.commands()) {
      sent.push_back(std::get<cmd::ExternalTempo>(c.payload()).bpm);
      when.push_back(i);
    }
    if (i == 1) {
      auto clock = rig.ctx->clock.lock();
      EXPECT_NEAR((*clock)->tempo, 120.0f, 0.01f);  // the first interval is taken unsmoothed
    }
  }
  EXPECT_EQ(when, (std::vector<int>{6, 12}));  // the 6th and 12th accepted interval
  for (float bpm : sent) EXPECT_NEAR(bpm, 120.0f, 0.01f);
}

TEST(MidiMessage, ClockIntervalsOutOfBoundsAndTransportResets) {
  MidiRig rig;
  // 3000 ms per tick is 60000 / (24 * 3000), about 0.83 BPM. Seven such intervals would be enough
  // for a tempo command if they were accepted.
  for (int i = 0; i < 8; ++i) midi_clock_tick(*rig.ctx, at_ms(i * 3000.0));
  {
    auto clock = rig.ctx->clock.lock();
    EXPECT_EQ((*clock)->tempo, 0.0f);
    EXPECT_EQ((*clock)->ticks, 0u);
    ASSERT_TRUE((*clock)->last_tick.has_value());
    EXPECT_EQ((*clock)->last_tick->seconds, at_ms(7 * 3000.0).seconds);  // each rejected tick is the new last
  }
  // A too-fast interval (above 300 BPM) is rejected as well.
  midi_clock_tick(*rig.ctx, at_ms(30000.0));
  // 1 ms after the last tick would mean 2500 BPM.
  midi_clock_tick(*rig.ctx, at_ms(30001.0));
  EXPECT_EQ((*rig.ctx->clock.lock())->ticks, 0u);

  // 20 ms after the rejected tick is 125 BPM, so this is the first accepted interval.
  midi_clock_tick(*rig.ctx, at_ms(30021.0));
  EXPECT_EQ((*rig.ctx->clock.lock())->ticks, 1u);
  send(rig, {0xFC});
  send(rig, {0xFA});
  // Start cleared the last tick. Otherwise these 21 ms would count as a second interval and ticks
  // would be 2.
  midi_clock_tick(*rig.ctx, at_ms(30042.0));  // only sets the last tick after start
  auto clock = rig.ctx->clock.lock();
  EXPECT_EQ((*clock)->ticks, 1u);
  EXPECT_GT((*clock)->tempo, 0.0f);  // the tempo and count survive stop and start
}

TEST(MidiMessage, PoisonedLocksNeverStopMessages) {
  MidiRig rig;
  rig.with_params([](SynthParams& p) { p.midiChannel = "3"; });
  rig.ctx->params->lock()->poison();
  rig.ctx->clock.lock()->poison();
  // Status 0x95 is channel 6, which the filter "3" would block; it passes because the poisoned
  // settings cannot be read.
  send(rig, {0x95, 60, 100});  // no filter, no MPE, no unison
  send(rig, {0xF8});
  send(rig, {0xFA});
  send(rig, {0xB0, 74, 5});   // default assignment stops quietly
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::MidiNoteOn, K::MidiTransport, K::ControlChange}));
}

TEST(MidiMessage, WithoutAStreamCommandsAreDroppedButThePageHears) {
  MidiRig rig;
  rig.ctx->engine->set(std::nullopt);
  send(rig, {0x90, 60, 100});
  send(rig, {0xB0, 74, 100});
  EXPECT_TRUE(rig.commands().empty());
  EXPECT_EQ(rig.event_names(), (std::vector<std::string>{"midi-note", "midi-changes"}));
}

}  // namespace
}  // namespace moravox
