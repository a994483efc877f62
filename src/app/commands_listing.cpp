/*
 * Answers the patch library with an event sink that exists even when the state holds no
 * application handle.
 */
#include "app/commands_listing.hpp"

#include "store/library_listing.hpp"
#include "store/maintenance.hpp"

namespace moravox::commands {

CommandAnswer list_morpatches(AppState& state, CommandArgs&, const CommandEntry&) {
  // The cast gives both arms the type EventSink&, so the reference binds to the existing object.
  EventSink& handle = state.app_handle_slot ? static_cast<EventSink&>(*state.app_handle_slot) : null_event_sink();
  return list_morpatches_json(handle);
}

}  // namespace moravox::commands
