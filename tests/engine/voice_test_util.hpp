// Shared helpers of the voice tests: a voice filled directly (as voice start would leave
// it, without the engine), block rendering, and a double-precision spectrum.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <complex>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "dsp/dsp_common.hpp"
#include "modulation/modmatrix.hpp"
#include "voice/voice.hpp"

namespace moravox::test {

inline constexpr float kTestRate = 48000.0f;

// A float's bit pattern, for the checks that must hold bit for bit.
inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }

// Adds a route to the voice by its source and destination names, as a patch names them.
inline void add_route(Voice& v, const char* source, const char* dest, float amount) {
  const auto r = make_mod_route(source, dest, amount);
  ASSERT_TRUE(r.has_value()) << source << " -> " << dest;
  v.routes.routes[v.routes.count++] = *r;
}

// Renders one block of n samples on both voices at `gain` and checks that their outputs agree
// bit for bit; `what` names the case and block in a failure (callers wrap it in
// ASSERT_NO_FATAL_FAILURE to stop at the first difference).
inline void expect_same_block(Voice& a, Voice& b, std::size_t n, float gain, const std::string& what) {
  std::vector<float> l1(n, 0.0f), r1(n, 0.0f), l2(n, 0.0f), r2(n, 0.0f);
  a.render(l1.data(), r1.data(), n, gain);
  b.render(l2.data(), r2.data(), n, gain);
  for (std::size_t i = 0; i < n; ++i) {
    ASSERT_EQ(bits(l1[i]), bits(l2[i])) << what << " sample " << i;
    ASSERT_EQ(bits(r1[i]), bits(r2[i])) << what << " sample " << i;
  }
}

// Renders the two voices, one through the lane pass and one through the general loop, over
// blocks of varied sizes and checks that their outputs and states agree bit for bit.
inline void expect_same(Voice& lanes, Voice& general, const std::string& name) {
  lanes.front_lanes = true;
  general.front_lanes = false;
  const std::size_t sizes[] = {128, 1, 63, 200, 64, 333, 7, 4};
  for (std::size_t b = 0; b < std::size(sizes); ++b) {
    ASSERT_NO_FATAL_FAILURE(
        expect_same_block(lanes, general, sizes[b], 1.0f, name + " block " + std::to_string(b)));
    for (std::size_t o = 0; o < kVoiceOscCount; ++o) {
      const VoiceOsc& a = lanes.oscs[o];
      const VoiceOsc& g = general.oscs[o];
      ASSERT_EQ(bits(a.phase), bits(g.phase)) << name << " block " << b << " osc " << o;
      ASSERT_EQ(bits(a.pm_sum), bits(g.pm_sum)) << name << " osc " << o;
      ASSERT_EQ(bits(a.pm_applied), bits(g.pm_applied)) << name << " osc " << o;
      ASSERT_EQ(bits(a.prev_out), bits(g.prev_out)) << name << " osc " << o;
      ASSERT_EQ(bits(a.fm_sign), bits(g.fm_sign)) << name << " osc " << o;
      ASSERT_EQ(a.table_level, g.table_level) << name << " osc " << o;
      ASSERT_EQ(bits(a.table_freq), bits(g.table_freq)) << name << " osc " << o;
    }
    for (std::size_t k = 0; k < kVoiceMeterCount; ++k) ASSERT_EQ(bits(lanes.meters[k]), bits(general.meters[k]));
    ASSERT_EQ(lanes.samples, general.samples) << name;
    ASSERT_EQ(bits(lanes.glide_offset), bits(general.glide_offset)) << name;
    ASSERT_EQ(bits(lanes.fm_depth), bits(general.fm_depth)) << name;
  }
}

