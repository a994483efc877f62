/*
 * Runs the generators and removers of the two sound volumes and turns their results into command
 * answers. Generators are given an event sink taken from the application state and answer a build
 * report; removers need no state and answer a count. An error from either kind is passed on as the
 * rejection text.
 */
#include "app/commands_volumes.hpp"

#include <string>

#include "app/progress.hpp"
#include "store/maintenance.hpp"
#include "volumes/volume_commands.hpp"

namespace moravox::commands {
namespace {

EventSink& event_handle(AppState& state) {
  // With no application handle set, events go to the null sink, so a generator can still be
  // called.
  return state.app_handle_slot ? static_cast<EventSink&>(*state.app_handle_slot) : null_event_sink();
}

CommandAnswer report_answer(std::expected<BuildReport, std::string> report) {
  if (!report) return std::unexpected(std::move(report.error()));
  return write_build_report(*report);
}

CommandAnswer count_answer(std::expected<std::uint64_t, std::string> count) {
  if (!count) return std::unexpected(std::move(count.error()));
  // Plain decimal digits are a complete JSON number.
  return std::to_string(*count);
}

}  // namespace

CommandAnswer generate_sq80_volume(AppState& state, CommandArgs&, const CommandEntry&) {
  return report_answer(moravox::generate_sq80_volume(event_handle(state)));
}

CommandAnswer generate_wave_volume(AppState& state, CommandArgs&, const CommandEntry&) {
  return report_answer(moravox::generate_wave_volume(event_handle(state)));
}

CommandAnswer remove_sq80_volume(AppState&, CommandArgs&, const CommandEntry&) {
  return count_answer(moravox::remove_sq80_volume());
}

CommandAnswer remove_wave_volume(AppState&, CommandArgs&, const CommandEntry&) {
  return count_answer(moravox::remove_wave_volume());
}

}  // namespace moravox::commands
