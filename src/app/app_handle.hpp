// The slot of the running shell's handle. Threads that live outside the shell (MIDI input,
// the audio watchdog, the factory-bank builder) hold the slot and emit through it. It is
// made before those threads start and stays empty until the shell's setup hook installs
// the handle: events emitted before the window exists are dropped, later ones delivered.
// The slot is itself an `EventSink`, so code that emits takes either the shell's handle
// or the slot.
#pragma once

#include <memory>
#include <string_view>

#include "moravox_engine.hpp"
#include "params/event_sink.hpp"

namespace moravox {

class AppHandleSlot final : public EventSink {
 public:
  // Stores the shell's handle (the setup hook). A later call replaces it.
  void install(std::shared_ptr<EventSink> handle);
  bool installed();

  // Delivers through the stored handle; false when there is none yet, when the slot's
  // lock was left poisoned, or when the delivery failed. The lock is held only to take a
  // reference to the handle, never during the delivery.
  bool emit(std::string_view event, std::string_view payload_json) override;

 private:
  Guarded<std::shared_ptr<EventSink>> handle_;
};

}  // namespace moravox
