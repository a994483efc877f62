// The reader on Debian's real SoundFonts (timgm6mb-soundfont, fluid-soundfont-gm,
// musescore-general-soundfont-small). The expected preset listings beside the test data were
// made by fluidsynth ("inst 1" in its shell); they are skipped when a package is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "soundfont_fixture.hpp"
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

// Every truncation of a small file and thousands of seeded byte changes of it and of
// TimGM6mb's header and preset data: each parse gives a file or an error, never a crash or
// a read out of bounds (the sanitizer build runs the same test).
void expect_sane(const std::expected<SoundFontFile, std::string>& r, std::uint64_t length) {
  if (!r) {
    EXPECT_FALSE(r.error().empty());
    return;
  }
  EXPECT_EQ(r->presets.size() + 1, r->preset_headers.size());
  if (r->sample_data_size > 0) {
    EXPECT_LE(r->sample_data_offset + r->sample_data_size, length);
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
  mutate_and_parse(tim, 4801, 3000, {{0, sdta + 20}, {pdta, tim.size()}});
}

}  // namespace
}  // namespace moravox
