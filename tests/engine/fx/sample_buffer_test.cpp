// The effects' line storage: zero pages made resident when built (never by a write on the
// audio thread), deferred storage for units nobody switched on, and lines that clear only
// what was written without ever leaving an old sample behind.
#include "fx/sample_buffer.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "fx/delay_line.hpp"
#include "fx/fx.hpp"
#include "fx/lx224.hpp"

namespace moravox {
namespace {

// Resident pages of a page-aligned buffer.
std::size_t resident_pages(const SampleBuffer& b) {
  const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const std::size_t bytes = b.size() * sizeof(float);
  std::vector<unsigned char> v((bytes + page - 1) / page);
  if (mincore(const_cast<float*>(b.data()), bytes, v.data()) != 0) return SIZE_MAX;
  std::size_t n = 0;
  for (unsigned char c : v) n += c & 1u;
  return n;
}

TEST(SampleBuffer, LargeBufferIsZeroAndResidentWhenBuilt) {
  SampleBuffer b(1 << 18);  // 1 MiB
  ASSERT_EQ(reinterpret_cast<std::uintptr_t>(b.data()) % static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE)), 0u);
  const std::size_t pages = (b.size() * sizeof(float) + 4095) / 4096;
  EXPECT_EQ(resident_pages(b), pages);
  b[0] = 1.0f;
  b[b.size() - 1] = 2.0f;
  EXPECT_EQ(resident_pages(b), pages);
  EXPECT_EQ(b[b.size() / 2], 0.0f);

  SampleBuffer copy(b);
  EXPECT_EQ(copy[0], 1.0f);
  EXPECT_EQ(copy[copy.size() - 1], 2.0f);
  copy[0] = 5.0f;
  EXPECT_EQ(b[0], 1.0f);

  SampleBuffer moved(std::move(copy));
  EXPECT_EQ(moved[0], 5.0f);
  EXPECT_TRUE(copy.empty());

  SampleBuffer small(16);
  for (float v : small) EXPECT_EQ(v, 0.0f);
}

// Resident bytes of the process.
double resident_bytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0.0;
  unsigned long size = 0, resident = 0;
  const int got = std::fscanf(f, "%lu %lu", &size, &resident);
  std::fclose(f);
  return got == 2 ? static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) : 0.0;
}

// A rack built for a patch that switches no unit on keeps its long lines (several
// megabytes at 48 kHz: seconds of echo, the reverbs, the shimmer) out of memory.
TEST(SampleBuffer, AnIdleRackStaysSmall) {
  constexpr int kRacks = 8;
  std::vector<std::unique_ptr<FxRack>> racks;
  racks.reserve(kRacks);
  const double before = resident_bytes();
  for (int i = 0; i < kRacks; ++i) racks.push_back(std::make_unique<FxRack>(48000.0f, FxParams{}));
  std::vector<float> l(256, 0.1f), r(256, 0.1f);
  for (auto& rack : racks) rack->process(l, r, FxParams{});
  const double per_rack = (resident_bytes() - before) / kRacks;
  EXPECT_LT(per_rack, 1024.0 * 1024.0);
}

// Sequences of lengths and writes; after the last step every sample the line can read is 0.
struct ClearCase {
  const char* what;
  std::vector<std::size_t> lengths;  // set_length at each step
  std::vector<std::size_t> writes;   // samples written after each step but the last
};

const ClearCase kClearCases[] = {
    {"long, then shorter, then long again", {4000, 100, 4000}, {3000, 100}},
    {"short, then long", {100, 4000}, {99}},
    {"same length cleared twice", {2000, 2000, 2000}, {2500, 2500}},
    {"long written, short unwritten, long", {4000, 50, 4000}, {4000, 0}},
};

TEST(SampleBuffer, DelayLineClearLeavesNoOldSample) {
  for (const ClearCase& c : kClearCases) {
    SCOPED_TRACE(c.what);
    DelayLine line(5000);
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      line.set_length(c.lengths[i]);
      if (i + 1 == c.lengths.size()) break;
      for (std::size_t k = 0; k < c.writes[i]; ++k) line.write(1.0f + static_cast<float>(k));
    }
    for (std::size_t d = 1; d <= line.length(); ++d) ASSERT_EQ(line.read_at(d), 0.0f) << d;
  }
}

TEST(SampleBuffer, ReverbLineClearLeavesNoOldSample) {
  for (const ClearCase& c : kClearCases) {
    SCOPED_TRACE(c.what);
    reverb_detail::Line line;
    line.allocate(5000);
    for (std::size_t i = 0; i < c.lengths.size(); ++i) {
      line.set_length(static_cast<int>(c.lengths[i]));
      if (i + 1 == c.lengths.size()) break;
      for (std::size_t k = 0; k < c.writes[i]; ++k) {
        line.write(1.0f + static_cast<float>(k));
        line.advance();
      }
    }
    for (int d = 1; d < line.length(); ++d) ASSERT_EQ(line.at(d), 0.0f) << d;
  }
}

}  // namespace
}  // namespace moravox
