// The ensemble patch loader over real patch files in a temporary data folder: what it sends
// for which slots, what it records, what it writes to standard error, and the engines it
// builds.
#include "players/ensemble.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <filesystem>
#include <string>
#include <vector>

#include "ensemble_fixture.hpp"
#include "params/push.hpp"
#include "sources/wavetables.hpp"

namespace moravox {
namespace {

using test::EnsembleTest;
using test::slot_sends;
using Names = std::vector<std::string>;

// The three loads run in order on one state, since each is compared with the names the one before
// it recorded.
TEST_F(EnsembleTest, OnlyChangedSlotsAreBuiltAndAShorterListClearsTheRest) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  const std::string pad = user_patch("pad");
  const std::string bell = user_patch("bell");

  // Eleven names fill the generator's eleven slots. The last one differs, so a mix-up of slot and
  // name would show in the record.
  Names all(11, pad);
  all[10] = bell;
  load_ensemble_patches(*state_, kGeneratorPlayer, all);
  auto first = slot_sends(link.drain());
  ASSERT_EQ(first.size(), 11u);
  for (std::size_t i = 0; i < first.size(); ++i) {
    EXPECT_EQ(first[i].kind, 29u);
    EXPECT_EQ(first[i].slot, i);
    EXPECT_NE(first[i].engine, nullptr) << i;
  }
  EXPECT_EQ(loaded(kGeneratorPlayer), all);

  load_ensemble_patches(*state_, kGeneratorPlayer, all);
  EXPECT_TRUE(link.drain().empty()) << "the same names again build and send nothing";

  // Slots 0 and 1 keep pad, slot 2 goes from pad to bell and slots 3 to 10 go from a name to none,
  // which makes 1 + 8 = 9 sends.
  load_ensemble_patches(*state_, kGeneratorPlayer, {pad, pad, bell});
  auto cleared = slot_sends(link.drain());
  ASSERT_EQ(cleared.size(), 9u) << "slot 2 changed, slots 3..10 are emptied";
  EXPECT_EQ(cleared[0].slot, 2u);
  EXPECT_NE(cleared[0].engine, nullptr);
  // Index 1 is slot 3 and index 8 is slot 10, hence i + 2. A send without an engine is how a slot
  // is emptied.
  for (std::size_t i = 1; i < cleared.size(); ++i) {
    EXPECT_EQ(cleared[i].slot, i + 2);
    EXPECT_EQ(cleared[i].engine, nullptr);
  }
  // The record always spans all eleven slots, with empty names for those the list did not reach,
  // so the expected list is padded the same way.
  Names expected = {pad, pad, bell};
  expected.resize(11);
  EXPECT_EQ(loaded(kGeneratorPlayer), expected);
}

TEST_F(EnsembleTest, TheComposerHasTenSlotsSentAsKind30) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 44100);
  const std::string strings = user_patch("strings");
  Names names(12, strings);  // entries past the tenth slot are not looked at
  load_ensemble_patches(*state_, kComposerPlayer, names);
  auto sends = slot_sends(link.drain());
  ASSERT_EQ(sends.size(), 10u);
  for (const auto& s : sends) EXPECT_EQ(s.kind, 30u);
  EXPECT_EQ(loaded(kComposerPlayer), Names(10, strings));

  load_ensemble_patches(*state_, 2, names);
  EXPECT_TRUE(link.drain().empty()) << "no third player";
}

