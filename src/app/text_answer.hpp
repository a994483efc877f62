// The answer of a command whose result is one text: the text as a JSON string, or the
// error as it is.
#pragma once

#include <expected>
#include <string>
#include <utility>

#include "app/dispatch.hpp"
#include "json/json_write.hpp"

namespace moravox::commands {

inline CommandAnswer text_answer(std::expected<std::string, std::string> result) {
  if (!result) return std::unexpected(std::move(result.error()));
  std::string out;
  json::append_json_string(out, *result);
  return out;
}

}  // namespace moravox::commands
