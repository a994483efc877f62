// The sound-set loader: the role table, the picking of presets with and without a piano
// companion, the runs of the patch builds, the requests and their generations, and whole
// loads into a test output whose command receiver the test drains.
#include "sources/sound_set.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <set>
#include <thread>

#include "alloc_counter.hpp"
#include "audio/audio_callback.hpp"
#include "audio/audio_thread.hpp"
#include "audio/status_blocks.hpp"
#include "audio/engine_command.hpp"
#include "audio/return_path.hpp"
#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "soundfont_test_folder.hpp"
#include "sources/soundfont_service.hpp"
#include "stack.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using sf_test::KeyedPreset;
using sf_test::SoundFontFolderScope;
using sf_test::sine_soundfont;
using sf_test::write_bytes;

using Cell = std::vector<std::pair<int, int>>;
// Turns candidates into plain (bank, program) pairs that EXPECT_EQ can compare and print. The
// order is kept, since a cell lists its presets by preference: swapping two fallbacks has to fail
// the table test.
Cell cell(std::span<const SoundSetCandidate> c) {
  Cell out;
  for (const SoundSetCandidate& x : c) out.emplace_back(x.bank, x.program);
  return out;
}

TEST(SoundSetRoles, TheTableHasItsShape) {
  const SoundSetRoles& roles = sound_set_roles();
  // The five string sections: their own bank first, then the General MIDI programs
  // 48, 45, 44, 49; the basses try the contrabass before either ensemble.
  const int section_banks[] = {20, 25, 30, 40, 50};
  const int programs[] = {48, 45, 44, 49};
  for (int role = 0; role < 5; ++role) {
    for (int v = 0; v < 4; ++v) {
      // The preferred cell has the section's own bank first and the same program of bank 0 behind
      // it. Role 1, variant 1 gives {25, 45}, {0, 45}.
      Cell want = {{section_banks[role], programs[v]}, {0, programs[v]}};
      // begin() + 1 puts 0:43 between the two pairs, so variant 0 of the basses reads {50, 48},
      // {0, 43}, {0, 48}. Variants 1 and 2 keep their two pairs.
      if (role == 4 && (v == 0 || v == 3)) want.insert(want.begin() + 1, {0, 43});
      EXPECT_EQ(cell(roles[role][v]), want) << role << "/" << v;
    }
  }
  // Every other role: one cell in variant 0.
  const std::map<int, Cell> singles = {
      {5, {{0, 8}}},   {6, {{0, 68}}},  {7, {{0, 71}}},  {8, {{0, 70}}},  {9, {{0, 60}}},
      {10, {{0, 56}}}, {11, {{0, 57}}}, {12, {{0, 58}}}, {13, {{0, 47}}}, {14, {{0, 46}}},
      {15, {{0, 6}}},  {16, {{0, 52}}}, {17, {{0, 73}}}, {18, {{128, 48}, {128, 0}}},
      {19, {{128, 0}, {128, 48}}},      {20, {{0, 0}}},  {21, {{0, 9}}},  {22, {{0, 12}}}};
  for (const auto& [role, want] : singles) {
    EXPECT_EQ(cell(roles[role][0]), want) << role;
    // The empty cells matter for the totals: five roles with four variants and eighteen with one
    // make the 38 presets that the tests below count.
    for (int v = 1; v < 4; ++v) EXPECT_TRUE(roles[role][v].empty()) << role << "/" << v;
  }
}

// Makes a parsed file by hand, with nothing but its preset list, which is what the picking is
// tested on. The name repeats bank and program, as in "P25:45", so a descriptor can be traced back
// to its preset by name alone.
SoundFontFile file_with(const std::vector<std::pair<int, int>>& presets) {
  SoundFontFile f;
  for (const auto& [bank, program] : presets) {
    f.presets.push_back({"P" + std::to_string(bank) + ":" + std::to_string(program), static_cast<std::uint16_t>(bank),
                         static_cast<std::uint16_t>(program)});
  }
  return f;
}

