/*
 * Splits path text at its slashes, and bases both the containment test and the display text on
 * that one split, so repeated slashes never make them disagree.
 */
#include "util/path_components.hpp"

#include "util/path_text.hpp"

namespace moravox {

PathComponents path_components(std::string_view path) {
  PathComponents out;
  out.absolute = !path.empty() && path.front() == '/';
  std::size_t i = 0;
  while (i < path.size()) {
    const std::size_t slash = path.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? path.size() : slash;
    const std::string_view piece = path.substr(i, end - i);
    if (!piece.empty() && piece != ".") out.names.push_back(piece);
    // Without a further slash this lands one past the size, which ends the loop.
    i = end + 1;
  }
  return out;
}

bool lies_inside(std::string_view path, std::string_view folder) {
  const PathComponents p = path_components(path);
  const PathComponents f = path_components(folder);
  // The count check also keeps `p.names[i]` in range below.
  if (p.absolute != f.absolute || f.names.size() > p.names.size()) return false;
  for (std::size_t i = 0; i < f.names.size(); ++i)
    if (p.names[i] != f.names[i]) return false;
  return true;
}

std::string relative_folder_text(std::string_view relative_path) {
  std::string out;
  for (std::string_view name : path_components(relative_path).names) {
    // Dropped without removing its parent: "a/../b" gives "a/b".
    if (name == "..") continue;
    if (!out.empty()) out.push_back('/');
    out += lossy_utf8(name);
  }
  return out;
}

}  // namespace moravox
