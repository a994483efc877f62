// Paths taken apart into their components, as text. Unlike std::filesystem::path, which
// keeps an empty last element for a trailing "/" and a "." element for "a/.", a trailing
// "/" and every "." drop out here, so "a/b/", "a/./b" and "a/b/." are the same two
// components. ".." is kept: taking it apart never resolves anything.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace moravox {

struct PathComponents {
  bool absolute = false;               // the text began with "/"
  std::vector<std::string_view> names;  // the named components, ".." included, in order
};

// Views into `path`, which must outlive the result.
PathComponents path_components(std::string_view path);

// True when `folder`'s components are the leading components of `path`, compared byte for
// byte and both absolute or both relative: "/a/fxpresets-old/x" does not lie inside
// "/a/fxpresets". A folder lies inside itself. Meant for canonical paths (no "..").
bool lies_inside(std::string_view path, std::string_view folder);

// The named components of a path relative to a base, "." and ".." and the root left out,
// each as lossy UTF-8 text, joined with "/"; "" for an empty path.
std::string relative_folder_text(std::string_view relative_path);

}  // namespace moravox