// Bank 0 in full and one drum kit at 128:0. There is no 128:48, so role 18, which asks for that
// kit first, has to fall back to 128:0.
std::vector<std::pair<int, int>> gm_like() {
  std::vector<std::pair<int, int>> p;
  for (int i = 0; i < 128; ++i) p.emplace_back(0, i);
  p.emplace_back(128, 0);
  return p;
}

// slot -> "bank:program" of the descriptors.
std::map<std::uint64_t, std::string> slot_map(const std::vector<PresetDescriptor>& d) {
  // Two descriptors for one slot would collapse into the later one here, so where duplicates
  // matter a test must also look at the size of the vector.
  std::map<std::uint64_t, std::string> out;
  for (const PresetDescriptor& x : d) out[x.slot] = std::to_string(x.bank) + ":" + std::to_string(x.program);
  return out;
}

// A slot is role * 4 + variant, and 23 roles give 92 slots. Slot 16 is role 4, variant 0: the set
// has no bank 50, so the contrabass at 0:43 is taken. Slot 88 is role 22, variant 0.
const std::map<std::uint64_t, std::string> kGmLikeSlots = {
    {0, "0:48"},  {4, "0:48"},  {8, "0:48"},  {12, "0:48"}, {1, "0:45"},  {5, "0:45"},  {9, "0:45"},  {13, "0:45"},
    {2, "0:44"},  {6, "0:44"},  {10, "0:44"}, {14, "0:44"}, {3, "0:49"},  {7, "0:49"},  {11, "0:49"}, {15, "0:49"},
    {16, "0:43"}, {17, "0:45"}, {18, "0:44"}, {19, "0:43"}, {20, "0:8"},  {24, "0:68"}, {28, "0:71"}, {32, "0:70"},
    {36, "0:60"}, {40, "0:56"}, {44, "0:57"}, {48, "0:58"}, {52, "0:47"}, {56, "0:46"}, {60, "0:6"},  {64, "0:52"},
    {68, "0:73"}, {72, "128:0"}, {76, "128:0"}, {80, "0:0"}, {84, "0:9"},  {88, "0:12"}};

TEST(SoundSetPick, AGeneralMidiSetFillsThirtyEightSlots) {
  const SoundFontFile set = file_with(gm_like());
  const auto picked = pick_sound_set_presets("GM.sf2", set, nullptr, "");
  EXPECT_EQ(slot_map(picked), kGmLikeSlots);
  for (const PresetDescriptor& d : picked) {
    EXPECT_EQ(d.path, "GM.sf2");
    // slot_map of a single descriptor yields its "bank:program", so the name must be the one
    // file_with gave to that same preset.
    EXPECT_EQ(d.name, "P" + slot_map({d}).begin()->second);
  }

  // A companion takes the piano role's four slots with its 0:0, else its first preset.
  const SoundFontFile companion = file_with({{0, 5}, {0, 0}});
  auto with = pick_sound_set_presets("GM.sf2", set, &companion, "Salamander.sf2");
  // Slot 80 passes from the set to the companion and 81 to 83 are new: 38 - 1 + 4 = 41. The
  // vector's size is checked, so a piano of the set left in beside the companion's would show.
  ASSERT_EQ(with.size(), 41u);
  for (const PresetDescriptor& d : with) {
    const bool piano = d.slot >= 80 && d.slot <= 83;
    EXPECT_EQ(d.path, piano ? "Salamander.sf2" : "GM.sf2") << d.slot;
    if (piano) {
      EXPECT_EQ(slot_map({d}).begin()->second, "0:0");
    }
  }
  // "First" means the order of the file, not the lowest number: 1:7 is expected although 0:3 has
  // the lower bank.
  const SoundFontFile no_zero = file_with({{1, 7}, {0, 3}});
  with = pick_sound_set_presets("GM.sf2", set, &no_zero, "Salamander.sf2");
  EXPECT_EQ(slot_map(with).at(81), "1:7");
  // A companion without presets must count as no companion, and the piano role goes back to the
  // set's own 0:0 in slot 80.
  const SoundFontFile empty;
  EXPECT_EQ(slot_map(pick_sound_set_presets("GM.sf2", set, &empty, "Salamander.sf2")), kGmLikeSlots);

  // Section banks win over the General MIDI programs; nothing matching, nothing picked.
  const auto orchestral = slot_map(pick_sound_set_presets("O.sf2", file_with({{25, 45}, {0, 45}, {128, 48}}), nullptr, ""));
  // Slot 5 is role 1, variant 1. Both 25:45 and 0:45 are there, and the section's bank comes first
  // in the cell.
  EXPECT_EQ(orchestral.at(5), "25:45");
  // Slot 1 is role 0, variant 1. The file has no bank 20, so the second candidate is taken.
  EXPECT_EQ(orchestral.at(1), "0:45");
  EXPECT_EQ(orchestral.at(72), "128:48");
  // Role 19 asks for 128:0 first, which this file lacks, and so ends on the same kit as role 18.
  // One preset may fill several slots.
  EXPECT_EQ(orchestral.at(76), "128:48");
  EXPECT_TRUE(pick_sound_set_presets("X.sf2", file_with({{3, 3}}), nullptr, "").empty());
}

