// The loop that start-up runs on its own thread and whose subsystem arrives later: the
// one-off library maintenance. Until that subsystem fills it, it returns at once, so the
// thread starts and ends as it will then.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "params/event_sink.hpp"

namespace moravox {

void maintain_banks(std::shared_ptr<EventSink> handle);

}  // namespace moravox
