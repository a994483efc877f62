/*
 * Runs the patch listing over small trees on disk and checks both the entries it returns and the
 * exact progress lines it emits. Tests of order, names and links call scan_patch_library, while
 * those of banks and volumes go through list_morpatches_json, which may call the installed writers
 * before it lists. Writers are process-wide state, so set_content_writers has to come before the
 * listing that should use them. The recorder keeps adding lines, so a test that lists repeatedly
 * and compares progress clears it between runs.
 */
#include "store/library_listing.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "app/command_harness.hpp"
#include "library_fixture.hpp"
#include "store/feature_flags.hpp"
#include "store/maintenance.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;
using test::read_text;
using test::write_patch;
using test::write_text;

class ListingTest : public test::DataFolderTest {
 protected:
  fs::path factory() const { return data_ / "patches" / "factory"; }
  fs::path converted() const { return data_ / "patches" / "converted"; }
  // Cuts the patches folder off the front so that expected paths stay short; a path outside that
  // folder is kept whole and would show up in the comparison.
  std::vector<std::string> paths_of(const std::vector<LibraryEntry>& entries) const {
    std::vector<std::string> out;
    const std::string prefix = data_.string() + "/patches/";
    for (const auto& e : entries) out.push_back(e.path.starts_with(prefix) ? e.path.substr(prefix.size()) : e.path);
    return out;
  }
  // The space after the stage makes the match cover the whole stage word, not just its beginning.
  std::vector<std::string> only(const std::string& stage) const {
    std::vector<std::string> out;
    for (const auto& line : progress_.lines())
      if (line.starts_with(stage + " ")) out.push_back(line);
    return out;
  }
};

// Pins the percent for an empty total: 0/0 is reported as 100, with no division by zero.
TEST_F(ListingTest, AnEmptyDataFolderReportsAndAnswersNothing) {
  EXPECT_EQ(list_morpatches_json(progress_), "[]");
  // The initial report, then one after each of the three (empty) trees, then done.
  const std::vector<std::string> expected = {"listing 0/0 100", "listing 0/0 100", "listing 0/0 100",
                                             "listing 0/0 100", "done 1/1 100"};
  EXPECT_EQ(progress_.lines(), expected);
}

// Entry 0 is the factory patch, because that tree comes before Users. Within Users, "My Patches"
// precedes "root.moravox" since the byte for M is lower than the one for r. The folder is relative
// to Users and empty both for a file directly in it and for a factory patch.
TEST_F(ListingTest, EntriesCarryTheirHeadersFolderOwnershipAndFlags) {
  const std::string params = R"({"afilter":{"on":false},"noise":[{"on":true,"level":0.5}]})";
  write_patch(users_ / "root.moravox", "Root", params, 3, "Calm");
  write_patch(users_ / "My Patches" / "Leads" / "lead.moravox", "Lead");
  write_patch(factory() / "Bass" / "bass.moravox", "Bass One");
  const auto entries = scan_patch_library(progress_);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, "Bass One");
  EXPECT_EQ(entries[0].folder, "");
  EXPECT_FALSE(entries[0].owned);
  EXPECT_EQ(entries[1].folder, "My Patches/Leads");
  EXPECT_TRUE(entries[1].owned);
  EXPECT_EQ(entries[2].folder, "");
  EXPECT_TRUE(entries[2].owned);
  // The amplitude of the check lies in the switched-off "afilter": a section that is present but
  // off must add no flag, so just the noise flag remains, the 8 in the JSON below.
  EXPECT_EQ(entries[2].flags, feature_flag::kNoise);
  EXPECT_EQ(entries[0].flags, patch_feature_flags("{}"));

  // The ten keys in their order, with the ordinary escaping.
  const std::string json = library_entries_json({entries[2]});
  EXPECT_EQ(json, "[{\"path\":\"" + (users_ / "root.moravox").string() +
                      R"(","name":"Root","category":"Cat","mood":"Calm","designer":"Dee","bank":"Bank",)"
                      R"("slot":3,"folder":"","owned":true,"flags":8}])");
}

