/*
 * Runs the extra volume build on request and answers its report, or the build's error text if it
 * fails.
 */
#include "app/commands_extra_volume.hpp"

#include "app/app_state.hpp"
#include "app/progress.hpp"
#include "store/maintenance.hpp"
#include "volumes/extra_volume.hpp"

namespace moravox::commands {

CommandAnswer generate_extra_volume(AppState& state, CommandArgs&, const CommandEntry&) {
  // Without a handle slot the progress events go to the null sink, so the build needs no shell.
  EventSink& handle = state.app_handle_slot ? static_cast<EventSink&>(*state.app_handle_slot) : null_event_sink();
  auto built = run_extra_volume_build(handle);
  if (!built) return std::unexpected(std::move(built.error()));
  return write_build_report(*built);
}

}  // namespace moravox::commands
