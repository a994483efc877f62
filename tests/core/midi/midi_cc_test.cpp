/*
 * Drives whole MIDI messages through on_midi_message and checks what comes out: changed
 * parameters, commands on the engine link and events for the page. Learn mode is tested first, as
 * it captures messages before any mapping sees them. Then come the active map, with its value
 * modes, switches, notes and actions, and the default assignments that serve controllers the map
 * does not resolve. Each rig starts from a fresh context, and reading its commands or events
 * empties them, so the order of those calls matters within a test.
 */
#include "midi/midi_cc.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "midi/midi_message.hpp"
#include "midi_fixture.hpp"
#include "params/param_text.hpp"
#include "params/patch_value.hpp"

namespace moravox {
namespace {

using midi_test::MidiRig;
using K = CommandKind;

// One call is one complete message. The low four bits of the status byte are the channel counted
// from 0, so 0xB3 is a controller on channel 3.
void send(MidiRig& rig, std::initializer_list<std::uint8_t> bytes) {
  const std::vector<std::uint8_t> v(bytes);
  on_midi_message(*rig.ctx, v);
}

void activate(MidiRig& rig, std::vector<Mapping> mappings) {
  rig.with_learn([&](LearnState& s) { set_active_map(s, make_map_doc("M", "B", "", {}, std::move(mappings)), "/m", false); });
}

// The defaults give an absolute mapping over the full travel from 0 to 127. Passing lo above hi
// makes a reversed one.
Mapping cc(std::string target, std::uint8_t number, std::string mode = "abs", std::uint8_t lo = 0, std::uint8_t hi = 127) {
  Mapping m = make_mapping(target, number);
  m.mode = std::move(mode);
  m.ccMin = lo;
  m.ccMax = hi;
  return m;
}

float cutoff(MidiRig& rig) {
  // Lies outside the range of 0 to 128, so a lock that could not be taken shows as a wrong value.
  float v = -1;
  rig.with_params([&](SynthParams& p) { v = p.dfilter.cutoff; });
  return v;
}

TEST(MidiCc, LearnCapturesByArmedKind) {
  struct Case {
    std::optional<std::string> armed;
    bool note_first;
    std::string captured;  // "" for nothing
  };
  // With nothing armed nothing is captured. An armed "cc" passes over the note that comes first,
  // and "note" passes over the controller. With "any" the first message wins and the second does
  // not replace it.
  const Case cases[] = {
      {std::nullopt, true, ""}, {"cc", true, "cc"}, {"note", false, "note"}, {"any", false, "cc"}, {"any", true, "note"},
  };
  for (const Case& c : cases) {
    MidiRig rig;
    rig.with_learn([&](LearnState& s) {
      s.on = true;
      if (c.armed) s.armed = ArmedTarget{"pan", *c.armed, true};
    });
    // Maps both messages to pan, so that one slipping past learn mode would move it. Controller
    // value 20 is far from the middle of 127, where the final check expects pan to stay.
    activate(rig, {cc("pan", 30), [] { Mapping m = make_mapping("pan", 60); m.kind = "note"; return m; }()});
    // Set again after activate, so the test does not depend on what loading a map does to learn
    // mode.
    rig.with_learn([&](LearnState& s) {
      s.on = true;
      if (c.armed) s.armed = ArmedTarget{"pan", *c.armed, true};
    });
    if (c.note_first) send(rig, {0x90, 60, 99});
    send(rig, {0xB2, 30, 20});
    if (!c.note_first) send(rig, {0x90, 60, 99});
    std::string kind;
    rig.with_learn([&](LearnState& s) { kind = s.capture ? s.capture->kind : ""; });
    EXPECT_EQ(kind, c.captured) << c.armed.value_or("none") << c.note_first;
    // Nothing learned or not, learn mode keeps notes and controllers from the mappings.
    float pan = -1;
    rig.with_params([&](SynthParams& p) { pan = p.pan; });
    EXPECT_EQ(pan, 0.5f);
  }
}

TEST(MidiCc, ControllerCaptureFollowsTheTravel) {
  MidiRig rig;
  rig.with_learn([](LearnState& s) {
    s.on = true;
    s.armed = ArmedTarget{"level", "cc", true};
  });
  // The captured range grows with the travel: 20, 90, 40 gives min 20, max 90 and last 40. Each of
  // the three messages sends its own event, and the two messages below add none.
  for (std::uint8_t v : {20, 90, 40}) send(rig, {0xB3, 21, v});
  send(rig, {0xB3, 22, 5});  // another controller changes nothing
  send(rig, {0xB3, 64, 0});  // sustain never reaches learn
  auto events = rig.events();
  ASSERT_EQ(events.size(), 3u);
  for (const auto& e : events) EXPECT_EQ(e.name, "midi-learn");
  EXPECT_EQ(events.back().payload,
            R"({"target":"level","kind":"cc","number":21,"channel":3,"min":20,"max":90,"last":40})");
}

TEST(MidiCc, AbsoluteAndRelativeValues) {
  struct Case {
    Mapping m;
    std::optional<std::uint8_t> start;  // remembered position
    std::uint8_t value;
    float expect;  // dFilterCutoff, lo 0 hi 128
  };
  // Absolute values are placed between ccMin and ccMax and clamped: with 10 to 20, value 15 is
  // halfway and gives 64, while 5 gives 0. Equal bounds give the middle instead of a division by
  // zero. An unknown mode acts as absolute. Relative modes move a position that starts at 64:
  // value 1 leads to 65, 127 to 63, and 120 plus 63 stops at 127. In these cases rel2 differs from
  // rel1 at 64, which means no movement instead of 64 down.
  const Case cases[] = {
      {cc("dFilterCutoff", 1), {}, 127, 128.0f},
      {cc("dFilterCutoff", 1), {}, 0, 0.0f},
      {cc("dFilterCutoff", 1, "abs", 127, 0), {}, 127, 0.0f},
      {cc("dFilterCutoff", 1, "abs", 127, 0), {}, 0, 128.0f},
      {cc("dFilterCutoff", 1, "abs", 50, 50), {}, 3, 64.0f},
      {cc("dFilterCutoff", 1, "abs", 10, 20), {}, 5, 0.0f},
      {cc("dFilterCutoff", 1, "abs", 10, 20), {}, 15, 64.0f},
      {cc("dFilterCutoff", 1, "odd"), {}, 127, 128.0f},
      {cc("dFilterCutoff", 1, "rel1"), {}, 1, 128.0f * 65 / 127},
      {cc("dFilterCutoff", 1, "rel1"), {}, 127, 128.0f * 63 / 127},
      {cc("dFilterCutoff", 1, "rel1"), {}, 64, 0.0f},
      {cc("dFilterCutoff", 1, "rel1"), {}, 65, 128.0f * 1 / 127},
      {cc("dFilterCutoff", 1, "rel1"), 120, 63, 128.0f},
      {cc("dFilterCutoff", 1, "rel2"), {}, 64, 128.0f * 64 / 127},
      {cc("dFilterCutoff", 1, "rel2"), {}, 0, 128.0f * 64 / 127},
      {cc("dFilterCutoff", 1, "rel2"), {}, 65, 128.0f * 1 / 127},
      {cc("dFilterCutoff", 1, "rel2"), 10, 127, 128.0f * 9 / 127},
  };
  for (const Case& c : cases) {
    MidiRig rig;
    activate(rig, {c.m});
    // Positions are stored under the target's name, not the controller number.
    if (c.start) rig.with_learn([&](LearnState& s) { s.relative_positions["dFilterCutoff"] = *c.start; });
    send(rig, {0xB0, 1, c.value});
    EXPECT_NEAR(cutoff(rig), c.expect, 1e-4f) << c.m.mode << " " << int(c.m.ccMin) << "-" << int(c.m.ccMax) << " v"
                                              << int(c.value);
    // The raw controller is passed on before the patch that the mapping changed.
    EXPECT_EQ(rig.kinds(), (std::vector<K>{K::ControlChange, K::ApplyPatch}));
    auto events = rig.events();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].name, "midi-params");
    EXPECT_EQ(events[1].name, "midi-param");
    // Compares just the beginning, because the digits of the float differ from case to case.
    EXPECT_EQ(events[1].payload.rfind(R"({"name":"dFilterCutoff","value":)", 0), 0u);
  }
}

