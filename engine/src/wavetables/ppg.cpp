/*
 * Synthesises a ROM of 16-bit waves from formulas and turns one of its tables into a 256-frame
 * wavetable. generate_ppg_rom has from_spectrum sum the harmonics that ppg_harmonic supplies and
 * writes the scaled samples as bytes; ppg_rom keeps one such image for the process.
 * build_ppg_wavetable decodes the 64 waves of a table, stretches each to 2048 samples, then
 * crossfades neighbours into frames. Writer and reader must agree on byte order and on the offset
 * formula.
 */
#include "wavetables/ppg.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <functional>

#include "dsp/dsp_common.hpp"
#include "wavetables/factory_gen.hpp"
#include "dsp/fft.hpp"

namespace moravox {
namespace {

constexpr int kTop = 63;  // highest harmonic of a 128-sample cycle below Nyquist
constexpr double kLevel = 0.9;

using Harmonic = std::function<std::complex<double>(int)>;

// Only the positive-frequency bins are filled, so the transform's output is complex and its
// imaginary part is the wave: a real coefficient gives a sine, an imaginary one a cosine. Bin 0
// stays zero, so the wave carries no offset.
std::array<double, kPpgWaveLength> from_spectrum(const Harmonic& h) {
  std::vector<float> re(kPpgWaveLength, 0.0f), im(kPpgWaveLength, 0.0f);
  for (int k = 1; k <= kTop; ++k) {
    const std::complex<double> c = h(k);
    re[std::size_t(k)] = static_cast<float>(c.real());
    im[std::size_t(k)] = static_cast<float>(c.imag());
  }
  fft_fresh_twiddles(re, im, FftSign::Positive);
  std::array<double, kPpgWaveLength> w{};
  for (std::size_t n = 0; n < kPpgWaveLength; ++n) w[n] = im[n];
  return w;
}

double bump(double k, double centre, double width) {
  const double d = (k - centre) / width;
  return std::exp(-d * d);
}

double unit_hash(std::uint32_t a, std::uint32_t b) {
  return double(murmur3_fmix32(a * 0x85EBCA77u + murmur3_fmix32(b ^ 0x27D4EB2Fu))) / 4294967296.0;
}

// A seeded random spectrum; `blend` of the next seed's spectrum mixed in.
std::complex<double> drifting(std::uint32_t seed, double blend, int k, double weight) {
  // Two hashes of seed and harmonic give a magnitude below 1 and an angle, so a seed yields the
  // same spectrum at each call. In table 2, wave 24 is half seed 201 and half 202, and wave 32 is
  // 202 alone, so one group of waves leads into the next.
  const auto one = [k](std::uint32_t s) {
    return std::polar(unit_hash(s, std::uint32_t(k)), unit_hash(s ^ 0x5bd1e995u, std::uint32_t(k)) * kTwoPi);
  };
  return weight * (one(seed) * (1.0 - blend) + one(seed + 1) * blend);
}

// Table n, wave w (t = w/63): the harmonic of number k.
std::complex<double> ppg_harmonic(std::size_t table, int w, int k) {
  const double t = double(w) / 63.0;
  switch (table) {
    case 0: {  // Dark Sweep: a saw behind a closing-then-opening dark low-pass
      // The cutoff climbs from harmonic 1 at wave 0 to 15 at wave 63; a harmonic right at the
      // cutoff is halved.
      const double fc = 1.0 + 14.0 * t * t;
      return {1.0 / k / (1.0 + std::pow(k / fc, 6.0)), 0.0};
    }
    case 1:  // Harmonic Rise: one more harmonic per wave
      // Waves 62 and 63 come out alike, since from_spectrum stops at harmonic 63.
      return {k <= w + 1 ? 1.0 / std::sqrt(double(k)) : 0.0, 0.0};
    case 2:  // Dense Wash: many random harmonics drifting from one set to the next
      return drifting(200u + std::uint32_t(w / 16), double(w % 16) / 16.0, k, 1.0 / std::pow(k, 0.6));
    case 3: {  // Bright Clusters: a cluster of high harmonics jumping every eight waves
      const double centre = 22.0 + 36.0 * unit_hash(300u, std::uint32_t(w / 8));
      return {0.1 / k + bump(k, centre, 3.0), 0.0};
    }
    case 4:  // Metal Noise: a fresh random spectrum at every wave
      return drifting(400u + std::uint32_t(w) * 7u, 0.0, k, 1.0 / std::pow(k, 0.3));
    case 5:  // Mid Wash A: a random mid band drifting slowly
      return drifting(500u + std::uint32_t(w / 21), double(w % 21) / 21.0, k, bump(k, 12.0, 6.0) + 0.05 / k);
    default:  // Mid Wash B: a wider mid band moving upward
      return drifting(600u + std::uint32_t(w / 21), double(w % 21) / 21.0, k,
                      bump(k, 8.0 + 10.0 * t, 9.0) + 0.05 / k);
  }
}

}  // namespace

std::vector<std::uint8_t> generate_ppg_rom() {
  std::vector<std::uint8_t> rom(kPpgRomSize, 0);
  for (std::size_t n = 0; n < kPpgTableCount; ++n) {
    for (int w = 0; w < int(kPpgWavesPerTable); ++w) {
      const auto wave = from_spectrum([n, w](int k) { return ppg_harmonic(n, w, k); });
      double peak = 0.0;
      for (const double v : wave) peak = std::max(peak, std::fabs(v));
      // Each wave gets its own gain, so its peak is stored as 29490, 0.9 of full scale; a silent
      // wave takes scale 0 instead of dividing by zero.
      const double scale = peak > 0.0 ? kLevel / peak : 0.0;
      const std::size_t base = n * kPpgTableBytes + std::size_t(w) * kPpgWaveLength * 2;
      for (std::size_t i = 0; i < kPpgWaveLength; ++i) {
        const long q = std::clamp<long>(std::lround(wave[i] * scale * 32767.0), -32768, 32767);
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(q));
        rom[base + 2 * i] = static_cast<std::uint8_t>(u & 0xFF);
        rom[base + 2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
      }
    }
  }
  return rom;
}

const std::vector<std::uint8_t>& ppg_rom() {
  static const std::vector<std::uint8_t> rom = generate_ppg_rom();
  return rom;
}

std::optional<Wavetable> build_ppg_wavetable(std::size_t index) {
  // Checked before ppg_rom() so that a bad index does not set off the ROM synthesis.
  if (index >= kPpgTableCount) return std::nullopt;
  return build_ppg_wavetable(ppg_rom(), index);
}

std::optional<Wavetable> build_ppg_wavetable(std::span<const std::uint8_t> rom, std::size_t index) {
  if (index >= kPpgTableCount) return std::nullopt;
  constexpr std::size_t kFrame = kBuiltinFrameLength;
  std::vector<float> stretched(kPpgWavesPerTable * kFrame);
  std::array<float, kPpgWaveLength> wave{};
  for (std::size_t w = 0; w < kPpgWavesPerTable; ++w) {
    const std::size_t base = index * kPpgTableBytes + w * kPpgWaveLength * 2;
    for (std::size_t s = 0; s < kPpgWaveLength; ++s) {
      const std::size_t at = base + 2 * s;
      // A sample with only its low byte present also reads as 0.
      if (at + 1 >= rom.size()) {
        wave[s] = 0.0f;
        continue;
      }
      // The bytes are joined unsigned, then taken as signed: 0x00 followed by 0x80 gives 0x8000,
      // which is -32768 and reads as -1.
      const auto raw = static_cast<std::int16_t>(static_cast<std::uint16_t>(rom[at]) |
                                                 static_cast<std::uint16_t>(rom[at + 1] << 8));
      wave[s] = static_cast<float>(raw) / 32768.0f;
    }
    float* out = stretched.data() + w * kFrame;
    for (std::size_t i = 0; i < kFrame; ++i) {
      // Sixteen output samples span one ROM sample. At i = 2040 pos is 127.5, halfway between
      // sample 127 and sample 0, so the frame loops without a jump.
      const float pos = static_cast<float>(i) * 128.0f / 2048.0f;
      const float fl = std::floor(pos);
      const std::size_t j = std::min<std::size_t>(static_cast<std::size_t>(fl), kPpgWaveLength - 1);
      const std::size_t next = j + 1 == kPpgWaveLength ? 0 : j + 1;
      const float a = pos - fl;
      out[i] = (1.0f - a) * wave[j] + a * wave[next];
    }
  }
  Wavetable table;
  table.frame_length = kBuiltinFrameLength;
  table.frame_count = kBuiltinFrameCount;
  table.sample_rate = kBuiltinSampleRate;
  table.samples.resize(std::size_t{kBuiltinFrameLength} * kBuiltinFrameCount);
  for (std::size_t f = 0; f < kBuiltinFrameCount; ++f) {
    // Four frames lead from one wave to the next: frame 6 gives v = 1.5, an even mix of waves 1
    // and 2. From frame 252 on v is held at 63, so the last four frames are all wave 63.
    const float v = std::min(static_cast<float>(f) * 64.0f / 256.0f, 63.0f);
    const float wf = std::floor(v);
    const std::size_t w = static_cast<std::size_t>(wf);
    const std::size_t x = std::min<std::size_t>(w + 1, 63);
    const float a = v - wf;
    const float* sw = stretched.data() + w * kFrame;
    const float* sx = stretched.data() + x * kFrame;
    float* frame = table.samples.data() + f * kFrame;
    for (std::size_t n = 0; n < kFrame; ++n) frame[n] = (1.0f - a) * sw[n] + a * sx[n];
  }
  // One gain for the whole table keeps the level differences between frames.
  normalise_peak(table.samples, 1e-9f);
  return table;
}

}  // namespace moravox
