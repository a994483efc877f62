/*
 * Builds the commands that need work before they are sent: payloads are boxed, stocked with lines
 * or resampled here, on the caller's thread, and the finished command owns its box.
 */
#include "audio/engine_command.hpp"

#include <algorithm>
#include <utility>

#include "moravox_engine.hpp"

namespace moravox {

EngineCommand make_apply_patch(EnginePatch patch, std::size_t engines) {
  // Every copy carries its own lines: each engine's rack takes what it lacks.
  patch.fx_lines = fx_line_stock(patch.fx, patch.sampleRate);
  patch.pluck_lines = pluck_line_stock(patch);
  patch.zone_rooms = zone_room_stock(patch);
  auto box = std::make_unique<InstrumentBox>();
  // Three engines give two copies; 0 or 1 gives none, and the test also keeps 0 - 1 from wrapping
  // to a huge count. The copies must be made before the patch is moved into the box.
  if (engines > 1) box->copies.assign(engines - 1, patch);
  box->patch = std::move(patch);
  return cmd::ApplyPatch{std::move(box)};
}

EngineCommand make_drum_hit(std::uint64_t voice, float velocity) {
  const auto v = static_cast<std::uint8_t>(std::min<std::uint64_t>(voice, 255));
  return cmd::DrumHit{clamp_finite(velocity, 0.0f, 1.0f), v};
}

EngineCommand make_gen_settings(const GenMusicSettings& settings) {
  // The box holds its own copy, so the caller may change its settings afterwards.
  return cmd::GenSettings{std::make_unique<GenMusicSettings>(settings)};
}

EngineCommand make_classical_settings(const ClassicalSettings& settings) {
  return cmd::ClsSettings{std::make_unique<ClassicalSettings>(settings)};
}

EngineCommand make_user_cab_ir(std::span<const float> samples, float ir_rate, double output_rate) {
  auto box = std::make_unique<CabinetBox>();
  box->ir = prepare_user_cab_ir(samples, static_cast<double>(ir_rate), output_rate);
  box->rate = output_rate;
  return cmd::UserCabIr{std::move(box)};
}

}  // namespace moravox
