/*
 * Sets up the classical player for an engine stack and chooses what the meters show for it. A
 * playing record is copied field by field; otherwise the status is worked out from the stored
 * settings, with the last levels kept where a record exists.
 */
#include "players/classical_player.hpp"

#include "classical/player.hpp"
#include "players/classical_score.hpp"

namespace moravox {

void install_classical_player(EngineStack& stack, const ClassicalPlayerParts& parts) {
  auto player =
      std::make_unique<classical::ClassicalPlayer>(parts.rate, classical::start_composer_thread(), parts.random_state);
  // Applied while the player is still held here, before the stack owns it.
  player->apply_settings(parts.settings);
  // The stack was just made: there is no player to replace.
  stack.install_classical(std::move(player));
}

ClsMeterStatus cls_meter_status(const ClsStatus& status) {
  ClsMeterStatus s;
  s.seed = status.seed;
  s.style = status.style;
  s.ensemble = status.ensemble;
  s.tonic = status.tonic;
  s.minor = status.minor;
  s.local_tonic = status.local_tonic;
  s.local_minor = status.local_minor;
  s.kind = std::string(movement_kind_name(status.style, status.kind));
  s.movement = status.movement;
  s.section = status.section;
  s.chord = std::string(classical::label_text(status.chord));
  s.bar = status.bar;
  s.bars = status.bars;
  s.bpm = status.tempo;
  s.tick = status.tick;
  s.playing = status.playing;
  s.level = status.level;
  s.levels.assign(status.part_levels.begin(), status.part_levels.end());
  return s;
}

ClsMeterStatus classical_meter_status(const std::optional<ClsStatus>& published, Guarded<ClsDto>& settings) {
  // Returns before the lock is taken, so showing a playing record does not wait for the settings.
  if (published && published->playing) return cls_meter_status(*published);
  ClsMeterStatus s;
  auto held = settings.lock();
  if (published && published->seed != 0) {
    // With the settings out of reach, the stopped record itself is the best answer left.
    if (!held) return cls_meter_status(*published);
    s = idle_classical_status(**held);
    s.level = published->level;
    s.levels.assign(published->part_levels.begin(), published->part_levels.end());
    return s;
  }
  if (held) s = idle_classical_status(**held);
  return s;
}

}  // namespace moravox
