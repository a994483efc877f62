// The LFO's per-sample path (step, advance, the wave values and the route control) held bit
// for bit to a copy of its straightforward first form, over every wave and option and over
// awkward phases, rates and counters.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp_common.hpp"
#include "modulation.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Reference: the LFO step as first written ------------------------------------------------
namespace ref {

// The same y gives the same result in every run, which is what makes the random waves comparable.
// An input of 0 hashes to 0, which the waves turn into -1.
float lfo_hash(float y) {
  if (!(y >= 0.0f)) y = 0.0f;
  constexpr float kTwoPow32 = 4294967296.0f;
  const float product = y * 7919.0f;
  std::uint32_t k = 0;
  // In this branch the product still carries part of y's fraction, which the noise wave depends on
  // to tell nearby inputs apart.
  if (product < kTwoPow32) {
    k = saturating_cast<std::uint32_t>(product);
  } else {
    const std::uint64_t whole = saturating_cast<std::uint64_t>(std::floor(y));
    k = static_cast<std::uint32_t>(whole & 0xFFFFFFFFu) * 7919u;
  }
  const std::uint32_t h = (k * 0x9E3779B9u) ^ (k >> 16);
  const std::uint32_t r = ((h * 0xEBCA6Bu) & 0xFFFFFFu) ^ (h >> 13);
  return static_cast<float>(r) / 16777215.0f;
}

// Reads the table linearly at 4096 positions per turn: phase 0.25 lands on entry 1024 with f = 0.
// Since entry j + 1 is read as well, the table needs 4097 entries.
float sine_read(float phase) {
  const float* table = sine_table().data();
  // A phase already in 0..1 skips the subtraction, so its bits go through unchanged.
  float frac = phase >= 0.0f && phase < 1.0f ? phase : phase - std::floor(phase);
  if (!(frac >= 0.0f) || frac >= 1.0f) frac = 0.0f;
  const float pos = frac * 4096.0f;
  int j = static_cast<int>(pos);
  // Bounds j so that j + 1 is at most 4096, the guard entry.
  if (j > 4095) j = 4095;
  const float f = pos - static_cast<float>(j);
  const float a = table[j];
  const float b = table[j + 1];
  return a + (b - a) * f;
}

// Adds one sample's share of a cycle and counts a wrap at 1. A NaN phase fails the comparison with
// 1 and stays NaN, and a negative phase is not wrapped but climbs from where it is.
void advance_phase(Lfo& l) {
  if (!(l.rate == l.inc_rate_key && l.sample_rate == l.inc_sample_rate_key)) {
    l.inc_rate_key = l.rate;
    l.inc_sample_rate_key = l.sample_rate;
    l.increment = l.rate / l.sample_rate;
    // A negative or NaN quotient becomes 0, which freezes the phase instead of running it
    // backwards.
    if (!(l.increment >= 0.0f)) l.increment = 0.0f;
  }
  l.phase += l.increment;
  if (l.phase >= 1.0f) {
    l.phase -= 1.0f;
    ++l.cycles;
    // Only a wrap sets done, so a one-shot whose rate is 0 never finishes.
    if (l.one_shot) l.done = true;
    if (!(l.phase < 1.0f)) l.phase = l.phase >= 1.0f ? l.phase - std::floor(l.phase) : 0.0f;
  }
}

float wave_value(const Lfo& l, float x) {
  switch (l.wave) {
    case Lfo::kSine:
    default:
      return sine_read(x);
    case Lfo::kTriangle:
      return 1.0f - 4.0f * std::fabs(x - 0.5f);
    case Lfo::kSawUp:
      return 2.0f * x - 1.0f;
    case Lfo::kSawDown:
      return 1.0f - 2.0f * x;
    case Lfo::kSquare:
      return x < 0.5f ? 1.0f : -1.0f;
    case Lfo::kPulse27:
      return x < 0.27f ? 1.0f : -1.0f;
    case Lfo::kPulse13:
      return x < 0.13f ? 1.0f : -1.0f;
    case Lfo::kSampleHold: {
      // Subtracting the floor puts any finite x in one cycle. Once cycles is large, the sum in
      // 32-bit float no longer holds the fraction.
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      return 2.0f * lfo_hash(std::floor(t)) - 1.0f;
    }
    case Lfo::kNoise: {
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      // Only the fraction of t is hashed, so while cycles is small enough to keep it precise, each
      // cycle repeats nearly the same noise.
      return 2.0f * lfo_hash(4096.0f * (t - std::floor(t))) - 1.0f;
    }
    case Lfo::kSmoothRandom: {
      const float t = static_cast<float>(l.cycles) + (x - std::floor(x));
      const float whole = std::floor(t);
      const float a = lfo_hash(whole);
      const float b = lfo_hash(whole + 1.0f);
      return 2.0f * (a + (t - whole) * (b - a)) - 1.0f;
    }
    case Lfo::kSteps: {
      // Fewer than three steps count as 2 and more than the maximum as the maximum, so s is never
      // 0 and the index stays inside the array.
      const int s = l.steps < 3 ? 2 : (l.steps > Lfo::kMaxSteps ? Lfo::kMaxSteps : l.steps);
      int i = saturating_cast<int>(std::floor(static_cast<float>(s) * x));
      // Phase 1 would give index s and a negative phase an index below 0; both are pulled to the
      // nearest step. With 16 steps, phase 0.5 reads entry 8.
      i = i < 0 ? 0 : (i > s - 1 ? s - 1 : i);
      return l.step_values[static_cast<std::size_t>(i)];
    }
  }
}

void advance(Lfo& l) {
  // Time goes on after a one-shot has finished; only the phase stops.
  l.elapsed += l.period_cache.at(l.sample_rate);
  if (!l.done) advance_phase(l);
}

// The order matters for a bit-exact match: time, done check, fade, wave, quantize, semitone lock,
// phase, smoothing, and the fade applied last.
float step(Lfo& l) {
  l.elapsed += l.period_cache.at(l.sample_rate);
  if (l.done) return 0.0f;
  float fade = 1.0f;
  // Time was advanced above, so the first sample is already one period in when it is compared with
  // the delay.
  if (l.elapsed < static_cast<double>(l.delay)) {
    fade = 0.0f;
  } else if (l.fade_in > 0.000001f) {
    const double f = (l.elapsed - static_cast<double>(l.delay)) / static_cast<double>(l.fade_in);
    // With delay 0.01 and fade_in 0.02, an elapsed time of 0.015 gives a fade of 0.25.
    fade = f >= 1.0 ? 1.0f : (f <= 0.0 ? 0.0f : static_cast<float>(f));
  }
  float v = wave_value(l, l.phase);
  if (l.quantize != 0) {
    const float q = static_cast<float>(l.quantize);
    v = std::round(v * q) / q;
  }
  if (l.semi_lock) v = std::round(v * 24.0f) / 24.0f;
  advance_phase(l);
  const float s = clamp_finite(l.smooth, 0.0f, 0.999f);
  // With smoothing off, previous is not written, so it keeps its older value until smoothing is
  // used again.
  if (s > 0.000001f) {
    v = v * (1.0f - s) + s * l.previous;
    l.previous = v;
  }
  return v * fade;
}

void apply_control(Lfo& l, float rate_sum, float level_sum, float depth_sum, bool depth_routed) {
  const float r = clamp_finite(l.rate_base + rate_sum, 0.0f, Lfo::kMaxRateHz);
  // Moves of a millionth or less are ignored, which keeps the old rate and with it the cached
  // increment.
  if (std::fabs(r - l.rate) > 0.000001f) l.rate = r;
  // A sum of 0 leaves the factor at 1 and a positive sum cannot raise it, so this route can only
  // lower the level.
  l.level_factor = clamp_finite(1.0f + level_sum, 0.0f, 1.0f);
  l.depth_factor = depth_routed ? clamp_finite(depth_sum, 0.0f, 1.0f) : 1.0f;
}

}  // namespace ref

