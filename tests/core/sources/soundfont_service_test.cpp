/*
 * Checks the way from a reference text to a playing preset: reading the text, resolving the path
 * against the current folder, caching parsed files and built presets, listing the folder, and
 * loading through the installed loader. Two layers of sharing are told apart by comparing pointers
 * and by the parse counter: a parsed file is reused while it is unchanged on disk, a built preset
 * while somebody holds it. The last test follows a preset's handles through the engine and across
 * threads, to show on which thread the preset is freed.
 */
#include "sources/soundfont_service.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <atomic>
#include <thread>

#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "soundfont_test_folder.hpp"
#include "sources/soundfont_patch.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using sf_test::KeyedPreset;
using sf_test::SoundFontFolderScope;
using sf_test::sine_soundfont;
using sf_test::write_bytes;

TEST(SoundFontRef, ReadsReferenceTexts) {
  struct Case {
    std::string_view text;
    std::optional<ParsedSoundFontRef> want;
  };
  // The last bar ends the file name, which is kept exactly, with its spaces, colons and earlier
  // bars, and may be empty. After it come two decimal numbers around a single colon, each up to
  // 65535, with an optional plus sign and white space, Unicode spaces included, around them. The
  // prefix is case-sensitive.
  const Case cases[] = {
      {"sf:GM.sf2|0:25", ParsedSoundFontRef{"GM.sf2", 0, 25}},
      {"sf:GM.sf2| 128 : 0", ParsedSoundFontRef{"GM.sf2", 128, 0}},
      {"sf:a|b.sf2|1:2", ParsedSoundFontRef{"a|b.sf2", 1, 2}},
      {"sf:|0:0", ParsedSoundFontRef{"", 0, 0}},
      {"sf:GM.sf2|+1:2", ParsedSoundFontRef{"GM.sf2", 1, 2}},
      {"sf: a b |65535:65535", ParsedSoundFontRef{" a b ", 65535, 65535}},
      {"sf:x:y.sf2|7:\t8\n", ParsedSoundFontRef{"x:y.sf2", 7, 8}},
      {"sf:GM.sf2|\u00a03\u3000:4", ParsedSoundFontRef{"GM.sf2", 3, 4}},
      {"sf:GM.sf2|3 3:4", std::nullopt},
      {"sf:GM.sf2|0:25:3", std::nullopt},
      {"sf:GM.sf2|-1:0", std::nullopt},
      {"sf:GM.sf2|65536:0", std::nullopt},
      {"sf:GM.sf2|0:", std::nullopt},
      {"sf:GM.sf2|:0", std::nullopt},
      {"sf:GM.sf2|+:0", std::nullopt},
      {"sf:GM.sf2|0x1:0", std::nullopt},
      {"SF:GM.sf2|0:0", std::nullopt},
      {"sf:GM.sf2 0:0", std::nullopt},
      {"sf:GM.sf2|00", std::nullopt},
      {"wt:3", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_soundfont_ref(c.text), c.want) << c.text;
}

TEST(SoundFontService, ResolvesAgainstTheFolderCurrentAtEachCall) {
  SoundFontFolderScope scope;
  EXPECT_EQ(resolve_soundfont_path("/abs/x.sf2"), fs::path("/abs/x.sf2"));
  EXPECT_EQ(resolve_soundfont_path("x.sf2"), scope.folder() / "x.sf2");
  const fs::path other = scope.root() / "Other";
  fs::create_directories(other);
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Old", 0, 0}}));
  write_bytes(other / "M.sf2", sine_soundfont({{"New", 0, 0}}));
  // This handle stays alive across the change of folder, so a cache keyed by the text "M.sf2"
  // would hand out the old preset again.
  const auto before = load_soundfont_preset("M.sf2", 0, 0);
  ASSERT_TRUE(before) << before.error();
  // This only rewrites the settings file; nothing tells the service, so the next call has to find
  // the new folder by itself.
  scope.set_folder(other);
  EXPECT_EQ(resolve_soundfont_path("x.sf2"), other / "x.sf2");
  const auto after = load_soundfont_preset("M.sf2", 0, 0);
  ASSERT_TRUE(after) << after.error();
  EXPECT_EQ((*before)->name, "Old");
  EXPECT_EQ((*after)->name, "New");  // the key holds the resolved path: the held one is not reused
}

TEST(SoundFontService, SharesAPresetWhileHeldAndRebuildsItAfterRelease) {
  SoundFontFolderScope scope;
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Sine", 0, 0}}));
  // The directory has to exist, because the system walks through it when it opens "sub/../M.sf2".
  fs::create_directories(scope.folder() / "sub");
  const std::string abs = scope.folder().string();

  auto first = load_soundfont_preset("M.sf2", 0, 0);
  ASSERT_TRUE(first) << first.error();
  // The count is used as a baseline and later compared by difference, since files may have been
  // parsed before this point.
  const std::uint64_t parses = soundfont_file_parse_count();
  // Spellings of one path share the preset; ".." is not resolved, so it names another key.
  for (const std::string& text : {std::string("M.sf2"), std::string("./M.sf2"), abs + "//M.sf2", abs + "/./M.sf2"}) {
    const auto again = load_soundfont_preset(text, 0, 0);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->get(), first->get()) << text;
  }
  const auto dotted = load_soundfont_preset("sub/../M.sf2", 0, 0);
  ASSERT_TRUE(dotted) << dotted.error();
  EXPECT_NE(dotted->get(), first->get());
  EXPECT_EQ(soundfont_file_parse_count(), parses + 1);  // only the ".." spelling was parsed

  // A weak pointer watches the preset without holding it, so expiry means the last owner is gone.
  const std::weak_ptr<const LoadedPreset> watch = *first;
  // Assigning an error destroys the handle inside the expected, and with it the only owner of this
  // preset left in the test.
  first = std::unexpected(std::string("released"));
  EXPECT_TRUE(watch.expired());  // the cache keeps nothing alive
  const auto rebuilt = load_soundfont_preset("M.sf2", 0, 0);
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ((*rebuilt)->name, "Sine");
  EXPECT_EQ(soundfont_file_parse_count(), parses + 1);  // rebuilt from the cached parse
}