// Every name fails for a reason of its own or by a route of its own, and one bad name must not
// stop the ones after it.
TEST_F(EnsembleTest, APatchThatCannotBeLoadedGivesOneLineAnEmptySlotAndIsRecorded) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  // One file outside the folder is reached three ways: by its own path, through ".." and through a
  // link. The last two paths begin with the patch folder, so comparing the text as given would let
  // them in.
  const std::string outside = save(data_ / "outside.moravox");
  user_patch("inner");
  std::filesystem::create_symlink(outside, patches_ / "Users" / "link.moravox");
  save(patches_ / "Users" / "plain.txt");
  std::filesystem::create_directories(patches_ / "Users" / "broken");
  {
    std::ofstream bad(patches_ / "Users" / "broken" / "bad.moravox");
    // The header lines are complete and the JSON breaks off inside an array, so the failure comes
    // from the parameters and not from the format line.
    bad << "format = moravox-patch\nversion = 1\nname = Bad\nparams = {\"voices\": [\n";
  }
  const Names names = {
      (patches_ / "Users" / "plain.txt").string(),                      // not a patch file
      outside,                                                          // outside the folder
      (patches_ / "Users" / ".." / ".." / "outside.moravox").string(),  // out through ".."
      (patches_ / "Users" / "link.moravox").string(),                   // out through a link
      (patches_ / "Users" / "missing.moravox").string(),                // gone
      (patches_ / "Users" / "broken" / "bad.moravox").string(),         // unreadable parameters
  };

  test::StderrCapture err(base_ / "stderr.txt");
  load_ensemble_patches(*state_, kGeneratorPlayer, names);
  const auto lines = err.lines();

  auto sends = slot_sends(link.drain());
  // A failed name still produces a send, with no engine, so whatever the slot held before gives
  // way to silence.
  ASSERT_EQ(sends.size(), names.size());
  for (const auto& s : sends) EXPECT_EQ(s.engine, nullptr) << s.slot;
  ASSERT_EQ(lines.size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(lines[i].rfind("generator patch " + names[i] + ": ", 0), 0u) << lines[i];
  }
  EXPECT_EQ(lines[0], "generator patch " + names[0] + ": not a patch file: " + names[0]);
  EXPECT_NE(lines[1].find("is outside the patch folder"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("is outside the patch folder"), std::string::npos) << lines[2];
  EXPECT_NE(lines[3].find("is outside the patch folder"), std::string::npos) << lines[3];
  // Error 2 is ENOENT. The number is matched because the wording before it comes from the system.
  EXPECT_NE(lines[4].find("(os error 2)"), std::string::npos) << lines[4];
  EXPECT_EQ(lines[5].rfind("generator patch " + names[5] + ": " + names[5] + ": ", 0), 0u)
      << "a parameter error names the patch: " << lines[5];

  Names expected = names;
  expected.resize(11);
  EXPECT_EQ(loaded(kGeneratorPlayer), expected) << "failed names are recorded and not retried";
  // The recorded names equal the new ones, so the loader sees no change and does not try the bad
  // files again.
  load_ensemble_patches(*state_, kGeneratorPlayer, names);
  EXPECT_TRUE(link.drain().empty());
}

// The empty record matters in the first half: a name recorded while no output runs would count as
// unchanged once one starts, and its slot would stay silent.
TEST_F(EnsembleTest, WithNoStreamNothingIsBuiltOrRecorded) {
  test::LinkProbe link(*state_);
  const std::string pad = user_patch("pad");
  load_ensemble_patches(*state_, kGeneratorPlayer, {pad});
  EXPECT_TRUE(link.drain().empty());
  EXPECT_TRUE(loaded(kGeneratorPlayer).empty());

  // An output marked running whose link has no sender: built, not sent, not recorded.
  state_->engine_tx->set(std::nullopt);
  test::mark_output_running(*state_, 48000);
  load_ensemble_patches(*state_, kGeneratorPlayer, {pad});
  // Eleven empty names, not an empty list as above: the record has been given its size, but pad is
  // missing from it because the send failed.
  EXPECT_EQ(loaded(kGeneratorPlayer), Names(11)) << "the next call tries again";
}

TEST_F(EnsembleTest, ABrokenLoadedNamesLockDoesNothing) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  {
    // The guard ends with this block, so the loader meets a lock that is free but poisoned, not
    // one still held by the test.
    auto held = state_->loaded_slots[kComposerPlayer].lock();
    (*held).poison();
  }
  load_ensemble_patches(*state_, kComposerPlayer, {user_patch("pad")});
  EXPECT_TRUE(link.drain().empty());
}

