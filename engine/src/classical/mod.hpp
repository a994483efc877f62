// The classical composer's settings on the engine side.
//
// `ClassicalSettings` is the plain value that travels to the audio thread in the settings
// command. The page's settings arrive in the application as a record of lists and numbers;
// the application copies them into `ClsFields` (the same keys, with lists of any length)
// and `classical_settings_from_dto` turns that into clamped settings. Everything here runs
// off the audio thread and never fails.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace moravox::classical {

// Parts, in the order of every per-part list: strings, basses, woodwinds, brass, piano,
// percussion, harp, choir, mallets, cymbals.
inline constexpr std::size_t kPartCount = 10;

struct ClassicalSettings {
  std::array<float, kPartCount> levels{55, 130, 70, 55, 170, 35, 160, 55, 80, 100};  // percent
  std::array<float, kPartCount> pans{0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f, 0.5f};
  std::uint32_t seed = 2024;
  float auto_minutes = 0.0f;  // 0 never starts a new piece by itself
  float tempo_ratio = 1.0f;
  float volume = 0.7f;  // fraction
  float hall = 100.0f;  // percent
  std::uint8_t style = 1;
  std::uint8_t ensemble = 0;
  std::array<bool, kPartCount> mute{};
  std::array<bool, kPartCount> solo{};
  bool on = false;
  bool sync_tempo = false;
  bool sync_host = false;
  bool hall_on = true;

  bool operator==(const ClassicalSettings&) const = default;
};

// The page's settings record, key by key (numbers as read, before narrowing to 32 bits).
struct ClsFields {
  bool on = false;
  std::uint32_t seed = 0;
  std::uint32_t style = 0;
  std::uint32_t ensemble = 0;
  std::vector<double> mix;
  std::vector<double> pan;
  std::vector<bool> mute;
  std::vector<bool> solo;
  double volume = 0.0;  // percent
  double reverb = 0.0;  // percent
  bool reverb_on = false;
  double tempo_ratio = 0.0;
  bool sync_tempo = false;
  bool sync_daw = false;
  double auto_minutes = 0.0;

  bool operator==(const ClsFields&) const = default;
};

// The page's form of the default settings: levels as `mix`, volume in percent, the hall
// as `reverb`.
ClsFields default_cls_fields();

ClassicalSettings classical_settings_from_dto(const ClsFields& dto);
ClassicalSettings clamp_classical_settings(const ClassicalSettings& settings);

// Settings stored by an older version had six parts; their patch names widen to eight
// (parts 1 and 4 get none). Any list not of six names is copied unchanged.
std::vector<std::string> expand_part_patch_names(const std::vector<std::string>& names);

// The part mixer's gain targets: level / 100 for an audible part, else 0. While any part
// is soloed only soloed parts are audible (mutes are ignored); otherwise every part that is
// not muted.
std::array<float, kPartCount> part_gain_targets(const ClassicalSettings& settings);

}  // namespace moravox::classical
