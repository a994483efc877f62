#include "drums/drumbox_models.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace moravox {
namespace {

// The cascade's plain loop, kept as it was before sections at rest were filled.
void reference_process(DrumFilterCascade& c, std::span<double> block) {
  for (int k = 0; k < c.count; ++k) {
    auto& s = c.sections[static_cast<std::size_t>(k)];
    for (double& x : block) {
      const double in = x;
      const double y = s.b0 * in + s.s1;
      s.s1 = s.b1 * in - s.a1 * y + s.s2;
      s.s2 = s.b2 * in - s.a2 * y;
      x = y;
    }
  }
}

bool same_bits(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (std::bit_cast<std::uint64_t>(a[i]) != std::bit_cast<std::uint64_t>(b[i])) return false;
  }
  return true;
}

bool same_state(const DrumFilterCascade& a, const DrumFilterCascade& b) {
  for (int k = 0; k < a.count; ++k) {
    const auto& x = a.sections[static_cast<std::size_t>(k)];
    const auto& y = b.sections[static_cast<std::size_t>(k)];
    if (std::bit_cast<std::uint64_t>(x.s1) != std::bit_cast<std::uint64_t>(y.s1) ||
        std::bit_cast<std::uint64_t>(x.s2) != std::bit_cast<std::uint64_t>(y.s2)) {
      return false;
    }
  }
  return true;
}

// A real design: a circuit band-pass, a high-pass and a resonant low-pass.
DrumFilterCascade designed() {
  DrumFilterDescription d{};
  d.count = 3;
  d.sections[0] = {{1000.0, 1e-8, 1e-8, 10000.0, 0.0}, 10, 0};
  d.sections[1] = {{40.0, 0.0, 0.0, 0.0, 0.0}, 1, 0};
  d.sections[2] = {{3000.0, 4.0, 0.0, 0.0, 0.0}, 2, 0};
  d.gain_db = -3.0;
  return design_drum_filter(d, 48000.0);
}

// Coefficient signs chosen so that silence through a resting section can carry -0.
DrumFilterCascade signed_zeros() {
  DrumFilterCascade c;
  c.count = 2;
  c.sections[0] = {0.5, -0.25, -0.125, -0.5, 0.25, 0.0, 0.0};
  c.sections[1] = {-1.0, 0.5, -0.5, 0.1, -0.2, -0.0, 0.0};
  return c;
}

// Each case runs a sequence of blocks through both forms and compares every output and the
// state after each block.
TEST(DrumCascade, FillingSectionsAtRestKeepsTheLoopsBits) {
  struct Case {
    const char* name;
    DrumFilterCascade cascade;
    std::vector<std::vector<double>> blocks;
  };
  const auto zeros = [](std::size_t n, double v = 0.0) { return std::vector<double>(n, v); };
  std::vector<double> impulse = zeros(128);
  impulse[0] = 1.0;
  std::vector<Case> cases;
  cases.push_back({"silence at rest", designed(), {zeros(128), zeros(1), zeros(64)}});
  // An impulse then a long stretch of silence: the tail decays (flushed or not) to rest.
  {
    std::vector<std::vector<double>> b{impulse};
    for (int i = 0; i < 400; ++i) b.push_back(zeros(128));
    cases.push_back({"decay to rest", designed(), b});
  }
  cases.push_back({"signed zeros", signed_zeros(), {zeros(5), zeros(5, -0.0), zeros(7), impulse, zeros(3)}});
  {
    // A constant input the sections reach as a fixed point only after settling.
    std::vector<std::vector<double>> b;
    for (int i = 0; i < 300; ++i) b.push_back(zeros(128, 0.25));
    cases.push_back({"DC settling", designed(), b});
  }
  {
    DrumFilterCascade c = designed();
    c.sections[1].s1 = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"NaN state", c, {zeros(16), zeros(16)}});
  }
  {
    DrumFilterCascade c = designed();
    c.count = 0;
    cases.push_back({"gain only", c, {zeros(8, 0.5), impulse}});
  }
  cases.push_back({"empty block", designed(), {{}, impulse, {}}});
  {
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    std::vector<std::vector<double>> b;
    for (int i = 0; i < 50; ++i) {
      std::vector<double> x(1 + rng() % 128);
      if (rng() % 3 == 0) {
        for (double& v : x) v = u(rng);
      } else if (rng() % 2 == 0) {
        x[rng() % x.size()] = u(rng);
      }
      b.push_back(x);
    }
    cases.push_back({"random", designed(), b});
  }

  for (Case& c : cases) {
    DrumFilterCascade fast = c.cascade;
    DrumFilterCascade ref = c.cascade;
    for (std::size_t i = 0; i < c.blocks.size(); ++i) {
      std::vector<double> a = c.blocks[i];
      std::vector<double> b = c.blocks[i];
      fast.process(a);
      reference_process(ref, b);
      ASSERT_TRUE(same_bits(a, b)) << c.name << " block " << i;
      ASSERT_TRUE(same_state(fast, ref)) << c.name << " block " << i;
    }
  }
}

}  // namespace
}  // namespace moravox
