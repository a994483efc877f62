#include "patch/floors.hpp"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <type_traits>

namespace moravox {
namespace {

// The field becomes the floor when it is below it or not a number.
void raise_to(float& value, float floor) {
  if (!(value >= floor)) value = floor;
}

// Levels in dB of a reverb kind at decay times of 1, 2 and 4 seconds.
struct ReverbLevels {
  float at1, at2, at4;
};

ReverbLevels reverb_levels(std::string_view type) {
  if (type == "plate") return {-18.8f, -13.5f, -8.5f};
  if (type == "moorer") return {-18.6f, -14.1f, -9.1f};
  if (type == "chamber") return {-20.9f, -13.8f, -7.6f};
  if (type == "shimmer") return {-13.6f, -8.7f, -3.7f};
  if (type == "hall") return {-18.0f, -13.0f, -7.5f};
  return {-22.1f, -15.1f, -8.7f};  // "room" and any other word
}

constexpr float kReverbTargetDb = -24.0f;
constexpr float kReverbMixLow = 12.0f;
constexpr float kReverbMixHigh = 80.0f;

// The reverb mix in percent that brings a reverb of this kind and decay time to -24 dB,
// held to 12..80; NaN when the time is NaN.
float reverb_mix_floor(std::string_view reverb_type, float reverb_time) {
  if (std::isnan(reverb_time)) return reverb_time;
  const ReverbLevels l = reverb_levels(reverb_type);
  const float x = std::log2(std::clamp(reverb_time, 1.0f, 4.0f));
  const float level = x <= 1.0f ? l.at1 + x * (l.at2 - l.at1) : l.at2 + (x - 1.0f) * (l.at4 - l.at2);
  static_assert(std::is_same_v<decltype(std::pow(1.0f, 1.0f)), float>);
  const float mix = 100.0f * std::pow(10.0f, (kReverbTargetDb - level) / 20.0f);
  return std::clamp(mix, kReverbMixLow, kReverbMixHigh);
}

}  // namespace

void floor_patch_params(SynthParams& params) {
  FxDto& fx = params.fx;
  if (fx.chorusOn) {
    raise_to(fx.chorusDepth, 40.0f);
    raise_to(fx.chorusMix, 40.0f);
  }
  if (fx.flangerOn) {
    raise_to(fx.flangerDepth, 50.0f);
    raise_to(fx.flangerMix, 40.0f);
  }
  if (fx.phaserOn) {
    raise_to(fx.phaserDepth, 64.0f);
    raise_to(fx.phaserMix, 40.0f);
  }
  if (fx.tremoloOn) {
    raise_to(fx.tremoloDepth, 64.0f);
    raise_to(fx.tremoloMix, 80.0f);
  }
  if (fx.vibratoOn) {
    raise_to(fx.vibratoDepth, 24.0f);
    raise_to(fx.vibratoMix, 80.0f);
  }
  if (fx.rotaryOn) raise_to(fx.rotaryMix, 50.0f);
  if (fx.wahOn) raise_to(fx.wahMix, 70.0f);
  if (fx.lofiOn) raise_to(fx.lofiMix, 30.0f);
  if (fx.distOn) raise_to(fx.distMix, 30.0f);
  if (fx.delayOn) {
    raise_to(fx.delayFeedback, 20.0f);
    raise_to(fx.delayMix, 24.0f);
  }
  if (fx.reverbOn) {
    const float floor = reverb_mix_floor(fx.reverbType, fx.reverbTime);
    if (!std::isnan(floor)) raise_to(fx.reverbMix, floor);
  }
  if (params.particle.on) raise_to(params.particle.mix, 0.35f);
}

}  // namespace moravox
