#include "store/sequence_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <utility>

#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "words.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

std::expected<fs::path, int> canonical_of(const fs::path& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

// What removing the sequence an id names takes away: the link itself when the id is one
// (what it points to may be another sequence, or nobody's), else the resolved file. The
// link must sit inside the folder as well as lead into it.
std::expected<fs::path, std::string> entry_to_remove(const fs::path& folder, std::string_view id,
                                                     const fs::path& resolved) {
  const fs::path given{std::string(id)};
  struct stat info {};
  if (::lstat(given.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return resolved;
  auto parent = canonical_of(given.parent_path().empty() ? fs::path(".") : given.parent_path());
  auto root = canonical_of(folder);
  if (!parent || !root || !lies_inside(parent->native(), root->native()))
    return std::unexpected(lossy_utf8(id) + " is outside the sequence folder");
  return *parent / given.filename();
}

}  // namespace

std::expected<SeqEntry, std::string> save_sequence(const fs::path& folder, std::string_view name,
                                                   std::string_view genre, SeqDto seq) {
  return write_user_seq_file(folder, name, genre, std::move(seq));
}

std::expected<SeqEntry, std::string> rename_sequence(const fs::path& folder, std::string_view id,
                                                     std::string_view name, std::string_view genre) {
  auto source = user_sequence_path(folder, id);
  if (!source) return std::unexpected(std::move(source.error()));
  auto removable = entry_to_remove(folder, id, *source);
  if (!removable) return std::unexpected(std::move(removable.error()));

  const UserSeqTarget target = user_seq_target(folder, name, genre);
  std::string clash = "there is already a sequence called \"";
  clash.append(trim_unicode_whitespace(name)).append("\" in ").append(genre);
  bool onto_itself = false;
  struct stat info {};
  if (::lstat(target.file.c_str(), &info) == 0) {
    auto destination = canonical_of(target.file);
    if (!destination || *destination != *source) return std::unexpected(lossy_utf8(clash));
    onto_itself = true;
  }

  auto file = read_user_seq_file(*source);
  if (!file) return std::unexpected(std::move(file.error()));

  SeqEntry entry;
  if (onto_itself) {
    auto written = write_user_seq_file(folder, name, genre, std::move(file->seq));
    if (!written) return std::unexpected(std::move(written.error()));
    entry = std::move(*written);
  } else {
    // Nothing stood at the destination a moment ago; whatever appears there meanwhile is
    // another sequence and stays.
    auto placed = create_user_seq_file(folder, name, genre, std::move(file->seq));
    if (!placed) return std::unexpected(std::move(placed.error()));
    if (!*placed) return std::unexpected(lossy_utf8(clash));
    entry = std::move(**placed);
  }

  auto now = canonical_of(target.file);
  // Moved: the old entry goes, unless the new file took its very place (a link at the
  // destination replaced by the file). A failed removal leaves both and is not reported.
  if ((!now || *now != *source) && (!now || *now != *removable)) ::unlink(removable->c_str());
  return entry;
}

std::expected<void, std::string> delete_sequence(const fs::path& folder, std::string_view id) {
  auto source = user_sequence_path(folder, id);
  if (!source) return std::unexpected(std::move(source.error()));
  auto removable = entry_to_remove(folder, id, *source);
  if (!removable) return std::unexpected(std::move(removable.error()));
  if (::unlink(removable->c_str()) != 0) return std::unexpected(format_path_error(*removable, errno));
  return {};
}

}  // namespace moravox
