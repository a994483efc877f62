/*
 * Lists, reads, saves, renames and deletes note sequences from two sources: a built-in bank held
 * in memory and user files kept one folder level down, as folder/genre/file. Listing puts the bank
 * first and then the user files in a fixed order, and the ids it hands out are what the other
 * commands take back. An id with the factory prefix is read from the bank; the rest go through
 * `user_sequence_path` before a file is touched. Renaming and deleting also ask `entry_to_remove`
 * which directory entry may go, since an id can name a link.
 */
#include "store/sequence_commands.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <utility>

#include "json/utf8.hpp"
#include "patch/synth_params.hpp"
#include "store/factory_sequences.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

std::expected<fs::path, int> canonical_of(const fs::path& path) {
  // With a null buffer `realpath` allocates the result itself, so it must be released with `free`,
  // not `delete`.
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
  // Only the parent is resolved, because resolving the whole id would follow the link. A bare file
  // name has an empty parent, which `realpath` refuses, hence ".".
  auto parent = canonical_of(given.parent_path().empty() ? fs::path(".") : given.parent_path());
  auto root = canonical_of(folder);
  if (!parent || !root || !lies_inside(parent->native(), root->native()))
    return std::unexpected(lossy_utf8(id) + " is outside the sequence folder");
  return *parent / given.filename();
}

// A file name the listing takes: an extension after a stem, valid UTF-8, exactly "morseq".
bool listed_name(std::string_view name) {
  // The last dot counts: "a.b.morseq" is taken, while ".morseq" has no stem and "a.MORSEQ" differs
  // in case, so both are left out.
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  return json::is_valid_utf8(extension) && extension == kSeqFileExtension;
}

struct Found {
  std::string genre_folder;  // the names as bytes, for the order
  std::string file;
  fs::path path;
};

std::vector<Found> user_files(const fs::path& folder) {
  std::vector<Found> found;
  std::error_code ec;
  fs::directory_iterator genres(folder, ec);
  // A missing or unreadable folder counts as having no user files, so the listing still shows the
  // bank.
  if (ec) return found;
  for (auto g = genres; g != fs::directory_iterator(); g.increment(ec)) {
    if (ec) break;
    const fs::path genre_path = folder / g->path().filename();
    std::error_code inner;
    fs::directory_iterator files(genre_path, inner);
    // A stray file beside the genre folders cannot be opened as a directory and is passed over;
    // the other genres are still read.
    if (inner) continue;
    for (auto f = files; f != fs::directory_iterator(); f.increment(inner)) {
      if (inner) break;
      const fs::path name = f->path().filename();
      if (!listed_name(name.native())) continue;
      found.push_back({g->path().filename().native(), name.native(), genre_path / name});
    }
  }
  // Directory iteration has no defined order, so sorting keeps the listing stable. Bytes are
  // compared, not letters: "Bass" comes before "acid".
  std::sort(found.begin(), found.end(), [](const Found& x, const Found& y) {
    if (x.genre_folder != y.genre_folder) return x.genre_folder < y.genre_folder;
    return x.file < y.file;
  });
  return found;
}

}  // namespace

std::vector<SeqEntry> list_sequences(const fs::path& folder) {
  const std::vector<FactorySequence>& bank = factory_sequences();
  std::vector<SeqEntry> entries;
  entries.reserve(bank.size());
  // The number in the id is the position in the bank, which `get_sequence` uses as its index;
  // reordering the bank changes what an existing id means.
  for (std::size_t k = 0; k < bank.size(); ++k)
    entries.push_back({std::string(kFactorySeqPrefix) + std::to_string(k), bank[k].name, bank[k].genre, "factory"});
  for (Found& f : user_files(folder)) {
    auto file = read_user_seq_file(f.path);
    // A file that cannot be read or parsed is dropped without failing the whole listing.
    if (!file) continue;
    entries.push_back({path_text(f.path), std::move(file->name), std::move(file->genre), "user"});
  }
  return entries;
}

std::string seq_entry_list_json(const std::vector<SeqEntry>& entries) {
  std::string out = "[";
  out.reserve(entries.size() * 96 + 2);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k != 0) out.push_back(',');
    write_seq_entry_json(out, entries[k]);
  }
  out.push_back(']');
  return out;
}

// Turns the text after the prefix into a bank index. One "+" is allowed, so "3", "+3" and "03" all
// give 3, while "", "-1", "++3" and "3x" give nothing.
std::optional<std::size_t> factory_seq_index(std::string_view id) {
  if (!is_factory_seq_id(id)) return std::nullopt;
  std::string_view digits = id.substr(kFactorySeqPrefix.size());
  if (digits.starts_with('+')) digits.remove_prefix(1);
  if (digits.empty() || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 64 bits is reported through `error`. `get_sequence` indexes the bank
  // without another check, so `kFactorySequenceCount` must not exceed the bank's size.
  if (error != std::errc() || end != digits.data() + digits.size() || value >= kFactorySequenceCount)
    return std::nullopt;
  return static_cast<std::size_t>(value);
}

std::expected<SeqDto, std::string> get_sequence(const fs::path& folder, std::string_view id) {
  if (is_factory_seq_id(id)) {
    const std::optional<std::size_t> index = factory_seq_index(id);
    if (!index) return std::unexpected("unknown sequence: " + lossy_utf8(id));
    return clone_seq_dto(factory_sequences()[*index].seq);
  }
  auto path = user_sequence_path(folder, id);
  if (!path) return std::unexpected(std::move(path.error()));
  auto file = read_user_seq_file(*path);
  if (!file) return std::unexpected(std::move(file.error()));
  SeqDto seq = std::move(file->seq);
  // The file's own name entry and the origin "user" replace whatever the stored sequence carries
  // in those fields.
  seq.name = std::move(file->name);
  seq.origin = "user";
  return seq;
}

std::expected<SeqEntry, std::string> save_sequence(const fs::path& folder, std::string_view name,
                                                   std::string_view genre, SeqDto seq) {
  return write_user_seq_file(folder, name, genre, std::move(seq));
}

std::expected<SeqEntry, std::string> rename_sequence(const fs::path& folder, std::string_view id,
                                                     std::string_view name, std::string_view genre) {
  auto source = user_sequence_path(folder, id);
  if (!source) return std::unexpected(std::move(source.error()));
  // Settled before anything is written, so a refused id leaves the disk as it was.
  auto removable = entry_to_remove(folder, id, *source);
  if (!removable) return std::unexpected(std::move(removable.error()));

  const UserSeqTarget target = user_seq_target(folder, name, genre);
  std::string clash = "there is already a sequence called \"";
  clash.append(trim_unicode_whitespace(name)).append("\" in ").append(genre);
  bool onto_itself = false;
  struct stat info {};
  // `lstat` also sees a dangling link; that cannot be resolved and so counts as a clash. A
  // destination resolving to the source itself is allowed, as when the new name leads to the same
  // file.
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
    // Two layers of result: the outer one holds a real failure, while an empty inner one means the
    // place was taken in the meantime.
    if (!*placed) return std::unexpected(lossy_utf8(clash));
    entry = std::move(**placed);
  }

  // Resolved again because writing may have changed what stands there. Renaming a to b gives b,
  // which matches neither old path, so a is unlinked; a file rewritten in place matches `source`
  // and must stay.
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
  // Here a failed removal is reported, unlike in `rename_sequence`. Only the entry goes; its genre
  // folder stays, even when empty.
  if (::unlink(removable->c_str()) != 0) return std::unexpected(format_path_error(*removable, errno));
  return {};
}

}  // namespace moravox
