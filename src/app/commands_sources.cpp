// The sound-source commands. Each reads the file system afresh and keeps no state of its
// own; the SoundFont service's caches guard themselves.
#include "app/commands_sources.hpp"

#include "sources/soundfont_bank.hpp"

namespace moravox::commands {

CommandAnswer soundfont_list(AppState&, CommandArgs&, const CommandEntry&) {
  return soundfont_list_json(scan_soundfonts());
}

CommandAnswer soundfont_build(AppState& state, CommandArgs&, const CommandEntry&) {
  auto report = build_soundfont_bank(*state.app_handle);
  if (!report) return std::unexpected(std::move(report.error()));
  return write_build_report(*report);
}

}  // namespace moravox::commands
