/*
 * Exports either the generator's or the composer's piece, chosen by the first argument, and
 * answers the written file's path as a JSON string. The generator's settings come from the stored
 * record and its seed from the player's status; the composer's values all come from its status. A
 * path obtained this way can then be given to the drag command.
 */
#include "app/commands_midi_export.hpp"

#include <algorithm>
#include <cmath>

#include "app/commands_audio.hpp"
#include "moravox_engine.hpp"
#include "json/json_write.hpp"
#include "players/classical_export.hpp"
#include "players/gen_settings.hpp"
#include "players/midi_drag.hpp"
#include "players/midi_export.hpp"
#include "util/path_text.hpp"

namespace moravox {

float generative_export_minutes(float length) {
  // Tested first because NaN fails every comparison and std::clamp would hand it back. Otherwise
  // 0.1 gives 0.5 and 45 gives 30.
  if (std::isnan(length)) return 0.5f;
  return std::clamp(length, 0.5f, 30.0f);
}

namespace commands {

CommandAnswer midi_prepare(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::string& kind = args.get<std::string>(0);
  const float length = args.get<float>(1);
  // Anything but exactly "gen" takes the composer branch; no other kind is refused.
  if (kind != "gen") {
    const ClsMeterStatus status = read_cls_status(state);
    ClassicalExport what;
    what.seed = status.seed;
    what.style = status.style;
    what.ensemble = status.ensemble;
    // While playing, the export starts at the current movement; when stopped, at movement 0.
    what.first_movement = status.playing ? status.movement : 0;
    what.count = classical_export_movements(length);
    auto path = export_classical_midi(what);
    if (!path) return std::unexpected(std::move(path.error()));
    std::string out;
    json::append_json_string(out, lossy_utf8(*path));
    return out;
  }
  GenMusicSettings settings;
  {
    // The settings are converted inside the block, so the lock is free again before the file is
    // written.
    auto gen = state.gen_settings.lock();
    if (!gen) return std::unexpected(std::string(kPoisonedLockText));
    settings = genmusic_settings_from_dto(**gen);
  }
  const std::uint32_t seed = read_gen_status(state).seed;
  auto path = export_generative_midi(settings, seed, generative_export_minutes(length));
  if (!path) return std::unexpected(std::move(path.error()));
  std::string out;
  json::append_json_string(out, lossy_utf8(*path));
  return out;
}

CommandAnswer midi_drag(AppState&, CommandArgs& args, const CommandEntry&) {
  auto started = start_midi_drag(args.get<std::string>(0));
  if (!started) return std::unexpected(std::move(started.error()));
  return null_answer();
}

}  // namespace commands
}  // namespace moravox
