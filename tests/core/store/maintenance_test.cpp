/*
 * Tests the upkeep of the shipped content in the data folder: the factory bank, the extra volume,
 * the factory MIDI maps and a nested Users folder. The checks read stamp files and, where a
 * rebuild is due, call the writers installed through set_content_writers. Here those are fakes
 * that lay down a few small files, so call counters and the lines gathered in progress_ tell a
 * rebuild from a skip. A test prepares files and stamps, installs the fakes, runs one check or the
 * whole of maintain_banks, and then looks at the disk. The fakes must be installed before the
 * check runs.
 */
#include "store/maintenance.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "library_fixture.hpp"
#include "midi/map_doc.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_patch;
using test::write_text;

// Writers that lay down a few patch files and their stamp, and count their calls.
struct FakeWriters {
  // Atomic because some tests run the checks on other threads while the counts are read from the
  // test's own.
  std::atomic<int> bank_calls{0}, extra_calls{0}, map_calls{0};
  // Zero stands for a build that ends without a single patch. The lambda reads the value when it
  // runs, not when make() is called.
  std::uint64_t extra_patches = 2;
  std::chrono::milliseconds map_delay{0};

  // The lambdas capture this, so the object has to stay alive for as long as the installed
  // functions may be called.
  ContentWriters make() {
    ContentWriters w;
    w.factory_bank = [this](const fs::path& folder, const ParamsWriter& params, EventSink&,
                            const ProgressReporter& progress) {
      ++bank_calls;
      // The caller's ParamsWriter turns the parameters into text, once, and all three patches
      // share the result.
      const std::string text = params(SynthParams{});
      for (int i = 0; i < 3; ++i) write_patch(folder / "Bass" / ("b" + std::to_string(i) + ".moravox"), "B", text);
      progress(3, 3);
      // The stamp goes down after the patches, so it vouches for files that are already there.
      // BankStampTable treats 27 as current.
      write_text(folder / "bank-version.txt", "27\n");
      return ContentReport{3, {}};
    };
    w.extra_volume = [this](const fs::path& folder, const ParamsWriter&, EventSink&, const ProgressReporter& progress) {
      ++extra_calls;
      for (std::uint64_t i = 0; i < extra_patches; ++i) write_patch(folder / "Pads" / ("e" + std::to_string(i) + ".moravox"), "E");
      progress(extra_patches, extra_patches);
      write_text(folder / ".extra-version", "7\n");
      return ContentReport{extra_patches, {}};
    };
    // Returns how many maps were written and lays down no stamp itself, so the factory-version.txt
    // found after a run is the work of the check that called it.
    w.controller_maps = [this](const fs::path& folder) -> std::expected<std::size_t, std::string> {
      ++map_calls;
      // Holds the call open so that runs without a lock would overlap here. The delay is zero
      // unless a test sets it.
      std::this_thread::sleep_for(map_delay);
      std::size_t written = 0;
      for (const char* name : {"Alpha Keys", "Beta Pads"}) {
        const MapDoc doc = make_map_doc(name, "Brand", "", {}, {make_mapping("cutoff", 74)});
        if (write_midi_map_file(folder, doc, "")) ++written;
      }
      return written;
    };
    return w;
  }
};

// Keeps the fakes as a member because the installed functions point back at them. Tests choose for
// themselves whether to call install(), as one of them needs the state without writers.
class MaintenanceTest : public test::DataFolderTest {
 protected:
  void install() { set_content_writers(fakes_.make()); }
  fs::path factory() const { return data_ / "patches" / "factory"; }
  fs::path maps() const { return data_ / "midilearn" / "factory"; }
  FakeWriters fakes_;
};

TEST_F(MaintenanceTest, FlatteningMovesFreeFoldersOnlyAndRemovesAnEmptiedNestedRoot) {
  // A lone nested folder moves up and the emptied nested root goes.
  write_text(users_ / "Users" / "Pads" / "p.moravox", "x");
  flatten_nested_users(users_);
  EXPECT_TRUE(fs::exists(users_ / "Pads" / "p.moravox"));
  EXPECT_FALSE(fs::exists(users_ / "Users"));

  // A taken name stays where it is, and so does the nested root holding it.
  write_text(users_ / "Users" / "Pads" / "q.moravox", "y");
  // The first part left users_/Pads behind, so the name is taken. The folders are not merged,
  // although q.moravox itself would clash with nothing.
  flatten_nested_users(users_);
  EXPECT_TRUE(fs::exists(users_ / "Users" / "Pads" / "q.moravox"));
  EXPECT_FALSE(fs::exists(users_ / "Pads" / "q.moravox"));
  // Clears the nested root that the clash kept, so that the next part starts with note.txt as the
  // one thing holding it.
  fs::remove_all(users_ / "Users");

  // A file keeps the nested root in place, while the folder beside it moves.
  write_text(users_ / "Users" / "note.txt", "n");
  fs::create_directories(users_ / "Users" / "Leads");
  flatten_nested_users(users_);
  EXPECT_TRUE(fs::is_directory(users_ / "Leads"));
  EXPECT_TRUE(fs::exists(users_ / "Users" / "note.txt"));
}