// The extension match is case-sensitive, and a name that is nothing but the extension does not
// count. Every case is written to disk too, so the scan has to agree with is_library_patch_name.
TEST_F(ListingTest, OnlyTheExactPatchExtensionIsListedAndABadFileIsCountedNotListed) {
  struct Case {
    const char* name;
    bool listed;
  };
  const Case cases[] = {{".moravox", false},     {"x.MORAVOX", false}, {"x.moravox.bak", false},
                        {"a.b.moravox", true},   {"plain.moravox", true}, {"moravox", false}};
  for (const Case& c : cases) {
    write_patch(users_ / c.name, c.name);
    EXPECT_EQ(is_library_patch_name(c.name), c.listed) << c.name;
  }
  write_text(users_ / "bad.moravox", "format = other\nversion = 1\nname = Bad\nparams = {}\n");
  const auto entries = scan_patch_library(progress_);
  EXPECT_EQ(paths_of(entries), (std::vector<std::string>{"Users/a.b.moravox", "Users/plain.moravox"}));
  // This patch was written without a slot, and the listing gives 0 for it.
  EXPECT_EQ(entries[0].slot, 0u);
  EXPECT_EQ(progress_.lines().front(), "listing 0/3 0");  // the bad file counts in the total
}

// Paths compare folder by folder, not as plain strings. A space (0x20) sorts before a slash
// (0x2F), so a plain comparison would put "A B/a" ahead of "A/z"; by component "A" is the shorter
// name and comes first. The "user" and "exports" folders are not among the listed trees.
TEST_F(ListingTest, TreesComeInOrderAndEachTreeInPathOrder) {
  write_patch(users_ / "A B" / "a.moravox", "1");
  write_patch(users_ / "A" / "z.moravox", "2");
  write_patch(users_ / "A" / "Sub" / "m.moravox", "3");
  write_patch(users_ / "0.moravox", "4");
  write_patch(factory() / "Z" / "z.moravox", "5");
  write_patch(converted() / "zz.moravox", "6");
  write_patch(data_ / "patches" / "user" / "u.moravox", "not listed");
  write_patch(data_ / "patches" / "exports" / "e.moravox", "not listed");
  const auto entries = scan_patch_library(progress_);
  EXPECT_EQ(paths_of(entries), (std::vector<std::string>{"converted/zz.moravox", "factory/Z/z.moravox",
                                                         "Users/0.moravox", "Users/A/Sub/m.moravox",
                                                         "Users/A/z.moravox", "Users/A B/a.moravox"}));
  EXPECT_TRUE(library_path_less("/r/A/x", "/r/A B/x"));
  EXPECT_FALSE(library_path_less("/r/A B/x", "/r/A/x"));
  // A path sorts before whatever lies beneath it.
  EXPECT_TRUE(library_path_less("/r/A", "/r/A/x"));
}

TEST_F(ListingTest, ReportPointsFollowTheStepOfEachTree) {
  for (int i = 0; i < 250; ++i) write_patch(factory() / "F" / ("f" + std::to_string(1000 + i) + ".moravox"), "F");
  for (int i = 0; i < 99; ++i) write_patch(users_ / ("u" + std::to_string(100 + i) + ".moravox"), "U");
  // Builds the exact sequence: 250 factory files report at every second file, 99 user files at
  // each one, and both trees add a line at their end. So 250/349 appears twice, as the end of
  // factory and the start of Users, with percent 25000 / 349 = 71 rounded down.
  const auto expected = [] {
    std::vector<std::string> out = {"listing 0/349 0", "listing 0/349 0"};  // start, empty converted tree
    const auto line = [](std::uint64_t done) {
      return "listing " + std::to_string(done) + "/349 " + std::to_string(done * 100 / 349);
    };
    for (int i = 0; i < 250; i += 2) out.push_back(line(i));
    out.push_back(line(250));
    for (int i = 0; i < 99; ++i) out.push_back(line(250 + i));
    out.push_back(line(349));
    out.push_back("done 1/1 100");
    return out;
  }();
  // One worker and four must give identical lines, so the reports may not depend on which thread
  // finishes first.
  for (std::size_t workers : {1u, 4u}) {
    progress_.clear();
    const auto entries = scan_patch_library(progress_, workers);
    EXPECT_EQ(entries.size(), 349u) << workers;
    EXPECT_EQ(progress_.lines(), expected) << workers;
    // The first 250 entries are the factory tree; all share one folder, so plain string order is
    // enough here.
    EXPECT_TRUE(std::is_sorted(entries.begin(), entries.begin() + 250,
                               [](const auto& a, const auto& b) { return a.path < b.path; }));
  }
}