// Sets the file's modification time (and access time) to `seconds`.nanos.
void set_time(const fs::path& p, long seconds, long nanos) {
  // The system call takes the access time first and the modification time second; both get the
  // same value.
  const timespec times[2] = {{seconds, nanos}, {seconds, nanos}};
  ASSERT_EQ(utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
}

TEST(SoundFontService, FileCacheNoticesChangedFiles) {
  SoundFontFolderScope scope;
  const fs::path path = scope.folder() / "F.sf2";
  write_bytes(path, sine_soundfont({{"One", 0, 0}}));
  // A fixed time makes the later one-nanosecond step the only difference in the timestamps.
  set_time(path, 1'700'000'000, 5);

  const auto a = soundfont_file_cache(path);
  ASSERT_TRUE(a) << a.error();
  const std::uint64_t parses = soundfont_file_parse_count();
  // Another spelling of the same path has to find the same entry.
  const auto b = soundfont_file_cache(scope.folder().string() + "/.//F.sf2");
  ASSERT_TRUE(b) << b.error();
  EXPECT_EQ(a->get(), b->get());  // unchanged time: the parse is reused
  EXPECT_EQ(soundfont_file_parse_count(), parses);

  set_time(path, 1'700'000'000, 6);  // touch: one nanosecond later
  const auto c = soundfont_file_cache(path);
  ASSERT_TRUE(c) << c.error();
  // The old parse is still held by `a`, so its address cannot have been reused and a different
  // pointer does mean a new parse.
  EXPECT_NE(c->get(), a->get());
  EXPECT_EQ(soundfont_file_parse_count(), parses + 1);

  // A replacement that keeps the time, as `cp -p` makes it: same size, new inode.
  const fs::path staged = scope.folder() / "staged.tmp";
  // "Two" is as long as "One", which keeps the file size equal.
  write_bytes(staged, sine_soundfont({{"Two", 0, 0}}));
  set_time(staged, 1'700'000'000, 6);
  // If the sizes differed, the change could be noticed by size and the inode would go untested.
  ASSERT_EQ(fs::file_size(staged), fs::file_size(path));
  fs::rename(staged, path);
  const auto d = soundfont_file_cache(path);
  ASSERT_TRUE(d) << d.error();
  ASSERT_FALSE((*d)->presets.empty());
  EXPECT_EQ((*d)->presets.front().name, "Two");
  EXPECT_EQ(soundfont_file_parse_count(), parses + 2);

  fs::remove(path);  // a deleted file is never served from the cache
  const auto gone = soundfont_file_cache(path);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), path.string() + ": No such file or directory (os error 2)");
}

// A preset the file lacks is reported with the bank's name and the bank:program pair, a file that
// cannot be opened with its full path and the system's text.
TEST(SoundFontService, LoadErrorsAreCompleteSentences) {
  SoundFontFolderScope scope;
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Sine", 0, 0}}));
  write_bytes(scope.folder() / "junk.sf2", sf_fixture::Bytes(64, 7));
  struct Case {
    std::string file;
    std::uint16_t bank, program;
    std::string want;
  };
  const Case cases[] = {
      {"M.sf2", 0, 200, "Model Bank: no preset 0:200"},
      {"M.sf2", 128, 0, "Model Bank: no preset 128:0"},
      {"missing.sf2", 0, 0, (scope.folder() / "missing.sf2").string() + ": No such file or directory (os error 2)"},
  };
  for (const Case& c : cases) {
    const auto r = load_soundfont_preset(c.file, c.bank, c.program);
    ASSERT_FALSE(r) << c.file;
    EXPECT_EQ(r.error(), c.want);
  }
  const auto junk = load_soundfont_preset("junk.sf2", 0, 0);
  ASSERT_FALSE(junk);
  // For a file that does not parse, only the presence of a message is required, not its wording.
  EXPECT_FALSE(junk.error().empty());
}

// The extension counts in either case, a link counts under its own name if it leads to a file, and
// the list is sorted, with "A.SF2" before "b.sf3". Left out are "c.txt", the directory "x.sf2",
// the dangling link and ".sf2", which is a bare name without an extension.
TEST(SoundFontService, ListsSoundFontFilesOfTheFolder) {
  SoundFontFolderScope scope;
  const fs::path f = scope.folder();
  const auto sf = sine_soundfont({{"Sine", 0, 0}});
  write_bytes(f / "b.sf3", sf);
  write_bytes(f / "c.txt", sf);
  write_bytes(f / ".sf2", sf);
  write_bytes(f / "A.SF2", sf);
  fs::create_directories(f / "x.sf2");
  write_bytes(scope.root() / "target.bin", sf);
  fs::create_symlink(scope.root() / "target.bin", f / "l.sf2");
  fs::create_symlink(scope.root() / "nowhere", f / "dangling.sf2");
  EXPECT_EQ(list_soundfont_files(), (std::vector<fs::path>{f / "A.SF2", f / "b.sf3", f / "l.sf2"}));

  // A folder that does not exist gives an empty list, not an error.
  scope.set_folder(scope.root() / "missing");
  EXPECT_TRUE(list_soundfont_files().empty());
}

// A patch of the template whose first oscillator plays `source`.
SynthParams patch_playing(std::string_view file, std::uint16_t bank, std::uint16_t program) {
  return soundfont_patch(file, bank, program, "test");
}

// Starts a note and returns the highest absolute sample of either channel over 20 blocks of 512
// frames, about 0.2 seconds at 48 kHz. The note is left sounding, so use a new engine for each
// call.
float peak_of_note(Engine& engine, int key) {
  engine.note_on(key, 0.8f);
  std::array<float, 512> l{}, r{};
  float peak = 0.0f;
  for (int b = 0; b < 20; ++b) {
    // Cleared before each block, so that a peak cannot be left over from the block before.
    l.fill(0.0f);
    r.fill(0.0f);
    engine.render(l, r);
    engine.drain_released();
    for (std::size_t i = 0; i < l.size(); ++i) peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
  }
  return peak;
}

TEST(SoundFontService, InstalledLoaderPlaysSoundFontSources) {
  SoundFontFolderScope scope;
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Sine", 0, 0}}));
  install_soundfont_loader();

  // The service's reading of references: white space around the numbers is allowed.
  SynthParams good = soundfont_patch("M.sf2", 0, 0, "Sine");
  good.oscs.front().source = "sf:M.sf2| 0 : +0";
  const EnginePatch built = build_instrument(good, WavetableMap{}, 48000.0f);
  ASSERT_TRUE(built.oscs[0].preset);
  EXPECT_EQ(built.oscs[0].preset->name, "Sine");
  Engine playing(build_instrument(good, WavetableMap{}, 48000.0f));
  EXPECT_GT(peak_of_note(playing, 69), 0.01f);

  // The builder reports a preset it cannot load on standard error and still returns a patch, so
  // the text has to be captured there.
  testing::internal::CaptureStderr();
  const EnginePatch missing = build_instrument(patch_playing("M.sf2", 0, 7), WavetableMap{}, 48000.0f);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err, "SoundFont sf:M.sf2|0:7: Model Bank: no preset 0:7\n");
  EXPECT_FALSE(missing.oscs[0].preset);
  // This second capture only keeps the expected message out of the test's output.
  testing::internal::CaptureStderr();
  Engine silent(build_instrument(patch_playing("M.sf2", 0, 7), WavetableMap{}, 48000.0f));
  testing::internal::GetCapturedStderr();
  // Exactly zero: without its preset the oscillator adds nothing, and nothing else in the template
  // makes a sound.
  EXPECT_EQ(peak_of_note(silent, 69), 0.0f);
  install_soundfont_loader(nullptr);
}

// Hands out one preset whose deleter notes the thread that freed it.
class RecordingLoader final : public SoundFontLoader {
 public:
  explicit RecordingLoader(SoundFontPresetHandle preset) : preset_(std::move(preset)) {}
  std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef&) override {
    // The handle is moved out, so the loader keeps no reference that could outlive the others; a
    // second call returns a null handle.
    return std::exchange(preset_, nullptr);
  }

 private:
  SoundFontPresetHandle preset_;
};