// Two conditions are tested: the name contains "salamander" in upper or lower case, and the file
// is not the set itself. The third case has a fitting name and fails on the second condition.
TEST(SoundSetPick, TheCompanionIsAnotherSalamanderFile) {
  EXPECT_TRUE(is_piano_companion("SalamanderGrandPiano.sf2", "GM.sf2"));
  EXPECT_TRUE(is_piano_companion("my-SALAMANDER.sf3", "GM.sf2"));
  EXPECT_FALSE(is_piano_companion("Salamander.sf2", "Salamander.sf2"));
  EXPECT_FALSE(is_piano_companion("Piano.sf2", "GM.sf2"));
}

TEST(SoundSetRuns, CutsTheDescriptorsIntoEvenRuns) {
  // Default descriptors will do, since the runs depend on how many there are and not on what they
  // hold.
  const std::vector<PresetDescriptor> d(38);
  const auto sizes = [&](std::size_t threads) {
    std::vector<std::size_t> out;
    for (const auto& run : sound_set_runs(d, threads)) out.push_back(run.size());
    return out;
  };
  // 38 over 8 threads rounds up to runs of 5: seven of them take 35 and the last takes the
  // remaining 3.
  EXPECT_EQ(sizes(8), (std::vector<std::size_t>{5, 5, 5, 5, 5, 5, 5, 3}));
  // With more threads than descriptors there are 38 runs of one, and no empty runs for the spare
  // threads.
  EXPECT_EQ(sizes(64), std::vector<std::size_t>(38, 1));
  EXPECT_EQ(sizes(1), std::vector<std::size_t>{38});
  EXPECT_TRUE(sound_set_runs({}, 8).empty());
  // In order, without gaps.
  const auto runs = sound_set_runs(d, 8);
  // Comparing addresses shows that the runs are views into `d` and not copies, so the vector has
  // to outlive them.
  EXPECT_EQ(runs.front().data(), d.data());
  EXPECT_EQ(runs.back().data() + runs.back().size(), d.data() + d.size());
  set_sound_set_threads(3);
  EXPECT_EQ(sound_set_threads(), 3u);
  // nullopt drops the fixed count and returns to the default, which depends on the machine; hence
  // the test asks for no more than at least one.
  set_sound_set_threads(std::nullopt);
  EXPECT_GE(sound_set_threads(), 1u);
}

// A running output for the loader: a sample rate in the audio slot and the link's sender;
// the test takes the commands off the receiver itself.
class TestOutput {
 public:
  // Builds both channels and then publishes the runtime and the sender, in the two places a real
  // output would fill. The state is held by reference and must outlive this object.
  TestOutput(AppState& state, std::uint32_t rate = 48000) : state_(state) {
    auto [tx, rx] = make_command_channel();
    auto [returns, owner] = make_return_channel();
    owner_.emplace(std::move(owner));
    receiver_.emplace(std::move(rx));
    auto runtime = std::make_shared<AudioRuntime>(tx, returns);
    runtime->sample_rate = rate;
    **state.audio.lock() = runtime;
    state.engine_tx->set(tx);
  }
  // The body runs before the members are destroyed, so the sender and the runtime are withdrawn
  // from the state while the receivers still exist.
  ~TestOutput() {
    state_.engine_tx->set(std::nullopt);
    (**state_.audio.lock()).reset();
  }
  // Takes what waits; `largest` keeps the most seen waiting at once.
  std::vector<EngineCommand> drain() {
    std::vector<EngineCommand> out;
    // The command is moved out before pop(), because front() points into the queue and the place
    // is given back by pop().
    while (EngineCommand* c = receiver_->front()) {
      out.push_back(std::move(*c));
      receiver_->pop();
    }
    // The loader may add commands while the loop runs, and they are counted too. The size is
    // therefore never below what waited at any one moment of the drain, which makes it a strict
    // measure against the batch size.
    largest = std::max(largest, out.size());
    return out;
  }
  std::size_t largest = 0;