// A bank is current when its stamp, with white space trimmed, reads as the whole number 27 and the
// folder holds a patch. Thus "+27" and "027" pass, while "27.0" and "27a" do not count as numbers.
// The row with "27\n" and no patch rebuilds in spite of its good stamp.
TEST_F(MaintenanceTest, BankStampTable) {
  install();
  struct Case {
    std::optional<std::string> stamp;  // none: no stamp file
    bool with_patch;
    bool rebuilds;
  };
  const Case cases[] = {
      {"27", true, false},     {" 27 \n", true, false}, {"\n27\n", true, false}, {"+27", true, false},
      {"027", true, false},    {"27.0", true, true},    {"27a", true, true},     {"", true, true},
      {std::nullopt, true, true}, {"27\n", false, true}, {"-27", true, true},    {"26", true, true},
  };
  for (const Case& c : cases) {
    const std::string label = c.stamp ? "'" + *c.stamp + "'" : "missing";
    // A rebuild in the row before leaves patches and a good stamp, which would make the next row
    // look current.
    fs::remove_all(factory());
    fs::create_directories(factory() / "Keys");
    if (c.with_patch) write_patch(factory() / "Keys" / "old.moravox", "Old");
    if (c.stamp) write_text(factory() / "bank-version.txt", *c.stamp);
    fakes_.bank_calls = 0;
    progress_.clear();
    ensure_factory_bank(progress_, report_building_progress(progress_));
    EXPECT_EQ(fakes_.bank_calls, c.rebuilds ? 1 : 0) << label;
    if (c.rebuilds) {
      // The 0/2580 line is reported before the fake gets its turn, as the fake itself reports just
      // 3 of 3, which gives 100 percent.
      const std::vector<std::string> expected = {"building 0/2580 0", "building 3/3 100"};
      EXPECT_EQ(progress_.lines(), expected) << label;
      EXPECT_TRUE(stamp_reads_as(factory() / "bank-version.txt", 27)) << label;
    } else {
      EXPECT_TRUE(progress_.lines().empty()) << label;
    }
  }
}

// Both stamps are out of date, yet without writers there is nothing to put in place of the old
// content. The old map must survive, which shows that the folder is not emptied before a writer is
// known to exist.
TEST_F(MaintenanceTest, MissingWritersDoNothingAtAll) {
  fs::create_directories(factory());
  write_text(factory() / "bank-version.txt", "26\n");
  write_text(maps() / "old.mvmidi", "{}");
  write_text(maps() / "factory-version.txt", "2\n");
  // The deleter does nothing because progress_ belongs to the fixture; a normal shared_ptr would
  // delete a member.
  maintain_banks(std::shared_ptr<EventSink>(&progress_, [](EventSink*) {}));
  EXPECT_TRUE(progress_.lines().empty());
  EXPECT_EQ(read_text(factory() / "bank-version.txt"), "26\n");
  EXPECT_TRUE(fs::exists(maps() / "old.mvmidi"));
  EXPECT_EQ(read_text(maps() / "factory-version.txt"), "2\n");
  EXPECT_FALSE(fs::exists(data_ / "patches" / ".extra-volume-built"));
  EXPECT_FALSE(fs::exists(users_ / "Moravox Extra Volume 01"));
}

