// What the port scan publishes: the names of the last scan and the connected one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace moravox {

struct MidiPorts {
  std::vector<std::string> inputs;  // in scan order
  std::optional<std::string> connected;
};

}  // namespace moravox