// Comparing patterns lets a NaN equal an identical NaN and tells 0.0 from -0.0, neither of which
// == would do.
std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// Collects the names of all differing fields, each after a space, so one failure message shows the
// whole divergence. An empty string means the records match.
std::string record_difference(const Lfo& a, const Lfo& b) {
  std::string diff;
  auto f = [&](const char* name, float x, float y) {
    if (bits(x) != bits(y)) diff += std::string(" ") + name;
  };
  // Integers and flags widen to 64 bits without loss, so one lambda serves them all.
  auto i = [&](const char* name, std::uint64_t x, std::uint64_t y) {
    if (x != y) diff += std::string(" ") + name;
  };
  for (std::size_t k = 0; k < a.step_values.size(); ++k) f("step_values", a.step_values[k], b.step_values[k]);
  i("cycles", a.cycles, b.cycles);
  f("rate", a.rate, b.rate);
  f("sample_rate", a.sample_rate, b.sample_rate);
  f("phase", a.phase, b.phase);
  f("delay", a.delay, b.delay);
  f("fade_in", a.fade_in, b.fade_in);
  f("smooth", a.smooth, b.smooth);
  // Compared as a double here, because passing it through f would narrow it to float and could
  // hide a difference.
  if (bits(a.elapsed) != bits(b.elapsed)) diff += " elapsed";
  f("previous", a.previous, b.previous);
  i("steps", a.steps, b.steps);
  i("quantize", a.quantize, b.quantize);
  i("wave", a.wave, b.wave);
  i("one_shot", a.one_shot, b.one_shot);
  i("semi_lock", a.semi_lock, b.semi_lock);
  i("done", a.done, b.done);
  f("rate_base", a.rate_base, b.rate_base);
  f("level_factor", a.level_factor, b.level_factor);
  f("depth_factor", a.depth_factor, b.depth_factor);
  f("level", a.level, b.level);
  f("period_cache.rate", a.period_cache.rate, b.period_cache.rate);
  if (bits(a.period_cache.seconds) != bits(b.period_cache.seconds)) diff += " period_cache.seconds";
  f("inc_rate_key", a.inc_rate_key, b.inc_rate_key);
  f("inc_sample_rate_key", a.inc_sample_rate_key, b.inc_sample_rate_key);
  f("increment", a.increment, b.increment);
  return diff;
}

