// The players' commands through the dispatcher, over a recording engine link: what is
// stored, what is sent and in which order, and what the argument readers refuse.
#include "app/commands_players.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/dispatch.hpp"
#include "ensemble_fixture.hpp"
#include "players/gen_settings.hpp"

namespace moravox {
namespace {

using test::EnsembleTest;

class GenCommandsTest : public EnsembleTest {
 protected:
  // Hides the free test::call, so the tests name only the command and its arguments.
  test::Outcome call(const std::string& name, std::string_view args) { return test::call(pool_, state_, name, args); }
  // Copies the record while the temporary guard still holds the lock, so the result stays valid
  // after later commands.
  GenDto stored() { return **state_->gen_settings.lock(); }
  // The settings block of the one kind-21 command among `commands`.
  static const GenMusicSettings* sent_settings(const std::vector<EngineCommand>& commands) {
    // The result points into a payload owned by `commands`, so it is valid only while that vector
    // keeps its contents. Null means that no settings command was sent.
    const GenMusicSettings* found = nullptr;
    for (const auto& c : commands) {
      if (const auto* s = std::get_if<cmd::GenSettings>(&c.payload())) {
        EXPECT_EQ(found, nullptr) << "one settings command";
        found = s->settings.get();
      }
    }
    return found;
  }
  // A member of the derived class, so it is destroyed before the fixture's state_.
  TaskPool pool_{1};
};

// The seed is set to 5 first; otherwise a command that stored nothing would pass as well, because
// the state would still hold the defaults.
TEST_F(GenCommandsTest, AnEmptyRecordStoresAndSendsTheDefaults) {
  test::LinkProbe link(*state_);
  (**state_->gen_settings.lock()).seed = 5;
  auto out = call("gen_set", R"({"settings":{}})");
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(stored(), GenDto{});
  auto commands = link.drain();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind(), CommandKind::GenSettings);
  const auto* s = sent_settings(commands);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->seed, 12345u);
  EXPECT_FLOAT_EQ(s->volume, 0.6f);
}

// The settings have eleven layers. A short list fills them from the front and leaves the others at
// their defaults, while the stored record keeps the list at the length it came in.
TEST_F(GenCommandsTest, MixListsFillTheLayersAndAreStoredAsGiven) {
  test::LinkProbe link(*state_);
  ASSERT_TRUE(call("gen_set", R"({"settings":{"mix":[7,8]}})").resolved);
  auto commands = link.drain();
  const auto* s = sent_settings(commands);
  ASSERT_NE(s, nullptr);
  const GenMusicSettings defaults;
  EXPECT_EQ(s->levels[0], 7.0f);
  EXPECT_EQ(s->levels[1], 8.0f);
  for (std::size_t i = 2; i < 11; ++i) EXPECT_EQ(s->levels[i], defaults.levels[i]) << i;
  EXPECT_EQ(stored().mix, (std::vector<float>{7, 8}));

  ASSERT_TRUE(call("gen_set", R"({"settings":{"mix":[1,2,3,4,5,6,7,8,9,10,11,400,13]}})").resolved);
  // Replacing the vector leaves the old `s` dangling, so it is fetched again on the next line.
  commands = link.drain();
  s = sent_settings(commands);
  ASSERT_NE(s, nullptr);
  // Entries 0 to 10 become 1 to 11. The 400 at index 11 lies past the last layer, so it reaches no
  // level and appears only in the stored list.
  for (std::size_t i = 0; i < 11; ++i) EXPECT_EQ(s->levels[i], static_cast<float>(i + 1));
  EXPECT_EQ(stored().mix.size(), 13u) << "stored unwidened and unclamped";
  EXPECT_EQ(stored().mix[11], 400.0f);
}