TEST(MidiCc, RelativePositionsAreKeptPerTarget) {
  MidiRig rig;
  activate(rig, {cc("dFilterCutoff", 1, "rel1")});
  for (int i = 0; i < 3; ++i) send(rig, {0xB0, 1, 10});
  // 64 plus three steps of 10 is 94. The next steps of 63 would go to 157 and beyond, but the
  // position is stored clamped, so turning back later takes effect at once.
  rig.with_learn([](LearnState& s) { EXPECT_EQ(s.relative_positions.at("dFilterCutoff"), 94); });
  for (int i = 0; i < 3; ++i) send(rig, {0xB0, 1, 63});
  rig.with_learn([](LearnState& s) { EXPECT_EQ(s.relative_positions.at("dFilterCutoff"), 127); });
}

TEST(MidiCc, SwitchesNotesAndActions) {
  MidiRig rig;
  Mapping pad = make_mapping("dFilterOn", 36);
  pad.kind = "note";
  Mapping vel = make_mapping("dFilterCutoff", 38);
  vel.kind = "note";
  Mapping sus_note = make_mapping("action:sustain", 40);
  sus_note.kind = "note";
  activate(rig, {pad, vel, sus_note, cc("aFilterOn", 5), cc("action:sustain", 6), cc("action:panic", 7),
                 cc("action:undo", 9)});
  auto dfilter_on = [&] {
    // Neither on nor off, so a failed read cannot pass for a switch state.
    std::uint8_t on = 9;
    rig.with_params([&](SynthParams& p) { on = get_switch_param(p, "dFilterOn"); });
    return on;
  };
  const std::uint8_t before = dfilter_on();
  // On a switch target a note toggles with each press, even at velocity 10 and with no release in
  // between. The event then carries null in place of a number.
  send(rig, {0x90, 36, 10});
  EXPECT_NE(dfilter_on(), before);
  send(rig, {0x90, 36, 10});
  EXPECT_EQ(dfilter_on(), before);
  auto ev = rig.events();
  ASSERT_EQ(ev.size(), 6u);  // note, params, param for each press
  EXPECT_EQ(ev[2].payload, R"({"name":"dFilterOn","value":null})");

  // On a continuous target a note acts like a button: velocity 63 gives the low end and 64 the
  // high end, with nothing in between.
  send(rig, {0x90, 38, 63});
  EXPECT_EQ(cutoff(rig), 0.0f);
  send(rig, {0x90, 38, 64});
  EXPECT_EQ(cutoff(rig), 128.0f);

  rig.clear();
  send(rig, {0x90, 40, 64});
  send(rig, {0x90, 40, 63});
  send(rig, {0xB0, 6, 64});
  send(rig, {0xB0, 6, 63});
  auto cmds = rig.commands();
  std::vector<bool> pedal;
  // The notes and controllers are passed on as commands too, so the pedal commands are picked out.
  // Velocity and controller value share the threshold of 64.
  for (auto& c : cmds)
    if (c.kind() == K::Sustain) pedal.push_back(std::get<cmd::Sustain>(c.payload()).on);
  EXPECT_EQ(pedal, (std::vector<bool>{true, false, true, false}));

  rig.clear();
  // Panic and undo act even on value 1; the threshold for pedals and switches does not apply.
  // Panic adds a command of its own, whereas undo is passed to the page as an event and puts
  // nothing on the engine link.
  send(rig, {0xB0, 7, 1});
  send(rig, {0xB0, 9, 1});
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::ControlChange, K::AllNotesOff, K::ControlChange}));
  ev = rig.events();
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].name, "midi-notes-off");
  EXPECT_EQ(ev[1].name, "midi-action");
  EXPECT_EQ(ev[1].payload, "\"undo\"");

  std::uint8_t a_on = 9;
  // Unlike a note, a controller sets the switch to the state of its value: 64 is on and 63 is off.
  send(rig, {0xB0, 5, 64});
  rig.with_params([&](SynthParams& p) { a_on = get_switch_param(p, "aFilterOn"); });
  EXPECT_EQ(a_on, 1);
  send(rig, {0xB0, 5, 63});
  rig.with_params([&](SynthParams& p) { a_on = get_switch_param(p, "aFilterOn"); });
  EXPECT_EQ(a_on, 0);
}

