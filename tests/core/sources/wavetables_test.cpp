/*
 * Follows a wavetable from catalogue entry to cached table: entries are listed by index, an entry
 * is built into frames, the frames become a table with several levels, and tables are kept in a
 * cache that is trimmed on insertion. The index layout, factory entries at 0 to 584 and user files
 * after them, is pinned first, and the build tests rely on it when they pick entries by index. WAV
 * input comes from sox where it is installed and from byte strings assembled here for malformed
 * files. Error texts are compared in full, so rewording one fails a test.
 */
#include "sources/wavetables.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "temp_dir.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

using test::TempDir;

// Creates missing parent folders and replaces an existing file, which lets a test write the same
// path again and again. The view carries its length, and binary mode leaves the bytes unchanged,
// so zero bytes survive.
void touch(const fs::path& p, std::string_view bytes = "x") {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Goes by the exit status of the shell command, so the test that needs sox can skip itself on
// machines without it.
bool have_sox() { return std::system("sox --version >/dev/null 2>&1") == 0; }

// Makes a sine WAV with sox: `frames` samples at 44.1 kHz in the given channel count and
// encoding options.
bool sox_wav(const fs::path& out, int channels, const std::string& encoding, std::size_t frames) {
  // The "s" after the number makes sox count samples and not seconds, which gives exact lengths
  // such as 4095. The input is the null device, so the sine comes from the synth effect alone.
  const std::string cmd = "sox -r 44100 -c " + std::to_string(channels) + " -n " + encoding + " '" +
                          out.string() + "' synth " + std::to_string(frames) + "s sine 440 vol 0.5 2>/dev/null";
  return std::system(cmd.c_str()) == 0;
}

// A WAV file from chunks: each {id, body}; the RIFF header in front.
std::string riff(std::initializer_list<std::pair<std::string, std::string>> chunks) {
  // RIFF stores sizes with the low byte first: 16 becomes 10 00 00 00 in hex.
  const auto le32 = [](std::uint32_t v) {
    std::string s(4, '\0');
    for (int i = 0; i < 4; ++i) s[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
  };
  std::string body = "WAVE";
  for (const auto& [id, data] : chunks) {
    // The size field holds the length without the pad byte. "abc" is written with size 3 and
    // followed by one zero byte, which keeps the next chunk on an even offset.
    body += id + le32(static_cast<std::uint32_t>(data.size())) + data;
    if (data.size() % 2) body += '\0';
  }
  // The outer size counts "WAVE", the chunk headers and the pad bytes, which is the file length
  // minus 8.
  return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// A 16-byte fmt body with the tag at offset 0, the channel count at 2 and the bit depth at 14.
// Sample rate, byte rate and block alignment stay zero. Channels and bits are written as one byte
// each, so values must stay below 256.
std::string fmt_body(std::uint16_t tag, std::uint16_t channels, std::uint16_t bits) {
  std::string s(16, '\0');
  s[0] = static_cast<char>(tag & 0xFF);
  s[1] = static_cast<char>(tag >> 8);
  s[2] = static_cast<char>(channels);
  s[14] = static_cast<char>(bits);
  return s;
}

// A rising ramp, sample i being i times the scale, so a shifted or skipped sample shows up as a
// wrong value. The floats are copied in the byte order of the machine.
std::string float_samples(std::size_t count, float scale = 0.001f) {
  std::string s(count * 4, '\0');
  for (std::size_t i = 0; i < count; ++i) {
    const float v = static_cast<float>(i) * scale;
    std::memcpy(s.data() + i * 4, &v, 4);
  }
  return s;
}

// Turns success into a text of its own, so an unexpected success fails as a readable mismatch.
// Calling error() on a result that holds a value would be undefined.
std::string error_of(const std::expected<Wavetable, std::string>& r) { return r ? std::string("(ok)") : r.error(); }

// ---- Catalogue --------------------------------------------------------------------------

TEST(WavetableCatalogue, FactoryRunsWithoutUserFolders) {
  const std::vector<WavetableEntry> cat = build_wavetable_catalogue({});
  ASSERT_EQ(cat.size(), 585u);
  struct Run {
    std::size_t first, last;
    WavetableKind kind;
  };
  // Both bounds are inclusive and the runs adjoin: 323 + 128 + 75 + 52 + 7 = 585. Adding a factory
  // entry shifts the indexes of those after it, and "wt:" source texts refer to tables by index.
  const Run runs[] = {{0, 322, WavetableKind::FamilyTable},
                      {323, 450, WavetableKind::ShapeTable},
                      {451, 525, WavetableKind::Sq80Wave},
                      {526, 577, WavetableKind::WaveSetTable},
                      {578, 584, WavetableKind::PpgTable}};
  for (const Run& r : runs) {
    for (std::size_t i = r.first; i <= r.last; ++i) {
      SCOPED_TRACE(i);
      const WavetableEntry& e = cat[i];
      EXPECT_EQ(e.kind, r.kind);
      EXPECT_FALSE(e.path.has_value());
      // Shape tables carry their place in the run as a shape code and have no number; the other
      // kinds do the opposite. Index 450 has shape 127, and index 451 starts again with number 0.
      if (r.kind == WavetableKind::ShapeTable) {
        EXPECT_FALSE(e.number.has_value());
        EXPECT_EQ(e.shape, i - r.first);
      } else {
        EXPECT_EQ(e.number, i - r.first);
        EXPECT_FALSE(e.shape.has_value());
      }
    }
  }
  EXPECT_EQ(cat[0].name, "Sine");
  EXPECT_EQ(cat[323].name, "Classic saw 0");
  EXPECT_EQ(cat[450].name, "Classic additive 15");
  EXPECT_EQ(cat[584].name, "PP 6E Mid Wash B");

  // 585 equals the size and is the first index refused. The largest 64-bit value must be refused
  // as well and appear in the message without being cut.
  const auto out = build_wavetable(cat, 585);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error(), "wavetable 585 is out of range");
  EXPECT_EQ(build_wavetable(cat, UINT64_MAX).error(), "wavetable 18446744073709551615 is out of range");
}

TEST(WavetableCatalogue, UserFilesFollowInFolderAndPathOrder) {
  TempDir res, data;
  const fs::path user = data.path() / "wavetables";
  // The names cover the listing rules: the extension matches in either case, ".wav" has no stem
  // and is left out, and ".wave" is another extension.
  touch(user / "a.WAV");
  touch(user / "B.wav");
  touch(user / ".wav");
  touch(user / "x.wave");
  // Only the last extension is removed, so this entry is called "take.1".
  touch(user / "take.1.wav");
  // A byte that is not valid UTF-8. The entry stays in the list, with the replacement character in
  // its name.
  touch(user / std::string("bad\xff" "name.wav"));
  fs::create_directories(user / "pads.wav");
  const fs::path shipped = res.path() / "Wavetables";
  touch(shipped / "Zed.wav");

  const std::vector<fs::path> only_user{user};
  const auto cat = build_wavetable_catalogue(only_user);
  std::vector<std::string> names;
  for (std::size_t i = 585; i < cat.size(); ++i) {
    EXPECT_EQ(cat[i].kind, WavetableKind::UserFile);
    EXPECT_FALSE(cat[i].number.has_value());
    names.push_back(cat[i].name);
  }
  // Paths sort by byte value, which puts "B" before "a". This differs from the groups in the
  // browser, whose names are compared in lower case.
  EXPECT_EQ(names, (std::vector<std::string>{"B", "a", "bad\xEF\xBF\xBDname", "pads", "take.1"}));
  EXPECT_EQ(cat[585].path, user / "B.wav");

  // Folders keep the order given, so "Zed" comes before "B". A missing folder and a path that is a
  // file add nothing and raise no error: one shipped entry and five user entries remain.
  const std::vector<fs::path> both{shipped, data.path() / "missing", user / "B.wav", user};
  const auto cat2 = build_wavetable_catalogue(both);
  ASSERT_EQ(cat2.size(), 585u + 6u);
  EXPECT_EQ(cat2[585].name, "Zed");
  EXPECT_EQ(cat2[586].name, "B");
  EXPECT_EQ(cat2[587].name, "a");

  // Nothing is read while listing: the folder named like a WAV file fails when built.
  const auto pads = std::find_if(cat.begin(), cat.end(), [](const WavetableEntry& e) { return e.name == "pads"; });
  ASSERT_NE(pads, cat.end());
  EXPECT_EQ(error_of(build_wavetable_frames(*pads)), "I/O error: not a regular file");
}

TEST(WavetableCatalogue, ProcessCatalogueIsBuiltOnceAndStartsWithTheFactoryEntries) {
  // Concurrent first callers all get the one catalogue, each only once it is complete: the
  // size each sees on return is the final size.
  std::vector<const std::vector<WavetableEntry>*> seen(4, nullptr);
  std::vector<std::size_t> sizes(4, 0);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes only its own slots, so the two lists need no lock. The index is captured
    // by value because the loop changes it while the threads run.
    threads.emplace_back([&seen, &sizes, i] {
      seen[i] = &wavetable_catalogue();
      sizes[i] = seen[i]->size();
    });
  }
  // The joins come before the slots are read, and also before setenv below, which must not run
  // while other threads may read the environment.
  for (auto& t : threads) t.join();
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i], seen[0]);
    EXPECT_EQ(sizes[i], seen[0]->size());
  }
  // A lower bound and not an exact size, since the machine running the test may have user tables
  // of its own.
  ASSERT_GE(seen[0]->size(), 585u);
  // Built once: a later call does not look at the data folder again, even when the folder
  // has moved to one holding a further table.
  TempDir data;
  touch(data.path() / "wavetables" / "Late.wav");
  const char* had = std::getenv("MORAVOX_DATA_DIR");
  // The value is copied because the pointer from getenv may become invalid once setenv changes the
  // variable.
  const std::optional<std::string> saved = had ? std::optional<std::string>(had) : std::nullopt;
  setenv("MORAVOX_DATA_DIR", data.path().c_str(), 1);
  const std::vector<WavetableEntry>& later = wavetable_catalogue();
  // Put back before the checks, so later tests see the old environment whatever the outcome here.
  // A variable that was not set is removed again and not left empty.
  if (saved) setenv("MORAVOX_DATA_DIR", saved->c_str(), 1);
  else unsetenv("MORAVOX_DATA_DIR");
  EXPECT_EQ(&later, seen[0]);
  EXPECT_EQ(later.size(), sizes[0]);
  // The counter-check: a fresh build over that folder does find the file, 585 + 1 entries. The
  // unchanged process catalogue is therefore not due to an unusable folder.
  EXPECT_EQ(build_wavetable_catalogue(std::vector<fs::path>{data.path() / "wavetables"}).size(), 586u);
  const auto factory = build_wavetable_catalogue({});
  for (std::size_t i = 0; i < 585; ++i) ASSERT_EQ((*seen[0])[i].name, factory[i].name) << i;
}

