/*
 * Cuts each locale name to its language part, then filters, rewrites and deduplicates in the given
 * order: "de_DE.UTF-8", "de_DE", "de", "C" give "de-DE", "de".
 */
#include "shell/page_languages.hpp"

#include <algorithm>

namespace moravox {

std::vector<std::string> page_languages(const std::vector<std::string>& names) {
  std::vector<std::string> tags;
  for (const std::string& name : names) {
    std::string tag = name.substr(0, name.find_first_of(".@"));
    if (tag.empty() || tag == "C" || tag == "POSIX") continue;
    std::replace(tag.begin(), tag.end(), '_', '-');
    if (std::find(tags.begin(), tags.end(), tag) == tags.end()) tags.push_back(std::move(tag));
  }
  return tags;
}

}  // namespace moravox
