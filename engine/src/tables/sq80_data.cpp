// The built-in SQ-80-style wave ROM: 151 waves synthesised here, deterministically, into
// the 8-bit image, its wave directory and its 75-row waveform map.
//
// Layout of the image: first the single-cycle waves (each periodic waveform in two to four
// key-zone versions, the higher zones with fewer harmonics), then a region of percussive
// one-shot spans, then the long looped samples (noises, voices, bells). The five drum-kit
// waves are directory entries laid over stretches of the one-shot region, so a scan through
// one of them passes from hit to hit.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string_view>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "wavetables/factory_gen.hpp"
#include "wavetables/sq80.hpp"

namespace moravox {
namespace {

using Samples = std::vector<double>;
// Amplitude of harmonic k (k >= 1) of a single-cycle timbre.
using Spectrum = std::function<double(int)>;

constexpr double kLevel = 0.95;

// One cycle of `size` samples: sum of amp(k) * sin(2 pi k n / size) for k = 1..cap, each sine
// read from one exact table of the cycle's length so the wave repeats seamlessly.
Samples cycle(std::size_t size, int cap, const Spectrum& amp) {
  Samples table(size);
  for (std::size_t n = 0; n < size; ++n) table[n] = std::sin(kTwoPi * double(n) / double(size));
  Samples out(size, 0.0);
  const int top = std::min<int>(cap, int(size / 2) - 1);
  for (int k = 1; k <= top; ++k) {
    const double a = amp(k);
    if (a == 0.0) continue;
    for (std::size_t n = 0; n < size; ++n) out[n] += a * table[(std::size_t(k) * n) % size];
  }
  return out;
}

// Deterministic noise in -1..1.
struct Noise {
  std::uint32_t state;
  double next() { return double(int32_t(state = xorshift32(state))) / 2147483648.0; }
};

double hash_unit(std::uint32_t a, std::uint32_t b) {
  return double(murmur3_fmix32(a * 0x9E3779B1u ^ (b + 0x7F4A7C15u))) / 4294967296.0;
}

double bump(double k, double centre, double width) {
  const double d = (k - centre) / width;
  return std::exp(-d * d);
}

bool is_prime(int k) {
  if (k < 2) return false;
  for (int d = 2; d * d <= k; ++d) {
    if (k % d == 0) return false;
  }
  return true;
}

// A sum of decaying sine partials: {ratio, amplitude, decay time in samples}, with the base
// frequency in cycles per sample.
struct Partial {
  double ratio, amp, decay;
};
Samples partials(std::size_t size, double base, std::initializer_list<Partial> list,
                 double attack = 8.0) {
  Samples out(size, 0.0);
  for (const Partial& p : list) {
    for (std::size_t n = 0; n < size; ++n) {
      const double env = std::exp(-double(n) / p.decay) * std::min(1.0, double(n) / attack);
      out[n] += p.amp * env * std::sin(kTwoPi * base * p.ratio * double(n));
    }
  }
  return out;
}

// Pitch-dropping sine: frequency falls from f0 to f1 (cycles per sample) with time constant
// `drop`, the amplitude decays with `decay`.
Samples drop_sine(std::size_t size, double f0, double f1, double drop, double decay) {
  Samples out(size);
  double phase = 0.0;
  for (std::size_t n = 0; n < size; ++n) {
    const double f = f1 + (f0 - f1) * std::exp(-double(n) / drop);
    out[n] = std::sin(kTwoPi * phase) * std::exp(-double(n) / decay);
    phase += f;
  }
  return out;
}

// Two-pole resonator over a signal (centre in cycles per sample, radius r < 1).
Samples resonate(const Samples& in, double centre, double r) {
  Samples out(in.size());
  const double a1 = 2.0 * r * std::cos(kTwoPi * centre);
  const double a2 = -r * r;
  double y1 = 0.0, y2 = 0.0;
  for (std::size_t n = 0; n < in.size(); ++n) {
    const double y = (1.0 - r) * in[n] + a1 * y1 + a2 * y2;
    y2 = y1;
    y1 = y;
    out[n] = y;
  }
  return out;
}

Samples noise(std::size_t size, std::uint32_t seed) {
  Noise g{seed};
  Samples out(size);
  for (double& s : out) s = g.next();
  return out;
}

Samples lowpass(const Samples& in, double coeff) {
  Samples out(in.size());
  double y = 0.0;
  for (std::size_t n = 0; n < in.size(); ++n) out[n] = y += coeff * (in[n] - y);
  return out;
}

Samples highpass(const Samples& in, double coeff) {
  const Samples low = lowpass(in, coeff);
  Samples out(in.size());
  for (std::size_t n = 0; n < in.size(); ++n) out[n] = in[n] - low[n];
  return out;
}

Samples decay(Samples s, double time, double attack = 1.0) {
  for (std::size_t n = 0; n < s.size(); ++n) {
    s[n] *= std::exp(-double(n) / time) * std::min(1.0, double(n + 1) / attack);
  }
  return s;
}

Samples add(Samples a, const Samples& b, double gain) {
  for (std::size_t n = 0; n < a.size(); ++n) a[n] += gain * b[n];
  return a;
}

// A Karplus-Strong pluck: a noise burst circulating in a delay of `period` samples through
// a two-point average scaled by `loss`.
Samples pluck(std::size_t size, std::size_t period, double loss, double brightness,
              std::uint32_t seed) {
  Noise g{seed};
  std::vector<double> line(period);
  double smooth = 0.0;
  for (double& v : line) v = smooth += brightness * (g.next() - smooth);
  Samples out(size);
  std::size_t at = 0;
  for (std::size_t n = 0; n < size; ++n) {
    const double cur = line[at];
    const double nxt = line[(at + 1) % period];
    out[n] = cur;
    line[at] = loss * 0.5 * (cur + nxt);
    at = (at + 1) % period;
  }
  return out;
}

// A vowel as formant centres in harmonics of a 2048-sample period (the frame's own
// fundamental), so every window of a voice sample is one cycle of a sung vowel.
struct Vowel {
  double f1, f2, f3;
};
constexpr Vowel kAh{3.4, 5.6, 11.5}, kOh{2.3, 4.0, 10.8}, kOo{1.5, 3.6, 10.2},
    kEe{1.3, 10.0, 13.5}, kEh{2.6, 8.4, 12.6};

Samples voice(std::size_t size, std::initializer_list<Vowel> path, double breath,
              std::uint32_t seed) {
  const std::vector<Vowel> v(path);
  Samples out(size, 0.0);
  const double period = 2048.0;
  Noise g{seed};
  for (std::size_t n = 0; n < size; ++n) {
    const double pos = double(n) / double(size - 1) * double(v.size() - 1);
    const std::size_t i = std::min<std::size_t>(std::size_t(pos), v.size() - 2);
    const double a = pos - double(i);
    const Vowel cur{v[i].f1 * (1 - a) + v[i + 1].f1 * a, v[i].f2 * (1 - a) + v[i + 1].f2 * a,
                    v[i].f3 * (1 - a) + v[i + 1].f3 * a};
    double s = 0.0;
    for (int k = 1; k <= 40; ++k) {
      const double amp = (bump(k, cur.f1, 0.9) + 0.7 * bump(k, cur.f2, 1.2) +
                          0.35 * bump(k, cur.f3, 1.6) + 0.05) /
                         std::sqrt(double(k));
      s += amp * std::sin(kTwoPi * double(k) * double(n) / period);
    }
    out[n] = s + breath * g.next();
  }
  return out;
}

// ---- Waveform recipes --------------------------------------------------------------------

struct Zone {
  std::size_t size;
  int cap;  // highest harmonic
};
constexpr std::initializer_list<Zone> kFourZones{{1024, 511}, {512, 200}, {256, 100}, {256, 50}};
constexpr std::initializer_list<Zone> kThreeZones{{1024, 511}, {512, 200}, {256, 100}};
constexpr std::initializer_list<Zone> kFormantZones{{2048, 1023}, {1024, 400}};
constexpr std::initializer_list<Zone> kTwoZones{{1024, 511}, {512, 200}};

double saw(int k) { return 1.0 / k; }
double odd(int k) { return k % 2 ? 1.0 / k : 0.0; }
double pulse(int k, double width) { return std::sin(kPi * k * width) / k; }

Spectrum formant_spectrum(double centre, double second) {
  return [=](int k) {
    return (bump(k, centre, centre * 0.25 + 1.0) + 0.5 * bump(k, second, second * 0.2 + 1.0) +
            0.15) /
           std::pow(k, 0.6);
  };
}

Spectrum grit_spectrum(std::uint32_t seed) {
  return [=](int k) {
    const double r = hash_unit(seed, std::uint32_t(k));
    return (r > 0.35 ? r : -0.6 * r) / std::pow(k, 0.55);
  };
}

Spectrum glint_spectrum(double centre, double width) {
  return [=](int k) { return 0.08 / k + bump(k, centre, width) / std::sqrt(double(k)) * 4.0; };
}

// What one waveform's rows hold.
struct Recipe {
  enum Kind { Cycles, Long, OneShot, Kit } kind;
  std::initializer_list<Zone> zones{};
  Spectrum spectrum{};
  std::function<Samples()> sample{};
  std::size_t size = 0;
  std::string_view kit_from{};  // Kit: the one-shot the span starts at
};

// The recipe of each of the 75 waveforms, in index order. Long because it is the table itself:
// one row per waveform, read top to bottom against the waveform names.
std::vector<Recipe> recipes() {
  const auto cyc = [](std::initializer_list<Zone> z, Spectrum s) {
    return Recipe{Recipe::Cycles, z, std::move(s), {}, 0, {}};
  };
  const auto longs = [](std::size_t size, std::function<Samples()> f) {
    return Recipe{Recipe::Long, {}, {}, std::move(f), size, {}};
  };
  const auto shot = [](std::size_t size, std::function<Samples()> f) {
    return Recipe{Recipe::OneShot, {}, {}, std::move(f), size, {}};
  };
  const auto kit = [](std::size_t size, std::string_view from) {
    return Recipe{Recipe::Kit, {}, {}, {}, size, from};
  };
  constexpr double kBellBase = 3.0 / 2048.0;
  return {
      /* SAW */ cyc(kFourZones, saw),
      /* BELL */
      longs(8192, [] {
        return partials(8192, kBellBase,
                        {{1.0, 1.0, 5000}, {2.76, 0.6, 3000}, {5.40, 0.4, 1800},
                         {8.93, 0.25, 1200}, {13.34, 0.15, 800}});
      }),
      /* SINE */ cyc(kFourZones, [](int k) { return k == 1 ? 1.0 : 0.0; }),
      /* SQUARE */ cyc(kFourZones, odd),
      /* PULSE */ cyc(kFourZones, [](int k) { return pulse(k, 0.2); }),
      /* NOISE 1 */ longs(8192, [] { return noise(8192, 0x1234567u); }),
      /* NOISE 2 */ longs(8192, [] { return lowpass(noise(8192, 0x2345678u), 0.08); }),
      /* NOISE 3 */ longs(8192, [] { return resonate(noise(8192, 0x3456789u), 0.12, 0.97); }),
      /* BASS */ cyc(kThreeZones, [](int k) { return (k <= 3 ? 1.5 : 1.0) / std::pow(k, 1.3); }),
      /* PIANO */ cyc(kThreeZones, [](int k) { return std::exp(-k / 12.0) / k * (k == 2 ? 1.6 : 1.0); }),
      /* EL PNO */
      cyc(kThreeZones, [](int k) { return k == 1 ? 1.0 : k == 2 ? 0.4 : k == 7 ? 0.3 : 0.02 / k; }),
      /* VOICE 1 */ longs(8192, [] { return voice(8192, {kAh, kOh, kOo}, 0.01, 11); }),
      /* VOICE 2 */ longs(8192, [] { return voice(8192, {kEe, kEh, kAh}, 0.01, 12); }),
      /* KICK */
      longs(8192, [] {
        return add(drop_sine(8192, 0.02, 0.0025, 300, 2500), decay(noise(8192, 13), 30), 0.3);
      }),
      /* REED */ cyc(kThreeZones, [](int k) { return (k % 2 ? 1.0 : 0.45) / k * (1 + 2 * bump(k, 8, 3)); }),
      /* ORGAN */
      cyc(kFourZones, [](int k) {
        switch (k) {
          case 1: return 1.0;
          case 2: return 0.8;
          case 3: return 0.6;
          case 4: return 0.5;
          case 6: return 0.4;
          case 8: return 0.35;
          case 10: return 0.2;
          case 12: return 0.15;
          case 16: return 0.1;
          default: return 0.0;
        }
      }),
      /* SYNTH 1 */ cyc(kThreeZones, [](int k) { return saw(k) + 0.6 * odd(k); }),
      /* SYNTH 2 */ cyc(kThreeZones, [](int k) { return saw(k) * (1 + 4 * bump(k, 12, 2.5)); }),
      /* SYNTH 3 */ cyc(kThreeZones, [](int k) { return odd(k) * (1 + 6 * bump(k, 21, 4)); }),
      /* FORMT 1 */ cyc(kFormantZones, formant_spectrum(4, 11)),
      /* FORMT 2 */ cyc(kFormantZones, formant_spectrum(7, 17)),
      /* FORMT 3 */ cyc(kFormantZones, formant_spectrum(11, 26)),
      /* FORMT 4 */ cyc(kFormantZones, formant_spectrum(16, 38)),
      /* FORMT 5 */ cyc(kFormantZones, formant_spectrum(24, 55)),
      /* PULSE 2 */ cyc(kFourZones, [](int k) { return pulse(k, 0.1); }),
      /* SQR 2 */ cyc(kFourZones, [](int k) { return k % 2 ? 1.0 / std::pow(k, 1.4) : 0.0; }),
      /* 4 OCTS */ cyc(kThreeZones, [](int k) { return k == 1 || k == 2 || k == 4 || k == 8 ? 1.0 / std::sqrt(k) : 0.0; }),
      /* PRIME */ cyc(kThreeZones, [](int k) { return k == 1 || is_prime(k) ? 1.0 / k : 0.0; }),
      /* BASS 2 */ cyc(kThreeZones, [](int k) { return 1.0 / std::pow(k, 1.6); }),
      /* E PNO 2 */
      cyc(kThreeZones, [](int k) { return k == 1 ? 1.0 : k == 3 ? 0.3 : k == 14 ? 0.2 : 0.0; }),
      /* OCTAVE */ cyc(kThreeZones, [](int k) { return k == 1 ? 1.0 : k == 2 ? 0.8 : 0.0; }),
      /* OCT+5 */ cyc(kThreeZones, [](int k) { return k == 1 ? 1.0 : k == 2 ? 0.7 : k == 3 ? 0.5 : 0.0; }),
      /* SAW 2 */ cyc(kFourZones, [](int k) { return (k % 2 ? 1.0 : -1.0) / std::pow(k, 1.15); }),
      /* TRIANG */ cyc(kFourZones, [](int k) { return k % 2 ? ((k / 2) % 2 ? -1.0 : 1.0) / (double(k) * k) : 0.0; }),
      /* REED 2 */ cyc(kThreeZones, [](int k) { return (k % 2 ? 1.0 : 0.3) / k; }),
      /* REED 3 */ cyc(kThreeZones, [](int k) { return (k % 3 == 0 ? 0.1 : 1.0) / std::pow(k, 0.8); }),
      /* GRIT 1 */ cyc(kTwoZones, grit_spectrum(36)),
      /* GRIT 2 */ cyc(kTwoZones, grit_spectrum(37)),
      /* GRIT 3 */ cyc(kTwoZones, grit_spectrum(38)),
      /* GLINT 1 */ cyc(kTwoZones, glint_spectrum(28, 3)),
      /* GLINT 2 */ cyc(kTwoZones, glint_spectrum(44, 4)),
      /* GLINT 3 */ cyc(kTwoZones, glint_spectrum(70, 6)),
      /* CLAV */ cyc(kThreeZones, [](int k) { return std::sin(kPi * k * 0.15) / k * 1.5; }),
      /* BRASS */ cyc(kThreeZones, [](int k) { return saw(k) * (0.5 + bump(k, 5, 3)); }),
      /* STRING */
      cyc(kThreeZones, [](int k) { return saw(k) * (0.7 + 0.3 * hash_unit(44, std::uint32_t(k))); }),
      /* DIGIT 1 */ cyc(kTwoZones, [](int k) { return k % 4 == 0 ? 0.0 : 1.0 / std::sqrt(double(k)); }),
      /* DIGIT 2 */ cyc(kTwoZones, [](int k) { return (k % 5 == 1 || k % 7 == 3) ? 1.0 / std::sqrt(double(k)) : 0.0; }),
      /* BELL 2 */
      longs(8192, [] {
        return partials(8192, kBellBase,
                        {{1.0, 1.0, 6000}, {2.0, 0.5, 4000}, {2.4, 0.6, 3500},
                         {3.0, 0.3, 2500}, {4.5, 0.3, 1500}, {5.33, 0.2, 1000}});
      }),
      /* ALIEN */
      longs(8192, [] {
        Samples s(8192);
        double ph = 0.0;
        for (std::size_t n = 0; n < s.size(); ++n) {
          ph += 0.002 + 0.01 * (0.5 + 0.5 * std::sin(kTwoPi * double(n) / 8192.0 * 3.0));
          s[n] = std::sin(kTwoPi * double(n) * 4.0 / 2048.0) * std::sin(kTwoPi * ph);
        }
        return s;
      }),
      /* BREATH */
      longs(8192, [] {
        const Samples n = noise(8192, 49);
        Samples s = add(resonate(n, 0.03, 0.98), resonate(n, 0.09, 0.96), 0.6);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] *= 0.6 + 0.4 * std::sin(kPi * double(i) / 8192.0);
        return s;
      }),
      /* VOICE 3 */ longs(8192, [] { return voice(8192, {kOo, kEh, kEe}, 0.08, 50); }),
      /* STEAM */
      longs(8192, [] {
        Samples s = highpass(noise(8192, 51), 0.3);
        for (std::size_t i = 0; i < s.size(); ++i) s[i] *= 0.7 + 0.3 * std::sin(kTwoPi * double(i) / 1500.0);
        return s;
      }),
      /* METAL */
      longs(8192, [] {
        return partials(8192, 5.0 / 2048.0,
                        {{1.0, 0.8, 4000}, {1.41, 0.7, 3500}, {1.93, 0.6, 3000}, {2.47, 0.6, 2600},
                         {3.12, 0.5, 2200}, {3.83, 0.5, 1900}, {4.59, 0.4, 1600}, {5.41, 0.4, 1300}},
                        4.0);
      }),
      /* CHIME */
      longs(8192, [] {
        return partials(8192, 6.0 / 2048.0,
                        {{1.0, 1.0, 7000}, {2.0, 0.4, 5000}, {3.01, 0.3, 4000}, {4.2, 0.3, 3000},
                         {5.43, 0.2, 2000}, {6.8, 0.15, 1500}});
      }),
      /* BOWING */
      shot(8192, [] {
        Samples s = cycle(256, 120, [](int k) { return saw(k) * (1 + bump(k, 6, 3)); });
        Samples out(8192);
        const Samples hiss = lowpass(noise(8192, 54), 0.3);
        for (std::size_t n = 0; n < out.size(); ++n) {
          const double env = std::min(1.0, double(n) / 2500.0) * (n > 7000 ? double(8192 - n) / 1192.0 : 1.0);
          out[n] = env * (s[n % 256] + 0.1 * hiss[n]);
        }
        return out;
      }),
      /* PICK 1 */ shot(4096, [] { return decay(pluck(4096, 64, 0.996, 0.9, 55), 1400); }),
      /* PICK 2 */ shot(4096, [] { return decay(pluck(4096, 41, 0.993, 1.0, 56), 1000); }),
      /* MALLET */
      shot(4096, [] {
        return partials(4096, 0.006, {{1.0, 1.0, 900}, {3.9, 0.5, 300}, {9.2, 0.3, 120}}, 3.0);
      }),
      /* SLAP */
      shot(4096, [] {
        return add(drop_sine(4096, 0.01, 0.004, 200, 600), decay(highpass(noise(4096, 58), 0.2), 80), 0.6);
      }),
      /* PLINK */ shot(2048, [] { return partials(2048, 0.05, {{1.0, 1.0, 250}, {2.7, 0.3, 100}}, 2.0); }),
      /* PLUCK */ shot(4096, [] { return decay(pluck(4096, 100, 0.995, 0.7, 60), 1800); }),
      /* PLUNK */ shot(4096, [] { return decay(pluck(4096, 180, 0.99, 0.35, 61), 1200); }),
      /* CLICK */ shot(1024, [] { return decay(highpass(noise(1024, 62), 0.5), 40); }),
      /* CHIFF */
      shot(2048, [] { return decay(resonate(noise(2048, 63), 0.06, 0.95), 400, 60); }),
      /* THUMP */ shot(4096, [] { return drop_sine(4096, 0.008, 0.003, 250, 900); }),
      /* LOGDRM */
      shot(4096, [] {
        return partials(4096, 0.009, {{1.0, 1.0, 700}, {2.3, 0.5, 350}, {3.7, 0.25, 200}}, 4.0);
      }),
      /* KICK 2 */
      shot(4096, [] {
        return add(drop_sine(4096, 0.025, 0.0028, 250, 1200), decay(noise(4096, 66), 20), 0.4);
      }),
      /* SNARE */
      shot(4096, [] {
        return add(drop_sine(4096, 0.012, 0.009, 100, 500), decay(highpass(noise(4096, 67), 0.1), 700), 0.8);
      }),
      /* TOMTOM */ shot(4096, [] { return drop_sine(4096, 0.012, 0.006, 500, 1400); }),
      /* HI HAT */
      shot(4096, [] {
        Samples s = highpass(noise(4096, 69), 0.6);
        Samples metal(4096);
        for (std::size_t n = 0; n < metal.size(); ++n) {
          double m = 0.0;
          for (const double f : {0.094, 0.121, 0.157, 0.188, 0.211, 0.243}) {
            m += std::fmod(double(n) * f, 1.0) < 0.5 ? 1.0 : -1.0;
          }
          metal[n] = m / 6.0;
        }
        return decay(add(s, highpass(metal, 0.6), 0.5), 350);
      }),
      /* DRUMS 1 */ kit(16384, "THUMP"),
      /* DRUMS 2 */ kit(16384, "KICK 2"),
      /* DRUMS 3 */ kit(16384, "PLUCK"),
      /* DRUMS 4 */ kit(32768, "PICK 1"),
      /* DRUMS 5 */ kit(8192, "TOMTOM"),
  };
}

std::uint8_t encode(double v) {
  const long q = std::lround(v * 127.0) + 128;
  return static_cast<std::uint8_t>(std::clamp<long>(q, 1, 255));
}

void scale_to_level(Samples& s) {
  double peak = 0.0;
  for (const double v : s) peak = std::max(peak, std::fabs(v));
  if (peak > 0.0) {
    for (double& v : s) v *= kLevel / peak;
  }
}

class RomWriter {
 public:
  explicit RomWriter(Sq80Rom& rom) : rom_(rom) {}