TEST(MidiCc, UnknownTargetsAndTheFirstMappingWins) {
  Mapping lone = make_mapping("noSuchThing", 74);
  Mapping ranged = make_mapping("pan", 9);
  ranged.lo = 0.25f;
  ranged.hi = 0.75f;
  EXPECT_FALSE(resolve_midi_target(lone).has_value());
  auto r = resolve_midi_target(ranged);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->lo, 0.25f);
  EXPECT_EQ(r->hi, 0.75f);
  // With lo, hi and switch given in the mapping, even an unknown name resolves. The first mapping
  // gives none of them and does not.
  Mapping unknown_ranged = make_mapping("noSuchThing", 1);
  unknown_ranged.lo = 1;
  unknown_ranged.hi = 2;
  unknown_ranged.switch_ = true;
  EXPECT_EQ(resolve_midi_target(unknown_ranged)->kind, LearnKind::Switch);
  // Names are looked up without regard to case, and the range comes from the known parameter when
  // the mapping sets none.
  EXPECT_EQ(resolve_midi_target(make_mapping("DFILTERCUTOFF", 1))->hi, 128.0f);

  MidiRig rig;
  activate(rig, {lone, ranged, cc("level", 9)});
  send(rig, {0xB0, 74, 127});  // falls through to the default assignment
  float a = 0;
  rig.with_params([&](SynthParams& p) { a = p.afilter.cutoff; });
  EXPECT_EQ(a, 128.0f);
  rig.clear();
  send(rig, {0xB0, 9, 127});
  float pan = 0, level = 0;
  rig.with_params([&](SynthParams& p) {
    pan = p.pan;
    level = p.level;
  });
  // The mapping's own range replaces that of the parameter, so full travel stops at 0.75.
  EXPECT_EQ(pan, 0.75f);
  EXPECT_EQ(level, 64.0f);  // the second mapping of controller 9 never acts
}

