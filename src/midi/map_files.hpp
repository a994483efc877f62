// Map files that must not replace anything: a renamed map, the user's copy of a built-in
// map and a new "My Controller" each take the first free name in their folder, and a file
// that appears there meanwhile is never overwritten.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "midi/map_doc.hpp"

namespace moravox {

inline constexpr std::string_view kTooManyMapsText = "too many maps with that name";

// Writes `text` to a temporary file beside `path`, flushes it and moves it to `path` only
// when nothing is there. Fails with the error number: EEXIST when `path` is taken.
std::expected<void, int> create_file_noreplace(const std::filesystem::path& path, std::string_view text);

struct PlacedMap {
  std::string name;  // the name the document was given
  std::string path;  // the file written, as text
};

// Writes `doc` into `folder` (which must exist) under `name`, or the first of "name 2" …
// "name 998" whose file is free, with the document's name set to it. `own`, when given, is
// the file being renamed: reaching it counts as free, and it is rewritten atomically in
// place. Errors: kTooManyMapsText, the serialiser's text, or the file's path, ": " and the
// system error.
std::expected<PlacedMap, std::string> place_map_file(const std::filesystem::path& folder, MapDoc doc,
                                                     std::string_view name,
                                                     const std::optional<std::filesystem::path>& own = std::nullopt);

}  // namespace moravox
