/*
 * Tests ConvReverb against render_impulse(), which supplies the impulse the reverb should be
 * applying. make() leaves a build pending; process() then advances it by a bounded amount per
 * 128-sample block, first measuring and then building partitions, while build_to_completion()
 * finishes it in one go. The impulse is split into a head of 2048 samples and a tail of
 * 2048-sample partitions. request_length() starts the cycle again, and the previous impulse keeps
 * sounding while the new one is measured.
 */
#include "genmusic/conv.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "alloc_counter.hpp"

namespace moravox::genmusic {
namespace {

struct Stereo {
  std::vector<float> l, r;
};

// Runs whole blocks of input through a reverb (zero-padded to a whole block).
Stereo run(ConvReverb& rv, const Stereo& in) {
  // Rounds up to whole blocks: 9000 samples need 71 blocks, so the result has 9088 samples and can
  // be longer than the input. The left channel sets the length.
  const std::size_t blocks = (in.l.size() + kConvBlock - 1) / kConvBlock;
  Stereo out{std::vector<float>(blocks * kConvBlock), std::vector<float>(blocks * kConvBlock)};
  std::array<float, kConvBlock> il{}, ir{};
  for (std::size_t b = 0; b < blocks; ++b) {
    for (std::size_t i = 0; i < kConvBlock; ++i) {
      const std::size_t n = b * kConvBlock + i;
      il[i] = n < in.l.size() ? in.l[n] : 0.0f;
      ir[i] = n < in.r.size() ? in.r[n] : 0.0f;
    }
    rv.process(il, ir, std::span<float, kConvBlock>(out.l.data() + b * kConvBlock, kConvBlock),
               std::span<float, kConvBlock>(out.r.data() + b * kConvBlock, kConvBlock));
  }
  return out;
}

// Only the first n of len samples are random; the silence after them gives the reverb time to ring
// out. n must not exceed len, the size of both vectors. The seed makes a call repeatable.
Stereo noise(std::size_t n, std::size_t len, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Stereo s{std::vector<float>(len, 0.0f), std::vector<float>(len, 0.0f)};
  for (std::size_t i = 0; i < n; ++i) {
    s.l[i] = d(rng);
    s.r[i] = d(rng);
  }
  return s;
}

// process() outputs silence until the first build is done, so tests of the sound start from a
// finished one.
ConvReverb built(double sr, double ms, ImpulseShape shape) {
  ConvReverb rv = ConvReverb::make(sr, ms, shape);
  rv.build_to_completion();
  return rv;
}

double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double e = 0.0;
  for (std::size_t i = from; i < to; ++i) e += static_cast<double>(x[i]) * x[i];
  return std::sqrt(e / static_cast<double>(to - from));
}

// out = linear convolution of in with the impulse, channel by channel, in double.
TEST(GenConvReverb, OutputIsTheLinearConvolutionWithTheImpulse) {
  struct Case {
    double sr, ms;
    ImpulseShape shape;
  };
  for (const Case& c : {Case{8000.0, 1000.0, ImpulseShape::Plain},
                        Case{8000.0, 1100.0, ImpulseShape::Room},
                        Case{11025.0, 300.0, ImpulseShape::Plain}}) {
    ConvReverb rv = built(c.sr, c.ms, c.shape);
    // Lengths round down: 300 ms at 11025 Hz is 3307.5 samples, so the impulse has 3307, and its
    // tail fills only 1259 of the 2048 samples in its one partition.
    const auto n = static_cast<std::size_t>(std::floor(c.ms * c.sr / 1000.0));
    const StereoImpulse h = render_impulse(c.shape, n, c.sr);
    // Convolving 3000 samples with n gives n + 2999, so an input padded to n + 6000 covers the
    // whole result and some silence behind it.
    const Stereo in = noise(3000, n + 6000, 5);
    const Stereo out = run(rv, in);
    double worst = 0.0, level = 0.0;
    for (std::size_t t = 0; t < in.l.size(); ++t) {
      double yl = 0.0, yr = 0.0;
      for (std::size_t k = 0; k <= t && k < n; ++k) {
        yl += static_cast<double>(h.left[k]) * in.l[t - k];
        yr += static_cast<double>(h.right[k]) * in.r[t - k];
      }
      worst = std::max({worst, std::fabs(out.l[t] - yl), std::fabs(out.r[t] - yr)});
      level = std::max({level, std::fabs(yl), std::fabs(yr)});
    }
    EXPECT_GT(level, 0.01);
    EXPECT_LT(worst, 2e-6 + 2e-5 * level) << "sr " << c.sr << " shape "
                                           << static_cast<int>(c.shape);
  }
}

// A unit impulse returns the impulse itself: the head's 2048 samples, then the tail.
TEST(GenConvReverb, UnitImpulseReturnsTheImpulseWithoutASeam) {
  for (ImpulseShape shape : {ImpulseShape::Plain, ImpulseShape::Room}) {
    ConvReverb rv = built(8000.0, 1000.0, shape);
    const StereoImpulse h = render_impulse(shape, 8000, 8000.0);
    Stereo in{std::vector<float>(9000, 0.0f), std::vector<float>(9000, 0.0f)};
    in.l[0] = 1.0f;
    in.r[0] = 1.0f;
    const Stereo out = run(rv, in);
    for (std::size_t t = 0; t < 9000; ++t) {
      // Past the 8000 samples of the impulse the output must be back at 0, which would catch a
      // partition wrapping round into later output.
      const float hl = t < 8000 ? h.left[t] : 0.0f;
      const float hr = t < 8000 ? h.right[t] : 0.0f;
      ASSERT_NEAR(out.l[t], hl, 2e-7) << t;
      ASSERT_NEAR(out.r[t], hr, 2e-7) << t;
    }
    // Around the seam the error is no larger than elsewhere.
    for (std::size_t t = 2040; t < 2056; ++t) ASSERT_NEAR(out.l[t], h.left[t], 2e-7) << t;
  }
}

TEST(GenConvReverb, SilentUntilBuilt) {
  ConvReverb rv = ConvReverb::make(48000.0, 1000.0, ImpulseShape::Plain);
  EXPECT_TRUE(rv.start_pending());
  const Stereo out = run(rv, noise(128, 128, 1));  // one block: measuring starts
  for (float v : out.l) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(rv.build_phase(), BuildPhase::Measuring);
  // In this phase the progress counts samples; during building it counts partitions.
  EXPECT_EQ(rv.build_progress(), ConvReverb::kBlockBudget);  // 16,385 of 48,000 measured
}

std::uint64_t fnv(const Stereo& s) {
  std::uint64_t h = 1469598103934665603ull;
  for (const auto* v : {&s.l, &s.r}) {
    for (float x : *v) {
      // Hashing the bit patterns is stricter than comparing with ==: 0.0 and -0.0 count as
      // different.
      std::uint32_t bits;
      std::memcpy(&bits, &x, 4);
      h = (h ^ bits) * 1099511628211ull;
    }
  }
  return h;
}

std::uint64_t render_hash() {
  ConvReverb rv = built(16000.0, 700.0, ImpulseShape::Room);
  return fnv(run(rv, noise(4000, 20000, 9)));
}

TEST(GenConvReverb, SameArgumentsGiveBitIdenticalOutputAlsoInAnotherProcess) {
  const std::uint64_t here = render_hash();
  EXPECT_EQ(render_hash(), here);
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(fds[0]);
    const std::uint64_t h = render_hash();
    const ssize_t w = write(fds[1], &h, sizeof h);
    // _exit() skips the exit handlers and stdio buffers copied from the parent, so the child
    // prints no second test report.
    _exit(w == sizeof h ? 0 : 1);
  }
  // The parent must drop its own write end, or read() would wait forever if the child died without
  // writing.
  close(fds[1]);
  std::uint64_t there = 0;
  const ssize_t got = read(fds[0], &there, sizeof there);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  ASSERT_EQ(got, static_cast<ssize_t>(sizeof there));
  EXPECT_EQ(there, here);
}