// The stamp 2 is higher than the 1 written afterwards, so a differing stamp is enough for a
// rewrite, not just a lower one. The whole folder is replaced, subfolders included, while the
// Users folder beside it is left alone.
TEST_F(MaintenanceTest, AStaleMapStampRewritesTheFactoryMapsAndLeavesTheUsersMaps) {
  install();
  write_text(maps() / "old.mvmidi", "{}");
  write_text(maps() / "sub" / "deep.mvmidi", "{}");
  write_text(maps() / "factory-version.txt", "2\n");
  write_text(data_ / "midilearn" / "Users" / "mine.mvmidi", "mine");

  auto written = ensure_factory_midi_maps();
  ASSERT_TRUE(written.has_value()) << written.error();
  EXPECT_EQ(*written, 2u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(maps())) names.push_back(e.path().filename().string());
  // A directory iterator gives entries in no fixed order. The list takes in folders too, so a
  // surviving "sub" would show up in it.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha Keys.mvmidi", "Beta Pads.mvmidi", "factory-version.txt"}));
  EXPECT_EQ(read_text(maps() / "factory-version.txt"), "1\n");
  EXPECT_EQ(read_text(data_ / "midilearn" / "Users" / "mine.mvmidi"), "mine");

  // Current now: nothing is written again.
  written = ensure_factory_midi_maps();
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, 0u);
  // Still one call after two checks: the second was answered from the stamp.
  EXPECT_EQ(fakes_.map_calls, 1);
}

TEST_F(MaintenanceTest, TheMapFolderRemovalNeverFollowsALinkNorLeavesTheDataFolder) {
  install();
  // A link standing for midilearn/factory goes as the link; its target keeps its files.
  const fs::path outside = base_ / "outside";
  write_text(outside / "keep.mvmidi", "keep");
  fs::create_directories(data_ / "midilearn");
  fs::create_directory_symlink(outside, maps());
  ASSERT_TRUE(ensure_factory_midi_maps().has_value());
  EXPECT_EQ(read_text(outside / "keep.mvmidi"), "keep");
  EXPECT_FALSE(fs::is_symlink(maps()));
  EXPECT_TRUE(fs::exists(maps() / "Alpha Keys.mvmidi"));

  // A link inside the folder goes as a link too.
  write_text(maps() / "factory-version.txt", "0\n");
  // The stamp 0 written just before makes the folder stale again, so the removal has to deal with
  // this link. Following it would delete keep.mvmidi.
  fs::create_directory_symlink(outside, maps() / "inner");
  ASSERT_TRUE(ensure_factory_midi_maps().has_value());
  EXPECT_EQ(read_text(outside / "keep.mvmidi"), "keep");
  EXPECT_FALSE(fs::exists(maps() / "inner"));

  // A linked "midilearn" puts the folder outside the data folder: nothing there is removed.
  fs::remove_all(data_ / "midilearn");
  const fs::path elsewhere = base_ / "elsewhere";
  // This folder has no stamp, so it does not pass as current, and its file is kept because of
  // where the folder really lies.
  write_text(elsewhere / "factory" / "theirs.mvmidi", "theirs");
  fs::create_directory_symlink(elsewhere, data_ / "midilearn");
  (void)ensure_factory_midi_maps();
  EXPECT_EQ(read_text(elsewhere / "factory" / "theirs.mvmidi"), "theirs");
}

