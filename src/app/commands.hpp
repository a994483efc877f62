// The handlers of the command table (dispatch.cpp), by group. Each reads its arguments in
// the table's order from `args` (already checked) and answers JSON text or an error text.
#pragma once

#include <filesystem>

#include "app/dispatch.hpp"

namespace moravox::commands {

// Playing (commands_realtime.cpp).
CommandAnswer note_on(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer note_off(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer note_aftertouch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_pitch_bend(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_mod_wheel(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer all_notes_off(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_final_gain(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer seq_transport(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer drum_transport(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer drum_fill_in(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer drum_hit(AppState&, CommandArgs&, const CommandEntry&);

// The mod wheel's controller value: clamp(value, 0, 1) × 127, halves away from zero.
std::uint8_t mod_wheel_value(float value);

// The patch (commands_params.cpp).
CommandAnswer get_params(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_param(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_text_param(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_all(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_mods(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer render(AppState&, CommandArgs&, const CommandEntry&);

// Route limit of `set_mods`.
inline constexpr std::size_t kSetModsLimit = 32;

// Readers of the record arguments.
std::expected<std::any, std::string> read_params_arg(const json::Json& value);
std::expected<std::any, std::string> read_mods_arg(const json::Json& value);

// Application services (commands_services.cpp).
CommandAnswer patch_progress_state(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer sequence_genres(AppState&, CommandArgs&, const CommandEntry&);
std::expected<std::any, std::string> read_gen_settings_arg(const json::Json& value);
std::expected<std::any, std::string> read_cls_settings_arg(const json::Json& value);
std::expected<std::any, std::string> read_seq_arg(const json::Json& value);

// The patch library (commands_library.cpp).
CommandAnswer list_user_folders(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer create_user_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_user_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_all_user_patches(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer save_patch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer load_morpatch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer copy_patch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer move_patch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer delete_patch(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer bank_info(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer read_image(AppState&, CommandArgs&, const CommandEntry&);

// The desktop and the settings on disk (commands_system.cpp).
CommandAnswer open_url(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer pick_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer pick_image_file(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer pick_ir_file(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer pick_mor_file(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer app_check_update(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer soundfont_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer soundfont_set_folder(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer default_export_dir(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer list_midi_inputs(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_midi_input(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace moravox::commands

namespace moravox {

inline constexpr std::string_view kOnlyHttpLinksText = "only http(s) links can be opened";
// Whether open_url accepts the link: it begins with "https://" or "http://", lower case.
bool openable_link(std::string_view url);
// The default folder for exported packs: patches/exports in the data folder (not created).
std::filesystem::path default_export_folder();

}  // namespace moravox
