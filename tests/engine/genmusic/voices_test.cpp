// The generative voices and the session mix: whole seeds through the session harness
// (level band, finiteness, no allocation, no denormal build-up), single voices on the mix
// bus (pad branches, chorus reads, the glass partial's hold, phase alignment), and the
// session's life: ending, the drone switch, released and paused sends.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "alloc_counter.hpp"
#include "session_harness.hpp"

namespace moravox::genmusic {
namespace {

using test::SessionHarness;
using test::StereoBuffer;

constexpr double kRate = 48000.0;

double rms(const StereoBuffer& b, std::size_t from = 0) {
  double sum = 0.0;
  std::size_t n = 0;
  for (std::size_t i = from; i < b.left.size(); ++i) {
    sum += static_cast<double>(b.left[i]) * b.left[i] + static_cast<double>(b.right[i]) * b.right[i];
    n += 2;
  }
  return n ? std::sqrt(sum / static_cast<double>(n)) : 0.0;
}

bool all_finite(const StereoBuffer& b) {
  for (std::size_t i = 0; i < b.left.size(); ++i) {
    if (!std::isfinite(b.left[i]) || !std::isfinite(b.right[i])) return false;
  }
  return true;
}

// When MORAVOX_GEN_WAV_DIR names a folder, renders are left there for listening.
void maybe_write(const std::string& name, const StereoBuffer& b) {
  if (const char* dir = std::getenv("MORAVOX_GEN_WAV_DIR")) {
    test::write_stereo_wav(std::string(dir) + "/" + name + ".wav", b, static_cast<std::uint32_t>(kRate));
  }
}

// A mix bus and what a voice reads, for rendering single voices.
struct Bus {
  std::vector<float> lanes = std::vector<float>(kMixLanes * kSubBlock, 0.0f);
  std::array<float, kSubBlock> ramp{};
  std::vector<float> noise = test::noise_table(kRate);
  VoiceBlock block;
  Bus() {
    ramp.fill(1.0f);
    block.sample_rate = kRate;
    block.noise = noise;
    block.tables = &init_bandlimited_tables();
    block.sine = &init_sine_table();
    block.fx_ramp = ramp.data();
    block.bus = lanes.data();
  }
  // Clears the bus for the sub-block starting at `now`.
  void begin(double now) {
    std::fill(lanes.begin(), lanes.end(), 0.0f);
    block.now = now;
  }
  const float* lane(std::size_t k) const { return lanes.data() + k * kSubBlock; }
};

void constant(BreakpointEnvelope& e, double value) {
  e.clear();
  e.insert({BreakpointKind::Step, 0.0, 0.0, value});
}

// ---------------------------------------------------------------- whole sessions

TEST(GenVoicesSession, Seed12345IsAudibleFiniteAndInItsLevelBand) {
  SessionHarness h(12345);
  const StereoBuffer out = h.render(30.0);
  maybe_write("seed_12345", out);
  ASSERT_TRUE(all_finite(out));
  // Band recorded after listening and looking at the spectrogram: pads, drone and bass
  // carry most of the energy; the fade-in takes the first 4 s.
  const double level = rms(out, static_cast<std::size_t>(8.0 * kRate));
  EXPECT_GT(level, 0.14);
  EXPECT_LT(level, 0.28);
  // Both channels carry sound in every later stretch of 2 s (nothing drops out).
  for (double t = 6.0; t + 2.0 <= 30.0; t += 2.0) {
    StereoBuffer part;
    const auto a = static_cast<std::size_t>(t * kRate), z = static_cast<std::size_t>((t + 2.0) * kRate);
    part.left.assign(out.left.begin() + a, out.left.begin() + z);
    part.right.assign(out.right.begin() + a, out.right.begin() + z);
    EXPECT_GT(rms(part), 0.005) << "silent from " << t << " s";
  }
}

TEST(GenVoicesSession, RenderingAllocatesNothing) {
  SessionHarness h(12345);
  h.render(2.0);  // warm: first steps, tables
  moravox::test::AllocationScope scope;
  for (int k = 0; k < 2000; ++k) h.render_sub_block();  // about 5 s with steps and ticks
  EXPECT_EQ(scope.count(), 0u);
}

// After the music and its echoes are gone, every filter state is exactly zero.
TEST(GenVoicesSession, LongSilenceLeavesNoFilterStateBehind) {
  SessionHarness h(777);
  h.render(12.0);
  h.context().layer_gain.fill(0.0);  // no new notes, the drone goes off
  h.session().update_drone(false, 0.0);
  h.render(60.0);
  GenSession& s = h.session();
  auto zero = [](const Biquad& f) { return f.l1 == 0.0 && f.l2 == 0.0 && f.r1 == 0.0 && f.r2 == 0.0; };
  for (std::size_t k = 0; k < s.filters.size(); ++k) EXPECT_TRUE(zero(s.filters[k])) << "filter " << k;
}

// A voice whose input falls silent while it still plays: its filter ends exactly at zero.
TEST(GenVoicesMetal, NoiseTailLeavesNoFilterState) {
  Bus bus;
  MetalVoice v;
  v.active = true;
  v.start = 0.0;
  v.end = 100.0;
  v.noise_remaining = 2000;
  v.highpass.set(3000.0, 0.0, kRate);
  constant(v.amp_env, 1.0);
  constant(v.strike_env, 1.0);
  v.pan = {1.0f, 1.0f};
  float loudest = 0.0f;
  for (int k = 0; k < 1000; ++k) {
    bus.begin(k * static_cast<double>(kSubBlock) / kRate);
    render_metal_voice(v, bus.block);
    for (std::size_t i = 0; i < kSubBlock; ++i) loudest = std::max(loudest, std::fabs(bus.lane(lane::kMetal)[i]));
  }
  EXPECT_GT(loudest, 0.1f);
  EXPECT_EQ(v.noise_index, 2000u);
  EXPECT_EQ(v.highpass.l1, 0.0);
  EXPECT_EQ(v.highpass.l2, 0.0);
  EXPECT_TRUE(v.active);
}

// Seeds of different textures: finite and audible, none clipping far past full scale.
TEST(GenVoicesSession, SeedsOfDifferentTexturesSound) {
  struct Case {
    std::uint32_t seed;
    bool light;
  };
  for (const Case c : {Case{1, false}, Case{777, false}, Case{2024, false}, Case{9001, true}}) {
    SCOPED_TRACE(testing::Message() << "seed " << c.seed << (c.light ? " light" : ""));
    SessionHarness h(c.seed, kRate, test::kDefaultLayerGains, test::kDefaultMood, c.light);
    const StereoBuffer out = h.render(20.0);
    maybe_write("seed_" + std::to_string(c.seed) + (c.light ? "_light" : ""), out);
    ASSERT_TRUE(all_finite(out));
    const double level = rms(out, static_cast<std::size_t>(6.0 * kRate));
    EXPECT_GT(level, 0.01);
    float peak = 0.0f;
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      peak = std::max({peak, std::fabs(out.left[i]), std::fabs(out.right[i])});
    }
    EXPECT_LT(peak, 2.0f);
  }
}

// ---------------------------------------------------------------- single voices

// A pad of one 440 Hz sine partial through a fixed low-pass at full amplitude.
GenVoice test_pad(std::uint8_t kind, double swell) {
  GenVoice v = GenVoice::make(kRate);
  v.active = true;
  v.start_time = 0.0;
  v.end_time = v.tail_end = 100.0;
  v.curve_span = 10.0;
  v.cutoff_curve.fill(1500.0);
  v.resonance_curve.fill(0.0);
  v.partial_count = 1;
  v.partials[0].frequency = 440.0;
  v.partials[0].level = 0.5f;
  v.low_end = 0.0;  // no low tone
  v.root_tone.reset();
  v.modulation_kind = kind;
  constant(v.amp_env, 1.0);
  constant(v.swell_a, swell);
  constant(v.swell_b, swell);
  // Fixed delays of 10 and 23 samples (no sweep), placed apart in the image.
  v.branch_a = {0.9f, 0.2f, 10.0 / kRate, 0.3, 0.0};
  v.branch_b = {0.3f, 0.7f, 23.0 / kRate, 0.4, 0.0};
  return v;
}

struct PadRun {
  std::vector<float> left, right;
};

PadRun render_pad(GenVoice v, int blocks) {
  Bus bus;
  PadRun r;
  for (int k = 0; k < blocks; ++k) {
    bus.begin(k * static_cast<double>(kSubBlock) / kRate);
    render_pad_voice(v, bus.block);
    r.left.insert(r.left.end(), bus.lane(lane::kPad), bus.lane(lane::kPad) + kSubBlock);
    r.right.insert(r.right.end(), bus.lane(lane::kPad + 1), bus.lane(lane::kPad + 1) + kSubBlock);
  }
  return r;
}

TEST(GenVoicesPad, ModulationKindsShareTheFilteredPartials) {
  const PadRun plain = render_pad(test_pad(0, 0.0), 6);
  for (std::size_t i = 0; i < plain.left.size(); ++i) ASSERT_EQ(plain.left[i], plain.right[i]);
  ASSERT_GT(*std::max_element(plain.left.begin(), plain.left.end()), 0.1f);

  struct Case {
    std::uint8_t kind;
    double swell;
    bool branches;
  };
  for (const Case c : {Case{1, 0.0, false}, Case{2, 0.0, false}, Case{1, 1.0, true}}) {
    SCOPED_TRACE(testing::Message() << "kind " << int(c.kind) << " swell " << c.swell);
    const GenVoice v = test_pad(c.kind, c.swell);
    const PadRun mod = render_pad(v, 6);
    for (std::size_t i = 0; i < plain.left.size(); ++i) {
      double want_l = 0.6 * plain.left[i];
      double want_r = 0.6 * plain.right[i];
      if (c.branches) {
        // The chorus lines hold the filtered partials 10 and 23 samples back.
        const double a = i >= 10 ? plain.left[i - 10] : 0.0;
        const double b = i >= 23 ? plain.left[i - 23] : 0.0;
        want_l += a * v.branch_a.left_gain + b * v.branch_b.left_gain;
        want_r += a * v.branch_a.right_gain + b * v.branch_b.right_gain;
      }
      ASSERT_NEAR(mod.left[i], want_l, 2e-6) << i;
      ASSERT_NEAR(mod.right[i], want_r, 2e-6) << i;
    }
  }
}

TEST(GenVoicesPad, ChorusReadsBeforeItWritesAndHoldsItsDelay) {
  DelayLine line;
  line.buffer.assign(16, 0.0f);
  for (int k = 1; k <= 40; ++k) line.push(static_cast<float>(k));  // last input 40
  const double top = chorus_read(line, 14.0);                       // length - 2
  struct Case {
    double delay;
    double want;
  };
  for (const Case c : {Case{1.0, 40.0}, Case{2.0, 39.0}, Case{2.25, 38.75}, Case{14.0, 27.0},
                       Case{15.0, top}, Case{1e9, top}, Case{0.0, 25.0}, Case{-3.0, 25.0},
                       Case{std::nan(""), 25.0}}) {
    EXPECT_DOUBLE_EQ(chorus_read(line, c.delay), c.want) << "delay " << c.delay;
  }
}

TEST(GenVoicesGlass, PartialIsHeldAtNyquist) {
  Bus bus;
  GlassVoice v;
  v.active = true;
  v.start = 3.0 / kRate;
  v.end = 1.0;
  v.frequency = 20000.0;
  v.pan = {1.0f, 1.0f};
  constant(v.amp_env, 1.0);
  GlassVoice plain = v;  // the same tone alone, for comparison
  bus.begin(0.0);
  render_glass_voice(v, bus.block);
  // 125 samples at half a period each: the phase rests at 0.5, and the partial reads the
  // sine's zero crossings only.
  EXPECT_NEAR(v.partial_phase, 0.5, 1e-9);
  std::vector<float> with(bus.lane(lane::kGlass), bus.lane(lane::kGlass) + kSubBlock);
  bus.begin(0.0);
  for (std::size_t i = 3; i < kSubBlock; ++i) {
    with[i] -= plain.osc.next(*bus.block.tables, plain.frequency, kRate);
    ASSERT_NEAR(with[i], 0.0, 1e-6) << i;
  }
}

// A voice that starts inside a sub-block, or is first rendered late, sounds in phase with
// its nominal start.
TEST(GenVoicesCommon, LateStartStaysInPhase) {
  PluckVoice v;
  v.active = true;
  v.start = 0.0105;  // inside the fourth sub-block
  v.end = 1.0;
  v.frequency = 331.0;
  v.osc.wave = static_cast<std::uint8_t>(OscWave::Saw);
  v.pan = {1.0f, 0.5f};
  constant(v.amp_env, 0.7);
  Bus bus;
  std::vector<float> timely;
  PluckVoice a = v;
  for (int k = 0; k < 20; ++k) {
    bus.begin(k * static_cast<double>(kSubBlock) / kRate);
    render_pluck_voice(a, bus.block);
    timely.insert(timely.end(), bus.lane(lane::kSeq), bus.lane(lane::kSeq) + kSubBlock);
  }
  PluckVoice late = v;
  const int first_block = 12;
  for (int k = first_block; k < 20; ++k) {
    bus.begin(k * static_cast<double>(kSubBlock) / kRate);
    render_pluck_voice(late, bus.block);
    for (std::size_t i = 0; i < kSubBlock; ++i) {
      ASSERT_NEAR(bus.lane(lane::kSeq)[i], timely[k * kSubBlock + i], 1e-4) << k << " " << i;
    }
  }
  EXPECT_EQ(timely[503], 0.0f);  // before the start
  EXPECT_NE(timely[505], 0.0f);
}

// ---------------------------------------------------------------- session life

void silence_pools(GenSession& s) {
  for (auto& v : s.pad_pool) v.active = false;
  for (auto& v : s.formant_pool) v.active = false;
  for (auto& v : s.bell_pool) v.active = false;
  for (auto& v : s.pluck_pool) v.active = false;
  for (auto& v : s.glass_pool) v.active = false;
  for (auto& v : s.metal_pool) v.active = false;
  for (auto& v : s.bass_pool) v.active = false;
  for (auto& v : s.gust_pool) v.active = false;
  for (auto& v : s.glide_pool) v.active = false;
}

TEST(GenVoicesSession, EndingSessionWaitsOnlyForVoicesThatRingOn) {
  struct Case {
    const char* left;
    bool stays_active;
  };
  for (const Case c : {Case{"bass", false}, Case{"glide", false}, Case{"bass+glide", false},
                       Case{"pluck", true}, Case{"gust", true}, Case{"none", false}}) {
    SCOPED_TRACE(c.left);
    SessionHarness h(4242);
    h.render(1.0);
    GenSession& s = h.session();
    silence_pools(s);
    const std::string left = c.left;
    const double far = h.now() + 100.0;
    if (left.find("bass") != std::string::npos) {
      s.bass_pool[0].active = true;
      s.bass_pool[0].started = false;
      s.bass_pool[0].start = h.now();
      s.bass_pool[0].stop = far;
    }
    if (left.find("glide") != std::string::npos) {
      s.glide_pool[0] = GlideVoice{};
      s.glide_pool[0].active = true;
      s.glide_pool[0].start = h.now();
      s.glide_pool[0].end = far;
    }
    if (left == "pluck") {
      s.pluck_pool[0] = PluckVoice{};
      s.pluck_pool[0].active = true;
      s.pluck_pool[0].start = h.now();
      s.pluck_pool[0].end = far;
    }
    if (left == "gust") {
      s.gust_pool[0].active = true;
      s.gust_pool[0].start = h.now();
      s.gust_pool[0].end = far;
    }
    h.release();
    s.end_time = h.now();
    h.render_sub_block();
    EXPECT_TRUE(s.ending);
    EXPECT_FALSE(s.drone_on);
    EXPECT_EQ(s.active, c.stays_active);
  }
}

TEST(GenVoicesSession, DroneStopsAtGainZeroAndRestartsFromPhaseZero) {
  for (const bool ending : {false, true}) {
    SCOPED_TRACE(ending ? "ending" : "playing");
    SessionHarness h(31337);
    h.render(3.0);
    GenSession& s = h.session();
    ASSERT_TRUE(s.drone_on);
    s.update_drone(false, 0.0);
    EXPECT_FALSE(s.drone_on);
    std::array<double, 6> phases{};
    for (std::size_t k = 0; k < 6; ++k) phases[k] = s.drone_oscs[k].osc.phase;
    h.render_sub_block();
    for (std::size_t k = 0; k < 6; ++k) EXPECT_EQ(s.drone_oscs[k].osc.phase, phases[k]);
    s.ending = ending;
    s.update_drone(false, 1.5);
    EXPECT_EQ(s.drone_on, !ending);
    if (!ending) {
      for (const DroneUnit& u : s.drone_oscs) {
        EXPECT_EQ(u.osc.phase, 0.0);
        EXPECT_TRUE(std::isnan(u.osc.cached_frequency));
        EXPECT_EQ(u.osc.pulse_index, 40u);
      }
    }
  }
}

// A released session fades its dry signal while its sends keep their full level until it
// ends; a paused one fades both.
TEST(GenVoicesSession, ReleasedSendsHoldAndPausedSendsFade) {
  SessionHarness twin(9001), released(9001), paused(9001);
  for (SessionHarness* h : {&twin, &released, &paused}) {
    h->render(15.0);
    h->stop_stepping();
  }
  released.release();
  paused.pause();
  double twin_send = 0.0, twin_dry = 0.0, paused_send = 0.0, released_dry = 0.0;
  const auto blocks = static_cast<int>(3.0 * kRate / kSubBlock);  // before the end time
  for (int k = 0; k < blocks; ++k) {
    twin.render_sub_block();
    released.render_sub_block();
    paused.render_sub_block();
    for (std::size_t i = 0; i < kSubBlock; ++i) {
      ASSERT_EQ(released.send_left()[i], twin.send_left()[i]) << k;
      ASSERT_EQ(released.send_right()[i], twin.send_right()[i]) << k;
      if (k > blocks - 40) {
        twin_send += std::fabs(twin.send_left()[i]);
        twin_dry += std::fabs(twin.dry_left()[i]);
        paused_send += std::fabs(paused.send_left()[i]);
        released_dry += std::fabs(released.dry_left()[i]);
      }
    }
  }
  ASSERT_FALSE(released.session().ending);
  EXPECT_GT(twin_send, 0.0);
  EXPECT_LT(paused_send, 0.05 * twin_send);
  EXPECT_LT(released_dry, 0.05 * twin_dry);
  // From its end time on the released session adds no dry signal but still sends.
  while (!released.session().ending) released.render_sub_block();
  double sent = 0.0;
  for (int k = 0; k < 100 && released.session().active; ++k) {
    for (std::size_t i = 0; i < kSubBlock; ++i) {
      ASSERT_EQ(released.dry_left()[i], 0.0f);
      ASSERT_EQ(released.dry_right()[i], 0.0f);
      sent += std::fabs(released.send_left()[i]);
    }
    released.render_sub_block();
  }
  EXPECT_GT(sent, 0.0);
}

TEST(GenVoicesSession, LayerLevelsFollowGainsMetersAndSends) {
  SessionHarness h(2024);
  h.render(10.0);
  GenSession& s = h.session();
  StepContext ctx = h.context();
  ctx.layer_gain = {0.5, 0.25, 2.0, 1.0, 0.3, 0.4, 0.6, 0.7, 0.8, 1.0, 1.0};
  ctx.send_on.fill(false);
  ctx.send_on[5] = true;
  s.meters[0].auto_gain = 2.0;
  s.present.fill(false);
  s.present[5] = true;
  const double before = s.present_levels[6].target;
  s.apply_layer_levels(ctx, 0.5);
  const double c = std::exp(-1.0 / (0.5 * kRate));
  EXPECT_DOUBLE_EQ(s.main_levels[0].target, 1.0);  // 0.5 * auto gain 2
  EXPECT_DOUBLE_EQ(s.main_levels[2].target, 2.0 * s.meters[2].auto_gain);
  EXPECT_DOUBLE_EQ(s.main_levels[0].coefficient, c);
  EXPECT_DOUBLE_EQ(s.present_levels[5].target, 0.4 * (s.meters[5].enabled ? s.meters[5].auto_gain : 1.0));
  EXPECT_EQ(s.present_levels[6].target, before);  // not present: untouched
  for (std::size_t l = 0; l < kLayerCount; ++l) {
    EXPECT_EQ(s.send_levels[l].target, l == 5 ? 1.0 : 0.0);
    EXPECT_DOUBLE_EQ(s.send_levels[l].coefficient, c);
  }
  s.apply_layer_levels(ctx, 0.0);  // held at a microsecond
  EXPECT_DOUBLE_EQ(s.main_levels[1].coefficient, std::exp(-1.0 / (0.000001 * kRate)));
}

}  // namespace
}  // namespace moravox::genmusic
