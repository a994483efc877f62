/*
 * Runs the page's record through the engine's conversion first and copies the result into the
 * callback's block, so the block carries limited values.
 */
#include "players/ensemble_settings.hpp"

#include "players/classical_settings.hpp"

namespace moravox {

ClassicalSettings classical_settings_block(const ClsDto& dto) {
  const classical::ClassicalSettings c = classical_settings_from_dto(dto);
  ClassicalSettings s;
  s.levels = c.levels;
  s.pans = c.pans;
  s.seed = c.seed;
  s.auto_minutes = c.auto_minutes;
  s.tempo_ratio = c.tempo_ratio;
  s.volume = c.volume;
  // The engine's hall, hall_on and sync_host go out as reverb, reverb_on and sync_daw.
  s.reverb = c.hall;
  s.style = c.style;
  s.ensemble = c.ensemble;
  s.mute = c.mute;
  s.solo = c.solo;
  s.on = c.on;
  s.sync_tempo = c.sync_tempo;
  s.sync_daw = c.sync_host;
  s.reverb_on = c.hall_on;
  return s;
}

}  // namespace moravox