// One oscillator voice: oscillator 1 a saw at `hz`, level 1, amplitude from envelope 1
// (attack 0, sustain 1), both filters bypassed, every other source off, layout 1.
inline Voice make_test_voice(float hz = 440.0f, float rate = kTestRate) {
  Voice v;
  v.sample_rate = rate;
  v.tables = get_shared_mip_tables(rate);
  v.routes.routes[0] = kBuiltinEnvRoute;
  v.routes.count = 1;
  for (Envelope& e : v.envs) {
    e.attack = 0.0f;
    e.decay = 0.0f;
    e.sustain = 1.0f;
    e.release = 0.0f;
    e.level = 1.0f;
    e.start(1.0f, rate);
  }
  for (Lfo& l : v.lfos) l.start(0.0f, rate);
  for (VoiceOsc& o : v.oscs) {
    o.on = false;
    o.env.start(1.0f, rate);
  }
  VoiceOsc& o = v.oscs[0];
  o.on = true;
  o.wave = OscWave::Saw;
  o.level = 1.0f;
  o.initial_level = 0.0f;
  o.env_level = 128.0f;
  o.env_source = EnvSource::Env1;
  o.increment = hz / rate;
  for (VoiceNoise& nz : v.noises) {
    nz.on = false;
    nz.env.start(1.0f, rate);
  }
  v.amp.oscs_level = 128.0f;
  v.amp.vca_level = 128.0f;
  v.dfilter.bypass = true;
  v.afilter.bypass = true;
  v.dfilters = {DigitalFilter(v.dfilter.kind, false, rate), DigitalFilter(v.dfilter.kind, false, rate)};
  v.afilters = {AnalogFilter(v.afilter.model, rate, 0.0f, 1000.0f, 0.0f),
                AnalogFilter(v.afilter.model, rate, 0.0f, 1000.0f, 0.0f)};
  v.layout = build_fm_layout(0);
  v.smoothing.coeff = 1.0f - std::exp(-1.0f / (0.005f * rate));
  v.settle_smoothing();
  v.smoothing.target[VoiceSmoothing::kPatchLevel] = std::numeric_limits<float>::quiet_NaN();
  return v;
}

struct Stereo {
  std::vector<float> left;
  std::vector<float> right;
};

// Renders `total` samples in blocks of `block` into cleared buffers.
inline Stereo render_voice(Voice& v, std::size_t total, std::size_t block = 256,
                           float level = 1.0f) {
  Stereo out{std::vector<float>(total, 0.0f), std::vector<float>(total, 0.0f)};
  for (std::size_t pos = 0; pos < total; pos += block) {
    const std::size_t n = std::min(block, total - pos);
    v.render(out.left.data() + pos, out.right.data() + pos, n, level);
  }
  return out;
}

// In-place radix-2 FFT in double precision (size a power of two).
inline void fft_double(std::vector<std::complex<double>>& a) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(a[i], a[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * kPi / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w(std::cos(ang * static_cast<double>(k)),
                                     std::sin(ang * static_cast<double>(k)));
        const std::complex<double> u = a[i + k];
        const std::complex<double> t = a[i + k + len / 2] * w;
        a[i + k] = u + t;
        a[i + k + len / 2] = u - t;
      }
    }
  }
}

// Power spectrum (|X|^2, bins 0..N/2) of x[start, start + N) with a 4-term Blackman-Harris
// window (sidelobes below -92 dB).
inline std::vector<double> power_spectrum(const std::vector<float>& x, std::size_t start,
                                          std::size_t size) {
  std::vector<std::complex<double>> a(size);
  for (std::size_t i = 0; i < size; ++i) {
    const double t = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(size);
    const double w = 0.35875 - 0.48829 * std::cos(t) + 0.14128 * std::cos(2 * t) -
                     0.01168 * std::cos(3 * t);
    a[i] = w * static_cast<double>(x[start + i]);
  }
  fft_double(a);
  std::vector<double> p(size / 2 + 1);
  for (std::size_t k = 0; k < p.size(); ++k) p[k] = std::norm(a[k]);
  return p;
}

inline double to_db(double power) { return 10.0 * std::log10(std::max(power, 1e-300)); }

}  // namespace moravox::test
