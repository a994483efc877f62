/*
 * Checks how presets are listed, installed, rebuilt and loaded. A listing first sees to the
 * factory set: if the marker file does not hold the current number, the factory folder is removed
 * and written anew, so several tests call entries just for that effect and drop the result. A file
 * planted in the factory folder therefore survives a listing just as long as the marker is
 * current. Snapshots of inode and time show whether files were written again, and a replaceable
 * writer lets one test make a single preset fail.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <set>
#include <vector>

#include "fx_harness.hpp"
#include "fxpresets/factory_fx.hpp"
#include "fxpresets/factory_install.hpp"
#include "fxpresets/fx_list.hpp"

namespace moravox::test {
namespace {

// Every file below the factory folder with its inode and modification time.
std::map<std::string, std::pair<ino_t, std::int64_t>> factory_files(const fs::path& factory) {
  std::map<std::string, std::pair<ino_t, std::int64_t>> out;
  if (!fs::exists(factory)) return out;
  for (const auto& e : fs::recursive_directory_iterator(factory)) {
    struct stat info {};
    ::lstat(e.path().c_str(), &info);
    // Both values are kept because a file system may give a freed inode to a new file, and the
    // time can then still tell them apart. Seconds are scaled to nanoseconds: 2 s and 5 ns make
    // 2000000005.
    out[e.path().string()] = {info.st_ino, info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec};
  }
  return out;
}

std::size_t preset_file_count(const fs::path& factory) {
  std::size_t n = 0;
  if (!fs::exists(factory)) return 0;
  // By default this iterator does not enter folders behind links, so presets that are merely
  // linked in are not counted.
  for (const auto& e : fs::recursive_directory_iterator(factory))
    if (e.path().extension() == ".mvfx") ++n;
  return n;
}

class FxListTest : public FxCommandTest {
 protected:
  void TearDown() override {
    // The writer is set outside the fixture and would otherwise stay in force for the next test.
    set_factory_fx_writer({});
    FxCommandTest::TearDown();
  }
  // Lists through the command, so it also installs a missing or stale factory set. An answer that
  // is not an array fails the test and gives an empty vector.
  std::vector<json::Json> entries() {
    const json::Json list = answer("list_fxpresets");
    EXPECT_TRUE(list.is_array());
    return list.is_array() ? std::vector<json::Json>(list.begin(), list.end()) : std::vector<json::Json>{};
  }
  std::vector<json::Json> user_entries() {
    std::vector<json::Json> out;
    for (auto& e : entries())
      if (e["owned"].get<bool>()) out.push_back(e);
    return out;
  }
};

TEST_F(FxListTest, FirstListingInstallsTheFactorySetAndTheSecondWritesNothing) {
  ASSERT_FALSE(fs::exists(root()));
  const std::vector<json::Json> list = entries();
  ASSERT_EQ(list.size(), 200u);
  EXPECT_EQ(preset_file_count(factory()), 200u);
  std::set<std::string> folders;
  for (const auto& e : fs::directory_iterator(factory()))
    if (e.is_directory()) folders.insert(e.path().filename().string());
  EXPECT_EQ(folders.size(), 14u);
  EXPECT_EQ(slurp(marker()), "3\n");

  // Each entry is labelled by its preset's category and keeps the table's name.
  std::multiset<std::pair<std::string, std::string>> expected, listed;
  // A multiset keeps repeated pairs that a set would merge, so a doubled or lost entry shows.
  for (const FxPreset& p : factory_fx_presets()) expected.insert({p.category, p.name});
  for (const json::Json& e : list) {
    EXPECT_FALSE(e["owned"].get<bool>());
    listed.insert({e["folder"].get<std::string>(), e["name"].get<std::string>()});
    EXPECT_EQ(fs::path(e["path"].get<std::string>()).parent_path().filename().string(), e["folder"].get<std::string>());
  }
  EXPECT_EQ(listed, expected);

  // The snapshot takes in the marker and the folders too, so the second listing may not touch
  // those either.
  const auto before = factory_files(factory());
  (void)entries();
  EXPECT_EQ(factory_files(factory()), before);
}

TEST_F(FxListTest, AnEntryIsWrittenWithItsKeysInOrder) {
  put(users() / "Pads" / "Glass.mvfx", preset_text("Glass", "calm", "a \"note\""));
  const Outcome out = run("list_fxpresets");
  ASSERT_TRUE(out.resolved);
  // The raw text is searched because key order and escaping are what is checked. The factory
  // presets surround this entry, so it is looked for as a part of the whole answer.
  const std::string expected = "{\"name\":\"Glass\",\"folder\":\"Users/Pads\",\"path\":\"" +
                               (users() / "Pads" / "Glass.mvfx").string() +
                               "\",\"owned\":true,\"mood\":\"calm\",\"note\":\"a \\\"note\\\"\",\"uses\":[]}";
  EXPECT_NE(out.text.find(expected), std::string::npos) << out.text.substr(0, 400);
}

TEST_F(FxListTest, TheMarkerDecidesWhetherTheSetIsWrittenAgain) {
  // The text must be the number 3 once white space is trimmed; a plus sign and leading zeros are
  // allowed. A higher number is as stale as a lower one. 4294967299 is 2 to the power of 32 plus
  // 3, so a reader that wrapped at 32 bits would take it for 3.
  const struct {
    const char* text;
    bool current;
  } cases[] = {{"3", true},  {"03", true},   {"+3", true},  {"3 \n\n", true},       {"\t3\r\n", true},
               {"2", false}, {"4", false},   {"3.0", false}, {"three", false},     {"", false},
               {"-3", false}, {"+", false},  {"++3", false}, {"4294967299", false}, {"3 3", false}};
  (void)entries();
  for (const auto& c : cases) {
    // A file that is not part of the set serves as a probe. A rebuild removes the whole folder and
    // this file with it, so 201 presets mean that the marker was accepted and 200 that it was not.
    put(factory() / "Reverbs" / "mine.mvfx", preset_text("Mine"));
    put(marker(), c.text);
    (void)entries();
    EXPECT_EQ(fs::exists(factory() / "Reverbs" / "mine.mvfx"), c.current) << '"' << c.text << '"';
    // An accepted marker is left as it was written, so 03 stays 03; a rebuild writes the plain
    // form.
    EXPECT_EQ(slurp(marker()), c.current ? std::string(c.text) : std::string("3\n")) << '"' << c.text << '"';
    EXPECT_EQ(preset_file_count(factory()), c.current ? 201u : 200u) << '"' << c.text << '"';
  }
  // Neither text is valid UTF-8: the byte ff never occurs in it, and c3 opens a sequence that is
  // not finished, so the 3 in front does not help.
  for (const char* bad : {"\xff", "3\xc3"}) EXPECT_FALSE(factory_fx_marker_is_current(bad));
  EXPECT_FALSE(factory_fx_marker_is_current("4294967299"));
  // The literals are split before the 3 because a hex escape takes in each hex digit that follows
  // and would swallow it.
  EXPECT_TRUE(factory_fx_marker_is_current("\xe2\x80\x83" "3\xe2\x80\x83"));  // em spaces are white space
}

TEST_F(FxListTest, AHandDeletedFileIsRestoredOnlyByARebuild) {
  (void)entries();
  const fs::path gone = fs::path(entries().front()["path"].get<std::string>());
  const std::string text = slurp(gone);
  fs::remove(gone);
  // The marker is still current and the listing looks no further, so the gap stays: 200 less 1.
  EXPECT_EQ(entries().size(), 199u);
  EXPECT_FALSE(fs::exists(gone));

  const json::Json report = answer("rebuild_factory_fx");
  // A rebuild does not ask the marker and writes the whole set, not just the file that is gone.
  EXPECT_EQ(report["written"], 200);
  EXPECT_EQ(slurp(gone), text);
  EXPECT_EQ(entries().size(), 200u);
}

TEST_F(FxListTest, RebuildAnswersTheBuildReport) {
  put(users() / "Keep.mvfx", preset_text("Keep"));
  const std::string keep = slurp(users() / "Keep.mvfx");
  for (int round = 0; round < 2; ++round) {  // a fresh store, then an intact set
    const Outcome out = run("rebuild_factory_fx");
    ASSERT_TRUE(out.resolved);
    EXPECT_EQ(out.text, "{\"banks\":14,\"written\":200,\"errors\":[],\"mappedPerPatch\":0,\"outDir\":\"" +
                            factory().string() + "\"}");
    EXPECT_EQ(slurp(marker()), "3\n");
  }
  EXPECT_EQ(slurp(users() / "Keep.mvfx"), keep);
}

TEST_F(FxListTest, AFileInPlaceOfTheFactoryFolderIsReported) {
  put(factory(), "not a folder");
  const json::Json report = answer("rebuild_factory_fx");
  EXPECT_EQ(report["written"], 0);
  // The blocked folder gives one error in all, not one for each preset. The listing afterwards
  // still answers, with no entries.
  EXPECT_EQ(report["errors"], json::Json::array({factory().string() + ": File exists (os error 17)"}));
  EXPECT_EQ(entries().size(), 0u);
  EXPECT_EQ(slurp(factory()), "not a folder");
}

TEST_F(FxListTest, AFailedPresetWriteIsReportedAndLeavesNoMarker) {
  const std::string victim = factory_fx_presets()[17].name;
  // The name is captured by copy, so the writer does not depend on this test's locals. Other
  // presets go on to the real write function, so just the chosen one fails.
  set_factory_fx_writer([victim](const fs::path& base, const FxPreset& p, std::string_view folder)
                            -> std::expected<std::string, std::string> {
    if (p.name == victim) return std::unexpected(std::string("injected: ") + p.name);
    return write_fxpreset_file(base, p, folder);
  });
  const json::Json report = answer("rebuild_factory_fx");
  EXPECT_EQ(report["written"], 199);
  EXPECT_EQ(report["errors"], json::Json::array({"injected: " + victim}));
  // Without a marker the next listing builds the set again; with one, the missing preset would
  // stay missing.
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_EQ(preset_file_count(factory()), 199u);

  set_factory_fx_writer({});
  const auto before = factory_files(factory());
  EXPECT_EQ(entries().size(), 200u);
  EXPECT_EQ(slurp(marker()), "3\n");
  const auto after = factory_files(factory());
  for (const auto& [path, id] : before) {
    if (after.contains(path)) {
      // The same inode and time would mean that the file was left in place. The next listing
      // writes the whole set again, not just the preset that failed.
      EXPECT_NE(after.at(path), id) << path << " was not written again";
    }
  }
}

TEST_F(FxListTest, ALinkNamedFactoryIsRemovedAsALink) {
  const fs::path elsewhere = tmp_ / "elsewhere";
  put(elsewhere / "Reverbs" / "theirs.mvfx", preset_text("Theirs"));
  fs::create_directories(root());
  fs::create_directory_symlink(elsewhere, factory());
  (void)entries();
  EXPECT_FALSE(fs::is_symlink(factory()));
  EXPECT_EQ(preset_file_count(factory()), 200u);
  EXPECT_EQ(slurp(elsewhere / "Reverbs" / "theirs.mvfx"), preset_text("Theirs"));

  // A link inside the factory folder goes as a link too.
  fs::create_directory_symlink(elsewhere, factory() / "Reverbs" / "link");
  // Without the marker the next listing rebuilds, and its removal of the old folder then meets the
  // link.
  fs::remove(marker());
  (void)entries();
  EXPECT_TRUE(fs::exists(elsewhere / "Reverbs" / "theirs.mvfx"));
  // exists follows a link, and the target is still there, so false means that the link itself is
  // gone.
  EXPECT_FALSE(fs::exists(factory() / "Reverbs" / "link"));
}

TEST_F(FxListTest, InstallationsStartedTogetherOnAStaleStoreEndWithTheWholeSet) {
  for (int round = 0; round < 6; ++round) {
    // A stale marker in each round leaves an installation to be done, although the round before
    // ended with a complete set.
    put(marker(), "2");
    // Four commands for the pool's four threads, so all of them may run at once. The second is a
    // rebuild, which installs whatever the marker says.
    std::vector<ReplyProbe> probes(4);
    for (int i = 0; i < 4; ++i) {
      const char* name = i == 1 ? "rebuild_factory_fx" : "list_fxpresets";
      deliver_command(CommandCall{name, json::Json::object(), probes[i].reply(), state_}, pool_);
    }
    // Each listing waits for the installation running beside it, and no installation removes
    // files while a listing reads them, so every listing sees the whole set.
    for (int i = 0; i < 4; ++i) {
      const Outcome out = probes[i].wait();
      ASSERT_TRUE(out.resolved);
      if (i != 1) {
        EXPECT_EQ(json::parse_json(out.text)->size(), 200u) << round << " listing " << i;
      }
    }
    EXPECT_EQ(preset_file_count(factory()), 200u) << round;
    EXPECT_EQ(slurp(marker()), "3\n") << round;
  }
}

TEST_F(FxListTest, ListingEdgeCases) {
  (void)entries();
  FxPreset colour = make_fxpreset("Colour", "", "", "", FxDto{});
  // The four switches set here give three labels in the check below: chorus, delay and rig.
  colour.fx.chorusOn = colour.fx.delayOn = colour.fx.ampOn = true;
  colour.fx.drumboxEnabled = true;
  FxPreset faint = make_fxpreset("Faint", "", "", "", FxDto{});
  // The limit is strict: a mix of 0.001 does not count as use, while the 0.0011 of the next preset
  // does.
  faint.particle.mix = 0.001f;
  FxPreset heard = make_fxpreset("Heard", "", "", "", FxDto{});
  heard.particle.mix = 0.0011f;
  FxPreset other = make_fxpreset("Other", "", "", "", FxDto{});
  other.format = "moravox-midimap";
  FxPreset seven = make_fxpreset("Seven", "", "", "", FxDto{});
  // A foreign version does not keep a preset out of the list, while the foreign tag above does.
  seven.version = 7;

  // The set is already installed and its marker current, so the listing below does not rebuild,
  // which would remove this file.
  put(factory() / "loose.mvfx", preset_text("Loose"));
  put(users() / "direct.mvfx", fxpreset_to_json(colour));
  put(users() / "A" / "f.mvfx", fxpreset_to_json(faint));
  // A and a are meant as two folders, so this needs a file system that tells letter case apart.
  put(users() / "a" / "h.mvfx", fxpreset_to_json(heard));
  put(users() / "a" / "b" / "deep.mvfx", fxpreset_to_json(seven));
  // Written in reverse order, so that first before second in the answer comes from sorting and not
  // from the order of writing.
  put(users() / "Twins" / "2.mvfx", preset_text("Twin", "second"));
  put(users() / "Twins" / "1.mvfx", preset_text("Twin", "first"));
  // A leading dot does not hide a preset: .x.mvfx still has the extension .mvfx. The file named
  // just .mvfx further down has none and is passed over.
  put(users() / "Twins" / ".x.mvfx", preset_text("Hidden"));
  put(users() / "Twins" / "x.MVFX", preset_text("Upper"));
  put(users() / "Twins" / "x.json", preset_text("Json"));
  put(users() / "Twins" / ".mvfx", preset_text("Dot"));
  put(users() / "Twins" / "other.mvfx", fxpreset_to_json(other));
  put(users() / "Twins" / "broken.mvfx", "{\"format\":");
  ASSERT_EQ(::mkfifo((users() / "Twins" / "pipe.mvfx").c_str(), 0600), 0);  // read without blocking, passed over
  put(users() / "Twins" / "bare.mvfx",
      "{\"format\":\"moravox-fxpreset\",\"version\":1,\"name\":\"Bare\",\"category\":\"\",\"fx\":{}}");

  std::vector<std::string> labels;
  std::map<std::string, json::Json> by_name;
  std::vector<std::string> twin_moods;
  for (const json::Json& e : entries()) {
    labels.push_back(e["folder"].get<std::string>());
    if (e["name"] == "Twin") twin_moods.push_back(e["mood"].get<std::string>());
    else by_name[e["name"].get<std::string>()] = e;
  }
  EXPECT_EQ(by_name["Loose"]["folder"], "Unsorted");
  EXPECT_FALSE(by_name["Loose"]["owned"].get<bool>());
  EXPECT_EQ(by_name["Colour"]["folder"], "Users");
  EXPECT_EQ(by_name["Seven"]["folder"], "Users/a/b");
  EXPECT_EQ(by_name["Hidden"]["folder"], "Users/Twins");
  // Asked with contains, because the index operator would insert the missing name.
  for (const char* absent : {"Upper", "Json", "Dot", "Other"}) EXPECT_FALSE(by_name.contains(absent)) << absent;
  EXPECT_EQ(twin_moods, (std::vector<std::string>{"first", "second"}));
  EXPECT_EQ(by_name["Bare"]["mood"], "");
  EXPECT_EQ(by_name["Bare"]["note"], "");
  EXPECT_EQ(by_name["Colour"]["uses"], json::Json::array({"chorus", "delay", "rig"}));
  EXPECT_EQ(by_name["Faint"]["uses"], json::Json::array());
  EXPECT_EQ(by_name["Heard"]["uses"], json::Json::array({"particle"}));
  EXPECT_EQ(by_name["Seven"]["path"], (users() / "a" / "b" / "deep.mvfx").string());

  // Byte order of the labels: Unsorted < Users < Users/A < Users/a < Vibrate.
  const auto first = [&](const std::string& l) { return std::find(labels.begin(), labels.end(), l) - labels.begin(); };
  // Gives the index after the last match: with five labels and the last match at index 3 the
  // result is 4. The checks below add 1 to first for that reason, so they compare true indexes.
  const auto last = [&](const std::string& l) { return labels.rend() - std::find(labels.rbegin(), labels.rend(), l); };
  EXPECT_LT(last("Unsorted"), first("Users") + 1);
  EXPECT_LT(first("Users"), first("Users/A"));
  EXPECT_LT(first("Users/A"), first("Users/a"));
  EXPECT_LT(last("Users/a/b"), first("Vibrate") + 1);
  EXPECT_TRUE(std::is_sorted(labels.begin(), labels.end()));
}

TEST_F(FxListTest, LinkLoopsEndAndEveryFileIsListedOnce) {
  put(users() / "a" / "one.mvfx", preset_text("One"));
  put(users() / "a" / "b" / "two.mvfx", preset_text("Two"));
  fs::create_directory_symlink(users(), users() / "a" / "b" / "up");
  fs::create_directory_symlink(users() / "a", users() / "again");
  std::multiset<std::string> names;
  // up leads back to the Users folder and again to the folder a. Folders already visited are not
  // walked a second time, so the walk ends and both presets appear once.
  for (const json::Json& e : user_entries()) names.insert(e["name"].get<std::string>());
  EXPECT_EQ(names, (std::multiset<std::string>{"One", "Two"}));

  const json::Json folders = answer("list_fx_folders");
  EXPECT_EQ(folders, json::Json::array({"a", "a/b"}));
}

TEST_F(FxListTest, FolderListing) {
  EXPECT_EQ(answer("list_fx_folders"), json::Json::array());
  fs::create_directories(users());
  EXPECT_EQ(answer("list_fx_folders"), json::Json::array());
  fs::create_directories(users() / "a" / "b");
  fs::create_directories(users() / "a b");
  put(users() / "a" / "file.mvfx", preset_text("F"));
  // Whole paths are sorted by byte, and a space (20 hex) comes before a slash (2f hex), so "a b"
  // stands between a and its own subfolder. The preset file is not listed.
  EXPECT_EQ(answer("list_fx_folders"), json::Json::array({"a", "a b", "a/b"}));
  EXPECT_FALSE(fs::exists(factory()));  // only the preset listing installs the set
}

TEST_F(FxListTest, LoadAnswersTheStoredTextOrThePathCheckText) {
  const std::string factory_path = entries().front()["path"].get<std::string>();
  const Outcome loaded = run("load_fxpreset", {{"path", factory_path}});
  ASSERT_TRUE(loaded.resolved);
  // The answer is a JSON string that holds the file's text, so one parse gives back the stored
  // bytes. The text itself is not checked to be a preset, as the odd file below shows.
  EXPECT_EQ(json::parse_json(loaded.text)->get<std::string>(), slurp(factory_path));

  const std::string odd = "{ \"any\" :\n [1,2] }";
  put(users() / "odd.mvfx", odd);
  EXPECT_EQ(text_answer("load_fxpreset", {{"path", (users() / "odd.mvfx").string()}}), odd);

  put(tmp_ / "out.mvfx", odd);
  put(users() / "x.json", odd);
  put(users() / "bad.mvfx", "{\"name\":\"\xff\"}");
  ASSERT_EQ(::mkfifo((users() / "pipe.mvfx").c_str(), 0600), 0);
  const std::string missing = (users() / "missing.mvfx").string();
  // The first three errors name the path as it was given. The last two name the real path, so they
  // arise after the path was resolved.
  const struct {
    std::string path, error;
  } cases[] = {
      {(tmp_ / "out.mvfx").string(), (tmp_ / "out.mvfx").string() + " is outside the FX preset folder"},
      {(users() / "x.json").string(), "not an FX preset: " + (users() / "x.json").string()},
      {missing, missing + ": No such file or directory (os error 2)"},
      {(users() / "bad.mvfx").string(), real(users() / "bad.mvfx") + ": stream did not contain valid UTF-8"},
      {(users() / "pipe.mvfx").string(), real(users() / "pipe.mvfx") + ": not a regular file"},
  };
  for (const auto& c : cases) {
    // Opening a pipe that nobody writes to normally waits for a writer, so the time limit makes
    // sure that a refusal comes without such a wait.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(run("load_fxpreset", {{"path", c.path}}).error(), c.error);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2)) << c.path;
  }
}

}  // namespace
}  // namespace moravox::test