// The state's wavetable store serves as the witness: the index it contains after a load tells
// which table the engine was built with.
TEST_F(EnsembleTest, TheStoredWavetableNameWinsOverItsIndex) {
  const auto& catalogue = wavetable_catalogue();
  ASSERT_GT(catalogue.size(), 15u);
  // With equal names at 12 and 15, a lookup by name could not be told from one by index.
  ASSERT_NE(catalogue[12].name, catalogue[15].name);
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);

  SynthParams moved;
  // Index and name disagree on purpose: the source says 12, the name belongs to entry 15, and 15
  // must be used.
  moved.oscs[0].source = "wt:12";
  moved.oscs[0].wtName = catalogue[15].name;
  load_ensemble_patches(*state_, kGeneratorPlayer, {user_patch("moved", moved)});
  EXPECT_TRUE(state_->wavetables->contains(15)) << "built with the table now at 15";
  // This has to be checked before the next load, which brings table 12 in.
  EXPECT_FALSE(state_->wavetables->contains(12));

  SynthParams unnamed;
  // The name stays empty here, and the plus sign shows that "+12" is read as 12.
  unnamed.oscs[0].source = "wt:+12";
  load_ensemble_patches(*state_, kComposerPlayer, {user_patch("unnamed", unnamed)});
  EXPECT_TRUE(state_->wavetables->contains(12)) << "an empty name keeps its index";
  // One changed slot in each of the two players, so one send for each load.
  ASSERT_EQ(slot_sends(link.drain()).size(), 2u);

  // The opposite direction: a reference with only an index gets the name found there, so that a
  // later move in the catalogue can be followed.
  std::vector<OscDto> oscs(1);
  oscs[0].source = "wt:12";
  resolve_wavetable_refs(oscs);
  EXPECT_EQ(oscs[0].wtName, catalogue[12].name);
}

TEST_F(EnsembleTest, SlotEnginesHaveAtLeast24VoicesAndNoHeldNoteModes) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  SynthParams few;
  // 8 lies below the floor and is raised to 24, while the 32 of the other patch is above it and
  // stays.
  few.voices = 8;
  few.mono = true;
  few.arp.enabled = true;
  few.seq.enabled = true;
  SynthParams many;
  many.voices = 32;
  load_ensemble_patches(*state_, kGeneratorPlayer, {user_patch("few", few), user_patch("many", many)});
  // The drained commands are kept in a variable because the engine played below is reached through
  // the first one's payload.
  auto commands = link.drain();
  auto sends = slot_sends(commands);
  ASSERT_EQ(sends.size(), 2u);
  ASSERT_NE(sends[0].engine, nullptr);
  ASSERT_NE(sends[1].engine, nullptr);
  EXPECT_EQ(sends[0].engine->polyphony(), 24u);
  EXPECT_EQ(sends[1].engine->polyphony(), 32u);

  // Mono, arpeggiator and sequencer off: three keys held at once sound as three voices.
  Engine& engine = *std::get<cmd::GenSlotPatch>(commands[0].payload()).engine;
  for (std::uint8_t key : {60, 64, 67}) engine.note_on(key, 0.8f);
  std::vector<float> l(256), r(256);
  // A block is rendered before counting. With mono still on, the three keys would share one voice.
  engine.render(l, r);
  std::size_t used = 0;
  for (std::size_t v = 0; v < engine.polyphony(); ++v) used += engine.slot_in_use(v) ? 1 : 0;
  EXPECT_EQ(used, 3u);
}

// Each load must fail, because only a failure writes to standard error.
TEST_F(EnsembleTest, AClosedOrBrokenStandardErrorDoesNotEndTheProcess) {
  test::LinkProbe link(*state_);
  test::mark_output_running(*state_, 48000);
  // A copy of the real standard error, put back before the checks so that their messages can be
  // seen.
  const int saved = ::dup(STDERR_FILENO);

  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  ::close(pipe_fds[0]);  // nobody reads: a write raises SIGPIPE
  ::dup2(pipe_fds[1], STDERR_FILENO);
  ::close(pipe_fds[1]);
  load_ensemble_patches(*state_, kGeneratorPlayer, {"no-extension"});

  ::close(STDERR_FILENO);  // closed outright
  // The other player is used because the generator has already recorded this name and would skip
  // it without writing anything.
  load_ensemble_patches(*state_, kComposerPlayer, {"no-extension"});

  ::dup2(saved, STDERR_FILENO);
  ::close(saved);
  // A SIGPIPE raised while blocked does not end the process but waits, and would strike as soon as
  // it is unblocked. Surviving the writes is therefore not enough, and the pending set is checked
  // too.
  sigset_t pending;
  sigemptyset(&pending);
  sigpending(&pending);
  EXPECT_EQ(sigismember(&pending, SIGPIPE), 0) << "no SIGPIPE left waiting";
  // The lost message does not hold back the send that empties the slot.
  EXPECT_EQ(slot_sends(link.drain()).size(), 2u);
  EXPECT_EQ(loaded(kGeneratorPlayer)[0], "no-extension");
}

}  // namespace
}  // namespace moravox