 private:
  AppState& state_;
  // Not read by the tests; it keeps the receiving end of the return channel in existence as long
  // as the output.
  std::optional<ReturnReceiver> owner_;
  std::optional<CommandReceiver> receiver_;
};

// Drains the output until `done` holds and 92 slot commands came (or time runs out);
// answers the slot commands.
template <class Done>
std::vector<cmd::SoundSetSlotPatch> collect_slots(TestOutput& out, Done done, std::chrono::seconds limit = 60s) {
  std::vector<cmd::SoundSetSlotPatch> slots;
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    for (EngineCommand& c : out.drain()) {
      // Moving the payload hands the engine to the test, which frees it with the vector. Commands
      // of other kinds are dropped.
      if (c.kind() == CommandKind::SoundSetSlotPatch) slots.push_back(std::move(std::get<cmd::SoundSetSlotPatch>(c.payload())));
    }
    // Both conditions are needed: the ready flag can be seen while the last batch still waits in
    // the queue, and the count alone says nothing of `done`. When time runs out, the slots so far
    // are returned and the caller's check of their number fails.
    if (done() && slots.size() >= kSoundSetSlots) break;
    std::this_thread::sleep_for(1ms);
  }
  return slots;
}

// A slot command without an engine empties its slot, so the commands that carry one tell what a
// load has really put into the bank.
std::set<std::uint64_t> filled(const std::vector<cmd::SoundSetSlotPatch>& slots) {
  std::set<std::uint64_t> out;
  for (const auto& s : slots) {
    if (s.engine) out.insert(s.slot);
  }
  return out;
}

// Polls once a millisecond. The last call after the deadline catches a condition that came true
// during the final sleep.
template <class F>
bool eventually(F f, std::chrono::milliseconds limit = 20000ms) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < end) {
    if (f()) return true;
    std::this_thread::sleep_for(1ms);
  }
  return f();
}

// Installs the loader of the SoundFont service for each test and takes it out again. The thread
// count is reset as well, as it is shared by the whole process and would leak into the next test.
class SoundSetLoader : public ::testing::Test {
 protected:
  void SetUp() override { install_soundfont_loader(); }
  void TearDown() override {
    install_soundfont_loader(nullptr);
    set_sound_set_threads(std::nullopt);
  }
  // The temporary lock lives to the end of the return statement, so the string is copied while the
  // lock is still held.
  std::string stored() { return **state->sound_set.lock(); }
  bool ready() const { return state->sound_set_ready.load() == 1; }

  // Members are destroyed in reverse order, so the state goes before the folder its files lie in.
  SoundFontFolderScope scope;
  std::shared_ptr<AppState> state = make_app_state();
};

TEST_F(SoundSetLoader, RequestsThatChangeNothingStartNothing) {
  // A new state already stores the empty name, so this asks for what is there.
  request_sound_set(*state, "");
  EXPECT_EQ(state->sound_set_generation.load(), 0u);
  EXPECT_TRUE(ready());

  **state->sound_set.lock() = "GM.sf2";
  // Clearing the flag by hand makes a load visible: had the request started one or touched the
  // flag, it could change from 0.
  state->sound_set_ready.store(0);
  request_sound_set(*state, "GM.sf2");
  EXPECT_EQ(state->sound_set_generation.load(), 0u);
  EXPECT_FALSE(ready());
}