// Covers both forms of the record, an object with keys and a list read by position. The seed must
// be a whole number from 0 to 4294967295; one more is refused, and so is -1 or 1.5. An unknown key
// is ignored.
TEST_F(GenCommandsTest, TheRecordReaderDecidesWhatIsAccepted) {
  struct Case {
    const char* args;
    bool accepted;
    // The seed is put back to 1 before each case, so a refused call must leave 1 behind: the whole
    // record is read before anything is stored.
    std::uint32_t seed;  // stored afterwards
  };
  const Case cases[] = {
      {R"({"settings":{"seed":-1}})", false, 1},
      {R"({"settings":{"seed":1.5}})", false, 1},
      {R"({"settings":{"seed":4294967296}})", false, 1},
      {R"({"settings":5})", false, 1},
      {R"({"settings":[true,1,2,false,0.5,false,60,10,[],[],[],5000,false,true,[],9]})", false, 1},
      {R"({"settings":{"seed":4294967295}})", true, 4294967295u},
      {R"({"settings":{"seed":77,"noSuchKey":[1,2]}})", true, 77},
  };
  for (const Case& c : cases) {
    (**state_->gen_settings.lock()).seed = 1;
    test::LinkProbe link(*state_);
    auto out = call("gen_set", c.args);
    EXPECT_EQ(out.resolved, c.accepted) << c.args << " " << out.text;
    EXPECT_EQ(stored().seed, c.seed) << c.args;
    EXPECT_EQ(link.drain().empty(), !c.accepted) << "a refused call sends nothing: " << c.args;
    if (!c.accepted) {
      // Searching backwards from position 0 can only match at the very start, so this tests the
      // prefix. The reader's own reason follows it and is left open here.
      EXPECT_EQ(out.error().rfind("invalid args `settings` for command `gen_set`: ", 0), 0u) << out.error();
    }
  }
  // The list form has a maximum length, and sixteen entries exceed it.
  auto sixteen = call("gen_set", R"({"settings":[true,1,2,false,0.5,false,60,10,[],[],[],5000,false,true,[],9]})");
  EXPECT_NE(sixteen.error().find("invalid length 16"), std::string::npos) << sixteen.error();

  // A shorter list is accepted: its entries fill on, seed and autoMinutes in that order, and the
  // fields after them keep their defaults.
  ASSERT_TRUE(call("gen_set", R"({"settings":[true,99,3.5]})").resolved);
  GenDto expected;
  expected.on = true;
  expected.seed = 99;
  expected.autoMinutes = 3.5f;
  EXPECT_EQ(stored(), expected);
}

TEST_F(GenCommandsTest, LayerPatchesGoOutBeforeTheSettings) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  const std::string pad = user_patch("pad");
  // Layers 0 and 2 name the same patch and layer 1 is empty, so two slot commands are expected,
  // the second for slot 2.
  const std::string args = R"({"settings":{"seed":3,"patches":[")" + pad + R"(","",")" + pad + R"("]}})";
  ASSERT_TRUE(call("gen_set", args).resolved);
  auto commands = link.drain();
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].kind(), CommandKind::GenSlotPatch);
  EXPECT_EQ(commands[1].kind(), CommandKind::GenSlotPatch);
  EXPECT_EQ(std::get<cmd::GenSlotPatch>(commands[1].payload()).slot, 2u);
  EXPECT_EQ(commands[2].kind(), CommandKind::GenSettings);

  // Unchanged names: only the settings again.
  ASSERT_TRUE(call("gen_set", args).resolved);
  // The names match what the slots already hold, so no patch is loaded or sent a second time.
  commands = link.drain();
  ASSERT_EQ(commands.size(), 1u);
  EXPECT_EQ(commands[0].kind(), CommandKind::GenSettings);
}

TEST_F(GenCommandsTest, APoisonedSettingsLockSkipsTheStoreOnly) {
  test::LinkProbe link(*state_);
  {
    // The inner block gives the lock back before gen_set runs, since the command needs the same
    // lock.
    auto held = state_->gen_settings.lock();
    (*held).poison();
  }
  auto out = call("gen_set", R"({"settings":{"seed":8}})");
  EXPECT_TRUE(out.resolved) << out.text;
  // Kept in a variable because `s` points into it.
  const auto commands = link.drain();
  const auto* s = sent_settings(commands);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->seed, 8u);
}

