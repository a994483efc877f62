/*
 * Cleans folder texts and uses the result to create, list, count and delete folders of patch files
 * below a Users root. Creation and deletion both start from normalize_user_folder, whose kept
 * pieces form the relative text and the absolute path together. A deletion then finds the folder
 * on disk, checks where its parent really lies, counts, grants write permission and removes, in
 * that order. The recursive walks take an open Dir and reach its entries by name relative to that
 * descriptor, while the listing goes by path.
 */
#include "store/user_folders.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <optional>
#include <system_error>

#include "json/utf8.hpp"
#include "store/data_dir.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/sanitize.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// ---- Text ------------------------------------------------------------------------------

// Decodes the well-formed sequence at s[i]; 0 with length 1 for a bad byte.
std::uint32_t decode_at(std::string_view s, std::size_t i, std::size_t& length) {
  // The cast keeps bytes from 0x80 up positive where char is signed, so the comparison and the
  // masks below see 0 to 255.
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) {
    length = 1;
    return c;
  }
  length = json::utf8_sequence_length(s, i);
  // A malformed byte counts as one character and decodes to U+FFFD. That is no white space, so
  // trimming stops there and the byte stays in the text.
  if (length == 0) {
    length = 1;
    return 0xFFFD;
  }
  // The shifted mask strips the length marker from the lead byte; for two bytes it is 0x7F >> 2 =
  // 0x1F. The bytes C2 A0 give 0x02, then (0x02 << 6) | 0x20 = 0xA0, the no-break space.
  std::uint32_t cp = c & (0x7F >> length);
  for (std::size_t k = 1; k < length; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// Zero-width characters such as U+200B are not in this set, so a piece made of them does not count
// as blank when trimmed.
bool is_unicode_space(std::uint32_t cp) {
  return (cp >= 0x09 && cp <= 0x0D) || cp == 0x20 || cp == 0x85 || cp == 0xA0 || cp == 0x1680 ||
         (cp >= 0x2000 && cp <= 0x200A) || cp == 0x2028 || cp == 0x2029 || cp == 0x202F || cp == 0x205F ||
         cp == 0x3000;
}

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim_unicode(std::string_view s) {
  while (!s.empty()) {
    std::size_t n = 0;
    if (!is_unicode_space(decode_at(s, 0, n))) break;
    s.remove_prefix(n);
  }
  while (!s.empty()) {
    // Finds the last character from behind by stepping back over continuation bytes (10xxxxxx), at
    // most three, since a UTF-8 sequence has at most four bytes.
    std::size_t start = s.size() - 1;
    while (start > 0 && s.size() - start < 4 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t n = 0;
    const std::uint32_t cp = decode_at(s, start, n);
    // The decoded sequence must reach exactly to the end. For a space followed by a stray 0x80 it
    // covers one byte of two, and the trim stops instead of cutting into the bad bytes.
    if (start + n != s.size() || !is_unicode_space(cp)) break;
    s.remove_suffix(n);
  }
  return s;
}

// Folds A to Z alone ('U' 85 + 32 = 'u' 117), independent of the locale; bytes outside ASCII must
// match exactly.
bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// A name on disk as text of a folder path: lossy UTF-8, "\" as "/".
std::string folder_name_text(std::string_view name) {
  std::string text = lossy_utf8(name);
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// At the root the separator is left out, so a top folder reads "Bass" and not "/Bass".
std::string join_relative(const std::string& parent, std::string_view name) {
  return parent.empty() ? folder_name_text(name) : parent + "/" + folder_name_text(name);
}

// ---- Walks through open folders, never following a link ----------------------------------

class Dir {
 public:
  // Opens `name` inside `parent` (or the path itself for AT_FDCWD) as a folder; a link or
  // anything else fails.
  Dir(int parent, const char* name, bool follow = false) {
    // O_NOFOLLOW concerns the last component alone; links earlier in a longer path are still
    // followed.
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
    if (fd < 0) return;
    // On success the stream owns the descriptor and closedir closes it; on failure it still
    // belongs to this constructor.
    dir_ = ::fdopendir(fd);
    if (!dir_) ::close(fd);
  }
  ~Dir() {
    if (dir_) ::closedir(dir_);
  }
  Dir(const Dir&) = delete;
  Dir& operator=(const Dir&) = delete;
  explicit operator bool() const { return dir_ != nullptr; }
  // Needs an open folder, as next() does: test the object before calling either.
  int fd() const { return ::dirfd(dir_); }
  // The next entry's name ("." and ".." skipped), or nullptr at the end.
  const char* next() {
    while (dirent* entry = ::readdir(dir_)) {
      const std::string_view name = entry->d_name;
      // The pointer belongs to the stream and may be overwritten by its next read, so a name that
      // is needed longer has to be copied.
      if (name != "." && name != "..") return entry->d_name;
    }
    return nullptr;
  }

 private:
  DIR* dir_ = nullptr;
};

// remove_at reads errno straight after an empty result, so no other call may come between.
std::optional<struct stat> lstat_at(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return info;
}

// Relies on a mode read without following links: fchmodat with flags 0 would change a link's
// target, so links are turned away first. One bit is added and the others stay, so 0555 becomes
// 0755.
void add_owner_write_at(int dir, const char* name, const struct stat& info) {
  if (S_ISLNK(info.st_mode) || (info.st_mode & S_IWUSR)) return;
  while (::fchmodat(dir, name, (info.st_mode & 07777) | S_IWUSR, 0) != 0 && errno == EINTR) {
  }
}

// Reads the stream to its end, as the other walks do, so one Dir serves one walk.
void writable_below(Dir& dir) {
  while (const char* name = dir.next()) {
    const auto info = lstat_at(dir.fd(), name);
    if (!info || S_ISLNK(info->st_mode)) continue;
    add_owner_write_at(dir.fd(), name, *info);
    if (!S_ISDIR(info->st_mode)) continue;
    Dir sub(dir.fd(), name);
    if (sub) writable_below(sub);
  }
}

// A null `folders` counts patches alone, and the starting folder is not counted itself. The kind
// of entry decides before the name: a folder called "x.moravox" is a folder, a link of that name a
// patch.
void count_below(Dir& dir, std::uint64_t* folders, std::uint64_t& patches) {
  while (const char* name = dir.next()) {
    const auto info = lstat_at(dir.fd(), name);
    if (!info) continue;
    if (S_ISDIR(info->st_mode)) {
      if (folders) ++*folders;
      Dir sub(dir.fd(), name);
      if (sub) count_below(sub, folders, patches);
    } else if (is_patch_file_name(name)) {
      ++patches;
    }
  }
}

// Real folders below `dir` (links not entered), by relative text and absolute path.
void real_folders_below(Dir& dir, const std::string& relative, const fs::path& absolute,
                        std::vector<std::pair<std::string, fs::path>>& out) {
  while (const char* name = dir.next()) {
    const auto info = lstat_at(dir.fd(), name);
    if (!info || !S_ISDIR(info->st_mode)) continue;
    // This text serves for comparison alone. Lossy decoding and the replaced backslashes mean that
    // the disk path cannot be rebuilt from it, so the absolute path is carried beside it.
    std::string rel = join_relative(relative, name);
    fs::path abs = absolute / name;
    Dir sub(dir.fd(), name);
    out.emplace_back(rel, abs);
    if (sub) real_folders_below(sub, out.back().first, abs, out);
  }
}

// Removes `name` inside `dir`, a folder with all it holds; links go as links. The error
// number of the first failure, or 0.
int remove_at(int dir, const char* name) {
  const auto info = lstat_at(dir, name);
  if (!info) return errno;
  if (S_ISDIR(info->st_mode)) {
    Dir sub(dir, name);
    if (!sub) return errno;
    while (const char* entry = sub.next()) {
      // The first failure ends the whole recursion, and what was removed by then stays removed.
      if (const int failed = remove_at(sub.fd(), entry)) return failed;
    }
    // The loop must have emptied the folder by now, since AT_REMOVEDIR refuses one that still has
    // entries.
    if (::unlinkat(dir, name, AT_REMOVEDIR) != 0) return errno;
    return 0;
  }
  if (::unlinkat(dir, name, 0) != 0) return errno;
  return 0;
}

// Resolving needs a path that exists. An error becomes the empty path, which parent_inside treats
// as a refusal.
fs::path canonical_or_empty(const fs::path& p) {
  std::error_code ec;
  fs::path out = fs::canonical(p, ec);
  return ec ? fs::path() : out;
}

// Removes `target` (a path whose parent's canonical form lies inside `canonical_root`).
int remove_target(const fs::path& target) {
  // The parent is resolved but the last name is not, so a target that is itself a link loses the
  // link and not the folder it points to.
  const fs::path parent = canonical_or_empty(target.parent_path());
  const int dir = ::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return errno;
  const int failed = remove_at(dir, target.filename().c_str());
  ::close(dir);
  return failed;
}

// Judges the parent with its links resolved. If "Pad" under the root is a link to "/other", then
// "Pad/Old" has the parent "/other" and is refused.
bool parent_inside(const fs::path& target, const fs::path& canonical_root) {
  const fs::path parent = canonical_or_empty(target.parent_path());
  return !parent.empty() && !canonical_root.empty() && lies_inside(parent.native(), canonical_root.native());
}

std::string outside_text(const fs::path& target) { return path_text(target) + " is outside the patch folder"; }

// Follows links, so a link to a folder is accepted as the thing to delete; the later steps then
// handle it as a link.
bool is_folder_followed(const fs::path& p) {
  struct stat info {};
  return ::stat(p.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Whether a folder text names nothing once cleaned: no piece at all, or a piece that the
// cleaning empties (".", "..", dots and blanks) and so turns into "Untitled".
bool cleans_to_nothing(std::string_view text) {
  bool any = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    // The splitting and trimming here must match normalize_user_folder, or the two would judge
    // different pieces.
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view piece = trim_unicode(text.substr(start, slash - start));
    start = slash + 1;
    if (piece.empty()) continue;
    any = true;
    if (equals_ascii_nocase(piece, "users")) continue;
    // One such piece refuses the whole text. A piece spelled "Untitled" passes, so that a real
    // folder of that name can be deleted.
    if (sanitize_file_name(piece) == "Untitled" && piece != "Untitled") return true;
  }
  return !any;
}

}  // namespace

// ---- Public ------------------------------------------------------------------------------

std::string_view trim_unicode_space(std::string_view text) { return trim_unicode(text); }

UserFolder normalize_user_folder(std::string_view text, const fs::path& users_root) {
  std::vector<std::string> pieces;
  bool any_piece = false;
  std::size_t start = 0;
  while (start <= text.size()) {
    // A missing slash is clamped to the text's size, so the last piece needs no closing slash, and
    // start becomes size + 1, which ends the loop. "a//b" splits into "a", "" and "b".
    const std::size_t slash = std::min(text.find('/', start), text.size());
    const std::string_view piece = trim_unicode(text.substr(start, slash - start));
    start = slash + 1;
    if (piece.empty()) continue;
    // Set before the "users" test, which keeps "users" alone (the root) apart from a blank text
    // ("Untitled").
    any_piece = true;
    if (equals_ascii_nocase(piece, "users")) continue;
    pieces.push_back(sanitize_file_name(piece));
  }
  if (!any_piece) return {"Untitled", users_root / "Untitled"};
  UserFolder out{"", users_root};
  for (const std::string& piece : pieces) {
    if (!out.relative.empty()) out.relative.push_back('/');
    out.relative += piece;
    out.absolute /= piece;
  }
  return out;
}

UserFolder normalize_user_folder(std::string_view text) { return normalize_user_folder(text, user_bank_dir()); }

// "a.b.moravox" passes, while ".moravox" and "a.MORAVOX" do not.
bool is_patch_file_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "moravox";
}

void make_tree_writable(const fs::path& path) {
  const auto info = lstat_at(AT_FDCWD, path.c_str());
  if (!info || S_ISLNK(info->st_mode)) return;
  add_owner_write_at(AT_FDCWD, path.c_str(), *info);
  if (!S_ISDIR(info->st_mode)) return;
  Dir dir(AT_FDCWD, path.c_str());
  if (dir) writable_below(dir);
}

// The starting folder may itself be a link; links found below it are not entered. The counters are
// added to and not reset, so a caller can total several folders.
void count_user_tree(const fs::path& folder, std::uint64_t& folders, std::uint64_t& patches) {
  Dir dir(AT_FDCWD, folder.c_str(), /*follow=*/true);
  if (dir) count_below(dir, &folders, patches);
}

void count_patch_files(const fs::path& folder, std::uint64_t& patches) {
  Dir dir(AT_FDCWD, folder.c_str(), /*follow=*/true);
  if (dir) count_below(dir, nullptr, patches);
}

void walk_user_folders(const fs::path& root, const fs::path& folder, std::vector<std::string>& out, int depth) {
  // The call at depth 0 lists level one, so the call at depth 8 lists level nine.
  if (depth > 8) return;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  // The root needs its own case because lexically_relative gives "." for equal paths, which would
  // end up in front of the names.
  std::string relative = folder == root ? std::string() : relative_folder_text(folder.lexically_relative(root).native());
  std::replace(relative.begin(), relative.end(), '\\', '/');
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    std::error_code kind;
    if (!it->is_directory(kind)) continue;  // links followed
    const std::string name = it->path().filename().native();
    // A skipped folder is not entered either, so nothing below it is listed.
    if (!json::is_valid_utf8(name) || name.starts_with('.')) continue;
    out.push_back(join_relative(relative, name));
    walk_user_folders(root, it->path(), out, depth + 1);
  }
}

std::vector<std::string> list_user_folders(const fs::path& users_root) {
  std::vector<std::string> out;
  walk_user_folders(users_root, users_root, out, 0);
  // Orders by bytes, not by tree: "Bass 2" comes between "Bass" and "Bass/Old", because a space
  // sorts before "/".
  std::sort(out.begin(), out.end());
  return out;
}

std::expected<std::string, std::string> create_user_folder(const fs::path& users_root, std::string_view name) {
  const UserFolder folder = normalize_user_folder(name, users_root);
  // An empty path is the root itself, from a text such as "users". "Untitled" is what a blank text
  // gives, so that name is refused even when typed.
  if (trim_unicode(folder.relative).empty() || folder.relative == "Untitled")
    return std::unexpected(std::string("a folder needs a name"));
  std::error_code ec;
  // Makes missing parents too and reports no error for a folder that already exists, so repeating
  // the call gives the same answer.
  fs::create_directories(folder.absolute, ec);
  if (ec) return std::unexpected(format_path_error(folder.absolute, ec.value()));
  return folder.relative;
}

std::expected<std::uint64_t, std::string> delete_user_folder(const fs::path& users_root, std::string_view text) {
  const UserFolder folder = normalize_user_folder(text, users_root);
  if (folder.relative.empty()) return std::unexpected(std::string(kUsersRootRefusal));
  // "", "." or ".." would clean to "Untitled" and take a real folder of that name.
  if (cleans_to_nothing(text)) return std::unexpected(std::string("a folder needs a name"));
  const fs::path nested_root = users_root / "Users";

  // A deletion names exactly one existing folder: the one at the cleaned path (also in the
  // older nested layout), else the only folder on disk whose own path cleans to the same
  // pieces (a name the cleaning changes, such as "x:y"). Never one found by a suffix or a
  // letter case elsewhere in the tree.
  std::vector<fs::path> kept;
  for (const fs::path& direct : {folder.absolute, nested_root / folder.relative}) {
    // The first hit ends the search, so the nested layout counts only when the direct path holds
    // no folder.
    if (is_folder_followed(direct)) {
      kept.push_back(direct);
      break;
    }
  }
  if (kept.empty()) {
    std::vector<std::pair<std::string, fs::path>> all;
    Dir root(AT_FDCWD, users_root.c_str(), /*follow=*/true);
    if (root) real_folders_below(root, "", users_root, all);
    // Disk names go through the same cleaning as the request. One match is taken; two or more
    // refuse the deletion before anything is changed.
    for (const auto& [relative, absolute] : all)
      if (normalize_user_folder(relative, users_root).relative == folder.relative) kept.push_back(absolute);
    if (kept.size() > 1) return std::unexpected(echo_text(text) + ": more than one folder cleans to that name");
  }
  if (kept.empty()) return std::unexpected(echo_text(text) + ": no such folder");

  // This check precedes the permission change and the removal, so a refused target stays as it
  // was.
  const fs::path canonical_root = canonical_or_empty(users_root);
  for (const fs::path& target : kept)
    if (!parent_inside(target, canonical_root)) return std::unexpected(outside_text(target));

  std::uint64_t total = 0;
  for (const fs::path& target : kept) {
    // A target that is a link adds nothing to the total, since the patches behind it stay.
    const auto info = lstat_at(AT_FDCWD, target.c_str());
    if (info && S_ISDIR(info->st_mode)) count_patch_files(target, total);
  }
  for (const fs::path& target : kept) {
    // Removing an entry needs write permission on the folder that holds it, so a subfolder with
    // mode 0555 would otherwise stop the removal for an ordinary user.
    make_tree_writable(target);
    if (const int failed = remove_target(target)) return std::unexpected(format_path_error(target, failed));
  }

  // Folders left empty in the older nested layout go too, up to and including its root.
  const auto nested = lstat_at(AT_FDCWD, nested_root.c_str());
  if (nested && S_ISDIR(nested->st_mode)) {
    for (const fs::path& target : kept) {
      for (fs::path up = target.parent_path(); up != nested_root && lies_inside(up.native(), nested_root.native());
           up = up.parent_path()) {
        // rmdir removes empty folders alone, so the climb ends at the first parent that still
        // holds something.
        if (::rmdir(up.c_str()) != 0) break;
      }
    }
    ::rmdir(nested_root.c_str());  // only when empty; a failure is no matter
  }
  return total;
}

std::expected<ClearedCounts, std::string> delete_all_user_patches(const fs::path& users_root) {
  struct stat root_info {};
  if (::stat(users_root.c_str(), &root_info) != 0) return ClearedCounts{};
  ClearedCounts counts;
  // Counted before the first removal, because afterwards there is nothing left to count.
  count_user_tree(users_root, counts.folders, counts.patches);
  Dir root(AT_FDCWD, users_root.c_str(), /*follow=*/true);
  if (!root) return std::unexpected("cannot read " + path_text(users_root));
  // The names are copied first, so the root's listing does not change while it is being read.
  std::vector<std::string> names;
  while (const char* name = root.next()) names.emplace_back(name);
  std::vector<std::string> failures;
  for (const std::string& name : names) {
    const fs::path entry = users_root / name;
    make_tree_writable(entry);
    // A failure is noted and the loop goes on, so one stuck entry does not keep the others. The
    // root folder itself stays.
    if (const int failed = remove_at(root.fd(), name.c_str())) failures.push_back(format_path_error(entry, failed));
  }
  if (failures.empty()) return counts;
  return std::unexpected("cleared " + std::to_string(counts.folders) + " folder(s) and " +
                         std::to_string(counts.patches) + " patch(es), but " + std::to_string(failures.size()) +
                         " item(s) could not be removed \xE2\x80\x94 " + failures.front());
}

}  // namespace moravox