TEST_F(SoundSetLoader, TheEmptyNameEmptiesALoadedSetQuietly) {
  TestOutput out(*state);
  **state->sound_set.lock() = "GM.sf2";
  testing::internal::CaptureStderr();
  request_sound_set(*state, "");
  // Emptying is a request like any other and takes a generation of its own, which lets it overtake
  // a load still running.
  EXPECT_EQ(state->sound_set_generation.load(), 1u);
  const auto slots = collect_slots(out, [&] { return ready(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  ASSERT_EQ(slots.size(), kSoundSetSlots);
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // The commands come in slot order, 0 to 91, and each slot comes once. An engine left out means
    // that the slot is cleared.
    EXPECT_EQ(slots[i].slot, i);
    EXPECT_FALSE(slots[i].engine);
  }
  EXPECT_LE(out.largest, sound_set_batch_size());
}

TEST_F(SoundSetLoader, LoadsAGeneralMidiSetInBatchesWithItsCompanion) {
  std::vector<KeyedPreset> presets;
  for (const auto& [bank, program] : gm_like()) {
    presets.push_back({"P", static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(program)});
  }
  write_bytes(scope.folder() / "GM.sf2", sine_soundfont(presets));
  TestOutput out(*state);
  set_sound_set_threads(8);
  request_sound_set(*state, "GM.sf2");
  EXPECT_FALSE(ready());
  // The loader sets the total back to 0 when it ends, so the highest value seen while polling is
  // kept. The `done` callback runs on each poll and serves as the probe.
  std::uint32_t total_seen = 0;
  const auto slots = collect_slots(out, [&] {
    total_seen = std::max(total_seen, state->sound_set_total.load());
    return ready();
  });
  ASSERT_EQ(slots.size(), kSoundSetSlots);
  std::set<std::uint64_t> want;
  for (const auto& [slot, _] : kGmLikeSlots) want.insert(slot);
  // The other 54 of the 92 commands must come without an engine, so that nothing of an earlier set
  // stays behind.
  EXPECT_EQ(filled(slots), want);
  EXPECT_EQ(total_seen, 38u);
  EXPECT_LE(out.largest, sound_set_batch_size());  // the callback never had more to take at once
  EXPECT_EQ(state->sound_set_done.load(), 0u);
  EXPECT_EQ(state->sound_set_total.load(), 0u);

  // With a piano companion beside it, 41 presets. A set named like the companion is not its
  // own companion.
  write_bytes(scope.folder() / "Salamander.sf2", sine_soundfont({{"Grand", 0, 0}}));
  // Asking for the stored name again would start nothing, so the set is emptied first and then
  // loaded anew with the companion in the folder.
  request_sound_set(*state, "");
  collect_slots(out, [&] { return ready(); });
  request_sound_set(*state, "GM.sf2");
  total_seen = 0;
  auto again = collect_slots(out, [&] {
    total_seen = std::max(total_seen, state->sound_set_total.load());
    return ready();
  });
  EXPECT_EQ(total_seen, 41u);
  EXPECT_EQ(filled(again).size(), 41u);
  // Slot 83 is variant 3 of the piano role, which a set alone leaves empty.
  EXPECT_TRUE(filled(again).contains(83));
}

TEST_F(SoundSetLoader, ANewerRequestOvertakesARunningLoad) {
  std::vector<KeyedPreset> presets;
  for (const auto& [bank, program] : gm_like()) {
    presets.push_back({"P", static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(program)});
  }
  write_bytes(scope.folder() / "GM.sf2", sine_soundfont(presets));
  write_bytes(scope.folder() / "Marimba.sf2", sine_soundfont({{"Marimba", 0, 12}}));
  TestOutput out(*state);
  // A single build thread takes the 38 presets one after another and leaves time for the second
  // request to land in the middle.
  set_sound_set_threads(1);
  request_sound_set(*state, "GM.sf2");
  ASSERT_TRUE(eventually([&] { return state->sound_set_done.load() > 0; }));  // building patches
  request_sound_set(*state, "Marimba.sf2");
  auto slots = collect_slots(out, [&] { return ready(); });
  // The first loader finishes its patches, clears the counters and ends at its check.
  const auto quiet_since = [&] {
    auto since = std::chrono::steady_clock::now();
    const auto end = since + 20s;
    while (std::chrono::steady_clock::now() < end) {
      if (state->sound_set_total.load() != 0) since = std::chrono::steady_clock::now();
      if (std::chrono::steady_clock::now() - since > 300ms) return true;
      std::this_thread::sleep_for(1ms);
    }
    return false;
  };
  ASSERT_TRUE(quiet_since());
  // Whatever the overtaken loader might still have sent would lie in the queue now. Added to the
  // 92 slots of the newer load, it would break the count below.
  for (EngineCommand& c : out.drain()) {
    if (c.kind() == CommandKind::SoundSetSlotPatch) slots.push_back(std::move(std::get<cmd::SoundSetSlotPatch>(c.payload())));
  }
  EXPECT_EQ(slots.size(), kSoundSetSlots);
  // 0:12 is the candidate of role 22, and 22 * 4 = 88.
  EXPECT_EQ(filled(slots), std::set<std::uint64_t>{88});
}

TEST_F(SoundSetLoader, WithoutAnOutputTheNameIsForgotten) {
  write_bytes(scope.folder() / "GM.sf2", sine_soundfont({{"Piano", 0, 0}}));
  request_sound_set(*state, "GM.sf2");
  // If the name stayed stored, the next request for it would pass as unchanged and nothing would
  // load once an output exists.
  ASSERT_TRUE(eventually([&] { return stored().empty(); }));
  EXPECT_FALSE(ready());
  request_sound_set(*state, "GM.sf2");
  EXPECT_EQ(state->sound_set_generation.load(), 2u);  // the same name loads again
}

TEST_F(SoundSetLoader, ALoaderWithoutOutputKeepsANewerName) {
  **state->sound_set.lock() = "newer.sf2";
  state->sound_set_generation.store(5);
  // Called directly, without a request, to choose the generation: 4 is behind the state's 5, so
  // this loader must leave the stored name alone. The second call carries the current 5 and may
  // clear it.
  load_sound_set({"older.sf2", state, 4});
  EXPECT_EQ(stored(), "newer.sf2");
  load_sound_set({"newer.sf2", state, 5});
  EXPECT_EQ(stored(), "");
}

TEST_F(SoundSetLoader, SetsThatCannotBeUsedEmptyTheBankWithOneLine) {
  write_bytes(scope.folder() / "Odd.sf2", sine_soundfont({{"Odd", 3, 3}}));
  TestOutput out(*state);
  testing::internal::CaptureStderr();
  request_sound_set(*state, "Odd.sf2");
  auto slots = collect_slots(out, [&] { return ready(); });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sound set Odd.sf2: Odd.sf2: no orchestral presets\n");
  // A set that fails still sends the full round of 92 commands, so the bank ends empty and does
  // not keep the set before it.
  EXPECT_EQ(slots.size(), kSoundSetSlots);
  EXPECT_TRUE(filled(slots).empty());

  testing::internal::CaptureStderr();
  request_sound_set(*state, "missing.sf2");
  slots = collect_slots(out, [&] { return ready(); });
  // The expected text is asked of the file cache itself, so the test fixes the form of the line
  // and not the wording of the error.
  const auto error = soundfont_file_cache(resolve_soundfont_path("missing.sf2"));
  ASSERT_FALSE(error);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "sound set missing.sf2: " + error.error() + "\n");
  EXPECT_TRUE(filled(slots).empty());
}

TEST_F(SoundSetLoader, TheCallbackTakesTheBatchesWithoutAllocatingOrFreeing) {
  std::vector<KeyedPreset> presets;
  for (const auto& [bank, program] : gm_like()) {
    presets.push_back({"P", static_cast<std::uint16_t>(bank), static_cast<std::uint16_t>(program)});
  }
  write_bytes(scope.folder() / "GM.sf2", sine_soundfont(presets));
  // TestOutput would keep the receiver for itself; here the render state has to own it, so that
  // the real callback takes the commands.
  auto [tx, rx] = make_command_channel();
  auto [returns, owner] = make_return_channel();
  auto runtime = std::make_shared<AudioRuntime>(tx, returns);
  runtime->sample_rate = 48000;
  **state->audio.lock() = runtime;
  state->engine_tx->set(tx);
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(init_patch(), WavetableMap{}, 48000.0f)));
  RenderState render(std::move(rx), returns, std::make_shared<AudioBlocks>(), std::make_unique<EngineStack>(std::move(engines)),
                     RenderState::Setup{});
  std::vector<float> out(512 * 2);
  std::size_t allocations = 0, engines_back = 0;
  // Stands for the side that owns the returned objects: the disposal happens here, outside the
  // callback. An engine is counted before dispose_return_item, and items without an object are not
  // counted.
  const auto take_returns = [&] {
    ReturnItem item;
    while (owner.try_receive(item)) {
      if (item.kind == ReturnKind::Engine && item.object != nullptr) ++engines_back;
      dispose_return_item(item);
    }
  };
  // The first calls run outside the count, so that anything set up once is not charged to the
  // loading.
  for (int warm = 0; warm < 4; ++warm) audio_callback(render, std::span<float>(out));
  request_sound_set(*state, "GM.sf2");
  const auto end = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < end && !(ready() && state->engine_tx->commands_waiting() == 0)) {
    {
      // The inner braces end the scope right after the callback, which keeps the freeing in
      // take_returns out of the count.
      const test::AllocationScope counting;
      audio_callback(render, std::span<float>(out));
      allocations += counting.count();
    }
    take_returns();
    std::this_thread::sleep_for(200us);
  }
  // One more callback and one more look at the returns, so that engines handed back at the very
  // end are counted too.
  audio_callback(render, std::span<float>(out));
  take_returns();
  EXPECT_TRUE(ready());
  EXPECT_EQ(allocations, 0u);
  // With no classical player every engine comes back whole, to be freed off the callback.
  EXPECT_EQ(engines_back, 38u);
  state->engine_tx->set(std::nullopt);
  (**state->audio.lock()).reset();
}