// The first call is made before a link exists, which shows that the flag is stored even when
// nothing can be sent.
TEST_F(GenCommandsTest, PlayStoresTheFlagAndAuditionSendsTheLayerUnchecked) {
  auto out = call("gen_play", R"({"play":true})");
  EXPECT_EQ(out.text, "null") << "no stream: still null";
  EXPECT_TRUE(state_->gen_playing.load());

  test::LinkProbe link(*state_);
  EXPECT_EQ(call("gen_play", R"({"play":false})").text, "null");
  EXPECT_FALSE(state_->gen_playing.load());
  EXPECT_EQ(call("gen_audition", R"({"layer":99})").text, "null");
  auto commands = link.drain();
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_FALSE(std::get<cmd::GenPlay>(commands[0].payload()).play);
  // 99 is far beyond the eleven layers and still arrives unchanged, so whatever receives the
  // command has to deal with such numbers.
  EXPECT_EQ(std::get<cmd::GenAudition>(commands[1].payload()).layer, 99u);

  // Negative, fractional and missing: the reader refuses all three before a command is made.
  for (const char* bad : {R"({"layer":-1})", R"({"layer":1.5})", R"({})"}) {
    auto refused = call("gen_audition", bad);
    EXPECT_FALSE(refused.resolved) << bad;
    EXPECT_EQ(refused.error().rfind("invalid args `layer` for command `gen_audition`: ", 0), 0u) << refused.error();
  }
  EXPECT_TRUE(link.drain().empty());
}

}  // namespace
}  // namespace moravox

namespace moravox {
namespace {

class ClsCommandsTest : public test::EnsembleTest {
 protected:
  test::Outcome call(const std::string& name, std::string_view args) { return test::call(pool_, state_, name, args); }
  TaskPool pool_{1};
};

// The output is marked as running, yet a record without patch names sends no slot commands, only
// the settings. The seed of 5 is there to be overwritten.
TEST_F(ClsCommandsTest, AnEmptyRecordStoresAndSendsTheDefaultsAlone) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  (**state_->cls_settings.lock()).seed = 5;
  EXPECT_EQ(call("cls_set", R"({"settings":{}})").text, "null");
  EXPECT_EQ(**state_->cls_settings.lock(), ClsDto{});
  auto commands = link.drain();
  ASSERT_EQ(commands.size(), 1u);
  ASSERT_EQ(commands[0].kind(), CommandKind::ClassicalSettings);
  EXPECT_EQ(std::get<cmd::ClsSettings>(commands[0].payload()).settings->seed, 2024u);
}

// Six names are spread over the ten slots with gaps at 1, 4, 8 and 9; seven or eight names go in
// from slot 0 without gaps. The stored list keeps the names as they were sent.
TEST_F(ClsCommandsTest, PartPatchesAreWidenedLoadedFirstAndStoredAsSent) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  const std::string a = user_patch("a"), b = user_patch("b"), c = user_patch("c"), d = user_patch("d"),
                    e = user_patch("e"), f = user_patch("f"), g = user_patch("g");
  // Puts a comma before each name but the first, so a and b give ["a","b"]. Names are not escaped,
  // so they must not contain quotes or backslashes.
  auto list = [](std::vector<std::string> names) {
    std::string out = "[";
    for (std::size_t i = 0; i < names.size(); ++i) out += (i ? ",\"" : "\"") + names[i] + "\"";
    return out + "]";
  };
  struct Case {
    std::vector<std::string> sent;
    std::vector<std::string> slots;  // the ten slots afterwards
  };
  const Case cases[] = {
      {{a, b, c, d, e, f}, {a, "", b, c, "", d, e, f, "", ""}},
      {{g, f, e, d, c, b, a}, {g, f, e, d, c, b, a, "", "", ""}},
      {{a, b, c, d, e, f, g, a}, {a, b, c, d, e, f, g, a, "", ""}},
  };
  // The cases share one state, so each starts from the slots the last one left. Slot 7 holds f
  // after the first case and must be empty after the second, and slot 3 holds d in both the second
  // and the third. The number of slot commands is therefore not checked.
  for (const Case& k : cases) {
    ASSERT_EQ(call("cls_set", R"({"settings":{"seed":9,"patches":)" + list(k.sent) + "}}").text, "null");
    EXPECT_EQ(loaded(kComposerPlayer), k.slots);
    EXPECT_EQ((**state_->cls_settings.lock()).patches, k.sent) << "stored unwidened";
    auto commands = link.drain();
    ASSERT_FALSE(commands.empty());
    // Stops before the last command, which is the settings. Writing i + 1 on the left avoids the
    // wrap that size() - 1 would give for an empty list.
    for (std::size_t i = 0; i + 1 < commands.size(); ++i) EXPECT_EQ(commands[i].kind(), CommandKind::ClsSlotPatch);
    ASSERT_EQ(commands.back().kind(), CommandKind::ClassicalSettings) << "the settings come after the parts";
    EXPECT_EQ(std::get<cmd::ClsSettings>(commands.back().payload()).settings->seed, 9u);
  }
}

