// Five-band parametric equaliser: low shelf, three peaking bands and a high shelf, each a
// second-order section in series per channel, mixed with the input.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace moravox {

// One second-order section in transposed direct form II; coefficients already divided by a0.
struct EqSection {
  float b0 = 1.0f;
  float b1 = 0.0f;
  float b2 = 0.0f;
  float a1 = 0.0f;
  float a2 = 0.0f;
  float z1 = 0.0f;
  float z2 = 0.0f;

  float process(float x) {
    const float y = b0 * x + z1;
    z1 = b1 * x - a1 * y + z2;
    z2 = b2 * x - a2 * y;
    return y;
  }
};

// Shelf kinds of `design_shelf`.
inline constexpr std::uint8_t kShelfLow = 0;
inline constexpr std::uint8_t kShelfPeak = 1;  // peaking with a fixed Q; the equaliser does not use it
inline constexpr std::uint8_t kShelfHigh = 2;

// Writes the five coefficients of a shelf (or the fixed-Q peak) into `section`, leaving its
// state alone. The frequency is held to 20 Hz .. 0.49 of the rate.
void design_shelf(EqSection& section, std::uint8_t kind, float freq_hz, float gain_db,
                  float sample_rate);

struct EqualiserSettings {
  float eqLowGain = 0.0f;
  float eqLowFreq = 120.0f;
  float eqP1Gain = 0.0f;
  float eqP1Freq = 320.0f;
  float eqP1Q = 1.0f;
  float eqP2Gain = 0.0f;
  float eqP2Freq = 1200.0f;
  float eqP2Q = 1.0f;
  float eqP3Gain = 0.0f;
  float eqP3Freq = 3200.0f;
  float eqP3Q = 1.0f;
  float eqHighGain = 0.0f;
  float eqHighFreq = 8000.0f;
  float eqMix = 100.0f;
};

// The equaliser's defaults, which the effect settings start from too.
inline constexpr EqualiserSettings kEqualiserDefaults{};

class Equaliser {
 public:
  static constexpr int kBands = 5;  // low shelf, peak 1, peak 2, peak 3, high shelf

  explicit Equaliser(float sample_rate);

  // Per-block set-up: holds the settings to their ranges and takes the mix.
  void set_params(const EqualiserSettings& s);

  // Processes min(left.size(), right.size()) frames in place, designing the sections first
  // when the settings differ from those they were designed for.
  void process(std::span<float> left, std::span<float> right);

  // Channel 0 left, 1 right; band in the order above.
  const EqSection& section(int channel, int band) const {
    return sections_[static_cast<std::size_t>(channel * kBands + band)];
  }
  // How often the sections have been designed since construction.
  std::uint32_t design_count() const { return design_count_; }

 private:
  static constexpr std::size_t kSettingCount = 13;

  void design();

  float sample_rate_;
  std::uint32_t designed_ = 0;
  std::uint32_t design_count_ = 0;
  std::array<float, kSettingCount> designed_for_{};
  std::array<float, kSettingCount> wanted_{};
  std::array<EqSection, 2 * kBands> sections_{};
  float wet_ = 1.0f;
};

}  // namespace moravox
