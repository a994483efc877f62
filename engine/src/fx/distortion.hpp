// Distortion: a blend of a tanh soft clipper and a hard clipper with drive, asymmetry and
// output level. Stateless; both channels use the same settings.
#pragma once

#include <span>

namespace moravox {

struct DistortionSettings {
  float distDrive = 0.0f;   // 0..128
  float distAsym = 0.0f;    // 0..128
  float distCurve = 0.0f;   // 0..128, 0 all tanh, 128 all hard clip
  float distOutput = 0.0f;  // dB, -36..24
  float distMix = 100.0f;   // percent
};

class Distortion {
 public:
  // Per-block set-up: derives the drive, bias, curve, normaliser, mix and output gain.
  void set_params(const DistortionSettings& s);

  // Processes min(left.size(), right.size()) frames in place.
  void process(std::span<float> left, std::span<float> right) const;

  float process_sample(float x) const;

 private:
  float drive_ = 1.0f;       // A
  float bias_ = 0.0f;        // B
  float curve_ = 0.0f;       // c
  float norm_ = 1.12f;       // E
  float wet_ = 1.0f;
  float gain_ = 1.0f;        // G
};

}  // namespace moravox
