// A small render rig for the built-in orchestral voices: plays notes through a
// `BuiltinOrchestra` in 128-frame sub-blocks and collects the buses as one stereo signal,
// with WAV output and the numpy pitch check in orch_check.py.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "classical/orch.hpp"
#include "genmusic/genmusic_test_util.hpp"

namespace moravox::classical::test {

struct Stereo {
  std::vector<float> left, right;

  std::vector<float> mono() const {
    std::vector<float> m(left.size());
    for (std::size_t i = 0; i < m.size(); ++i) m[i] = 0.5f * (left[i] + right[i]);
    return m;
  }
  // RMS of both channels over [from, to) seconds.
  double rms(double rate, double from, double to) const {
    const auto a = static_cast<std::size_t>(from * rate);
    const auto b = std::min(left.size(), static_cast<std::size_t>(to * rate));
    double s = 0;
    for (std::size_t i = a; i < b; ++i) s += double(left[i]) * left[i] + double(right[i]) * right[i];
    return b > a ? std::sqrt(s / (2.0 * static_cast<double>(b - a))) : 0.0;
  }
  bool finite() const {
    for (std::size_t i = 0; i < left.size(); ++i)
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) return false;
    return true;
  }
};

// The rig's buses, sized once so rendering into them allocates nothing.
struct Rig {
  BuiltinOrchestra orch;
  OrchMix mix;
  std::array<float, kPartCount> peaks{};
  float fl[kOrchSubBlock], fr[kOrchSubBlock], bl[kOrchSubBlock], br[kOrchSubBlock];
  float sl[kOrchSubBlock], sr[kOrchSubBlock];

  explicit Rig(double rate) : orch(rate) {}

  // One sub-block: buses cleared, voices rendered; the front and back buses summed.
  void block(float* left, float* right) {
    for (int i = 0; i < kOrchSubBlock; ++i) fl[i] = fr[i] = bl[i] = br[i] = sl[i] = sr[i] = 0;
    orch.render_builtin_voices(mix, OrchBuses{fl, fr, bl, br, sl, sr}, kOrchSubBlock, peaks);
    if (left)
      for (int i = 0; i < kOrchSubBlock; ++i) {
        left[i] = fl[i] + bl[i];
        right[i] = fr[i] + br[i];
      }
  }
  void run(double seconds) {
    const auto blocks = static_cast<std::size_t>(seconds * orch.sample_rate() / kOrchSubBlock);
    for (std::size_t b = 0; b < blocks; ++b) block(nullptr, nullptr);
  }
  Stereo record(double seconds) {
    Stereo s;
    const auto blocks = static_cast<std::size_t>(std::ceil(seconds * orch.sample_rate() / kOrchSubBlock));
    s.left.resize(blocks * kOrchSubBlock);
    s.right.resize(blocks * kOrchSubBlock);
    for (std::size_t b = 0; b < blocks; ++b) block(&s.left[b * kOrchSubBlock], &s.right[b * kOrchSubBlock]);
    return s;
  }
  std::uint64_t samples(double seconds) const {
    return static_cast<std::uint64_t>(seconds * orch.sample_rate());
  }
};

// One note alone in a fresh pool.
inline Stereo render_note(double rate, int key, std::uint8_t instrument, std::uint8_t articulation,
                          float v0, float v1, double length_s, double total_s) {
  Rig rig(rate);
  rig.orch.start_builtin_voice(key, v0, v1, instrument, articulation, rig.samples(length_s), false);
  return rig.record(total_s);
}

inline double key_hz(int key) { return 440.0 * std::pow(2.0, (key - 69) / 12.0); }

// The WAVs of a rendering go to $MORAVOX_ORCH_WAV_DIR when it is set (to listen to them),
// else into the scratch folder.
inline std::string wav_folder(const genmusic::test::ScratchDir& scratch) {
  const char* keep = std::getenv("MORAVOX_ORCH_WAV_DIR");
  return keep && *keep ? std::string(keep) : scratch.path;
}

}  // namespace moravox::classical::test