TEST(GenConvReverb, PartitionCounts) {
  struct Case {
    double sr, ms;
    std::uint64_t active;
  };
  // 2048 samples need no tail; one sample more needs one partition.
  for (const Case& c : {Case{8000.0, 256.0, 0}, Case{8000.0, 256.125, 1},
                        Case{8000.0, 1.0, 0}, Case{8000.0, 768.0, 2}}) {
    ConvReverb rv = built(c.sr, c.ms, ImpulseShape::Plain);
    // The head has 16 partitions of 128 samples even when the impulse is only 8 samples long, as
    // with 1 ms at 8 kHz.
    EXPECT_EQ(rv.head_partitions_built(), 16u) << c.ms;
    EXPECT_EQ(rv.tail_partitions_active(), c.active) << c.ms;
    EXPECT_EQ(rv.build_phase(), BuildPhase::Finished);
  }
  // Allocation covers more than the length asked for: 5 s of Plain gets space for 12 s, and 5.1 s
  // of Room gets 10 s. A later request_length() can thus grow without allocating.
  EXPECT_EQ(ConvReverb::make(48000.0, 5000.0, ImpulseShape::Plain).tail_partitions_allocated(),
            281u);  // ceil((576000 - 2048) / 2048)
  EXPECT_EQ(ConvReverb::make(48000.0, 5100.0, ImpulseShape::Room).tail_partitions_allocated(),
            234u);  // ceil((480000 - 2048) / 2048)
}