// Phases that reach every branch of the waves: the ends of 0..1, just around the square and
// pulse edges and the step boundaries, signed zeros, negatives, values past 1, huge ones,
// infinities and NaN.
std::vector<float> awkward_phases() {
  std::vector<float> x = {0.0f,  -0.0f, 1.0f,   0.5f,   0.27f,  0.13f,  0.25f,  0.75f, 0.999999f,
                          1e-30f, -1e-30f, -0.3f, -1.0f, -2.5f, 1.5f,   2.0f,   7.25f, 1e7f,
                          8388607.5f, 8388608.0f, 3e9f, 1e20f, kInf, -kInf, kNaN, -kNaN};
  for (float edge : {0.5f, 0.27f, 0.13f, 1.0f, 0.0f, 0.125f, 1.0f / 3.0f}) {
    // The nearest floats on either side of each edge show whether a comparison is < or <=.
    x.push_back(std::nextafter(edge, -1.0f));
    x.push_back(std::nextafter(edge, 2.0f));
  }
  // Multiples of 1/256 fall exactly on the step boundaries of 2, 16 and 64 steps.
  for (int k = 0; k <= 256; ++k) x.push_back(static_cast<float>(k) / 256.0f);
  // A fixed seed makes a failing phase turn up again on the next run.
  std::mt19937 rng(7u);
  std::uniform_real_distribution<float> u(0.0f, 1.0f);
  for (int k = 0; k < 2000; ++k) x.push_back(u(rng));
  return x;
}