// ---- Building ---------------------------------------------------------------------------

TEST(WavetableBuild, FactoryKindsReachTheirBuilders) {
  const auto cat = build_wavetable_catalogue({});
  // One family table and one PPG table go the whole way to the finished table with its levels.
  for (const std::uint64_t index : {0ull, 578ull}) {
    const auto built = build_wavetable(cat, index);
    ASSERT_TRUE(built.has_value()) << built.error();
    EXPECT_EQ(built->name, cat[index].name);
    EXPECT_EQ(built->index, index);
    ASSERT_NE(built->table, nullptr);
    EXPECT_EQ(built->table->frame_count, 256u);
    EXPECT_EQ(built->table->levels.size(), kWavetableLevelCount);
  }
  // SQ-80 and wave-set entries come from the engine's sets.
  for (const std::size_t index : {451u, 526u}) {
    // The first entry of each of these two runs, taken only as far as frames.
    const auto frames = build_wavetable_frames(cat[index]);
    ASSERT_TRUE(frames.has_value()) << frames.error();
    EXPECT_EQ(frames->frame_count, 256u);
  }

  struct Bad {
    WavetableKind kind;
    std::uint64_t number;
    const char* error;
  };
  // 75, 52 and 7 are the lengths of their runs, hence the first numbers past the end. The last
  // case has a number but no path, which is what a user file needs.
  const Bad bad[] = {{WavetableKind::Sq80Wave, 75, "SQ-80 wave 75 is not available"},
                     {WavetableKind::WaveSetTable, 52, "WAVE table 52 is not available"},
                     {WavetableKind::PpgTable, 7, "PPG table 7 is not available"},
                     {WavetableKind::PpgTable, UINT64_MAX, "PPG table 18446744073709551615 is not available"},
                     {WavetableKind::UserFile, 0, "folder entry has no path"}};
  for (const Bad& b : bad) {
    // Entries made by hand skip the index check of build_wavetable, so the builder of each kind
    // has to check the number itself.
    WavetableEntry e;
    e.kind = b.kind;
    e.number = b.number;
    EXPECT_EQ(error_of(build_wavetable_frames(e)), b.error);
  }
}

