/*
 * Copies the classical settings field by field between the page's record and the engine's plain
 * record, in both directions. The way in checks nothing itself: the engine's own conversion turns
 * the copied record into settings. The way out starts from the engine's defaults, so those values
 * are not repeated here.
 */
#include "players/classical_settings.hpp"

namespace moravox {

classical::ClsFields cls_fields_from_dto(const ClsDto& dto) {
  classical::ClsFields f;
  f.on = dto.on;
  f.seed = dto.seed;
  f.style = dto.style;
  f.ensemble = dto.ensemble;
  f.mix.assign(dto.mix.begin(), dto.mix.end());
  f.pan.assign(dto.pan.begin(), dto.pan.end());
  f.mute = dto.mute;
  f.solo = dto.solo;
  f.volume = dto.volume;
  f.reverb = dto.reverb;
  f.reverb_on = dto.reverbOn;
  f.tempo_ratio = dto.tempoRatio;
  f.sync_tempo = dto.syncTempo;
  f.sync_daw = dto.syncDaw;
  f.auto_minutes = dto.autoMinutes;
  return f;
}

classical::ClassicalSettings classical_settings_from_dto(const ClsDto& dto) {
  return classical::classical_settings_from_dto(cls_fields_from_dto(dto));
}

ClsDto default_cls_dto() {
  const classical::ClsFields f = classical::default_cls_fields();
  ClsDto dto;
  dto.on = f.on;
  dto.seed = f.seed;
  dto.style = f.style;
  dto.ensemble = f.ensemble;
  dto.mix.assign(f.mix.begin(), f.mix.end());
  dto.pan.assign(f.pan.begin(), f.pan.end());
  dto.mute = f.mute;
  dto.solo = f.solo;
  dto.volume = static_cast<float>(f.volume);
  dto.reverb = static_cast<float>(f.reverb);
  dto.reverbOn = f.reverb_on;
  dto.tempoRatio = static_cast<float>(f.tempo_ratio);
  dto.syncTempo = f.sync_tempo;
  dto.syncDaw = f.sync_daw;
  dto.autoMinutes = static_cast<float>(f.auto_minutes);
  // cls_fields_from_dto carries neither of these over, so they are emptied here without a source
  // in f.
  dto.patches.clear();
  dto.soundSet.clear();
  return dto;
}

}  // namespace moravox