// Counters that make t = cycles + frac(x) land on every path of the hash: small, past 2^24
// (where the fraction is lost), where y * 7919 passes 2^32, and near the top of 64 bits.
constexpr std::uint64_t kCycleCounts[] = {0,          1,          2,          41,
                                          16777215,   16777216,   16777217,   542000,
                                          542353,     542354,     1000003,    4294967295ull,
                                          4294967296ull, 1ull << 40, 1ull << 63, ~0ull};

TEST(LfoStep, WaveValueMatchesTheFirstFormForEveryWaveAndAwkwardPhase) {
  const auto phases = awkward_phases();
  Lfo l;
  // Every step has its own value, so reading the wrong index shows as a mismatch.
  for (std::size_t k = 0; k < l.step_values.size(); ++k) l.step_values[k] = static_cast<float>(k) * 0.03f - 1.0f;
  for (int wave = 0; wave <= 13; ++wave) {  // 11..13 read as sine
    l.wave = static_cast<std::uint8_t>(wave);
    for (std::uint8_t steps : {0, 1, 2, 3, 16, 63, 64, 65, 255}) {
      // Only the step wave reads the step count, so the other waves run once, with 16.
      if (wave != Lfo::kSteps && steps != 16) continue;
      l.steps = steps;
      for (std::uint64_t cycles : kCycleCounts) {
        l.cycles = cycles;
        for (float x : phases) {
          ASSERT_EQ(bits(l.wave_value(x)), bits(ref::wave_value(l, x)))
              << "wave " << wave << " steps " << int(steps) << " cycles " << cycles << " x " << x;
        }
      }
    }
  }
}

TEST(LfoStep, HashMatchesTheFirstForm) {
  std::vector<float> y = awkward_phases();
  // 1.8e19 and 1.9e19 lie on either side of 2^64, about 1.845e19, where the whole part stops
  // fitting 64 bits.
  for (float v : {542353.0f, 542354.0f, 542354.5f, 16777216.0f, 1e15f, 1.8e19f, 1.9e19f, 1e30f}) y.push_back(v);
  for (float v : y) {
    ASSERT_EQ(bits(modulation_detail::lfo_hash(v)), bits(ref::lfo_hash(v))) << v;
  }
}

// One LFO with random settings, stepped (or advanced) and controlled per sample by the
// current code and by the first form side by side.
struct Trial {
  Lfo lfo;
  bool needed = true;  // step, else only advance
  bool controlled = false;
  bool depth_routed = false;
};

// Mixes ordinary settings with occasional extreme ones. All draws come from the one generator, so
// adding or moving a draw changes every later trial.
Trial random_trial(std::mt19937& rng) {
  auto pick = [&](std::initializer_list<float> v) {
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  auto u = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
  Trial t;
  Lfo& l = t.lfo;
  for (float& s : l.step_values) s = u(-1.0f, 1.0f);
  l.wave = static_cast<std::uint8_t>(rng() % 12);
  l.rate = rng() % 6 == 0 ? pick({0.0f, 200.0f, 1000.0f, 30000.0f, -3.0f, kNaN, kInf}) : u(0.01f, 40.0f);
  l.delay = rng() % 3 == 0 ? u(0.0f, 0.01f) : 0.0f;
  // 0.0000005 lies below the threshold of 0.000001 and so counts as no fade, while 1e30 keeps the
  // fade practically at 0.
  l.fade_in = rng() % 3 == 0 ? pick({0.0f, 0.0000005f, 0.002f, 0.02f, 1e30f}) : 0.0f;
  l.smooth = rng() % 3 == 0 ? pick({0.0f, 0.0000005f, 0.2f, 0.9f, 0.999f, 2.0f, kNaN}) : 0.0f;
  l.steps = static_cast<std::uint8_t>(rng() % 80);
  l.quantize = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng() % 20) : 0;
  l.one_shot = rng() % 5 == 0;
  l.semi_lock = rng() % 5 == 0;
  // A sample rate of 0 or NaN makes the increment infinite or NaN, or 0 where the guard in
  // advance_phase catches it.
  const float rate = rng() % 8 == 0 ? pick({1000.0f, 44100.0f, 0.0f, kNaN}) : 48000.0f;
  l.start(rng() % 8 == 0 ? pick({-0.0f, -0.25f, 1.0f, 3.7f, kNaN, kInf}) : u(0.0f, 1.0f), rate);
  l.level = u(0.0f, 1.0f);
  // Written after start(), so these raw values are what the first step sees.
  if (rng() % 4 == 0) l.cycles = kCycleCounts[rng() % std::size(kCycleCounts)];
  if (rng() % 10 == 0) l.phase = pick({-0.0f, -0.5f, 1.0f, 2.5f, kNaN});  // set directly on the record
  t.needed = rng() % 4 != 0;
  t.controlled = rng() % 2 == 0;
  t.depth_routed = rng() % 2 == 0;
  return t;
}

