// The plucked strings of several voices rendered as a group against each string rendered on
// its own, bit for bit: strings that join the vector lanes (different notes, damping, stage
// counts, lengths that move under vibrato, the lift after the excitation) beside those that
// keep their own form (piano, struck bodies, a sub model, a render too long to join), over
// block sizes that leave tails of single samples, and the states each render leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "oscillators/pluck.hpp"

namespace moravox {
namespace {

std::uint32_t bits(float x) {
  std::uint32_t u;
  std::memcpy(&u, &x, sizeof u);
  return u;
}

struct Voice {
  PluckExciter exciter = PluckExciter::Guitar;
  bool sub = false;       // set up with a sub model
  bool sub_flag = false;  // render with it
  float damping = 0.3f;
  float dispersion = 0.3f;  // 0 -> one stage, 0.3 -> two, 0.6 -> three, 0.9 -> four
  float decay = 0.5f;
  float hz = 220.0f;
  float vibrato = 0.0f;  // depth, as a fraction of the frequency
};

void start(PluckString& p, const Voice& v, float rate) {
  PluckSettings s;
  s.exciter = v.exciter;
  s.sub = v.sub;
  s.damping = v.damping;
  s.dispersion = v.dispersion;
  s.decay = v.decay;
  p.restart(rate, v.hz);
  setup_pluck(p, s, rate);
  excite_pluck(p);
  if (PluckString* sub = p.sub()) excite_pluck(*sub);
}

float frequency_at(const Voice& v, std::size_t i, float rate) {
  return v.hz * (1.0f + v.vibrato * std::sin(6.2831853f * 5.0f * static_cast<float>(i) / rate));
}

// The voices' strings over `total` samples in renders of `block`: each alone on one copy, as a
// group on the other; every output sample and, afterwards, a stretch of per-sample renders
// compared (what state a render left shows there).
void compare_group(const std::vector<Voice>& voices, std::size_t block, std::size_t total, const std::string& what) {
  const float rate = 48000.0f;
  const std::size_t k = voices.size();
  std::vector<PluckString> alone, grouped;
  for (std::size_t j = 0; j < k; ++j) {
    alone.emplace_back(rate);
    grouped.emplace_back(rate);
    start(alone[j], voices[j], rate);
    start(grouped[j], voices[j], rate);
  }
  std::vector<std::vector<float>> f(k, std::vector<float>(block)), ya(k, std::vector<float>(block)),
      yb(k, std::vector<float>(block));
  std::vector<PluckGroupItem> items(k);
  for (std::size_t base = 0; base < total; base += block) {
    const std::size_t n = std::min(block, total - base);
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t i = 0; i < n; ++i) f[j][i] = frequency_at(voices[j], base + i, rate);
      render_pluck_source_block(alone[j], f[j].data(), voices[j].sub_flag, ya[j].data(), n);
      items[j] = {&grouped[j], f[j].data(), voices[j].sub_flag, yb[j].data()};
    }
    {
      test::AllocationScope scope;
      render_pluck_group(items.data(), k, n);
      ASSERT_EQ(scope.count(), 0u) << what;
    }
    for (std::size_t j = 0; j < k; ++j) {
      for (std::size_t i = 0; i < n; ++i) {
        ASSERT_EQ(bits(ya[j][i]), bits(yb[j][i])) << what << ": voice " << j << " sample " << base + i;
      }
      ASSERT_EQ(alone[j].delay_length(), grouped[j].delay_length()) << what << ": voice " << j;
    }
  }
  for (std::size_t j = 0; j < k; ++j) {
    for (std::size_t i = 0; i < 400; ++i) {
      const float g = 150.0f + 40.0f * static_cast<float>(i % 9);
      ASSERT_EQ(bits(render_pluck_source(alone[j], g, true)), bits(render_pluck_source(grouped[j], g, true)))
          << what << ": voice " << j << " afterwards, sample " << i;
    }
  }
}

constexpr PluckExciter kGuitar = PluckExciter::Guitar;
constexpr PluckExciter kPiano = PluckExciter::Piano;
constexpr PluckExciter kMetal = PluckExciter::Metal;
constexpr PluckExciter kGlass = PluckExciter::Glass;

struct GroupCase {
  const char* what;
  std::vector<Voice> voices;
};

