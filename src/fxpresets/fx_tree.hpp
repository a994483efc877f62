// Walking the folders of the preset store.
//
// The listings look through symbolic links to folders, so a link that leads back above
// itself would make a walk run without end: every walk that follows links remembers the
// folders it has entered by device and inode and enters none twice. Removal is the other
// way round: it works through open folder handles and never follows a link, so a link is
// removed as a link and nothing outside the removed folder is ever touched.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace moravox {

// Folders already entered by one walk, by device and inode.
class VisitedFolders {
 public:
  // True the first time `folder` (links followed) is offered; false when it was entered
  // before or its status cannot be read.
  bool enter(const std::filesystem::path& folder);

 private:
  std::set<std::pair<dev_t, ino_t>> seen_;
};

// The entry names of a folder (without "." and ".."), sorted by their bytes; empty when it
// cannot be listed.
std::vector<std::string> sorted_entry_names(const std::filesystem::path& folder);

// True when `path` is a folder, links followed.
bool is_folder(const std::filesystem::path& path);

// True when the name has the extension "mvfx": the text after its last ".", exact bytes,
// where a "." that is the first character does not count.
bool has_fx_preset_extension(std::string_view name);

// Removes the entry `name` of the folder `parent` with everything below it, never following
// a link (a link goes as a link). Answers 0 or the first error number met.
int remove_entry_tree(const std::filesystem::path& parent, const std::string& name);

// Adds to `count` one for every preset file (has_fx_preset_extension) at any depth below
// `folder`, looking through links to folders and entering each folder once. A folder that
// cannot be listed adds nothing.
void count_fx_preset_files(const std::filesystem::path& folder, std::uint64_t& count);

}  // namespace moravox