// Four threads find the same stale stamp at about the same time. If the stamp were read outside
// the lock, several would decide to rewrite during the 50 ms pause and map_calls would go above 1.
TEST_F(MaintenanceTest, RunsOfTheMapCheckAreSerialised) {
  fakes_.map_delay = std::chrono::milliseconds(50);
  install();
  write_text(maps() / "factory-version.txt", "2\n");
  std::vector<std::thread> threads;
  std::atomic<int> failures{0};
  for (int i = 0; i < 4; ++i)
    threads.emplace_back([&] {
      if (!ensure_factory_midi_maps()) ++failures;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures, 0);
  // One run rewrote the maps; the others found them current under a stamp that vouches for them.
  EXPECT_EQ(fakes_.map_calls, 1);
  EXPECT_TRUE(fs::exists(maps() / "Alpha Keys.mvmidi"));
  EXPECT_TRUE(fs::exists(maps() / "Beta Pads.mvmidi"));
  EXPECT_EQ(read_text(maps() / "factory-version.txt"), "1\n");
}

// A regular file holds the name of the folder. The error starts with that path, and the zero count
// shows that the writer is not reached when its folder cannot be made.
TEST_F(MaintenanceTest, AMapFolderThatCannotBeMadeIsAnErrorAndWritesNoStamp) {
  install();
  write_text(data_ / "midilearn" / "factory", "a file in the way");
  auto written = ensure_factory_midi_maps();
  ASSERT_FALSE(written.has_value());
  EXPECT_TRUE(written.error().starts_with(maps().string() + ": ")) << written.error();
  EXPECT_EQ(fakes_.map_calls, 0);
}

// The marker records that the volume was built once, so a user who deletes the volume does not get
// it back. Without the marker a build runs even over a current volume, and with it a stale stamp
// still causes one. A build of zero patches leaves no marker, so the next run tries again.
TEST_F(MaintenanceTest, ExtraVolumeMarkerAndStampTable) {
  install();
  const fs::path volume = users_ / "Moravox Extra Volume 01";
  const fs::path marker = data_ / "patches" / ".extra-volume-built";
  struct Case {
    const char* label;
    bool marker;
    std::optional<std::string> volume_stamp;  // none: no volume folder
    std::uint64_t patches_written;
    bool rebuilds;
    bool marker_after;
  };
  const Case cases[] = {
      {"marker, volume deleted", true, std::nullopt, 2, false, true},
      {"no marker, current volume", false, "7\n", 2, true, true},
      {"marker, stamp 6", true, "6\n", 2, true, true},
      {"marker, current volume", true, "7", 2, false, true},
      {"no marker, no volume", false, std::nullopt, 2, true, true},
      {"a build that writes nothing", false, std::nullopt, 0, true, false},
  };
  for (const Case& c : cases) {
    fs::remove_all(data_ / "patches");
    fs::create_directories(data_ / "patches");
    if (c.marker) write_text(marker, "1");
    if (c.volume_stamp) write_text(volume / ".extra-version", *c.volume_stamp);
    fakes_.extra_calls = 0;
    fakes_.extra_patches = c.patches_written;
    set_content_writers(fakes_.make());
    progress_.clear();
    ensure_extra_volume(progress_, report_generating_progress(progress_));
    EXPECT_EQ(fakes_.extra_calls, c.rebuilds ? 1 : 0) << c.label;
    EXPECT_EQ(fs::exists(marker), c.marker_after) << c.label;
    // The row that writes nothing is left out, since it has no marker to read and reports 0 of 0.
    if (c.rebuilds && c.patches_written > 0) {
      EXPECT_EQ(read_text(marker), "1") << c.label;
      EXPECT_EQ(progress_.lines(), std::vector<std::string>{"generating 2/2 100"}) << c.label;
    }
  }
}

// The patch folder checks must skip a taken lock and not wait for it: this thread holds the lock
// until join() returns, so a waiting run would hang the test. Flattening and the map check go
// ahead regardless.
TEST_F(MaintenanceTest, WithTheLockHeldElsewhereThePatchChecksSkipAndTheRestRuns) {
  install();
  write_text(users_ / "Users" / "Pads" / "p.moravox", "x");
  write_text(maps() / "factory-version.txt", "2\n");
  {
    const BankStoreGuard held = wait_bank_store_lock();
    std::thread([&] { maintain_banks(std::shared_ptr<EventSink>(&progress_, [](EventSink*) {})); }).join();
  }
  EXPECT_EQ(fakes_.bank_calls, 0);
  EXPECT_EQ(fakes_.extra_calls, 0);
  EXPECT_TRUE(progress_.lines().empty());
  EXPECT_TRUE(fs::exists(users_ / "Pads" / "p.moravox"));
  EXPECT_EQ(fakes_.map_calls, 1);
  EXPECT_EQ(read_text(maps() / "factory-version.txt"), "1\n");

  // With the lock free the same run does the patch folder too, reporting as it goes.
  maintain_banks(std::shared_ptr<EventSink>(&progress_, [](EventSink*) {}));
  EXPECT_EQ(fakes_.bank_calls, 1);
  EXPECT_EQ(fakes_.extra_calls, 1);
  // The order is part of the check: the factory bank is finished before the extra volume starts.
  const std::vector<std::string> expected = {"building 0/2580 0", "building 3/3 100", "generating 2/2 100"};
  EXPECT_EQ(progress_.lines(), expected);
  EXPECT_EQ(read_text(data_ / "patches" / ".extra-volume-built"), "1");
}

// The link "loop" leads back to its own ancestor, so a walk that follows links has to notice
// folders it has already seen. A false answer needs the whole tree searched, which takes the walk
// through the loop.
TEST_F(MaintenanceTest, FolderHasPatchFilesLooksThroughLinksAndEndsLoops) {
  EXPECT_FALSE(folder_has_patch_files(base_ / "nowhere"));
  fs::create_directories(factory() / "A");
  fs::create_directory_symlink(factory(), factory() / "A" / "loop");
  write_text(factory() / "A" / "x.txt", "");
  EXPECT_FALSE(folder_has_patch_files(factory()));
  write_text(base_ / "linked" / "deep" / "p.moravox", "");
  fs::create_directory_symlink(base_ / "linked", factory() / "A" / "link");
  // The patch found through the link is an empty file, so the extension decides and the content is
  // not read.
  EXPECT_TRUE(folder_has_patch_files(factory()));
}

}  // namespace
}  // namespace moravox
