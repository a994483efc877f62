// Answers the web view's requests on the program's own scheme from the built-in page files.
// Any path yields a page: a name that is not found falls back to "index.html", so a missing
// script is answered with the page itself and the web view refuses to run it.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/asset_table.hpp"

namespace moravox {

inline constexpr std::string_view kPageScheme = "moravox";
inline constexpr std::string_view kPageOrigin = "moravox://app";
inline constexpr std::string_view kPageStartUri = "moravox://app/index.html";

struct PageResponse {
  int status = 200;
  std::string content_type;
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::uint8_t> body;
};

// Percent-decodes a path; a "%" not followed by two hex digits stays as it is.
std::string percent_decode(std::string_view text);

// The content type of a served file, from the requested name and the bytes.
std::string page_content_type(std::string_view name, std::span<const std::uint8_t> bytes);

// The policy sent with every HTML page: scripts only from the page's own origin, no inline
// script, styles also inline, images and fonts also from data: (images from blob:), and no
// network at all: the command channel is the web view's message handler, not a request.
std::string page_security_policy(std::span<const std::string> hashes);

// `path` is the request's path; a query or fragment still on it is ignored.
PageResponse serve_page_request(const AssetTable& table, std::string_view path);

}  // namespace moravox