TEST(WavetableBuild, ShapeTables) {
  // Counts the positive samples of one frame. Divided by the 2048 samples in a frame, this gives
  // the pulse width: 1024 is one half.
  const auto high = [](const Wavetable& t, std::size_t f) {
    return std::count_if(t.samples.begin() + f * 2048, t.samples.begin() + (f + 1) * 2048,
                         [](float v) { return v > 0.0f; });
  };
  const Wavetable fixed_square = build_shape_wavetable(0x60);
  const Wavetable fixed_narrow = build_shape_wavetable(0x6F);
  const Wavetable pulse = build_shape_wavetable(0x30);
  // The first, a middle and the last frame agree, so the width of these two shapes does not move
  // through the table. The third shape does move, from narrow to square.
  for (const std::size_t f : {0, 100, 255}) {
    EXPECT_EQ(high(fixed_square, f), 1024);
    EXPECT_EQ(high(fixed_narrow, f), 32);  // 0.5 * 2^-5 = 0.015625
  }
  // 0.02 * 2048 is 40.96, which comes out as 41 whole samples.
  EXPECT_EQ(high(pulse, 0), 41);     // 0.02
  EXPECT_EQ(high(pulse, 255), 1024); // 0.5
  for (const std::uint8_t code : {0x00, 0x1F, 0x25, 0x48, 0x57, 0x7F}) {
    const Wavetable t = build_shape_wavetable(code);
    // 256 frames of 2048 samples each.
    ASSERT_EQ(t.samples.size(), 524288u);
    // The first and last frames are measured separately and both peak at 0.98, so the level does
    // not depend on the position in the table.
    for (const std::size_t f : {0, 255}) {
      float peak = 0.0f;
      for (std::size_t i = 0; i < 2048; ++i) peak = std::max(peak, std::fabs(t.samples[f * 2048 + i]));
      EXPECT_NEAR(peak, 0.98f, 1e-6f) << int(code) << " frame " << f;
    }
  }
  // Saw-square loses its even harmonics over the table: the last frame is odd-symmetric in half a cycle.
  const Wavetable ss = build_shape_wavetable(0x40);
  // An even harmonic has the same value half a cycle, 1024 samples, later. If each sample is the
  // negative of the one 1024 further on, no even harmonic can be left.
  for (std::size_t i = 0; i < 1024; i += 17) EXPECT_NEAR(ss.samples[255 * 2048 + i], -ss.samples[255 * 2048 + i + 1024], 1e-5f);
}

