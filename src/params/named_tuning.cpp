/*
 * Copies the engine's preset table for a named tuning into a vector, or answers nullopt without
 * one.
 */
#include "params/named_tuning.hpp"

#include "tuning.hpp"

namespace moravox {

std::optional<std::vector<float>> named_tuning_offsets(std::string_view name) {
  const auto table = lookup_tuning_preset(name);
  if (!table) return std::nullopt;
  return std::vector<float>(table->begin(), table->end());
}

}  // namespace moravox
