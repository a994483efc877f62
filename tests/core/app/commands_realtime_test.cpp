// The real-time commands: what each sends, its clamps, and who reports a missing output.
#include <cmath>
#include <variant>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "command_harness.hpp"

namespace moravox {
namespace {

using test::call;
using test::LinkProbe;
using test::LiveOutput;

// A fresh state has no output attached. Tests that look at what is sent add a `LinkProbe`, the one
// that listens to the sound adds a `LiveOutput`, and the one about a missing output adds neither.
class RealtimeCommands : public ::testing::Test {
 protected:
  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{2};
};

// One command's single engine command, as a short text: kind and the values that matter.
std::string describe(const EngineCommand& c) {
  std::string out;
  auto key = [](unsigned v) { return std::to_string(v); };
  // Values pass through the JSON number writer as doubles, so whole numbers keep their `.0` and a
  // float shows its exact widened value: 0.9 reads as 0.8999999761581421.
  auto num = [&](double v) {
    std::string s;
    json::append_f64(s, v);
    return s;
  };
  std::visit(
      [&](const auto& p) {
        using P = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<P, cmd::NoteOn>) out = "NoteOn " + key(static_cast<unsigned>(p.key)) + " " + num(p.velocity);
        else if constexpr (std::is_same_v<P, cmd::NoteOff>) out = "NoteOff " + key(static_cast<unsigned>(p.key));
        else if constexpr (std::is_same_v<P, cmd::PolyPressure>) out = "PolyPressure " + key(static_cast<unsigned>(p.key)) + " " + num(p.pressure);
        else if constexpr (std::is_same_v<P, cmd::PitchBend>) out = "PitchBend " + num(p.bend);
        else if constexpr (std::is_same_v<P, cmd::ControlChange>) out = "ControlChange " + key(static_cast<unsigned>(p.controller)) + " " + key(static_cast<unsigned>(p.value));
        else if constexpr (std::is_same_v<P, cmd::AllNotesOff>) out = "AllNotesOff";
        else if constexpr (std::is_same_v<P, cmd::FinalGain>) out = "FinalGain " + num(p.gain);
        else if constexpr (std::is_same_v<P, cmd::SeqTransport>) out = std::string("SeqTransport ") + (p.play ? "on" : "off");
        else if constexpr (std::is_same_v<P, cmd::DrumTransport>) out = std::string("DrumTransport ") + (p.play ? "on" : "off");
        else if constexpr (std::is_same_v<P, cmd::DrumFillIn>) out = "DrumFillIn " + key(static_cast<unsigned>(p.index));
        else if constexpr (std::is_same_v<P, cmd::DrumHit>) out = "DrumHit " + key(static_cast<unsigned>(p.voice)) + " " + num(p.velocity);
        else out = "other";
      },
      c.payload());
  // A kind not listed above comes out as `other`, which matches no expected text, so a new
  // real-time command needs a branch here before it can be added to the table.
  return out;
}

TEST_F(RealtimeCommands, EachSendsOneEngineCommandWithItsClamp) {
  LinkProbe link(*state);
  struct Case {
    const char* command;
    const char* args;
    const char* sent;
  };
  // Velocity, pressure and drum velocity are held to 0..1 and the bend to -1..1, while note 200
  // and a gain of 5 pass unchanged. Voice 256 stops at 255; wrapping to eight bits would have hit
  // voice 0. The wheel value 1e39 is beyond the range of a float and still has to give 127.
  const Case cases[] = {
      {"note_on", R"({"note":60,"velocity":0.5})", "NoteOn 60 0.5"},
      {"note_on", R"({"note":61,"velocity":1.7})", "NoteOn 61 1.0"},
      {"note_on", R"({"note":62,"velocity":-0.2})", "NoteOn 62 0.0"},
      {"note_on", R"({"note":200,"velocity":1})", "NoteOn 200 1.0"},
      {"note_off", R"({"note":60})", "NoteOff 60"},
      {"note_aftertouch", R"({"note":60,"pressure":1.5})", "PolyPressure 60 1.0"},
      {"note_aftertouch", R"({"note":60,"pressure":0.25})", "PolyPressure 60 0.25"},
      {"set_pitch_bend", R"({"bend":2})", "PitchBend 1.0"},
      {"set_pitch_bend", R"({"bend":-3})", "PitchBend -1.0"},
      {"set_pitch_bend", R"({"bend":-0.5})", "PitchBend -0.5"},
      {"set_mod_wheel", R"({"value":0.5})", "ControlChange 1 64"},
      {"set_mod_wheel", R"({"value":1.2})", "ControlChange 1 127"},
      {"set_mod_wheel", R"({"value":-1})", "ControlChange 1 0"},
      {"set_mod_wheel", R"({"value":1e39})", "ControlChange 1 127"},
      {"all_notes_off", "{}", "AllNotesOff"},
      {"set_final_gain", R"({"gain":5})", "FinalGain 5.0"},
      {"seq_transport", R"({"play":true})", "SeqTransport on"},
      {"drum_transport", R"({"play":false})", "DrumTransport off"},
      {"drum_fill_in", R"({"index":7})", "DrumFillIn 7"},
      {"drum_hit", R"({"voice":0,"velocity":0.9})", "DrumHit 0 0.8999999761581421"},
      {"drum_hit", R"({"voice":20,"velocity":2})", "DrumHit 20 1.0"},
      {"drum_hit", R"({"voice":256,"velocity":1})", "DrumHit 255 1.0"},
  };
  for (const Case& c : cases) {
    const auto out = call(pool, state, c.command, c.args);
    EXPECT_TRUE(out.resolved) << c.command << " " << out.text;
    EXPECT_EQ(out.text, "null");
    const auto sent = link.drain();
    // Exactly one command is allowed. Draining in each pass also keeps a stray one from being
    // counted against the next case.
    ASSERT_EQ(sent.size(), 1u) << c.command;
    EXPECT_EQ(describe(sent[0]), c.sent) << c.command << " " << c.args;
  }
}

TEST_F(RealtimeCommands, ModWheelRoundsHalvesAwayFromZero) {
  // The wheel value is scaled by 127 and then rounded: 0.5 gives 63.5 and so 64, while 0.996 gives
  // 126.49 and so 126. NaN has no place on the scale and must give 0.
  for (const auto& [value, sent] : std::vector<std::pair<float, int>>{
           {0.0f, 0}, {0.5f, 64}, {1.0f / 127.0f, 1}, {0.996f, 126}, {1.0f, 127}, {NAN, 0}}) {
    EXPECT_EQ(commands::mod_wheel_value(value), sent) << value;
  }
}

TEST_F(RealtimeCommands, WithoutAnOutputOnlyFourReportIt) {
  struct Case {
    const char* command;
    const char* args;
    bool reports;
  };
  // Starting a note, setting the gain and the two transports report the missing output. The other
  // seven answer null as if they had been sent, so a caller cannot tell from their answer that
  // nothing was playing.
  const Case cases[] = {
      {"note_on", R"({"note":60,"velocity":1})", true},  {"set_final_gain", R"({"gain":1})", true},
      {"seq_transport", R"({"play":true})", true},       {"drum_transport", R"({"play":true})", true},
      {"note_off", R"({"note":60})", false},             {"note_aftertouch", R"({"note":60,"pressure":1})", false},
      {"set_pitch_bend", R"({"bend":0})", false},        {"set_mod_wheel", R"({"value":0})", false},
      {"all_notes_off", "{}", false},                    {"drum_fill_in", R"({"index":1})", false},
      {"drum_hit", R"({"voice":1,"velocity":1})", false},
  };
  for (const Case& c : cases) {
    const auto out = call(pool, state, c.command, c.args);
    if (c.reports) EXPECT_EQ(out.error(), "audio is not running") << c.command;
    else EXPECT_EQ(out.text, "null") << c.command;
  }
}

// Energy of a stretch of samples.
double rms(const std::vector<float>& x) {
  // The sum is kept in double so that many small squares are not lost to rounding. The list must
  // not be empty: 0 divided by 0 would give NaN, and comparisons with it fail.
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

TEST_F(RealtimeCommands, NoteOnThroughTheDispatcherSoundsInTheCallbacksOutput) {
  LiveOutput output(*state);
  // Silence has to be shown first, so that the sound measured afterwards can be put down to the
  // note.
  EXPECT_LT(rms(output.render(4800)), 1e-6) << "silent before the note";
  ASSERT_TRUE(call(pool, state, "note_on", R"({"note":60,"velocity":1})").resolved);
  // The bound is a thousand times the silence limit above, and the longer stretch gives the note
  // time to rise.
  EXPECT_GT(rms(output.render(9600)), 1e-3);
  ASSERT_TRUE(call(pool, state, "all_notes_off", "{}").resolved);
}

}  // namespace
}  // namespace moravox
