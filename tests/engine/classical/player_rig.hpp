// The offline rig of the classical player: renders it at a chosen rate and host block size,
// applying commands between blocks at chosen times, as the audio callback would.
#pragma once

#include <cmath>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "classical/player.hpp"

namespace moravox::classical::test {

// Owns a player and drives it block by block on the calling thread. Commands given to the player
// between two calls of run take their place between two rendered blocks.
struct PlayerRig {
  double rate = 48000.0;
  std::size_t block = 512;
  std::unique_ptr<ClassicalPlayer> player;
  std::vector<float> left, right;  // everything rendered so far
  std::uint64_t frames = 0;

  explicit PlayerRig(std::size_t host_block = 512, bool thread = false, double sample_rate = 48000.0)
      : rate(sample_rate), block(host_block) {
    std::optional<ComposerThread> composer;
    if (thread) composer = start_composer_thread();
    // Without a composer thread the optional is empty and the player composes in place. The fixed
    // last argument keeps runs repeatable.
    player = std::make_unique<ClassicalPlayer>(rate, std::move(composer), 12345u);
    scratch_l.assign(block, 0.0f);
    scratch_r.assign(block, 0.0f);
  }
  std::vector<float> scratch_l, scratch_r;

  ClassicalSettings on_settings(std::uint32_t seed = 2024, std::uint8_t style = 1) {
    ClassicalSettings s;
    s.on = true;
    s.seed = seed;
    s.style = style;
    return s;
  }

  // Renders `seconds` more, keeping the output when `keep`.
  void run(double seconds, bool keep = true) {
    const auto total = static_cast<std::uint64_t>(seconds * rate);
    std::vector<float>& l = scratch_l;
    std::vector<float>& r = scratch_r;
    for (std::uint64_t done = 0; done < total;) {
      // The last block takes what is left: six seconds at 48 kHz are 562 blocks of 512 frames and
      // one of 256.
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - done));
      std::fill(l.begin(), l.begin() + n, 0.0f);
      std::fill(r.begin(), r.begin() + n, 0.0f);
      player->render(std::span<float>(l.data(), n), std::span<float>(r.data(), n));
      if (keep) {
        left.insert(left.end(), l.begin(), l.begin() + n);
        right.insert(right.end(), r.begin(), r.begin() + n);
      }
      done += n;
      // Counted even when the output is dropped, so tests can limit their loops by rendered time.
      frames += n;
    }
  }

  static double rms_db(const std::vector<float>& x, std::size_t from = 0, std::size_t to = ~std::size_t{0}) {
    // The default end is the largest size_t and is cut to the length here. Silence or an empty
    // range gives -400 instead of the logarithm of zero; an RMS of 0.01 gives -40.
    to = std::min(to, x.size());
    double sum = 0.0;
    for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(x[i]) * x[i];
    const double rms = to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
    return rms > 0.0 ? 20.0 * std::log10(rms) : -400.0;
  }
};

}  // namespace moravox::classical::test
