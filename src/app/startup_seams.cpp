#include "app/startup_seams.hpp"

namespace moravox {

void maintain_banks(std::shared_ptr<EventSink>) {}

}  // namespace moravox
