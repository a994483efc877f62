// The four-lane table read against the single read, bit for bit: tables of several lengths
// (one entry, a few, a mip level's), phases inside one period, on and past its edges (where
// the index clamps or wraps), negative, signed zeros, beyond 0..2 (the floor), and numbers
// that are not finite.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "oscillators/table_read.hpp"

namespace moravox {
namespace {

std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

void expect_lanes_match(const std::vector<float>& table, const std::vector<float>& phases) {
  for (std::size_t k = 0; k + 4 <= phases.size(); k += 4) {
    const lanes::Lanes ph = lanes::load(phases.data() + k);
    const lanes::Lanes got = table_read_lanes(table.data(), table.size(), ph);
    for (int l = 0; l < 4; ++l) {
      const float want = table_read(table.data(), table.size(), ph[l]);
      ASSERT_EQ(bits(got[l]), bits(want)) << "length " << table.size() << " phase " << ph[l];
    }
  }
}

TEST(TableReadLanes, MatchesTheSingleReadOverLengthsAndPhases) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float below_one = std::nextafter(1.0f, 0.0f);
  const std::vector<float> edges = {0.0f,  -0.0f,      below_one, 1.0f,  std::nextafter(1.0f, 2.0f),
                                    1.5f,  2.0f,       -0.25f,    -1.0f, -3.75f,
                                    7.3f,  1e-30f,     -1e-30f,   1e7f,  inf,
                                    -inf,  nan,        0.999f,    0.5f,  std::nextafter(2.0f, 0.0f)};
  std::mt19937 rng(42);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{2048}}) {
    std::vector<float> table(length);
    for (std::size_t i = 0; i < length; ++i) table[i] = std::sin(0.37f * static_cast<float>(i) + 0.1f);
    // Every edge in every lane position, between ordinary phases.
    std::vector<float> phases;
    for (const float e : edges) {
      for (int pos = 0; pos < 4; ++pos) {
        for (int l = 0; l < 4; ++l) phases.push_back(l == pos ? e : unit(rng));
      }
    }
    // A dense sweep of one period (the last entries wrap to the first), and a wide one.
    for (int i = 0; i < 4096; ++i) phases.push_back(static_cast<float>(i) / 4096.0f);
    for (int i = 0; i < 4000; ++i) phases.push_back(wide(rng));
    expect_lanes_match(table, phases);
    if (HasFatalFailure()) return;
  }
}

// The read for phases known to lie in 0..1: the period's edges (both zeros, the largest
// float below 1, the last entries that wrap to the first) and a dense sweep, every length.
TEST(TableReadLanes, UnitPhasesMatchTheSingleRead) {
  const float below_one = std::nextafter(1.0f, 0.0f);
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  for (const std::size_t length : {std::size_t{1}, std::size_t{2}, std::size_t{7}, std::size_t{2048}}) {
    std::vector<float> table(length);
    for (std::size_t i = 0; i < length; ++i) table[i] = std::sin(0.37f * static_cast<float>(i) + 0.1f);
    std::vector<float> phases;
    for (const float e : {0.0f, -0.0f, below_one, 1e-30f, 0.5f, 1.0f - 1.0f / static_cast<float>(length)}) {
      for (int pos = 0; pos < 4; ++pos) {
        for (int l = 0; l < 4; ++l) phases.push_back(l == pos ? e : unit(rng));
      }
    }
    for (int i = 0; i < 8192; ++i) phases.push_back(static_cast<float>(i) / 8192.0f);
    for (std::size_t k = 0; k + 4 <= phases.size(); k += 4) {
      const lanes::Lanes ph = lanes::load(phases.data() + k);
      const lanes::Lanes got = table_read_lanes_unit(table.data(), table.size(), ph);
      for (int l = 0; l < 4; ++l) {
        ASSERT_EQ(bits(got[l]), bits(table_read(table.data(), table.size(), ph[l])))
            << "length " << length << " phase " << ph[l];
      }
    }
  }
}

// Each lane from its own table (lengths 1, 7, 2048 and 2 side by side, and then rotated), over
// the same phases.
TEST(TableReadLanes, LanesFromTheirOwnTablesMatchTheSingleRead) {
  const std::size_t lengths[] = {1, 7, 2048, 2};
  std::vector<std::vector<float>> tables;
  for (const std::size_t n : lengths) {
    std::vector<float> t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = std::cos(0.11f * static_cast<float>(i * n) + 0.3f);
    tables.push_back(t);
  }
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  std::uniform_real_distribution<float> wide(-3.0f, 3.0f);
  const float specials[] = {0.0f, -0.0f, std::nextafter(1.0f, 0.0f), 1.0f, 1.75f, -0.5f,
                            std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()};
  for (int rot = 0; rot < 4; ++rot) {
    const float* tabs[4];
    std::int32_t lens[4];
    for (int l = 0; l < 4; ++l) {
      tabs[l] = tables[(l + rot) % 4].data();
      lens[l] = static_cast<std::int32_t>(tables[(l + rot) % 4].size());
    }
    for (int round = 0; round < 3000; ++round) {
      lanes::Lanes ph;
      for (int l = 0; l < 4; ++l) {
        const unsigned pick = rng() % 16;
        ph[l] = pick < std::size(specials) ? specials[pick] : (pick % 2 ? unit(rng) : wide(rng));
      }
      const lanes::Lanes got = table_read_lanes_apart(tabs, lens, ph);
      for (int l = 0; l < 4; ++l) {
        const float want = table_read(tabs[l], static_cast<std::size_t>(lens[l]), ph[l]);
        ASSERT_EQ(bits(got[l]), bits(want)) << "lane " << l << " length " << lens[l] << " phase " << ph[l];
      }
    }
  }
}

}  // namespace
}  // namespace moravox
