// Where backend events go: the page side of the desktop shell implements `EventSink`, and
// the shell's setup hook stores its sink in the shared `EventSinkSlot` once the window
// exists. Threads that announce something to the page (the MIDI input, the watchdog) emit
// through the slot; before the hook has run the slot is empty and events are dropped.
#pragma once

#include <memory>
#include <mutex>
#include <string_view>

namespace moravox {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // Delivers the named event with its payload, a JSON text, to every page. Answers false
  // when the delivery failed; callers of fire-and-forget events ignore the answer.
  virtual bool emit(std::string_view event, std::string_view payload_json) = 0;
};

// The shared, mutex-guarded slot of the running shell's sink. `broken` marks the slot's
// lock as left broken: a holder that failed while holding it sets it before letting go,
// and every later user treats the slot as unusable.
struct EventSinkSlot {
  std::mutex mutex;
  std::shared_ptr<EventSink> sink;
  bool broken = false;
};

}  // namespace moravox
