/*
 * Fills a block that starts at its defaults from the page's record, then passes it whole through
 * the generator's clamp.
 */
#include "players/gen_settings.hpp"

#include "genmusic/mod.hpp"

namespace moravox {

GenMusicSettings genmusic_settings_from_dto(const GenDto& dto) {
  GenMusicSettings s;  // the default levels stand for entries past the list's end
  s.seed = dto.seed;
  s.auto_minutes = dto.autoMinutes;
  s.tempo_ratio = dto.tempoRatio;
  s.volume = dto.volume / 100.0f;
  s.mood = dto.mood / 100.0f;
  // Stops at the shorter list: with 3 entries, levels 0 to 2 are replaced, and entries beyond the
  // last level are ignored.
  for (std::size_t i = 0; i < s.levels.size() && i < dto.mix.size(); ++i) s.levels[i] = dto.mix[i];
  s.reverb_ms = dto.revMs;
  for (std::size_t i = 0; i < s.mute.size(); ++i) s.mute[i] = i < dto.mute.size() && dto.mute[i];
  for (std::size_t i = 0; i < s.no_reverb.size(); ++i) s.no_reverb[i] = i < dto.norev.size() && dto.norev[i];
  s.on = dto.on;
  s.sync_tempo = dto.syncTempo;
  s.sync_daw = dto.syncDaw;
  s.light = dto.light;
  s.sea = dto.sea;
  return genmusic::clamp_genmusic_settings(s);
}

}  // namespace moravox
