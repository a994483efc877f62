/*
 * Walks preset folders in two ways: counting goes by path and looks through links, while removal
 * works down from one opened parent by descriptors. Counting shares one VisitedFolders through its
 * whole recursion; removal empties a folder depth first and then removes the folder itself. Both
 * take a folder's names as a finished list before acting on them.
 */
#include "fxpresets/fx_tree.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace moravox {
namespace {

namespace fs = std::filesystem;

class FolderHandle {
 public:
  explicit FolderHandle(DIR* dir) : dir_(dir) {}
  ~FolderHandle() {
    if (dir_ != nullptr) ::closedir(dir_);
  }
  FolderHandle(const FolderHandle&) = delete;
  FolderHandle& operator=(const FolderHandle&) = delete;
  DIR* get() const { return dir_; }

 private:
  DIR* dir_;
};

bool is_dot_entry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

// Copies each name, as readdir may reuse its entry, and finishes reading before the caller deletes
// anything: whether readdir still reports entries removed meanwhile is unspecified.
std::vector<std::string> names_of(DIR* dir) {
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    if (!is_dot_entry(entry->d_name)) names.emplace_back(entry->d_name);
  }
  return names;
}

// Removes `name` in the open folder `dir`. A folder is opened with O_NOFOLLOW relative to
// its parent's handle, so a link swapped in for it is never entered.
int remove_at(int dir, const char* name) {
  struct stat info {};
  // An entry that is already gone counts as removed, so remove_entry_tree answers 0 for a name
  // that does not exist.
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? 0 : errno;
  if (S_ISDIR(info.st_mode)) {
    const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return errno;
    DIR* sub = ::fdopendir(fd);
    if (sub == nullptr) {
      // close may overwrite errno, so it is saved first. After a failed fdopendir the descriptor
      // must be closed by hand; after success closedir closes it.
      const int err = errno;
      ::close(fd);
      return err;
    }
    FolderHandle held(sub);
    for (const std::string& entry : names_of(sub)) {
      if (const int failed = remove_at(::dirfd(sub), entry.c_str())) return failed;
    }
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return errno;
    return 0;
  }
  if (::unlinkat(dir, name, 0) != 0) return errno == ENOENT ? 0 : errno;
  return 0;
}

void count_in(const fs::path& folder, std::uint64_t& count, VisitedFolders& visited) {
  // A repeated folder is left before its names are read: with a link a/back leading to a, the
  // files of a are counted once.
  if (!visited.enter(folder)) return;
  for (const std::string& name : sorted_entry_names(folder)) {
    const fs::path path = folder / name;
    if (is_folder(path)) count_in(path, count, visited);
    else if (has_fx_preset_extension(name)) ++count;
  }
}

}  // namespace

bool VisitedFolders::enter(const fs::path& folder) {
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  // Inode numbers are unique only within one device, hence the pair.
  return seen_.emplace(info.st_dev, info.st_ino).second;
}

std::vector<std::string> sorted_entry_names(const fs::path& folder) {
  FolderHandle dir(::opendir(folder.c_str()));
  if (dir.get() == nullptr) return {};
  std::vector<std::string> names = names_of(dir.get());
  std::sort(names.begin(), names.end());
  return names;
}

bool is_folder(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool has_fx_preset_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "mvfx";
}

int remove_entry_tree(const fs::path& parent, const std::string& name) {
  // The parent path of a bare file name is empty, and open("") fails with ENOENT.
  const fs::path folder = parent.empty() ? fs::path(".") : parent;
  const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int failed = remove_at(dir, name.c_str());
  ::close(dir);
  return failed;
}

void count_fx_preset_files(const fs::path& folder, std::uint64_t& count) {
  VisitedFolders visited;
  count_in(folder, count, visited);
}

}  // namespace moravox
