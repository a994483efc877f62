#include "app/commands_players.hpp"

#include <algorithm>
#include <utility>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "players/classical_settings.hpp"
#include "players/ensemble.hpp"
#include "players/ensemble_settings.hpp"
#include "players/gen_settings.hpp"
#include "sources/sound_set.hpp"

namespace moravox {

namespace {

// The answer of a send is not the command's business: without a stream only the stored
// state changes, and the restart sends it later.
void send(AppState& state, EngineCommand command) {
  if (state.engine_tx) send_engine_command(*state.engine_tx, std::move(command));
}

}  // namespace

void apply_gen_settings(AppState& state, GenDto dto) {
  const GenMusicSettings settings = genmusic_settings_from_dto(dto);
  load_ensemble_patches(state, kGeneratorPlayer, dto.patches);
  if (auto stored = state.gen_settings.lock()) **stored = std::move(dto);
  // The settings lock is let go before the link's: the layer patches above reach the
  // player ahead of the settings that may name them.
  send(state, make_gen_settings(settings));
}

void apply_cls_settings(AppState& state, ClsDto dto) {
  const ClassicalSettings settings = classical_settings_block(dto);
  load_ensemble_patches(state, kComposerPlayer, classical::expand_part_patch_names(dto.patches));
  request_sound_set(state, dto.soundSet);
  if (auto stored = state.cls_settings.lock()) **stored = std::move(dto);
  send(state, make_classical_settings(settings));
}

namespace commands {

CommandAnswer gen_set(AppState& state, CommandArgs& args, const CommandEntry&) {
  apply_gen_settings(state, std::move(args.get<GenDto>(0)));
  return null_answer();
}

CommandAnswer gen_play(AppState& state, CommandArgs& args, const CommandEntry&) {
  const bool play = args.get<bool>(0);
  state.gen_playing.store(play);
  send(state, cmd::GenPlay{play});
  return null_answer();
}

CommandAnswer gen_audition(AppState& state, CommandArgs& args, const CommandEntry&) {
  // Unchecked: the player ignores a layer number it has no layer for.
  send(state, cmd::GenAudition{args.get<std::uint64_t>(0)});
  return null_answer();
}

CommandAnswer cls_set(AppState& state, CommandArgs& args, const CommandEntry&) {
  apply_cls_settings(state, std::move(args.get<ClsDto>(0)));
  return null_answer();
}

CommandAnswer cls_play(AppState& state, CommandArgs& args, const CommandEntry&) {
  const bool play = args.get<bool>(0);
  state.cls_playing.store(play);
  send(state, cmd::ClsPlay{play});
  return null_answer();
}

CommandAnswer cls_seek(AppState& state, CommandArgs& args, const CommandEntry&) {
  send(state, cmd::ClsSeek{std::clamp(args.get<std::int32_t>(0), -kMaxSeekBars, kMaxSeekBars)});
  return null_answer();
}

CommandAnswer cls_stop(AppState& state, CommandArgs&, const CommandEntry&) {
  // Back to the movement's first bar; the play flag stays as `cls_play` left it.
  send(state, cmd::ClsStop{});
  return null_answer();
}

}  // namespace commands
}  // namespace moravox