// Real files from an independent writer. The 16-bit file has both a wrong tag and a wrong depth
// and reports the tag, so the tag is checked before the depth.
TEST(WavetableWavReader, SoxFiles) {
  if (!have_sox()) GTEST_SKIP() << "sox is not installed";
  TempDir dir;
  struct Case {
    const char* name;
    int channels;
    const char* encoding;
    std::size_t samples;
    const char* error;          // nullptr: a table of samples / 2048 frames
  };
  const Case cases[] = {
      {"f4096.wav", 1, "-b 32 -e floating-point", 4096, nullptr},
      {"f6144.wav", 1, "-b 32 -e floating-point", 6144, nullptr},
      {"f4095.wav", 1, "-b 32 -e floating-point", 4095, "sample count 4095 is not a multiple of 2048"},
      {"f100.wav", 1, "-b 32 -e floating-point", 100, "sample count 100 is not a multiple of 2048"},
      {"i16.wav", 1, "-b 16 -e signed-integer", 2048, "unsupported format tag 1 (expected 3 = IEEE float)"},
      {"stereo.wav", 2, "-b 32 -e floating-point", 2048, "unsupported channel count 2 (expected 1)"},
      {"f64.wav", 1, "-b 64 -e floating-point", 2048, "unsupported bit depth 64 (expected 32)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path p = dir.path() / c.name;
    ASSERT_TRUE(sox_wav(p, c.channels, c.encoding, c.samples));
    const auto t = read_wavetable_wav(p);
    if (c.error) {
      EXPECT_EQ(error_of(t), c.error);
      continue;
    }
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(t->frame_length, 2048u);
    EXPECT_EQ(t->frame_count, c.samples / 2048);
    ASSERT_EQ(t->samples.size(), c.samples);
    // The samples as sox wrote them: a 440 Hz sine at half level, not normalised.
    for (std::size_t i = 0; i < c.samples; i += 101) {
      // Sample i lies at i / 44100 seconds. A reader that normalised would bring the peak of 0.5
      // up and miss this by far more than the tolerance.
      EXPECT_NEAR(t->samples[i], 0.5 * std::sin(2.0 * 3.14159265358979 * 440.0 * double(i) / 44100.0), 1e-3) << i;
    }
  }

  // The same file through the catalogue becomes a playable table named after the file.
  const std::vector<fs::path> folders{dir.path()};
  const auto cat = build_wavetable_catalogue(folders);
  // The folder also holds the files that fail to read, and listing does not sort them out, so the
  // entry is found by name and not by a fixed index.
  const auto it = std::find_if(cat.begin(), cat.end(), [](const WavetableEntry& e) { return e.name == "f4096"; });
  ASSERT_NE(it, cat.end());
  const auto built = build_wavetable(cat, static_cast<std::uint64_t>(it - cat.begin()));
  ASSERT_TRUE(built.has_value()) << built.error();
  // 4096 samples are two frames of 2048, and building keeps the two instead of filling up to the
  // 256 of the factory tables.
  EXPECT_EQ(built->table->frame_count, 2u);
  EXPECT_EQ(built->name, "f4096");
}

TEST(WavetableWavReader, ChunkWalkAndErrors) {
  TempDir dir;
  // Writes the bytes to one path that is replaced on each call, then reads them back through the
  // file reader.
  const auto read = [&](const std::string& bytes) {
    const fs::path p = dir.path() / "t.wav";
    touch(p, bytes);
    return read_wavetable_wav(p);
  };
  const std::string fmt = fmt_body(3, 1, 32);
  const std::string two_frames = float_samples(4096);

  // An odd-sized chunk and its pad byte are skipped; a later fmt chunk overrides; a short
  // fmt chunk is passed over; trailing bytes of a partial sample are ignored.
  {
    // The data chunk has 16386 bytes: 4096 whole floats and two bytes left over. The first fmt
    // chunk alone would be refused, so success shows that the later valid one counts.
    const auto t = read(riff({{"fmt ", fmt_body(1, 2, 16)}, {"LIST", "abc"}, {"fmt ", fmt}, {"fmt ", "short"},
                              {"data", two_frames + "xy"}}));
    ASSERT_TRUE(t.has_value()) << t.error();
    EXPECT_EQ(t->frame_count, 2u);
    // About 4.095, well above 1, so samples are neither clamped nor scaled.
    EXPECT_EQ(t->samples[4095], 4095 * 0.001f);
  }
  // An empty data chunk is a table of no frames.
  EXPECT_EQ(read(riff({{"fmt ", fmt}, {"data", ""}}))->frame_count, 0u);

  // The walk takes chunks in file order. With data in front of fmt, the format is still all zeros
  // when the data is reached, hence tag 0 in the message. The shortened file keeps 44 bytes of
  // headers and 4000 of its 16384 data bytes, and such a chunk counts as not found instead of
  // being read in part.
  const std::pair<std::string, const char*> cases[] = {
      {"", "not a RIFF/WAVE file"},
      {"RIFF\0\0\0\0WAV", "not a RIFF/WAVE file"},
      {std::string("RIFX\0\0\0\0WAVE", 12), "not a RIFF/WAVE file"},
      {std::string("RIFF\0\0\0\0WAVEfmt", 15), "no data chunk found"},
      {riff({{"fmt ", fmt}}), "no data chunk found"},
      {riff({{"data", two_frames}, {"fmt ", fmt}}), "unsupported format tag 0 (expected 3 = IEEE float)"},
      // A data chunk that declares more than the file holds.
      {riff({{"fmt ", fmt}, {"data", two_frames}}).substr(0, 44 + 4000), "no data chunk found"},
      // A chunk whose size field reaches past the end of the file, before any data chunk.
      {riff({{"fmt ", fmt}}) + std::string("junk\xff\xff\xff\xff", 8) + "data", "no data chunk found"},
      {riff({{"fmt ", fmt_body(3, 1, 24)}, {"data", two_frames}}), "unsupported bit depth 24 (expected 32)"},
      {riff({{"fmt ", fmt_body(0xFFFE, 1, 32)}, {"data", two_frames}}), "unsupported format tag 65534 (expected 3 = IEEE float)"},
      {riff({{"fmt ", fmt_body(3, 0, 32)}, {"data", two_frames}}), "unsupported channel count 0 (expected 1)"},
  };
  for (const auto& [bytes, error] : cases) EXPECT_EQ(error_of(read(bytes)), error) << error;

  EXPECT_EQ(error_of(read_wavetable_wav(dir.path() / "absent.wav")), "I/O error: No such file or directory (os error 2)");
}

// ---- Source texts, ordering -------------------------------------------------------------

TEST(WavetableSourceText, Grammar) {
  // The prefix is matched exactly, lower case included. After it comes at most one plus sign, then
  // decimal digits up to the end of the text. Leading zeros are allowed. A value above the 64-bit
  // maximum gives no result instead of wrapping round to a valid index.
  const std::pair<const char*, std::optional<std::uint64_t>> cases[] = {
      {"wt:12", 12},         {"wt:+12", 12},      {"wt:012", 12},     {"wt:007", 7},
      {"wt:0", 0},           {"wt:18446744073709551615", UINT64_MAX},
      {"wt:18446744073709551616", std::nullopt},  {"wt:", std::nullopt},
      {"wt:+", std::nullopt}, {"wt:-1", std::nullopt}, {"wt: 3", std::nullopt},
      {"wt:3a", std::nullopt}, {"wt:12 ", std::nullopt}, {"wt:++1", std::nullopt},
      {"WT:1", std::nullopt}, {"sf:x|0:0", std::nullopt}, {"", std::nullopt}};
  for (const auto& [text, want] : cases) EXPECT_EQ(parse_wavetable_source(text), want) << text;
}

TEST(WavetableListingOrder, FolderThenNameLowerCased) {
  // A type local to this test is enough for the comparison, which needs just the members folder
  // and name.
  struct G {
    std::string folder, name;
  };
  const auto less = [](const G& a, const G& b) { return wavetable_order_less(a, b); };
  EXPECT_TRUE(less({"Triangle", "Z"}, {"User", "A"}));
  EXPECT_TRUE(less({"User", "Z"}, {"Wave", "A"}));
  EXPECT_TRUE(less({"Pulse", "Dull Pulses"}, {"Pulse", "fixed Pulse"}));
  EXPECT_TRUE(less({"Saw", "Saw"}, {"Saw", "Saw/Square"})) << "a prefix sorts first";
  // Names that differ only in case are equal in both directions. Sorting needs this: if each came
  // before the other, the order would be inconsistent.
  EXPECT_FALSE(less({"Pulse", "Pulse"}, {"pulse", "PULSE"}));
  EXPECT_FALSE(less({"pulse", "PULSE"}, {"Pulse", "Pulse"}));
  // Here lower case decides: "h" comes before "q", whereas by byte value the capital "Q" would
  // come before "h" and put SQ-80 first.
  EXPECT_TRUE(less({"Shaped", "x"}, {"SQ-80", "x"}));
  EXPECT_TRUE(less({"SQ-80", "x"}, {"Sync", "x"}));

  EXPECT_EQ(unicode_lower("ÄÖÜ Ärger"), "äöü ärger");
  // A capital sigma at the end of a word becomes the final form, CF 82. At the start of a word, as
  // in the next check, it becomes CF 83, so lowering has to look at the neighbouring letters.
  EXPECT_EQ(unicode_lower("\xCE\x9F\xCE\x94\xCE\x9F\xCE\xA3"), "\xCE\xBF\xCE\xB4\xCE\xBF\xCF\x82") << "final sigma";
  EXPECT_EQ(unicode_lower("\xCE\xA3\xCE\x91"), "\xCF\x83\xCE\xB1");
  // One letter becomes two code points, a plain i and a combining dot, so the result can be longer
  // than the input.
  EXPECT_EQ(unicode_lower("İ"), "i\xCC\x87");
  EXPECT_EQ(unicode_lower("\xff"), "\xEF\xBF\xBD");
}

// ---- Cache ------------------------------------------------------------------------------

MipWavetableHandle small_table() { return std::make_shared<const MipWavetable>(); }

// The cache aims at 32 tables, but that is no hard cap: tables in use and the one just inserted
// are kept even if the size stays above it.
TEST(WavetableCacheTrim, KeepsTablesInUseAndTheInsertedOne) {
  {
    WavetableCacheMap cache;
    std::vector<std::uint64_t> in_use;
    for (std::uint64_t id = 0; id < 33; ++id) {
      cache[id] = small_table();
      in_use.push_back(id);
    }
    in_use.push_back(33);
    cache_wavetable(cache, 33, small_table(), in_use);
    EXPECT_EQ(cache.size(), 34u) << "every table in use stays";
  }
  {
    WavetableCacheMap cache;
    for (std::uint64_t id = 0; id < 33; ++id) cache[id] = small_table();
    const MipWavetableHandle inserted = small_table();
    // 33 tables and the new one make 34, so two must go. The new one stays although the list of
    // tables in use is empty.
    cache_wavetable(cache, 1000, inserted, {});
    EXPECT_EQ(cache.size(), 32u);
    ASSERT_TRUE(cache.contains(1000));
    EXPECT_EQ(cache[1000], inserted);
  }
  {
    // Some in use: only the others go, and only as many as needed.
    WavetableCacheMap cache;
    for (std::uint64_t id = 0; id < 40; ++id) cache[id] = small_table();
    const std::vector<std::uint64_t> in_use{0, 1, 2, 3, 4};
    // Which of the free tables are removed is left open, so table 7 may stay or go; the check on
    // its handle below allows for both.
    const MipWavetableHandle held = cache[7];
    // 41 tables after the insertion, so nine of the 35 that are neither in use nor new must go.
    cache_wavetable(cache, 40, small_table(), in_use);
    EXPECT_EQ(cache.size(), 32u);
    for (const std::uint64_t id : in_use) EXPECT_TRUE(cache.contains(id)) << id;
    EXPECT_TRUE(cache.contains(40));
    // The cache lets go of what it removes; a handle held elsewhere keeps the table alive.
    EXPECT_EQ(held.use_count(), cache.contains(7) ? 2 : 1);
  }
  {
    // Every table but one in use: that one goes, and a patch still holding it keeps it.
    WavetableCacheMap cache;
    std::vector<std::uint64_t> in_use;
    for (std::uint64_t id = 0; id < 32; ++id) {
      cache[id] = small_table();
      if (id != 7) in_use.push_back(id);
    }
    const MipWavetableHandle held = cache[7];
    const MipWavetable* const table = held.get();
    // One over the target, and 7 is the only table free to go, so here the outcome is fixed.
    cache_wavetable(cache, 32, small_table(), in_use);
    EXPECT_EQ(cache.size(), 32u);
    EXPECT_FALSE(cache.contains(7));
    // The cache has given up its share, and the handle alone keeps the table alive at the same
    // address.
    EXPECT_EQ(held.use_count(), 1);
    EXPECT_EQ(held.get(), table);
  }
  {
    // Re-inserting an id replaces its table.
    WavetableCacheMap cache;
    const MipWavetableHandle first = small_table(), second = small_table();
    cache_wavetable(cache, 5, first, {});
    cache_wavetable(cache, 5, second, {});
    EXPECT_EQ(cache.size(), 1u);
    EXPECT_EQ(cache[5], second);
  }
}

// Four threads insert 50 tables each. Their ids start at 0, 100, 200 and 300, so no two threads
// use the same id, and the check before an insertion cannot be overtaken by another thread adding
// that id.
TEST(WavetableCacheTrim, LockedCacheFromManyLoaders) {
  WavetableCache cache;
  std::vector<std::thread> loaders;
  for (std::uint64_t t = 0; t < 4; ++t) {
    loaders.emplace_back([&cache, t] {
      for (std::uint64_t i = 0; i < 50; ++i) {
        const std::uint64_t id = t * 100 + i;
        if (!cache.contains(id)) {
          // Each insertion protects just its own id, so tables of the other threads may be trimmed
          // at any time. The lookup afterwards may find nothing, and its result is ignored.
          const std::vector<std::uint64_t> in_use{id};
          cache.insert(id, small_table(), in_use);
        }
        (void)cache.find(id);
      }
    });
  }
  for (auto& l : loaders) l.join();
  // 200 insertions end at 32 tables in whatever order the threads ran, because at most one table
  // is protected at a time.
  EXPECT_EQ(cache.size(), 32u);
  // No thread inserted this id. The lookup answers with a null handle.
  EXPECT_EQ(cache.find(123456), nullptr);
}

}  // namespace
}  // namespace moravox