TEST(GenConvReverb, ImpulseShapes) {
  constexpr double sr = 48000.0;
  // Room: silent for 12 ms, sparse until 82 ms, dense afterwards.
  const StereoImpulse room = render_impulse(ImpulseShape::Room, 96000, sr);
  for (std::size_t c = 0; c < 576; ++c) ASSERT_EQ(room.left[c], 0.0f) << c;
  auto nonzero = [&](std::size_t from, std::size_t to) {
    std::size_t k = 0;
    for (std::size_t c = from; c < to; ++c) k += room.left[c] != 0.0f;
    return static_cast<double>(k) / static_cast<double>(to - from);
  };
  // At 48 kHz, 12 ms is sample 576 and 82 ms is sample 3936. The ranges stop at 3900 and resume at
  // 4000, clear of that border.
  EXPECT_LT(nonzero(576, 1500), 0.15);
  EXPECT_LT(nonzero(1500, 2500), nonzero(2500, 3900));
  EXPECT_LT(nonzero(2500, 3900), 0.95);
  EXPECT_EQ(nonzero(4000, 20000), 1.0);
  // The last 15 % fade linearly to 0: undoing the fade continues the decay smoothly.
  const std::size_t f0 = 81600;  // 85 %
  std::vector<float> undone(room.left.begin() + f0, room.left.end());
  for (std::size_t i = 0; i < undone.size(); ++i) {
    // The fade factor runs from 1 at 85 % down to (1/96000)/0.15 at the last sample, so the
    // divisor never reaches 0.
    undone[i] /= static_cast<float>((1.0 - static_cast<double>(f0 + i) / 96000.0) / 0.15);
  }
  const double before = rms(room.left, f0 - 960, f0);
  EXPECT_NEAR(rms(undone, 0, 960) / before, 1.0, 0.25);
  EXPECT_LT(rms(room.left, 96000 - 960, 96000), 0.1 * before);
  // Plain: rises over its first 400 samples.
  const StereoImpulse plain = render_impulse(ImpulseShape::Plain, 96000, sr);
  EXPECT_EQ(plain.left[0], 0.0f);
  EXPECT_LT(rms(plain.left, 0, 100), 0.3 * rms(plain.left, 400, 800));
  EXPECT_GT(rms(plain.left, 300, 400), 0.6 * rms(plain.left, 400, 800));
}

TEST(GenConvReverb, ImpulseLevelIsMinus58DbfsScaledByRate) {
  for (double sr : {44100.0, 48000.0, 96000.0}) {
    for (ImpulseShape shape : {ImpulseShape::Plain, ImpulseShape::Room}) {
      const auto n = static_cast<std::size_t>(sr * 2.0);
      const StereoImpulse h = render_impulse(shape, n, sr);
      double e = 0.0;
      for (std::size_t i = 0; i < n; ++i) {
        e += static_cast<double>(h.left[i]) * h.left[i] + static_cast<double>(h.right[i]) * h.right[i];
      }
      const double level = std::sqrt(e / (2.0 * static_cast<double>(n)));
      // -58 dB is 10^(-58/20) = 0.0012589, which holds at 44.1 kHz. The level falls as the rate
      // rises: at 96 kHz it is 0.000578. The mean runs over both channels together.
      EXPECT_NEAR(level / (0.0012589 * 44100.0 / sr), 1.0, 1e-4) << sr;
    }
  }
}

// A 12 s impulse at 48 kHz replaces a 5 s one over many blocks while the old one plays.
TEST(GenConvReverb, RebuildIsSpreadOverBlocksWhileTheOldImpulseSounds) {
  ConvReverb steady = built(48000.0, 5000.0, ImpulseShape::Plain);
  ConvReverb rv = built(48000.0, 5000.0, ImpulseShape::Plain);
  rv.request_length(576000);
  const Stereo in = noise(128 * 200, 128 * 200, 3);
  std::array<float, kConvBlock> al{}, ar{}, bl{}, br{};
  int measuring = 0, building = 0;
  bool same_while_measuring = true;
  // request_length() only marks the rebuild, so the phase still reads Finished before the first
  // block; without start_pending() the loop would end at once. The cap of 200 blocks stops a build
  // that never finishes.
  for (std::size_t b = 0; b < 200 && (rv.start_pending() ||
                                      rv.build_phase() != BuildPhase::Finished); ++b) {
    const std::span<const float, kConvBlock> il(in.l.data() + b * kConvBlock, kConvBlock);
    const std::span<const float, kConvBlock> ir(in.r.data() + b * kConvBlock, kConvBlock);
    // Taken before process(), which can change the phase: the block that completes the measurement
    // still plays the old impulse and counts as measuring.
    const bool was_building = rv.build_phase() == BuildPhase::Building;
    rv.process(il, ir, al, ar);
    steady.process(il, ir, bl, br);
    if (was_building || rv.build_phase() == BuildPhase::Finished) {
      ++building;
    } else {
      ++measuring;
      same_while_measuring = same_while_measuring && al == bl && ar == br;
    }
  }
  EXPECT_EQ(measuring, 36);  // 576000 / 16385 blocks
  EXPECT_TRUE(same_while_measuring);
  // The head and two tail partitions, then three per block for the other 279 of 281, then
  // the block that finds nothing left to build.
  EXPECT_EQ(building, 1 + 93 + 1);
  EXPECT_EQ(rv.tail_partitions_active(), 281u);
}

