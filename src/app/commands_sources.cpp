// The sound-source commands. Each reads the file system afresh and keeps no state of its
// own; the SoundFont service's caches guard themselves.
#include "app/commands_sources.hpp"

#include "json/json_write.hpp"
#include "sources/impulse_response.hpp"
#include "sources/soundfont_bank.hpp"
#include "sources/wavetable_commands.hpp"

namespace moravox::commands {

CommandAnswer soundfont_list(AppState&, CommandArgs&, const CommandEntry&) {
  return soundfont_list_json(scan_soundfonts());
}

CommandAnswer soundfont_build(AppState& state, CommandArgs&, const CommandEntry&) {
  auto report = build_soundfont_bank(*state.app_handle_slot);
  if (!report) return std::unexpected(std::move(report.error()));
  return write_build_report(*report);
}

CommandAnswer list_wavetables(AppState&, CommandArgs&, const CommandEntry&) {
  return wavetable_groups_json(list_wavetable_groups(wavetable_catalogue()));
}

CommandAnswer load_wavetable(AppState& state, CommandArgs& args, const CommandEntry&) {
  // Index 0 is the osc argument and index 1 the index argument. Both are declared Unsigned in the
  // command table, which stores them as std::uint64_t, so that is the type to ask for here.
  return moravox::load_wavetable(state, args.get<std::uint64_t>(0), args.get<std::uint64_t>(1));
}

CommandAnswer random_wavetable(AppState&, CommandArgs&, const CommandEntry&) {
  // The clock is read at each call and is the only input handed over.
  return random_wavetable_json(std::chrono::system_clock::now());
}

CommandAnswer catalog_count(AppState&, CommandArgs&, const CommandEntry&) {
  // A decimal count is already valid JSON and needs no writer.
  return std::to_string(wavetable_catalogue().size());
}

CommandAnswer load_amp_ir(AppState& state, CommandArgs& args, const CommandEntry&) {
  // read_command_args has by now refused a path with a NUL or over the length cap, and decoded its
  // portable form.
  auto loaded = moravox::load_amp_ir(state, args.get<std::string>(0));
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  std::string out;
  // The loader answers bare text; this quotes and escapes it into a JSON string.
  json::append_json_string(out, *loaded);
  return out;
}

}  // namespace moravox::commands