// The generation counter goes up once for each load that starts, so it shows whether a request was
// taken as new. The rest of the record is stored either way, as the seed of 3 proves.
TEST_F(ClsCommandsTest, TheSameSoundSetAgainStartsNoLoad) {
  const std::uint32_t before = state_->sound_set_generation.load();
  EXPECT_EQ(call("cls_set", R"({"settings":{"soundSet":"no-such-set.sf2"}})").text, "null");
  EXPECT_EQ(state_->sound_set_generation.load(), before + 1);
  // With no output running its loader forgets the name again (so that the same request loads
  // once an output runs); it runs on its own thread, so wait for it before the name is set as
  // a set being loaded or loaded would hold it.
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!(**state_->sound_set.lock()).empty() && std::chrono::steady_clock::now() < limit) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // Must hold before the name is set by hand, or the loader could still clear it afterwards and
  // the second request would count as new.
  ASSERT_EQ(**state_->sound_set.lock(), "");
  **state_->sound_set.lock() = "no-such-set.sf2";
  EXPECT_EQ(call("cls_set", R"({"settings":{"soundSet":"no-such-set.sf2","seed":3}})").text, "null");
  EXPECT_EQ(state_->sound_set_generation.load(), before + 1);
  EXPECT_EQ((**state_->cls_settings.lock()).seed, 3u);
}

// Bars are limited to the range from -64 to 64, but only after the reader has accepted a 32-bit
// integer. So 2147483647 is sent as 64, while 2147483648 is refused, and the string "1" is not
// converted.
TEST_F(ClsCommandsTest, SeekIsHeldTo64BarsEitherWay) {
  test::LinkProbe link(*state_);
  struct Case {
    const char* args;
    std::int32_t sent;
  };
  for (const Case c : {Case{R"({"bars":100})", 64}, Case{R"({"bars":-100})", -64}, Case{R"({"bars":0})", 0},
                       Case{R"({"bars":-1})", -1}, Case{R"({"bars":2147483647})", 64}}) {
    EXPECT_EQ(call("cls_seek", c.args).text, "null") << c.args;
    auto commands = link.drain();
    ASSERT_EQ(commands.size(), 1u) << c.args;
    EXPECT_EQ(std::get<cmd::ClsSeek>(commands[0].payload()).bars, c.sent) << c.args;
  }
  for (const char* bad : {R"({"bars":2147483648})", R"({"bars":1.5})", R"({"bars":"1"})"}) {
    EXPECT_EQ(call("cls_seek", bad).error().rfind("invalid args `bars` for command `cls_seek`: ", 0), 0u) << bad;
  }
  EXPECT_TRUE(link.drain().empty());
}

// cls_stop sends its command without touching the flag; only cls_play changes it.
TEST_F(ClsCommandsTest, StopLeavesThePlayFlagAsPlaySetIt) {
  EXPECT_EQ(call("cls_play", R"({"play":true})").text, "null") << "no stream: still null";
  EXPECT_TRUE(state_->cls_playing.load());
  test::LinkProbe link(*state_);
  EXPECT_EQ(call("cls_stop", "{}").text, "null");
  EXPECT_TRUE(state_->cls_playing.load());
  EXPECT_EQ(call("cls_play", R"({"play":false})").text, "null");
  EXPECT_FALSE(state_->cls_playing.load());
  auto commands = link.drain();
  // The first cls_play came before the probe, so only the stop and the second play are counted.
  ASSERT_EQ(commands.size(), 2u);
  EXPECT_EQ(commands[0].kind(), CommandKind::ClsStop);
  EXPECT_FALSE(std::get<cmd::ClsPlay>(commands[1].payload()).play);
}

}  // namespace
}  // namespace moravox
