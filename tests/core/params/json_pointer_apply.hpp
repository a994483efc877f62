// A JSON Pointer (RFC 6901) "replace" written for the tests from the RFC alone, so the
// change lists are checked against something other than the code that makes them.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "json/json_value.hpp"

namespace moravox::test {

// The reference tokens of a pointer, unescaped ("~1" to "/" first, then "~0" to "~").
inline std::expected<std::vector<std::string>, std::string> pointer_tokens(std::string_view pointer) {
  std::vector<std::string> tokens;
  if (pointer.empty()) return tokens;
  if (pointer.front() != '/') return std::unexpected("a pointer starts with /");
  std::size_t at = 1;
  while (true) {
    const std::size_t end = pointer.find('/', at);
    const std::string_view raw = pointer.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    std::string token;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '~') {
        token.push_back(raw[i]);
        continue;
      }
      if (i + 1 >= raw.size() || (raw[i + 1] != '0' && raw[i + 1] != '1')) return std::unexpected("bad escape");
      token.push_back(raw[i + 1] == '1' ? '/' : '~');
      ++i;
    }
    tokens.push_back(std::move(token));
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return tokens;
}

// Replaces the value the pointer names; the place must exist.
inline std::expected<void, std::string> apply_json_pointer(json::Json& root, std::string_view pointer,
                                                           const json::Json& value) {
  auto tokens = pointer_tokens(pointer);
  if (!tokens) return std::unexpected(tokens.error());
  json::Json* at = &root;
  for (const std::string& token : *tokens) {
    if (at->is_object()) {
      auto it = at->find(token);
      if (it == at->end()) return std::unexpected("no member " + token);
      at = &it.value();
    } else if (at->is_array()) {
      if (token.empty() || (token.size() > 1 && token[0] == '0')) return std::unexpected("bad index " + token);
      std::size_t index = 0;
      for (char c : token) {
        if (c < '0' || c > '9') return std::unexpected("bad index " + token);
        index = index * 10 + static_cast<std::size_t>(c - '0');
      }
      if (index >= at->size()) return std::unexpected("index out of range " + token);
      at = &(*at)[index];
    } else {
      return std::unexpected("cannot descend into a scalar at " + token);
    }
  }
  *at = value;
  return {};
}

}  // namespace moravox::test