TEST_F(ListingTest, ANameThatIsNotUtf8IsListedUnderAPathThatLeadsBackAndShownCleaned) {
  write_patch(users_ / "Bad\xFF" / "n\xFE.moravox", "N");
  const auto entries = scan_patch_library(progress_);
  ASSERT_EQ(entries.size(), 1u);
  // The invalid byte 0xFF becomes U+10FDFF and 0xFE becomes U+10FDFE, which keeps the path valid
  // UTF-8 and still tells the bytes apart, so decoding can restore the name on disk.
  EXPECT_EQ(entries[0].path, (users_ / "Bad").string() + "\xF4\x8F\xB7\xBF/n\xF4\x8F\xB7\xBE.moravox");
  EXPECT_EQ(decode_portable_path(entries[0].path), (users_ / "Bad\xFF" / "n\xFE.moravox").native());
  // The folder is for display, so the bad byte turns into the replacement character U+FFFD, from
  // which there is no way back.
  EXPECT_EQ(entries[0].folder, "Bad\xEF\xBF\xBD");
}

// Links to folders are followed, even out of the data folder, but "loop" and "up" lead back to
// folders already covered and add nothing. The entry behind "Linked" takes its folder from the
// link's name, not from the target "shared".
TEST_F(ListingTest, ALinkLoopEndsWithEachFileListedOnce) {
  write_patch(users_ / "A" / "x.moravox", "X");
  fs::create_directory_symlink(users_ / "A", users_ / "A" / "loop");
  fs::create_directory_symlink(users_, users_ / "A" / "up");
  write_patch(base_ / "shared" / "s.moravox", "S");
  fs::create_directory_symlink(base_ / "shared", users_ / "Linked");
  const auto entries = scan_patch_library(progress_);
  EXPECT_EQ(paths_of(entries), (std::vector<std::string>{"Users/A/x.moravox", "Users/Linked/s.moravox"}));
  EXPECT_EQ(entries[1].folder, "Linked");
}

// Volume writers that count their calls and tell whether the bank store lock was held.
struct VolumeProbe {
  std::atomic<int> calls{0};
  std::atomic<bool> locked_during{false};
  // The writer holds a pointer to this probe, so the probe must outlive every listing that may
  // call it.
  VolumeWriter make(const char* marker) {
    return [this, marker](const fs::path& folder, const ParamsWriter&, const ProgressReporter&) {
      ++calls;
      // Tried from a second thread, because the calling thread may be the holder itself; the join
      // makes the result ready before the writer returns.
      std::thread([this] { locked_during = !try_bank_store_lock().has_value(); }).join();
      write_text(folder / marker, "3");
      return ContentReport{};
    };
  }
};

