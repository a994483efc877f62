/*
 * Converts the classical settings between the page's loose record and the fixed, range-checked
 * value the engine uses, and derives the part mixer's gains from it. Incoming lists are first
 * widened from the six-part layout, then copied by index with defaults for absent entries,
 * narrowed to 32 bits and clamped last.
 */
#include "classical/mod.hpp"

#include <algorithm>
#include <cmath>

#include "dsp/dsp_common.hpp"

namespace moravox::classical {
namespace {

constexpr double kWidenedLevel = 100.0;  // the new sixth-position part of an old mix
constexpr float kMissingLevel = 100.0f;
constexpr float kMissingPan = 0.5f;

// A non-finite value becomes the field's default; any other is held to [lo, hi].
float clamp_or_default(float value, float fallback, float lo, float hi) {
  // The test has to come first, because std::clamp hands a NaN back unchanged.
  if (!std::isfinite(value)) return fallback;
  return std::clamp(value, lo, hi);
}

// Six entries (an older version's six parts) become eight: [e0, e0, e1, e2, X, e3, e4, e5].
template <class T>
std::vector<T> widen_six(const std::vector<T>& list, T inserted) {
  if (list.size() != 6) return list;
  return {list[0], list[0], list[1], list[2], inserted, list[3], list[4], list[5]};
}

}  // namespace

ClsFields default_cls_fields() {
  const ClassicalSettings d;
  ClsFields f;
  f.on = d.on;
  f.seed = d.seed;
  f.style = d.style;
  f.ensemble = d.ensemble;
  f.mix.assign(d.levels.begin(), d.levels.end());
  f.pan.assign(d.pans.begin(), d.pans.end());
  f.mute.assign(d.mute.begin(), d.mute.end());
  f.solo.assign(d.solo.begin(), d.solo.end());
  // 0.7 × 100 in 32 bits is 70 exactly, the value the page keeps.
  f.volume = static_cast<double>(d.volume * 100.0f);
  f.reverb = d.hall;
  f.reverb_on = d.hall_on;
  f.tempo_ratio = d.tempo_ratio;
  f.sync_tempo = d.sync_tempo;
  f.sync_daw = d.sync_host;
  f.auto_minutes = d.auto_minutes;
  return f;
}

ClassicalSettings classical_settings_from_dto(const ClsFields& dto) {
  ClassicalSettings s;
  // The widened lists have eight entries, so the loop below still gives parts 8 and 9 the
  // missing-entry values: level 100 and not muted. Entries past the last part are ignored.
  const std::vector<double> mix = widen_six(dto.mix, kWidenedLevel);
  const std::vector<bool> mute = widen_six(dto.mute, false);
  for (std::size_t i = 0; i < kPartCount; ++i) {
    s.levels[i] = i < mix.size() ? narrow_to_float(mix[i]) : kMissingLevel;
    s.pans[i] = i < dto.pan.size() ? narrow_to_float(dto.pan[i]) : kMissingPan;
    s.mute[i] = i < mute.size() && mute[i];
    s.solo[i] = i < dto.solo.size() && dto.solo[i];
  }
  s.seed = dto.seed;
  s.auto_minutes = narrow_to_float(dto.auto_minutes);
  s.tempo_ratio = narrow_to_float(dto.tempo_ratio);
  // Percent to a fraction in 32 bits: 70 gives the same 0.7 as the default.
  s.volume = narrow_to_float(dto.volume) / 100.0f;
  s.hall = narrow_to_float(dto.reverb);
  // Limited before the cast, since a style of 257 would otherwise wrap to 1 instead of becoming 3.
  s.style = static_cast<std::uint8_t>(std::min<std::uint32_t>(dto.style, 3));
  s.ensemble = (dto.ensemble == 1 || dto.ensemble == 2) ? static_cast<std::uint8_t>(dto.ensemble) : 0;
  s.on = dto.on;
  s.sync_tempo = dto.sync_tempo;
  s.sync_host = dto.sync_daw;
  s.hall_on = dto.reverb_on;
  // Clamping needs the volume as a fraction already: a percent value of 70 would be held to 1.
  return clamp_classical_settings(s);
}

// Touches only the floating-point fields; seed, style, ensemble and the switches pass through as
// given. A non-finite level becomes 100, not the part's own default level.
ClassicalSettings clamp_classical_settings(const ClassicalSettings& in) {
  const ClassicalSettings d;
  ClassicalSettings s = in;
  for (std::size_t i = 0; i < kPartCount; ++i) {
    s.levels[i] = clamp_or_default(in.levels[i], kMissingLevel, 0.0f, 200.0f);
    s.pans[i] = clamp_or_default(in.pans[i], kMissingPan, 0.0f, 1.0f);
  }
  s.auto_minutes = clamp_or_default(in.auto_minutes, d.auto_minutes, 0.0f, 240.0f);
  s.tempo_ratio = clamp_or_default(in.tempo_ratio, d.tempo_ratio, 0.25f, 4.0f);
  s.volume = clamp_or_default(in.volume, d.volume, 0.0f, 1.0f);
  s.hall = clamp_or_default(in.hall, d.hall, 0.0f, 200.0f);
  return s;
}

std::vector<std::string> expand_part_patch_names(const std::vector<std::string>& names) {
  // Same positions as widen_six, but entry 1 stays empty instead of repeating entry 0.
  if (names.size() != 6) return names;
  return {names[0], std::string{}, names[1], names[2], std::string{}, names[3], names[4], names[5]};
}

std::array<float, kPartCount> part_gain_targets(const ClassicalSettings& settings) {
  const bool any_solo = std::any_of(settings.solo.begin(), settings.solo.end(), [](bool b) { return b; });
  std::array<float, kPartCount> targets{};
  for (std::size_t i = 0; i < kPartCount; ++i) {
    const bool audible = any_solo ? settings.solo[i] : !settings.mute[i];
    // Gains may exceed 1: a level of 170 gives 1.7, and clamped settings reach at most 2.
    targets[i] = audible ? settings.levels[i] / 100.0f : 0.0f;
  }
  return targets;
}

}  // namespace moravox::classical
