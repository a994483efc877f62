/*
 * Runs the factory bank build with progress sent to the shell's handle, or to the null sink
 * without one, and answers its report.
 */
#include "app/commands_factory.hpp"

#include "app/progress.hpp"
#include "factory/bank_install.hpp"
#include "store/maintenance.hpp"

namespace moravox::commands {

CommandAnswer generate_factory_bank(AppState& state, CommandArgs&, const CommandEntry&) {
  EventSink& handle = state.app_handle_slot ? static_cast<EventSink&>(*state.app_handle_slot) : null_event_sink();
  // The build returns a report in every case, so there is no error branch here.
  return write_build_report(run_factory_bank_build(handle));
}

}  // namespace moravox::commands