// The preset is referenced by the patch and by the voices that play it. Both kinds of reference
// leave the engine on the audio thread but must be dropped on this one, where the deleter then
// runs.
TEST(SoundFontService, ThePresetsLastReferenceIsNotDroppedOnTheAudioThread) {
  SoundFontFolderScope scope;
  write_bytes(scope.folder() / "M.sf2", sine_soundfont({{"Sine", 0, 0}}));
  const auto file = soundfont_file_cache(scope.folder() / "M.sf2");
  ASSERT_TRUE(file) << file.error();
  auto built = build_loaded_preset(**file, 0);
  ASSERT_TRUE(built) << built.error();

  std::atomic<bool> freed{false};
  std::thread::id freed_on;
  // The deleter writes to the two locals above by reference, so they are declared before the
  // handle and outlive it.
  SoundFontPresetHandle preset(new LoadedPreset(std::move(*built)), [&](const LoadedPreset* p) {
    freed_on = std::this_thread::get_id();
    freed = true;
    delete p;
  });
  RecordingLoader loader(std::move(preset));
  // Held by a pointer so that the engine can be destroyed at a chosen point, before the final
  // checks.
  auto engine = std::make_unique<Engine>(
      build_instrument(patch_playing("M.sf2", 0, 0), WavetableMap{}, 48000.0f, loader));
  EnginePatch box = build_instrument(init_patch(), WavetableMap{}, 48000.0f, loader);
  ReleaseBatch batch;

  std::thread::id audio;
  std::thread audio_thread([&] {
    audio = std::this_thread::get_id();
    std::array<float, 256> l{}, r{};
    engine->note_on(60, 0.9f);
    // Rendering lets the voice start and take its own handle before the patch is swapped away.
    for (int i = 0; i < 8; ++i) engine->render(l, r);
    engine->apply_patch(box);  // the preset's patch comes back in the box
    engine->note_off(60);
    // These are 1,024,000 frames, over 21 seconds at 48 kHz, so the release is long finished.
    for (int i = 0; i < 4000; ++i) engine->render(l, r);  // the note rings out and its voice lets go
    engine->released().hand_over(batch);
  });
  // The join also makes the thread's writes to `audio`, `box` and `batch` visible here.
  audio_thread.join();
  EXPECT_FALSE(freed.load());
  // Drops the patch's reference first, which leaves the voices' handles in the batch as the ones
  // that keep the preset alive.
  box = EnginePatch{};
  EXPECT_FALSE(freed.load());  // the voices' handles were parked and handed over
  batch.drain();
  engine.reset();
  // The deleter stores the thread id before it sets the flag, so the id may be read once the flag
  // is seen.
  ASSERT_TRUE(freed.load());
  EXPECT_EQ(freed_on, std::this_thread::get_id());
  EXPECT_NE(freed_on, audio);
}

}  // namespace
}  // namespace moravox