TEST(LfoStep, StepAdvanceAndControlMatchTheFirstFormOnRandomLfos) {
  DenormalGuard ftz;
  std::mt19937 rng(424242u);
  for (int trial = 0; trial < 1500; ++trial) {
    Trial t = random_trial(rng);
    // Both records begin as copies of one trial, and each is then changed only by its own
    // implementation.
    Lfo mine = t.lfo;
    Lfo theirs = t.lfo;
    const int samples = 200 + static_cast<int>(rng() % 800);
    for (int i = 0; i < samples; ++i) {
      if (rng() % 97 == 0) t.needed = !t.needed;  // the voice's choice changes per block
      if (t.needed) {
        // Both sides use the current scaled(), each on its own record, so the comparison targets
        // step() and the factors it is scaled by.
        const float a = mine.scaled(mine.step());
        const float b = theirs.scaled(ref::step(theirs));
        ASSERT_EQ(bits(a), bits(b)) << "trial " << trial << " sample " << i << ": " << a << " vs " << b;
      } else {
        mine.advance();
        ref::advance(theirs);
      }
      if (t.controlled) {
        // Route sums: mostly small moves, some held for a while, some out of range.
        float rate_sum = 0.0f;
        // In the other half of each 16 samples the sum stays 0 and the rate settles at rate_base,
        // which exercises the reuse of the cached increment.
        if (i % 16 < 8) rate_sum = std::uniform_real_distribution<float>(-5.0f, 5.0f)(rng);
        if (rng() % 50 == 0) rate_sum = kNaN;
        if (rng() % 50 == 0) rate_sum = 1e6f;
        const float level_sum = rng() % 3 == 0 ? std::uniform_real_distribution<float>(-2.0f, 1.0f)(rng) : 0.0f;
        const float depth_sum = rng() % 40 == 0 ? kNaN : std::uniform_real_distribution<float>(-0.5f, 1.5f)(rng);
        mine.apply_control(rate_sum, level_sum, depth_sum, t.depth_routed);
        ref::apply_control(theirs, rate_sum, level_sum, depth_sum, t.depth_routed);
      }
      // Checked after every sample, because an advanced sample has no output to compare and a
      // drift in state might reach the output much later.
      ASSERT_EQ(record_difference(mine, theirs), "") << "trial " << trial << " sample " << i;
    }
  }
}

TEST(LfoStep, PerSamplePathAllocatesNothing) {
  DenormalGuard ftz;
  std::mt19937 rng(99u);
  std::vector<Trial> trials;
  for (int k = 0; k < 64; ++k) trials.push_back(random_trial(rng));
  // Opened after the trials are built, so the growth of the vector is not counted.
  test::AllocationScope scope;
  for (Trial& t : trials) {
    for (int i = 0; i < 512; ++i) {
      // Each pass makes all three calls whatever the trial's flags say, so every settings mix runs
      // through the whole per-sample path.
      t.lfo.step();
      t.lfo.advance();
      t.lfo.apply_control(0.1f, -0.2f, 0.5f, true);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