  // Adds a directory entry for `size` samples at `address` and returns its wave number.
  std::uint8_t entry(std::uint32_t address, std::size_t size) {
    // The directory has room for exactly the waves the recipes make; a recipe list that
    // asked for more would be a programming error, so the extra entry reuses the last slot.
    const std::size_t wave = std::min(next_wave_++, kSq80RomWaveCount - 1);
    const std::uint32_t bank = address / 65536u;
    const std::uint8_t code = static_cast<std::uint8_t>(std::countr_zero(size) - 8);
    std::uint8_t flags = static_cast<std::uint8_t>(code << 3);
    if (bank & 1u) flags |= 0x80;
    if (bank & 2u) flags |= 0x40;
    rom_.directory[wave * 4] = static_cast<std::uint8_t>((address % 65536u) / 256u);
    rom_.directory[wave * 4 + 1] = flags;
    return static_cast<std::uint8_t>(wave);
  }

  // Writes a wave at the next free address (quiet samples of a one-shot stay exact zeros).
  std::uint8_t write(Samples s, std::uint32_t* at = nullptr) {
    scale_to_level(s);
    const std::uint32_t address = cursor_;
    for (std::size_t n = 0; n < s.size(); ++n) {
      rom_.rom[address + n] = std::fabs(s[n]) < 0.5 / 127.0 ? 128 : encode(s[n]);
    }
    cursor_ += static_cast<std::uint32_t>(s.size());
    if (at) *at = address;
    return entry(address, s.size());
  }