TEST(MidiCc, TheFifteenDefaultAssignments) {
  struct Case {
    std::uint8_t cc;
    const char* path;
    float at0, at127;
  };
  // Each row gives the values at both ends of the travel. They need not start at 0: controller 34
  // runs from -24 to 24, and the times start at 0.001.
  const Case cases[] = {
      {1, "/modIndex", 0, 4},          {7, "/level", 0, 128},
      {8, "/pan", 0, 1},               {25, "/oscs/1/level", 0, 1},
      {34, "/oscs/1/ratio", -24, 24},  {55, "/dfilter/cutoff", 0, 128},
      {56, "/dfilter/reso", 0, 128},   {57, "/afilter/preDrive", 0, 128},
      {71, "/afilter/reso", 0, 128},   {72, "/lfos/0/rate", 0.1f, 20},
      {74, "/afilter/cutoff", 0, 128}, {81, "/envs/0/attack", 0.001f, 2.001f},
      {82, "/envs/0/decay", 0.001f, 2.001f}, {83, "/envs/0/sustain", 0, 1},
      {84, "/envs/0/release", 0.001f, 4.001f},
  };
  for (const Case& c : cases) {
    for (const auto& [value, expect] : {std::pair<std::uint8_t, float>{0, c.at0}, {127, c.at127}}) {
      SynthParams p;
      ASSERT_TRUE(write_default_assignment(p, c.cc, value)) << int(c.cc);
      // Reads the result through the patch value by the same path that the change event reports,
      // so one table checks both.
      const json::Json v = synth_params_to_value(p);
      EXPECT_NEAR(v.at(json::Json::json_pointer(c.path)).get<double>(), expect, 1e-5) << int(c.cc) << " " << int(value);
    }
    MidiRig rig;
    // Writes the end value beforehand, so the first message changes nothing and the second, with
    // value 0, is the one that must be reported.
    rig.with_params([&](SynthParams& p) { write_default_assignment(p, c.cc, 127); });
    send(rig, {0xB0, c.cc, 127});  // already there: built and posted, but no change to tell
    EXPECT_EQ(rig.kinds(), (std::vector<K>{K::ControlChange, K::ApplyPatch})) << int(c.cc);
    EXPECT_TRUE(rig.events().empty()) << int(c.cc);
    send(rig, {0xB0, c.cc, 0});
    auto ev = rig.events();
    ASSERT_EQ(ev.size(), 1u) << int(c.cc);
    EXPECT_EQ(ev[0].name, "midi-changes");
    EXPECT_NE(ev[0].payload.find(std::string("\"path\":\"") + c.path + "\""), std::string::npos) << ev[0].payload;
  }
  SynthParams bare;
  // With one oscillator, no LFO and no envelope, the targets of 25, 34, 72 and 81 to 84 do not
  // exist. The write must return false instead of indexing past the end. Controllers 2, 0 and 127
  // have no assignment at all.
  bare.oscs.resize(1);
  bare.lfos.clear();
  bare.envs.clear();
  for (std::uint8_t n : {25, 34, 72, 81, 82, 83, 84, 2, 0, 127}) EXPECT_FALSE(write_default_assignment(bare, n, 1)) << int(n);
}

TEST(MidiCc, DefaultAssignmentOfController74Reported) {
  MidiRig rig;
  send(rig, {0xB0, 74, 127});  // the cutoff starts at 128: no change, no event
  EXPECT_TRUE(rig.events().empty());
  send(rig, {0xB0, 74, 0});
  auto ev = rig.events();
  ASSERT_EQ(ev.size(), 1u);
  EXPECT_EQ(ev[0].payload, R"([{"path":"/afilter/cutoff","value":0.0}])");
  send(rig, {0xB0, 2, 100});  // no default for controller 2
  // A controller without mapping or default is still passed on, but no patch follows it.
  EXPECT_EQ(rig.kinds(), (std::vector<K>{K::ControlChange, K::ApplyPatch, K::ControlChange, K::ApplyPatch, K::ControlChange}));
}

TEST(MidiCc, PoisonedLearnLockFallsToTheDefaults) {
  MidiRig rig;
  activate(rig, {cc("level", 74)});
  // The guard is a temporary that ends with this statement, so the messages below meet a poisoned
  // lock and not a held one. The map cannot be consulted then, and controller 74 goes to the
  // filter cutoff instead of level.
  rig.ctx->learn->lock()->poison();
  send(rig, {0xB0, 74, 127});
  send(rig, {0x90, 60, 100});
  float a = 0;
  rig.with_params([&](SynthParams& p) { a = p.afilter.cutoff; });
  EXPECT_EQ(a, 128.0f);
}

}  // namespace
}  // namespace moravox