TEST_F(ListingTest, VolumeMarkerTable) {
  struct Volume {
    const char* folder;
    const char* marker;
    const char* first_report;
  };
  const Volume volumes[] = {{"Moravox SQ-80 Volume 01", ".sq80-volume", "generating 0/300 0"},
                            {"Moravox WAVE Volume 01", ".wave-volume", "generating 0/200 0"}};
  struct Case {
    std::optional<std::string> marker;
    bool regenerates;
  };
  // The marker is read as a number with blanks around it, leading zeros and a plus sign allowed.
  // Missing, empty, lower, negative or non-numeric markers make the volume again.
  const Case cases[] = {{"3", false},  {"3\n", false}, {" 3 ", false}, {"03", false},  {"+3", false},
                        {std::nullopt, true}, {"", true}, {"2", true}, {"-3", true}, {"three", true}};
  for (const Volume& v : volumes) {
    for (const Case& c : cases) {
      const std::string label = std::string(v.folder) + " " + (c.marker ? "'" + *c.marker + "'" : "missing");
      // Removes the volume folder of the previous case, so that just one volume is present at a
      // time.
      fs::remove_all(users_);
      fs::create_directories(users_ / v.folder);
      if (c.marker) write_text(users_ / v.folder / v.marker, *c.marker);
      VolumeProbe probe;
      ContentWriters writers;
      writers.sq80_volume = probe.make(".sq80-volume");
      writers.wave_volume = probe.make(".wave-volume");
      set_content_writers(writers);
      progress_.clear();
      (void)list_morpatches_json(progress_);
      // Both writers share one counter, so a count of 1 also shows that the volume without a
      // folder was left alone.
      EXPECT_EQ(probe.calls, c.regenerates ? 1 : 0) << label;
      EXPECT_EQ(probe.locked_during, c.regenerates) << label;
      const auto generating = only("generating");
      // The probe ignores its progress reporter, so the single line here comes from the listing
      // code before the writer reports anything.
      if (c.regenerates) EXPECT_EQ(generating, std::vector<std::string>{v.first_report}) << label;
      else EXPECT_TRUE(generating.empty()) << label;
    }
  }
  // Without their folders neither volume is made, marker or not.
  fs::remove_all(users_);
  VolumeProbe probe;
  ContentWriters writers;
  writers.sq80_volume = probe.make(".sq80-volume");
  writers.wave_volume = probe.make(".wave-volume");
  set_content_writers(writers);
  (void)list_morpatches_json(progress_);
  EXPECT_EQ(probe.calls, 0);
  EXPECT_FALSE(fs::exists(users_ / "Moravox SQ-80 Volume 01"));
}

TEST_F(ListingTest, TheListingRunsTheBankChecksFirst) {
  ContentWriters writers;
  writers.factory_bank = [](const fs::path& folder, const ParamsWriter& params, EventSink&,
                            const ProgressReporter& progress) {
    // The parameters go through the ParamsWriter handed in, so the patch holds the text that
    // writer makes of default SynthParams.
    write_patch(folder / "Keys" / "k.moravox", "Keys", params(SynthParams{}));
    progress(1, 1);
    write_text(folder / "bank-version.txt", "27\n");
    return ContentReport{1, {}};
  };
  writers.extra_volume = [](const fs::path& folder, const ParamsWriter&, EventSink&, const ProgressReporter&) {
    write_patch(folder / "Pads" / "p.moravox", "Pad");
    write_text(folder / ".extra-version", "7\n");
    return ContentReport{1, {}};
  };
  set_content_writers(writers);
  const auto json = json::parse_json(list_morpatches_json(progress_));
  ASSERT_TRUE(json && json->is_array());
  ASSERT_EQ(json->size(), 2u);
  EXPECT_EQ((*json)[0]["name"], "Keys");
  EXPECT_EQ((*json)[1]["folder"], "Moravox Extra Volume 01/Pads");
  const auto lines = progress_.lines();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "building 0/2580 0");
  EXPECT_EQ(lines[1], "building 1/1 100");
  // The total of 2 shows that both writers had finished before the files were counted.
  EXPECT_EQ(lines[2], "listing 0/2 0");
}

TEST_F(ListingTest, TheDispatcherAnswersWhatTheDirectCallGives) {
  write_patch(users_ / "My Patches" / "a.moravox", "A \"quoted\" name");
  write_patch(factory() / "Bass" / "b.moravox", "B");
  TaskPool pool(2);
  auto state = make_app_state();
  test::ProgressRecorder through_state;
  // The recorder lives on the stack, so the shared pointer gets a deleter that does nothing.
  state->app_handle_slot->install(std::shared_ptr<EventSink>(&through_state, [](EventSink*) {}));
  const test::Outcome out = test::call(pool, state, "list_morpatches", "{}");
  ASSERT_TRUE(out.resolved) << out.text;
  // This direct call also fills progress_, which the last comparison needs; the quoted name checks
  // that escaping survives the dispatcher unchanged.
  EXPECT_EQ(out.text, list_morpatches_json(progress_));
  EXPECT_EQ(through_state.lines().back(), "done 1/1 100");
  EXPECT_EQ(through_state.lines(), progress_.lines());
}

}  // namespace
}  // namespace moravox
