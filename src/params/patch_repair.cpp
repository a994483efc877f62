/*
 * Repairs assembled patches in place, in two independent ways. The FM repair gathers which of the
 * first three oscillators are heard, tests them against the layout the patch names, then keeps
 * that layout, picks another or clears the FM fields. The mod-wheel helper appends a route and,
 * for vibrato, also sets the LFO and amplifier values that go with it.
 */
#include "params/patch_repair.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "moravox_engine.hpp"

namespace moravox {

namespace {

constexpr std::size_t kRepairedOscillators = 3;
constexpr std::size_t kVibratoLfo = 2;  // LFO 3
constexpr float kModwheelAmount = 40.0f;
constexpr float kVibratoRate = 5.0f;
constexpr float kVibratoVcaAmount = 8.0f;

bool is_carrier(const FmLayout& layout, std::size_t osc) { return layout.carriers[osc] != 0; }

void switch_fm_off(SynthParams& params) {
  params.fmOn = false;
  params.algorithm = 0;
  params.modIndex = 0.0f;
}

}  // namespace

void fix_fm_algorithm(SynthParams& params) {
  if (!params.fmOn) return;

  std::array<std::size_t, kRepairedOscillators> audible{};
  std::size_t audible_count = 0;
  const std::size_t considered = std::min(params.oscs.size(), kRepairedOscillators);
  for (std::size_t i = 0; i < considered; ++i) {
    const OscDto& osc = params.oscs[i];
    if (osc.on && osc.level > kAudibleOscLevel) audible[audible_count++] = i;
  }
  // Covers the filled slots only; the unused ones hold 0 and would pass for the first oscillator.
  const auto heard = std::span(audible).first(audible_count);

  const bool modulating = params.modIndex > 0.0f;
  const FmLayout current = build_fm_layout(params.algorithm);
  if (modulating) {
    const bool has_carrier = std::ranges::any_of(heard, [&](std::size_t i) { return is_carrier(current, i); });
    const bool has_modulator = std::ranges::any_of(heard, [&](std::size_t i) { return !is_carrier(current, i); });
    if (has_carrier && has_modulator) return;
  }

  std::optional<std::size_t> modulator;
  // The indices ascend, so the last match, the highest one, wins.
  for (const std::size_t i : heard) {
    if (!is_carrier(current, i)) modulator = i;
  }
  // Beyond this test every heard oscillator is a non-carrier in the current layout: a mix has
  // already returned, and carriers alone leave `modulator` empty. With oscillators 1 and 3 heard,
  // index 2 is the modulator, and the search takes the first layout where index 0 is a carrier and
  // index 2 is not.
  if (!modulator || audible_count < 2 || !modulating) {
    switch_fm_off(params);
    return;
  }

  for (std::uint32_t number = 0; number < kFmLayoutCount; ++number) {
    const FmLayout layout = build_fm_layout(number);
    if (is_carrier(layout, *modulator)) continue;
    const bool others_heard = std::ranges::all_of(
        heard, [&](std::size_t i) { return i == *modulator || is_carrier(layout, i); });
    if (others_heard) {
      params.algorithm = static_cast<std::uint8_t>(number);
      return;
    }
  }
  switch_fm_off(params);
}

ModDto new_mod_dto(std::string_view source, std::string_view dest, float amount) {
  return ModDto{std::string(source), std::string(dest), amount};
}

void add_modwheel_route(SynthParams& params, bool vibrato, std::string_view dest) {
  if (!vibrato) {
    params.mods.push_back(new_mod_dto("modwheel", dest, kModwheelAmount));
    return;
  }
  // Generated patches always carry five LFOs; a shorter list is padded rather than written
  // past its end.
  if (params.lfos.size() <= kVibratoLfo) params.lfos.resize(kVibratoLfo + 1, default_lfo());
  // Bound after the resize, which may move the elements and would leave an earlier reference
  // dangling.
  LfoDto& lfo = params.lfos[kVibratoLfo];
  lfo.rate = kVibratoRate;
  lfo.wave = "Sine";
  lfo.dest = "off";
  lfo.level = 1.0f;
  params.vca.lfo3Amount = kVibratoVcaAmount;
  params.mods.push_back(new_mod_dto("modwheel", "vcaLfo3", kModwheelAmount));
}

}  // namespace moravox