  std::size_t waves() const { return next_wave_; }

 private:
  Sq80Rom& rom_;
  std::uint32_t cursor_ = 0;
  std::size_t next_wave_ = 0;
};

void fill_row(Sq80Rom& rom, std::size_t row, const std::vector<std::uint8_t>& waves) {
  for (std::size_t z = 0; z < 16; ++z) rom.map[row * 16 + z] = waves[z * waves.size() / 16];
}

}  // namespace

Sq80Rom generate_sq80_rom() {
  Sq80Rom rom;
  rom.rom.assign(kSq80RomSize, 128);
  RomWriter writer(rom);
  const std::vector<Recipe> list = recipes();

  // Single cycles first, then the one-shot region, then the long samples.
  for (std::size_t x = 0; x < list.size(); ++x) {
    if (list[x].kind != Recipe::Cycles) continue;
    std::vector<std::uint8_t> waves;
    for (const Zone& z : list[x].zones) waves.push_back(writer.write(cycle(z.size, z.cap, list[x].spectrum)));
    fill_row(rom, x, waves);
  }
  std::array<std::uint32_t, kSq80WaveformCount> address{};
  for (std::size_t x = 0; x < list.size(); ++x) {
    if (list[x].kind != Recipe::OneShot) continue;
    fill_row(rom, x, {writer.write(list[x].sample(), &address[x])});
  }
  for (std::size_t x = 0; x < list.size(); ++x) {
    if (list[x].kind != Recipe::Long) continue;
    fill_row(rom, x, {writer.write(list[x].sample())});
  }
  for (std::size_t x = 0; x < list.size(); ++x) {
    if (list[x].kind != Recipe::Kit) continue;
    const auto names = sq80_waveform_names();
    const auto from = std::find(names.begin(), names.end(), list[x].kit_from) - names.begin();
    fill_row(rom, x, {writer.entry(address[static_cast<std::size_t>(from)], list[x].size)});
  }
  return rom;
}

const Sq80Rom& sq80_rom() {
  static const Sq80Rom rom = generate_sq80_rom();
  return rom;
}

}  // namespace moravox