TEST_F(SoundSetLoader, LoadsMuseScoresOrchestra) {
  const fs::path muse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";
  if (!fs::exists(muse)) GTEST_SKIP() << "musescore-general-soundfont-small is not installed";
  const auto parsed = soundfont_file_cache(muse);
  ASSERT_TRUE(parsed) << parsed.error();
  const auto map = slot_map(pick_sound_set_presets(muse.string(), **parsed, nullptr, ""));
  EXPECT_EQ(map.size(), 38u);
  EXPECT_EQ(map.at(0), "20:48");
  EXPECT_EQ(map.at(1), "20:45");
  EXPECT_EQ(map.at(2), "20:44");
  EXPECT_EQ(map.at(3), "20:49");
  // rfind with position 0 tests for a prefix: the four slots of the basses must come from their
  // own bank 50, whichever program was chosen.
  for (std::uint64_t s = 16; s < 20; ++s) EXPECT_EQ(map.at(s).rfind("50:", 0), 0u) << s;
  EXPECT_EQ(map.at(72), "128:48");

  TestOutput out(*state);
  request_sound_set(*state, muse.string());
  auto slots = collect_slots(out, [&] { return ready(); }, 120s);
  ASSERT_EQ(filled(slots).size(), 38u);
  for (auto& s : slots) {
    if (!s.engine) continue;
    // Being filled is not enough; a note is played on each engine to show that it sounds.
    s.engine->note_on(60, 0.8f);
    std::vector<float> l(512), r(512);
    double energy = 0.0;
    // 24 blocks of 512 frames are 12288 frames, about a quarter of a second at 48000 Hz, which
    // gives slow attacks time to rise. The squares of both channels are summed, so opposite signs
    // cannot cancel out.
    for (int b = 0; b < 24; ++b) {
      s.engine->render(l, r);
      for (std::size_t i = 0; i < l.size(); ++i) energy += static_cast<double>(l[i]) * l[i] + static_cast<double>(r[i]) * r[i];
    }
    EXPECT_GT(energy, 1e-6) << "slot " << s.slot;
  }
}

}  // namespace
}  // namespace moravox