const std::vector<GroupCase>& group_cases() {
  static const std::vector<GroupCase> cases = {
      {"four alike", {{}, {}, {}, {}}},
      {"chord of four",
       {{kGuitar, false, false, 0.3f, 0.3f, 0.5f, 110.0f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 138.6f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 164.8f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 220.0f}}},
      // Stage counts 1 to 4 side by side (lengths above 119 keep the set count), and lengths
      // that drop the count (60..119 -> at most two, below 60 -> one).
      {"stage counts apart",
       {{kGuitar, false, false, 0.1f, 0.0f, 0.2f, 98.0f},
        {kGuitar, false, false, 0.5f, 0.3f, 0.9f, 123.0f},
        {kGuitar, false, false, 0.9f, 0.6f, 0.4f, 147.0f},
        {kGuitar, false, false, 0.0f, 0.9f, 1.0f, 196.0f},
        {kGuitar, false, false, 0.3f, 0.9f, 0.5f, 523.0f},
        {kGuitar, false, false, 0.7f, 0.9f, 0.1f, 1500.0f}}},
      // Vibrato moves the lengths inside renders; at 400 Hz and 800 Hz across the lengths
      // (120, 60) where the stage count steps, which the one-string form handles.
      {"vibrato",
       {{kGuitar, false, false, 0.3f, 0.9f, 0.5f, 400.0f, 0.02f},
        {kGuitar, false, false, 0.3f, 0.6f, 0.5f, 800.0f, 0.03f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 220.0f, 0.02f},
        {kGuitar, false, false, 0.2f, 0.6f, 0.5f, 330.0f, 0.005f},
        {kGuitar, false, false, 0.4f, 0.0f, 0.5f, 440.0f, 0.03f},
        {kGuitar, false, false, 0.3f, 0.9f, 0.8f, 2600.0f, 0.01f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 4000.0f, 0.2f}}},
      // Lines as short as they go (length 8) and the highest notes, clamped.
      {"shortest lines",
       {{kGuitar, false, false, 0.3f, 0.3f, 0.5f, 5000.0f},
        {kGuitar, false, false, 0.3f, 0.0f, 0.5f, 20000.0f},
        {kGuitar, false, false, 0.3f, 0.9f, 0.5f, 9000.0f}}},
      {"others between",
       {{kPiano, false, false, 0.3f, 0.3f, 0.5f, 220.0f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 233.0f},
        {kMetal, false, false, 0.3f, 0.3f, 0.5f, 440.0f},
        {kGuitar, true, true, 0.3f, 0.3f, 0.5f, 247.0f},
        {kGuitar, true, false, 0.3f, 0.3f, 0.5f, 262.0f},
        {kGlass, false, false, 0.3f, 0.3f, 0.5f, 660.0f},
        {kGuitar, false, false, 0.6f, 0.6f, 0.5f, 277.0f},
        {kGuitar, false, false, 0.3f, 0.3f, 0.5f, 294.0f},
        {kGuitar, false, false, 0.1f, 0.9f, 0.5f, 311.0f}}},
      {"one string", {{kGuitar, false, false, 0.3f, 0.3f, 0.5f, 180.0f}}},
  };
  return cases;
}

TEST(PluckGroup, GroupedStringsEqualEachStringAlone) {
  for (const GroupCase& c : group_cases()) {
    for (const std::size_t block : {64u, 17u, 3u, 1u, 65u}) {
      compare_group(c.voices, block, 3000, std::string(c.what) + ", renders of " + std::to_string(block));
      if (HasFatalFailure()) return;
    }
  }
}

// A string with no line storage renders silence alone: in a group too.
TEST(PluckGroup, StringWithoutStorageStaysSilent) {
  PluckString bare;
  PluckString other(48000.0f);
  start(other, Voice{}, 48000.0f);
  PluckString reference(48000.0f);
  start(reference, Voice{}, 48000.0f);
  std::vector<float> f(64, 220.0f), y0(64, 1.0f), y1(64), yr(64);
  bare.restart(48000.0f, 220.0f);
  setup_pluck(bare, PluckSettings{}, 48000.0f);
  const PluckGroupItem items[2] = {{&bare, f.data(), false, y0.data()}, {&other, f.data(), false, y1.data()}};
  render_pluck_group(items, 2, 64);
  render_pluck_source_block(reference, f.data(), false, yr.data(), 64);
  for (std::size_t i = 0; i < 64; ++i) {
    EXPECT_EQ(bits(y0[i]), bits(0.0f)) << i;
    EXPECT_EQ(bits(y1[i]), bits(yr[i])) << i;
  }
}

}  // namespace
}  // namespace moravox
