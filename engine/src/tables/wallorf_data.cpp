// The built-in wallorf wave set: 52 tables of 64 single-cycle waves of 512 samples,
// synthesised here, deterministically, and stored as 16-bit signed little-endian samples.
//
// Each table is one recipe: a function of the wave's place t = i/63 within the table that
// draws one cycle, either from a harmonic spectrum (amplitude and phase per harmonic,
// rendered with the engine's FFT) or directly in time (sync, clipping, feedback and the
// like, aliasing as such waves did on the hardware they imitate). Most waves are scaled to
// one level; the decaying tables (pianos, bells, transients) keep an envelope over t.
#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "dsp/fft.hpp"
#include "wavetables/wallorf.hpp"

namespace moravox {
namespace {

constexpr std::size_t kLen = kWallorfWaveLength;
constexpr int kTop = 255;  // highest harmonic a 512-sample cycle holds below Nyquist
constexpr double kLevel = 0.9;

using Wave = std::array<double, kLen>;
using Harmonic = std::function<std::complex<double>(int)>;  // amplitude and phase of k

// One cycle from its harmonics: sum of |H(k)| * sin(2 pi k n / 512 + arg H(k)).
Wave from_spectrum(const Harmonic& h, int top = kTop) {
  std::vector<float> re(kLen, 0.0f), im(kLen, 0.0f);
  for (int k = 1; k <= std::min(top, kTop); ++k) {
    const std::complex<double> c = h(k);
    re[std::size_t(k)] = static_cast<float>(c.real());
    im[std::size_t(k)] = static_cast<float>(c.imag());
  }
  fft_fresh_twiddles(re, im, FftSign::Positive);
  Wave w{};
  for (std::size_t n = 0; n < kLen; ++n) w[n] = im[n];  // Im of c * e^(+i..) = |c| sin(.. + arg c)
  return w;
}

Harmonic amps(std::function<double(int)> a) {
  return [a = std::move(a)](int k) { return std::complex<double>(a(k), 0.0); };
}

double bump(double k, double centre, double width) {
  const double d = (k - centre) / width;
  return std::exp(-d * d);
}

double unit_hash(std::uint32_t a, std::uint32_t b) {
  return double(murmur3_fmix32(a * 0x9E3779B1u + murmur3_fmix32(b + 0x632BE5ABu))) / 4294967296.0;
}

double saw_k(int k) { return 1.0 / k; }
double odd_k(int k) { return k % 2 ? 1.0 / k : 0.0; }
double lowpass(int k, double cutoff) { return 1.0 / (1.0 + std::pow(k / cutoff, 4.0)); }

// Time-domain helpers: x is the phase in cycles 0..1.
double naive_saw(double x) { return 2.0 * (x - std::floor(x)) - 1.0; }
double naive_pulse(double x, double w) { return x - std::floor(x) < w ? 1.0 : -1.0; }

template <typename F>
Wave in_time(F f) {
  Wave w{};
  for (std::size_t n = 0; n < kLen; ++n) w[n] = f(double(n) / double(kLen));
  return w;
}

// Hard sync: a slave oscillator at `ratio` times the cycle restarted at every cycle start.
template <typename F>
Wave synced(double ratio, F slave) {
  return in_time([&](double x) { return slave(x * ratio); });
}

Wave organ(std::span<const double> bars) {
  static constexpr std::array<int, 9> kFeet{1, 2, 3, 4, 6, 8, 10, 12, 16};
  return from_spectrum(amps([bars](int k) {
    double a = 0.0;
    for (std::size_t i = 0; i < bars.size() && i < kFeet.size(); ++i) {
      if (kFeet[i] == k) a += bars[i];
    }
    return a;
  }));
}

// A vowel's three formant centres in harmonics of the cycle.
struct Vowel {
  double f1, f2, f3;
};
Vowel vowel_path(std::span<const Vowel> path, double t) {
  const double pos = t * double(path.size() - 1);
  const std::size_t i = std::min<std::size_t>(std::size_t(pos), path.size() - 2);
  const double a = pos - double(i);
  return {path[i].f1 * (1 - a) + path[i + 1].f1 * a, path[i].f2 * (1 - a) + path[i + 1].f2 * a,
          path[i].f3 * (1 - a) + path[i + 1].f3 * a};
}
Wave vowel_wave(const Vowel& v, double tilt) {
  return from_spectrum(amps([v, tilt](int k) {
    return (bump(k, v.f1, 0.9) + 0.6 * bump(k, v.f2, 1.3) + 0.3 * bump(k, v.f3, 1.8) + 0.02) /
           std::pow(k, tilt);
  }), 60);
}

// A random spectrum (seeded) of `count` harmonics around `centre`.
Wave random_spectrum(std::uint32_t seed, double centre, double width, int top) {
  return from_spectrum([=](int k) {
    const double a = unit_hash(seed, std::uint32_t(k)) * bump(k, centre, width) + 0.02 / k;
    const double p = unit_hash(seed ^ 0xA5A5A5u, std::uint32_t(k)) * kTwoPi;
    return std::polar(a, p);
  }, top);
}

Wave mixed(const Wave& a, const Wave& b, double t) {
  Wave w{};
  for (std::size_t n = 0; n < kLen; ++n) w[n] = a[n] * (1.0 - t) + b[n] * t;
  return w;
}

struct Drawn {
  Wave wave;
  double gain = 1.0;  // applied after the wave is scaled to the common level
};
using Recipe = std::function<Drawn(double t, int i)>;

constexpr std::array<Vowel, 5> kVowels{{{3.4, 5.6, 11.5}, {2.6, 8.4, 12.6}, {1.3, 10.0, 13.5},
                                        {2.3, 4.0, 10.8}, {1.5, 3.6, 10.2}}};
constexpr std::array<Vowel, 3> kMale{{{2.8, 4.3, 9.5}, {2.0, 3.2, 8.8}, {3.2, 6.5, 10.5}}};

// The recipe of each table, in index order. Long because it is the table itself: one row per
// table, read top to bottom against the table names.
std::vector<Recipe> recipes() {
  const auto plain = [](auto f) -> Recipe { return [f](double t, int i) { return Drawn{f(t, i)}; }; };
  return {
      // 01 Resonant: saw through a resonant low-pass whose peak rises.
      plain([](double t, int) {
        const double fc = 2.0 * std::pow(30.0, t);
        return from_spectrum(amps([fc](int k) { return saw_k(k) * (lowpass(k, fc) + 6.0 * bump(k, fc, fc * 0.12 + 0.8)); }));
      }),
      // 02 Resonant2: square with a falling resonance.
      plain([](double t, int) {
        const double fc = 80.0 * std::pow(3.0 / 80.0, t);
        return from_spectrum(amps([fc](int k) { return odd_k(k) * lowpass(k, fc) + 4.0 * bump(k, fc, 1.2) / k; }));
      }),
      // 03 MalletSyn: struck-bar partials, the upper ones dying first.
      [](double t, int) {
        return Drawn{from_spectrum(amps([t](int k) {
                       return k == 1 ? 1.0 : k == 4 ? 0.7 * std::exp(-3 * t) : k == 10 ? 0.5 * std::exp(-6 * t) : 0.0;
                     })),
                     std::exp(-1.5 * t)};
      },
      // 04 Sqr-Sweep: square through an opening low-pass.
      plain([](double t, int) { const double fc = 1.0 + 100.0 * t * t; return from_spectrum(amps([fc](int k) { return odd_k(k) * lowpass(k, fc); })); }),
      // 05 Bellish: sparse partials whose weights trade places.
      plain([](double t, int) {
        return from_spectrum(amps([t](int k) {
          switch (k) {
            case 1: return 1.0 - 0.5 * t;
            case 5: return 0.6 + 0.3 * std::sin(kPi * t);
            case 7: return 0.5 * t;
            case 11: return 0.4 * (1 - t);
            case 13: return 0.35;
            case 19: return 0.25 * t;
            default: return 0.0;
          }
        }));
      }),
      // 06 Pul-Sweep: pulse width from 0.5 down to 0.02.
      plain([](double t, int) { const double w = 0.5 - 0.48 * t; return from_spectrum([w](int k) { return std::polar(std::sin(kPi * k * w) / k, kPi / 2 - kPi * k * w); }); }),
      // 07 Saw-Sweep: saw through an opening low-pass.
      plain([](double t, int) { const double fc = 1.0 + 120.0 * t * t; return from_spectrum(amps([fc](int k) { return saw_k(k) * lowpass(k, fc); })); }),
      // 08 MellowSaw: a saw that brightens gently.
      plain([](double t, int) { return from_spectrum(amps([t](int k) { return 1.0 / std::pow(k, 1.8 - 0.6 * t); })); }),
      // 09 Feedback: a sine fed back into its own phase, the feedback rising.
      plain([](double t, int) {
        const double beta = 1.6 * t;
        Wave w{};
        double y = 0.0;
        for (int pass = 0; pass < 3; ++pass) {
          for (std::size_t n = 0; n < kLen; ++n) {
            y = std::sin(kTwoPi * double(n) / double(kLen) + beta * y);
            w[n] = y;
          }
        }
        return w;
      }),
      // 10 Add Harm: one more harmonic per wave.
      plain([](double, int i) { return from_spectrum(amps([i](int k) { return k <= i + 1 ? 1.0 / std::sqrt(double(k)) : 0.0; })); }),
      // 11 Reso3 HP: saw through a resonant high-pass climbing the spectrum.
      plain([](double t, int) {
        const double fc = 1.5 + 60.0 * t;
        return from_spectrum(amps([fc](int k) { return saw_k(k) * (1.0 - lowpass(k, fc) + 5.0 * bump(k, fc, 1.5)); }));
      }),
      // 12 Wind Syn: a breathy band of random harmonics drifting upward.
      plain([](double t, int i) { return random_spectrum(1200u + std::uint32_t(i), 8.0 + 24.0 * t, 6.0, 80); }),
      // 13 High Harm: only a high band, sweeping up.
      plain([](double t, int) { const double c = 20.0 + 100.0 * t; return from_spectrum(amps([c](int k) { return bump(k, c, 8.0); })); }),
      // 14 Clipper: a sine clipped ever harder.
      plain([](double t, int) { const double g = 1.0 + 20.0 * t; return in_time([g](double x) { return std::clamp(g * std::sin(kTwoPi * x), -1.0, 1.0); }); }),
      // 15 Organ Syn: four drawbar registrations in turn.
      plain([](double t, int) {
        static constexpr std::array<std::array<double, 9>, 4> kRegs{{{1, 1, 0, 0, 0, 0, 0, 0, 0},
                                                                     {1, 0.8, 0.8, 0.5, 0, 0.3, 0, 0, 0},
                                                                     {0.8, 0.6, 0.6, 0.6, 0.5, 0.5, 0.4, 0.4, 0.3},
                                                                     {1, 0, 0.7, 0, 0.5, 0, 0.3, 0, 0.2}}};
        const double pos = t * 3.0;
        const std::size_t r = std::min<std::size_t>(std::size_t(pos), 2);
        return mixed(organ(kRegs[r]), organ(kRegs[r + 1]), pos - double(r));
      }),
      // 16 SquareSaw: square into saw.
      plain([](double t, int) { return from_spectrum(amps([t](int k) { return k % 2 ? 1.0 / k : t / k; })); }),
      // 17 Formant 1: one formant walking up a saw.
      plain([](double t, int) { const double c = 3.0 + 20.0 * t; return from_spectrum(amps([c](int k) { return saw_k(k) * (0.1 + 3.0 * bump(k, c, 2.5)); })); }),
      // 18 Polated: sine, triangle, square, saw in turn, interpolated.
      plain([](double t, int) {
        const std::array<Wave, 4> shapes{
            from_spectrum(amps([](int k) { return k == 1 ? 1.0 : 0.0; })),
            from_spectrum(amps([](int k) { return k % 2 ? ((k / 2) % 2 ? -1.0 : 1.0) / (double(k) * k) : 0.0; })),
            from_spectrum(amps(odd_k)), from_spectrum(amps(saw_k))};
        const double pos = t * 3.0;
        const std::size_t s = std::min<std::size_t>(std::size_t(pos), 2);
        return mixed(shapes[s], shapes[s + 1], pos - double(s));
      }),
      // 19 Transient: a noisy bright attack settling into a soft tone.
      [](double t, int i) {
        const double noise = std::exp(-8.0 * t);
        return Drawn{from_spectrum([noise, i](int k) {
                       const double tone = k <= 3 ? 1.0 / k : 0.0;
                       const double a = tone + noise * unit_hash(1900u + std::uint32_t(i), std::uint32_t(k)) * 0.6;
                       return std::polar(a, noise * unit_hash(1901u + std::uint32_t(i), std::uint32_t(k)) * kTwoPi);
                     }, 200),
                     1.0 - 0.6 * t};
      },
      // 20 ElectricP: a tine's bright overtones dying under the fundamental.
      [](double t, int) {
        return Drawn{from_spectrum(amps([t](int k) { return k == 1 ? 1.0 : k == 2 ? 0.3 : (k == 7 || k == 8) ? 0.5 * std::exp(-5 * t) : 0.0; })),
                     std::exp(-2.0 * t)};
      },
      // 21 Robotic: ring modulation with a stepping modulator.
      plain([](double t, int) {
        const double m = 4.0 + std::floor(12.0 * t);
        return in_time([m](double x) { return std::sin(kTwoPi * 3.0 * x) * std::sin(kTwoPi * m * x); });
      }),
      // 22 StrongHrm: one loud harmonic walking over a faint saw.
      plain([](double, int i) { const int h = 1 + i / 2; return from_spectrum(amps([h](int k) { return 0.15 / k + (k == h ? 1.0 : 0.0); })); }),
      // 23 PercOrgan: organ whose third-harmonic percussion decays.
      plain([](double t, int) {
        const std::array<double, 9> bars{1.0, 0.8, 1.2 * std::exp(-5.0 * t), 0.4, 0, 0.2, 0, 0, 0};
        return organ(bars);
      }),
      // 24 ClipSweep: a soft saw clipped ever harder.
      plain([](double t, int) {
        const Wave saw = from_spectrum(amps([](int k) { return saw_k(k) * lowpass(k, 30); }));
        const double g = 1.0 + 7.0 * t;
        Wave w{};
        for (std::size_t n = 0; n < kLen; ++n) w[n] = std::clamp(g * saw[n] / 0.6, -1.0, 1.0);
        return w;
      }),
      // 25 ResoHarms: every third harmonic raised, the raised band moving.
      plain([](double t, int) { const double c = 6.0 + 40.0 * t; return from_spectrum(amps([c](int k) { return saw_k(k) * (k % 3 == 0 ? 1.0 + 6.0 * bump(k, c, 6.0) : 0.4); })); }),
      // 26 2 Echoes: a saw with two delayed copies inside the cycle, the delays growing.
      plain([](double t, int) {
        const double d1 = 0.05 + 0.2 * t, d2 = 2.0 * d1;
        return from_spectrum([=](int k) {
          const std::complex<double> one(saw_k(k) * lowpass(k, 40), 0.0);
          return one * (1.0 + 0.6 * std::polar(1.0, -kTwoPi * k * d1) + 0.36 * std::polar(1.0, -kTwoPi * k * d2));
        });
      }),
      // 27 Formant 2: two formants crossing.
      plain([](double t, int) {
        const double a = 2.0 + 6.0 * t, b = 12.0 - 4.0 * t;
        return from_spectrum(amps([a, b](int k) { return (bump(k, a, 1.2) + 0.7 * bump(k, b, 1.6) + 0.02) / std::sqrt(double(k)); }));
      }),
      // 28 FmntVocal: the vowels a, e, i, o, u.
      plain([](double t, int) { return vowel_wave(vowel_path(kVowels, t), 0.5); }),
      // 29 Microsync: a saw synced just above the cycle's rate.
      plain([](double t, int) { return synced(1.0 + 0.5 * t, naive_saw); }),
      // 31 Glassy: sparse high partials, shimmering.
      plain([](double t, int) {
        return from_spectrum(amps([t](int k) {
          switch (k) {
            case 1: return 1.0;
            case 7: return 0.5 + 0.3 * std::sin(kTwoPi * t);
            case 13: return 0.4;
            case 19: return 0.3 + 0.2 * std::cos(kTwoPi * t);
            case 26: return 0.25 * t;
            default: return 0.0;
          }
        }));
      }),
      // 33, 35 Sawsync: synced saws over one and three octaves... of ratio.
      plain([](double t, int) { return synced(1.0 + 3.0 * t, naive_saw); }),
      plain([](double t, int) { return synced(1.0 + 11.0 * t, naive_saw); }),
      // 37 Pulsync2: a synced square.
      plain([](double t, int) { return synced(1.0 + 5.0 * t, [](double x) { return naive_pulse(x, 0.5); }); }),
      // 39, 41 Sinsync: synced sines.
      plain([](double t, int) { return synced(1.0 + 2.0 * t, [](double x) { return std::sin(kTwoPi * x); }); }),
      plain([](double t, int) { return synced(1.0 + 8.0 * t, [](double x) { return std::sin(kTwoPi * x); }); }),
      // 43 Pwmsaw: two saws, one sliding against the other.
      plain([](double t, int) { const double w = 0.5 * t; return in_time([w](double x) { return naive_saw(x) - 0.8 * naive_saw(x + w); }); }),
      // 45 Distorte: a sine overdriven, lopsided.
      plain([](double t, int) { const double g = 1.0 + 29.0 * t; return in_time([g](double x) { return std::tanh(g * (std::sin(kTwoPi * x) + 0.2)) - std::tanh(0.2 * g); }); }),
      // 47 Fuzzsync: a synced saw into fuzz.
      plain([](double t, int) { const double r = 1.0 + 6.0 * t; return in_time([r](double x) { return std::tanh(4.0 * naive_saw(x * r)); }); }),
      // 49 Kstrong2: a plucked string's spectrum, the upper harmonics dying first.
      [](double t, int) { return Drawn{from_spectrum(amps([t](int k) { return std::exp(-0.35 * k * t) / k; })), std::exp(-1.2 * t)}; },
      // 51 1-2-3-4-5: one, two, three, four, then five harmonics, in steps.
      plain([](double, int i) { const int n = 1 + std::min(i / 13, 4); return from_spectrum(amps([n](int k) { return k <= n ? 1.0 : 0.0; })); }),
      // 53..56 Wavetrip: random spectra and shapes, stepping or drifting.
      plain([](double, int i) { return random_spectrum(5300u + std::uint32_t(i / 8), 10.0, 12.0, 64); }),
      plain([](double, int i) {
        const std::uint32_t a = std::uint32_t(i / 8);
        return mixed(random_spectrum(5400u + a, 6.0, 10.0, 48), random_spectrum(5401u + a, 6.0, 10.0, 48),
                     double(i % 8) / 8.0);
      }),
      plain([](double, int i) {
        return in_time([i](double x) {
          const int step = int(x * 16.0);
          return unit_hash(5500u + std::uint32_t(i / 4), std::uint32_t(step)) * 2.0 - 1.0;
        });
      }),
      plain([](double t, int) {
        return from_spectrum([t](int k) { return std::polar(1.0 / k, unit_hash(5600u, std::uint32_t(k)) * kTwoPi * t * 4.0); }, 96);
      }),
      // 57 MaleVoice: low vowels moving.
      plain([](double t, int) { return vowel_wave(vowel_path(kMale, t), 0.8); }),
      // 58 Low Piano: bright strike darkening as it decays.
      [](double t, int) { return Drawn{from_spectrum(amps([t](int k) { return std::exp(-k * (0.05 + t / 3.0)) / std::sqrt(double(k)); })), std::exp(-1.5 * t)}; },
      // 59 ResoSweep: a resonance up and part of the way back down.
      plain([](double t, int) {
        const double fc = 2.0 + 40.0 * std::sin(kPi * 0.8 * t);
        return from_spectrum(amps([fc](int k) { return saw_k(k) * (lowpass(k, fc) + 5.0 * bump(k, fc, 1.3)); }));
      }),
      // 60 Xmas Bell: bell partials ringing out.
      [](double t, int) {
        return Drawn{from_spectrum(amps([t](int k) {
                       switch (k) {
                         case 1: return 1.0;
                         case 2: return 0.6 * std::exp(-1.0 * t);
                         case 3: return 0.5 * std::exp(-2.0 * t);
                         case 5: return 0.45 * std::exp(-3.0 * t);
                         case 8: return 0.35 * std::exp(-4.0 * t);
                         case 12: return 0.3 * std::exp(-6.0 * t);
                         default: return 0.0;
                       }
                     })),
                     std::exp(-1.8 * t)};
      },
      // 61 FM Piano: two-operator FM whose index decays.
      [](double t, int) {
        const double index = 5.0 * std::exp(-4.0 * t);
        return Drawn{in_time([index](double x) { return std::sin(kTwoPi * x + index * std::sin(kTwoPi * x)) + 0.15 * std::sin(kTwoPi * 14.0 * x); }),
                     std::exp(-1.4 * t)};
      },
      // 62 Fat Organ: full drawbars with a slowly turning phase spread.
      plain([](double t, int) {
        return from_spectrum([t](int k) {
          static constexpr std::array<int, 9> kFeet{1, 2, 3, 4, 6, 8, 10, 12, 16};
          for (const int f : kFeet) {
            if (f == k) return std::polar(1.0 / std::sqrt(double(k)), kTwoPi * t * double(k) * 0.37);
          }
          return std::complex<double>(0.0, 0.0);
        });
      }),
      // 63 Vibes: bar partials with a tremolo through the table.
      [](double t, int) {
        return Drawn{from_spectrum(amps([](int k) { return k == 1 ? 1.0 : k == 4 ? 0.45 : k == 10 ? 0.12 : 0.0; })),
                     0.65 + 0.35 * std::cos(kTwoPi * 3.5 * t)};
      },
      // 64 Chorus 2: a saw beside a copy whose phase drifts back and forth.
      plain([](double t, int) {
        const double d = 0.02 * std::cos(kTwoPi * 2.5 * t);
        return from_spectrum([d](int k) {
          const std::complex<double> one(saw_k(k) * lowpass(k, 60), 0.0);
          return one * (1.0 + std::polar(1.0, -kTwoPi * k * (d + 0.01 * k / 60.0)));
        });
      }),
  };
}

}  // namespace

std::vector<std::uint8_t> generate_wallorf_samples() {
  std::vector<std::uint8_t> image(kWallorfDataSize, 0);
  const std::vector<Recipe> list = recipes();
  for (std::size_t table = 0; table < list.size() && table < 52; ++table) {
    for (int i = 0; i < int(kWallorfWavesPerTable); ++i) {
      Drawn d = list[table](double(i) / 63.0, i);
      double peak = 0.0;
      for (const double v : d.wave) peak = std::max(peak, std::fabs(v));
      const double scale = peak > 0.0 ? kLevel * d.gain / peak : 0.0;
      const std::size_t base = table * kWallorfTableBytes + std::size_t(i) * kLen * 2;
      for (std::size_t n = 0; n < kLen; ++n) {
        const long q = std::clamp<long>(std::lround(d.wave[n] * scale * 32767.0), -32768, 32767);
        const auto u = static_cast<std::uint16_t>(static_cast<std::int16_t>(q));
        image[base + 2 * n] = static_cast<std::uint8_t>(u & 0xFF);
        image[base + 2 * n + 1] = static_cast<std::uint8_t>(u >> 8);
      }
    }
  }
  return image;
}

const std::vector<std::uint8_t>& wallorf_samples() {
  static const std::vector<std::uint8_t> image = generate_wallorf_samples();
  return image;
}

}  // namespace moravox
