/*
 * Forwards events to an installed sink; each method locks the handle first, and a refused lock
 * acts as an empty slot.
 */
#include "app/app_handle.hpp"

#include <utility>

namespace moravox {

void AppHandleSlot::install(std::shared_ptr<EventSink> handle) {
  if (auto held = handle_.lock()) **held = std::move(handle);
}

bool AppHandleSlot::installed() {
  auto held = handle_.lock();
  return held && **held != nullptr;
}

bool AppHandleSlot::emit(std::string_view event, std::string_view payload_json) {
  std::shared_ptr<EventSink> handle;
  // The copy keeps the sink alive if install replaces it during delivery.
  if (auto held = handle_.lock()) handle = **held;
  if (!handle) return false;
  return handle->emit(event, payload_json);
}

}  // namespace moravox