TEST(GenConvReverb, NewLengthDuringARebuildRestartsTheMeasurement) {
  ConvReverb rv = built(48000.0, 2000.0, ImpulseShape::Room);
  rv.request_length(48000 * 4);
  const Stereo in = noise(128, 128, 4);
  std::array<float, kConvBlock> l{}, r{};
  while (rv.build_phase() != BuildPhase::Building) {
    rv.process(std::span<const float, kConvBlock>(in.l.data(), kConvBlock),
               std::span<const float, kConvBlock>(in.r.data(), kConvBlock), l, r);
  }
  rv.process(std::span<const float, kConvBlock>(in.l.data(), kConvBlock),
             std::span<const float, kConvBlock>(in.r.data(), kConvBlock), l, r);
  EXPECT_GT(rv.build_progress(), 16u);  // the tail is being built
  rv.request_length(48000 * 3);
  rv.process(std::span<const float, kConvBlock>(in.l.data(), kConvBlock),
             std::span<const float, kConvBlock>(in.r.data(), kConvBlock), l, r);
  EXPECT_EQ(rv.build_phase(), BuildPhase::Measuring);
  EXPECT_EQ(rv.build_progress(), ConvReverb::kBlockBudget);
  // Finishing gives the same reverb as one built for that length from the start.
  rv.build_to_completion();
  ConvReverb fresh = built(48000.0, 3000.0, ImpulseShape::Room);
  EXPECT_EQ(rv.tail_partitions_active(), fresh.tail_partitions_active());
}

TEST(GenConvReverb, LengthAboveTheMaximumIsCutAfterTheAllocatedPartitions) {
  constexpr double sr = 8000.0;
  ConvReverb rv = ConvReverb::make(sr, 1000.0, ImpulseShape::Plain);
  rv.request_length(200000);  // the maximum is 96,000 samples
  rv.build_to_completion();
  const std::uint64_t L = rv.tail_partitions_allocated();
  ASSERT_EQ(L, 46u);
  EXPECT_EQ(rv.tail_partitions_active(), L);
  // Whole partitions are kept: 2048 + 46 * 2048 = 96,256 samples, slightly more than the maximum
  // of 96,000.
  const std::size_t kept = 2048 + 2048 * L;
  // Rendered at the full 200,000 samples, since the reverb cuts that impulse off instead of
  // fitting a shorter one to the maximum.
  const StereoImpulse h = render_impulse(ImpulseShape::Plain, 200000, sr);
  Stereo in{std::vector<float>(kept + 4096, 0.0f), std::vector<float>(kept + 4096, 0.0f)};
  in.l[0] = 1.0f;
  const Stereo out = run(rv, in);
  for (std::size_t t = 0; t < out.l.size(); ++t) {
    ASSERT_NEAR(out.l[t], t < kept ? h.left[t] : 0.0f, 2e-7) << t;
  }
}

TEST(GenConvReverb, ProcessAndBuildStepDoNotAllocate) {
  ConvReverb rv = built(48000.0, 3000.0, ImpulseShape::Room);
  const Stereo in = noise(128 * 64, 128 * 64, 8);
  std::array<float, kConvBlock> l{}, r{};
  test::AllocationScope scope;
  for (int pass = 0; pass < 2; ++pass) {
    // The first pass grows to 9 s, within the 10 s allocated for Room; the second shrinks to 1 s.
    rv.request_length(pass == 0 ? 48000 * 9 : 48000);
    for (std::size_t b = 0; b < 64; ++b) {
      rv.process(std::span<const float, kConvBlock>(in.l.data() + b * kConvBlock, kConvBlock),
                 std::span<const float, kConvBlock>(in.r.data() + b * kConvBlock, kConvBlock),
                 l, r);
    }
    // At 9 s the 64 blocks spend 27 on measuring and leave some of the 210 tail partitions
    // unbuilt, so the steps here still have work to do.
    rv.build_step(ConvReverb::kUnlimited);
    rv.build_step(ConvReverb::kUnlimited);
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox::genmusic
