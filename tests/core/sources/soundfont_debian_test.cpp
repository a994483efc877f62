// The reader on Debian's real SoundFonts (timgm6mb-soundfont, fluid-soundfont-gm,
// musescore-general-soundfont-small). The expected preset listings beside the test data were
// made by fluidsynth ("inst 1" in its shell); they are skipped when a package is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "soundfont_fixture.hpp"
#include "sources/sf_zones.hpp"
#include "sources/soundfont_file.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;
using sf_fixture::Bytes;

const fs::path kTim = "/usr/share/sounds/sf2/TimGM6mb.sf2";
const fs::path kFluid = "/usr/share/sounds/sf2/FluidR3_GM.sf2";
const fs::path kMuse = "/usr/share/sounds/sf3/MuseScore_General_Lite.sf3";

std::vector<std::string> read_lines(const fs::path& p) {
  std::ifstream in(p);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string listing_line(const PresetInfo& p) {
  char key[16];
  std::snprintf(key, sizeof key, "%03u-%03u ", static_cast<unsigned>(p.bank), static_cast<unsigned>(p.program));
  return key + p.name;
}

struct Listed {
  fs::path path;
  std::size_t count;
};

TEST(SoundFontDebianTest, PresetsEqualFluidsynthsListing) {
  for (const Listed& f : {Listed{kTim, 136}, Listed{kFluid, 189}, Listed{kMuse, 311}}) {
    if (!fs::exists(f.path)) {
      ADD_FAILURE() << f.path << " is missing: run tools/install-deps.sh";
      continue;
    }
    const auto file = parse_hydra(SoundFontSource::file(f.path), f.path);
    ASSERT_TRUE(file) << f.path << ": " << file.error();
    std::vector<std::string> got;
    for (const PresetInfo& p : file->presets) got.push_back(listing_line(p));
    const auto want = read_lines(fs::path(MORAVOX_TEST_DATA_DIR) / "core" / "soundfonts" /
                                 (f.path.filename().string() + ".presets.txt"));
    EXPECT_EQ(got.size(), f.count) << f.path;
    EXPECT_EQ(got, want) << f.path;
    // Sample data lies inside the file; every header's index into its lists is recorded.
    EXPECT_GT(file->sample_data_size, 0u);
    EXPECT_LE(file->sample_data_offset + file->sample_data_size, fs::file_size(f.path));
    EXPECT_EQ(file->preset_headers.size(), f.count + 1);
    EXPECT_FALSE(file->samples.empty());
  }
}

TEST(SoundFontDebianTest, ParsingReadsOnlyHeadersInamAndPresetData) {
  if (!fs::exists(kFluid)) GTEST_SKIP() << "fluid-soundfont-gm is not installed";
  const auto source = SoundFontSource::file(kFluid);
  struct Range {
    std::uint64_t offset, size;
  };
  std::vector<Range> reads;
  const auto counting = [&](std::uint64_t offset, std::uint64_t size) {
    reads.push_back({offset, size});
    return read_soundfont_range(source, offset, size);
  };
  const auto file = parse_hydra_with(counting, fs::file_size(kFluid), kFluid);
  ASSERT_TRUE(file) << file.error();
  std::uint64_t total = 0;
  for (const Range& r : reads) {
    total += r.size;
    const bool overlaps_samples = r.offset < file->sample_data_offset + file->sample_data_size &&
                                  file->sample_data_offset < r.offset + r.size;
    EXPECT_FALSE(overlaps_samples) << "read at " << r.offset << " of " << r.size;
  }
  EXPECT_LT(total, 1'000'000u);
  EXPECT_GT(file->sample_data_size, 140'000'000u);
}

// Every preset of each file builds, with the zone count, distinct samples and pool length
// that an independent walk of the records (sf_zone_walk.py, beside this test) finds.
TEST(SoundFontDebianTest, EveryPresetBuildsAsTheIndependentWalkCounts) {
  const fs::path walker = fs::path(MORAVOX_SOURCE_DIR) / "tests" / "core" / "sources" / "sf_zone_walk.py";
  for (const fs::path& path : {kTim, kFluid, kMuse}) {
    if (!fs::exists(path)) {
      ADD_FAILURE() << path << " is missing: run tools/install-deps.sh";
      continue;
    }
    const fs::path out = fs::temp_directory_path() / ("moravox-walk-" + std::to_string(::getpid()) + ".txt");
    ASSERT_EQ(std::system(("python3 " + walker.string() + " " + path.string() + " > " + out.string()).c_str()), 0);
    const auto lines = read_lines(out);
    fs::remove(out);
    const auto file = parse_hydra(SoundFontSource::file(path), path);
    ASSERT_TRUE(file) << file.error();
    ASSERT_EQ(lines.size() + 1, file->preset_headers.size()) << path;
    for (std::size_t i = 0; i + 1 < file->preset_headers.size(); ++i) {
      const auto preset = build_loaded_preset(*file, i);
      ASSERT_TRUE(preset) << path << " preset " << i << ": " << preset.error();
      // Each distinct sample is one buffer of its own, its zero tail included.
      std::set<std::uint32_t> distinct_samples;
      std::uint64_t pool_length = 0;
      for (const SoundFontSampleData& d : preset->shared_samples) pool_length += d->size();
      for (const SoundFontZone& z : preset->zones) {
        distinct_samples.insert(z.shared_sample);
        ASSERT_LT(z.shared_sample, preset->shared_samples.size());
        EXPECT_EQ(z.sample_start, 0u);
        EXPECT_LE(z.loop_start, z.sample_end);
        EXPECT_LE(z.loop_end, z.sample_end);
        EXPECT_EQ(z.sample_end + 4, preset->shared_samples[z.shared_sample]->size());
        EXPECT_LE(z.modulator_end, preset->modulators.size());
      }
      std::istringstream want(lines[i]);
      std::size_t index = 0, zones = 0, distinct = 0;
      std::string pool;
      want >> index >> zones >> distinct >> pool;
      EXPECT_EQ(preset->zones.size(), zones) << path << " preset " << i;
      EXPECT_EQ(distinct_samples.size(), distinct) << path << " preset " << i;
      EXPECT_EQ(preset->shared_samples.size(), distinct) << path << " preset " << i;
      if (pool != "-") {
        EXPECT_EQ(std::to_string(pool_length), pool) << path << " preset " << i;
      }
    }
  }
}

TEST(SoundFontDebianTest, GrandPianosHaveTheirKnownShape) {
  struct Known {
    fs::path path;
    std::size_t zones, samples, pool;  // pool 0: not checked (Vorbis)
  };
  for (const Known& k : {Known{kFluid, 360, 40, 3'901'630}, Known{kTim, 33, 9, 90'958}, Known{kMuse, 492, 144, 0}}) {
    if (!fs::exists(k.path)) continue;  // reported by the tests above
    const auto file = parse_hydra(SoundFontSource::file(k.path), k.path);
    ASSERT_TRUE(file) << file.error();
    std::size_t header = 0;
    while (header + 1 < file->preset_headers.size() &&
           (file->preset_headers[header].bank != 0 || file->preset_headers[header].preset != 0)) {
      ++header;
    }
    const auto preset = build_loaded_preset(*file, header);
    ASSERT_TRUE(preset) << preset.error();
    std::uint64_t pool = 0;
    for (const SoundFontSampleData& d : preset->shared_samples) pool += d->size();
    EXPECT_EQ(preset->zones.size(), k.zones) << k.path;
    EXPECT_EQ(preset->shared_samples.size(), k.samples) << k.path;
    if (k.pool != 0) {
      EXPECT_EQ(pool, k.pool) << k.path;
    }
  }
}

// Every truncation of a small file and thousands of seeded byte changes of it and of
// TimGM6mb's header and preset data: each parse gives a file or an error, never a crash or
// a read out of bounds (the sanitizer build runs the same test).
// A parse that succeeded gives consistent records, and every preset of it builds or fails
// with a text; what builds stays inside its own pools.
void expect_sane(const std::expected<SoundFontFile, std::string>& r, std::uint64_t length) {
  if (!r) {
    EXPECT_FALSE(r.error().empty());
    return;
  }
  EXPECT_EQ(r->presets.size() + 1, r->preset_headers.size());
  if (r->sample_data_size > 0) {
    EXPECT_LE(r->sample_data_offset + r->sample_data_size, length);
  }
  for (std::size_t i = 0; i + 1 < r->preset_headers.size(); ++i) {
    const auto preset = build_loaded_preset(*r, i);
    if (!preset) {
      EXPECT_FALSE(preset.error().empty());
      continue;
    }
    for (const SoundFontZone& z : preset->zones) {
      // Loop points lie within the sample (a file may still give them in either order).
      ASSERT_LE(z.sample_start, z.loop_start);
      ASSERT_LE(z.loop_start, z.sample_end);
      ASSERT_LE(z.sample_start, z.loop_end);
      ASSERT_LE(z.loop_end, z.sample_end);
      ASSERT_LE(z.sample_end + 4, zone_sample_data(*preset, z).size());
      ASSERT_LE(z.modulator_begin, z.modulator_end);
      ASSERT_LE(z.modulator_end, preset->modulators.size());
    }
  }
}

void mutate_and_parse(Bytes& bytes, std::uint64_t seed, int rounds,
                      const std::vector<std::pair<std::size_t, std::size_t>>& regions) {
  std::mt19937_64 rng(seed);
  std::size_t region_total = 0;
  for (const auto& [begin, end] : regions) region_total += end - begin;
  for (int round = 0; round < rounds; ++round) {
    std::vector<std::pair<std::size_t, std::uint8_t>> saved;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int k = 0; k < flips; ++k) {
      std::size_t pick = rng() % region_total;
      std::size_t at = 0;
      for (const auto& [begin, end] : regions) {
        if (pick < end - begin) {
          at = begin + pick;
          break;
        }
        pick -= end - begin;
      }
      saved.push_back({at, bytes[at]});
      // Half the changes put a size-like extreme byte in, the others a random one.
      const std::uint8_t extremes[] = {0x00, 0xFF, 0x7F, 0x80, 0x01};
      bytes[at] = rng() % 2 ? extremes[rng() % 5] : static_cast<std::uint8_t>(rng());
    }
    expect_sane(parse_hydra(SoundFontSource::builtin(bytes), "/m/mutant.sf2"), bytes.size());
    for (auto it = saved.rbegin(); it != saved.rend(); ++it) bytes[it->first] = it->second;
  }
}

TEST(SoundFontDebianTest, MutatedFilesGiveAFileOrAnError) {
  Bytes small = sf_fixture::minimal_file();
  for (std::size_t n = 0; n <= small.size(); ++n) {
    const Bytes cut(small.begin(), small.begin() + static_cast<std::ptrdiff_t>(n));
    expect_sane(parse_hydra(SoundFontSource::builtin(cut), "/m/cut.sf2"), cut.size());
  }
  mutate_and_parse(small, 48, 4000, {{0, small.size()}});

  if (!fs::exists(kTim)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  std::ifstream in(kTim, std::ios::binary);
  Bytes tim((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The header region: the RIFF header, the INFO list and the sample list's headers; then the
  // whole pdta list.
  const auto find_list = [&](std::string_view type) -> std::size_t {
    for (std::size_t i = 12; i + 12 <= tim.size(); ++i) {
      if (std::equal(type.begin(), type.end(), tim.begin() + static_cast<std::ptrdiff_t>(i + 8)) &&
          tim[i] == 'L' && tim[i + 1] == 'I' && tim[i + 2] == 'S' && tim[i + 3] == 'T') {
        return i;
      }
    }
    return tim.size();
  };
  const std::size_t sdta = find_list("sdta");
  const std::size_t pdta = find_list("pdta");
  ASSERT_LT(sdta, tim.size());
  ASSERT_LT(pdta, tim.size());
  mutate_and_parse(tim, 4801, 1000, {{0, sdta + 20}, {pdta, tim.size()}});
}


// TimGM6mb with its sample data cut short at a few hundred lengths, the sizes rewritten so
// that its preset data still parses: every preset builds or fails with a text.
TEST(SoundFontDebianTest, SampleDataCutShortStillBuildsOrFails) {
  if (!fs::exists(kTim)) GTEST_SKIP() << "timgm6mb-soundfont is not installed";
  std::ifstream in(kTim, std::ios::binary);
  const Bytes tim((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto file = parse_hydra(SoundFontSource::builtin(tim), kTim);
  ASSERT_TRUE(file) << file.error();
  const std::size_t data_at = file->sample_data_offset;
  const std::size_t data_size = file->sample_data_size;
  const std::size_t data_end = data_at + data_size + (data_size % 2);
  // The layout this test relies on: the sample list (one smpl chunk) right before pdta.
  ASSERT_EQ(std::string(tim.begin() + static_cast<std::ptrdiff_t>(data_at - 20),
                        tim.begin() + static_cast<std::ptrdiff_t>(data_at - 16)), "LIST");
  const auto put32 = [](Bytes& b, std::size_t at, std::uint64_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
  };
  std::mt19937_64 rng(49);
  for (int round = 0; round < 300; ++round) {
    const std::size_t keep = round < 4 ? std::size_t(round) * 2 : 2 * (rng() % (data_size / 2));
    Bytes cut(tim.begin(), tim.begin() + static_cast<std::ptrdiff_t>(data_at + keep));
    cut.insert(cut.end(), tim.begin() + static_cast<std::ptrdiff_t>(data_end), tim.end());
    put32(cut, data_at - 4, keep);            // smpl size
    put32(cut, data_at - 16, keep + 12);      // sdta list size
    put32(cut, 4, cut.size() - 8);            // RIFF size
    const auto parsed = parse_hydra(SoundFontSource::builtin(cut), "/m/cut.sf2");
    ASSERT_TRUE(parsed) << keep << ": " << parsed.error();
    ASSERT_EQ(parsed->sample_data_size, keep);
    expect_sane(parsed, cut.size());
  }
}

}  // namespace
}  // namespace moravox
