/*
 * Turns a sequence and its typed name and genre into a file on disk, and turns an id or a path
 * back into a checked path or a parsed file. Both public writers run through write_seq, which
 * works out the target, makes the genre folder, renders the text and then places it; they differ
 * only in whether a file already at the target may be replaced. Reading is two separate steps for
 * the caller to join: user_sequence_path checks an id against the folder, while read_user_seq_file
 * parses the path it is given without that check. Failures travel back as text in std::expected.
 */
#include "store/sequence_files.hpp"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <utility>

#include "json/json_pretty.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"
#include "util/atomic_file.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/sanitize.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Fits read_seq_dto to the form the record's seq field calls. The output is assigned only after
// the whole sequence has been read, so a failure leaves it as it was.
json::Status read_seq_member(json::JsonReader& in, SeqDto& out) {
  auto seq = read_seq_dto(in);
  if (!seq) return std::unexpected(std::move(seq.error()));
  out = std::move(*seq);
  return {};
}

// Judges the text alone: "Acid/Bass Line.morseq" passes, "Bass.morseq.bak" fails because only what
// follows the last dot counts.
bool has_seq_extension(std::string_view id) {
  const PathComponents parts = path_components(id);
  if (parts.names.empty()) return false;
  const std::string_view last = parts.names.back();
  if (last == "..") return false;
  const std::size_t dot = last.rfind('.');
  // A dot at position 0 means there is no stem, so a file called just ".morseq" is refused.
  if (dot == std::string_view::npos || dot == 0) return false;
  return last.substr(dot + 1) == kSeqFileExtension;
}

// realpath(3), or the error number.
std::expected<fs::path, int> canonical_of(const std::string& text) {
  // c_str() ends at the first NUL, so without this test realpath would resolve a shorter path than
  // the one the caller passed and checked.
  if (text.find('\0') != std::string::npos) return std::unexpected(EINVAL);
  // Given a null buffer, realpath allocates the result with malloc, hence std::free as the
  // deleter.
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(text.c_str(), nullptr), &std::free);
  if (!resolved) return std::unexpected(errno);
  return fs::path(resolved.get());
}

// The genre folder with its missing parents, resolved inside the sequence folder, so that
// nothing is saved where the readers would refuse it.
std::expected<void, std::string> make_genre_folder(const fs::path& folder, const fs::path& genre_folder) {
  std::error_code ec;
  fs::create_directories(genre_folder, ec);
  if (ec) return std::unexpected(format_path_error(genre_folder, ec.value()));
  // Resolved only after the folder has been created, since realpath fails on a path that does not
  // exist.
  auto resolved = canonical_of(genre_folder.native());
  if (!resolved) return std::unexpected(format_path_error(genre_folder, resolved.error()));
  struct stat info {};
  if (::stat(resolved->c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
    return std::unexpected(format_path_error(genre_folder, ENOTDIR));
  auto root = canonical_of(folder.native());
  if (!root) return std::unexpected(format_path_error(folder, root.error()));
  // Both sides are canonical here. The path as written begins with the folder, so only the
  // resolved form shows that a genre folder is a link leading elsewhere.
  if (!lies_inside(resolved->native(), root->native()))
    return std::unexpected(path_text(genre_folder) + " is outside the sequence folder");
  return {};
}

// A short name of fixed length beside the target, whatever the target's own length, so a
// name that just fits the file system still has room for its temporary file; it is one of
// the program's own temporary names, so a save killed mid-way is swept at the next start.
fs::path placing_name(const fs::path& genre_folder) { return genre_folder / temp_file_name("placing"); }

// What write_seq does when something already stands at the target: take its place, or leave it
// alone and answer std::nullopt.
enum class Placement { Replace, KeepExisting };

// The one writer behind both public ones; std::nullopt only for KeepExisting when the
// target is taken.
std::expected<std::optional<SeqEntry>, std::string> write_seq(const fs::path& folder, std::string_view name,
                                                              std::string_view genre, SeqDto seq,
                                                              Placement placement) {
  UserSeqTarget target = user_seq_target(folder, name, genre);
  // The cleaned texts are tested, so a name of blanks alone is refused, and before any folder is
  // created.
  if (target.name.empty()) return std::unexpected(std::string(kSeqNeedsNameText));
  if (target.genre.empty()) return std::unexpected(std::string(kSeqNeedsGenreText));
  // The sequence carries its own name and origin; both are overwritten so that they agree with the
  // file around them, whatever the caller passed in.
  seq.name = target.name;
  seq.origin = "user";
  if (auto made = make_genre_folder(folder, target.genre_folder); !made) return std::unexpected(made.error());

  UserSeqFile file;
  file.format = kSeqFileFormat;
  file.version = kSeqFileVersion;
  file.name = target.name;
  file.genre = target.genre;
  file.seq = std::move(seq);
  const std::string text = user_seq_file_text(file);

  if (placement == Placement::Replace) {
    if (auto written = write_file_atomic(target.file, text); !written) return std::unexpected(written.error());
  } else {
    // The temporary file sits in the target's own folder because a rename or a hard link cannot
    // cross file systems.
    const fs::path temp = placing_name(target.genre_folder);
    if (auto written = write_file_atomic(temp, text); !written) {
      std::string error = written.error();
      const std::string temp_text = path_text(temp);
      // The message would otherwise name a temporary file the user never chose, so its leading
      // path is swapped for the target's.
      if (error.starts_with(temp_text)) error.replace(0, temp_text.size(), path_text(target.file));
      return std::unexpected(std::move(error));
    }
    int failed = 0;
    // The flag makes the check for an existing file and the move a single step in the kernel;
    // testing first and renaming afterwards would leave a gap in which another file could appear
    // and be lost.
    if (::renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.file.c_str(), RENAME_NOREPLACE) != 0) {
      // Copied at once, because the link and unlink calls below may set errno again.
      failed = errno;
      // A file system without the flag: a hard link never replaces either.
      if (failed == EINVAL || failed == ENOSYS || failed == EOPNOTSUPP)
        failed = ::link(temp.c_str(), target.file.c_str()) == 0 ? 0 : errno;
    }
    ::unlink(temp.c_str());  // gone after the rename; the spare name after a link or a failure
    // Reached from the rename or from the link alike; the temporary file is already gone, so the
    // folder's files are as they were.
    if (failed == EEXIST) return std::optional<SeqEntry>();
    if (failed != 0) return std::unexpected(format_path_error(target.file, failed));
  }
  // The id is the target path as built, not its canonical form. The name and genre can be moved
  // out because the path was formed earlier and file holds its own copies.
  return std::optional<SeqEntry>(
      SeqEntry{path_text(target.file), std::move(target.name), std::move(target.genre), "user"});
}

}  // namespace

fs::path sequences_dir() { return data_dir() / "patches" / "sequences"; }

bool is_factory_seq_id(std::string_view id) { return id.size() >= 8 && id.starts_with(kFactorySeqPrefix); }

// Built on the first call and shared from then on; C++ makes the initialisation of a local static
// run once even when threads race to it.
const json::Record<UserSeqFile>& json_record(std::type_identity<UserSeqFile>) {
  static const json::Record<UserSeqFile> record(
      "UserSeqFile",
      json::field("format", &UserSeqFile::format).required(),
      json::field("version", &UserSeqFile::version).required(),
      json::field("name", &UserSeqFile::name).required(),
      json::field("genre", &UserSeqFile::genre).required(),
      json::field("seq", &UserSeqFile::seq).required().read_text_with(read_seq_member));
  return record;
}

const json::Record<SeqEntry>& json_record(std::type_identity<SeqEntry>) {
  static const json::Record<SeqEntry> record(
      "SeqEntry",
      json::field("id", &SeqEntry::id),
      json::field("name", &SeqEntry::name),
      json::field("genre", &SeqEntry::genre),
      json::field("origin", &SeqEntry::origin));
  return record;
}

void write_seq_entry_json(std::string& out, const SeqEntry& entry) { json::record_of<SeqEntry>().write(out, entry); }

std::string seq_entry_to_json(const SeqEntry& entry) { return json::record_of<SeqEntry>().to_json(entry); }

std::string user_seq_file_text(const UserSeqFile& file) { return json::to_pretty_json(file); }

std::string clean_seq_text(std::string_view text) { return single_line_text(trim_unicode_whitespace(text)); }

// Only the path parts are sanitised: the genre "Drum & Bass" keeps that text in the entry while
// its folder becomes "Drum _ Bass". Names that sanitise alike therefore lead to the same file.
UserSeqTarget user_seq_target(const fs::path& folder, std::string_view name, std::string_view genre) {
  UserSeqTarget target;
  target.name = clean_seq_text(name);
  target.genre = clean_seq_text(genre);
  target.genre_folder = folder / sanitize_file_name(target.genre);
  target.file = target.genre_folder / (sanitize_file_name(target.name) + "." + std::string(kSeqFileExtension));
  return target;
}

std::expected<fs::path, std::string> user_sequence_path(const fs::path& folder, std::string_view id_in) {
  if (is_factory_seq_id(id_in)) return std::unexpected(std::string(kFactorySeqGuardText));
  const std::string id(id_in);
  if (!has_seq_extension(id)) return std::unexpected("not a sequence file: " + lossy_utf8(id));
  auto canonical = canonical_of(id);
  if (!canonical) return std::unexpected(format_path_error(fs::path(id), canonical.error()));
  auto root = canonical_of(folder.native());
  if (!root) return std::unexpected(format_path_error(folder, root.error()));
  if (!lies_inside(canonical->native(), root->native()))
    return std::unexpected(lossy_utf8(id) + " is outside the sequence folder");
  // For an id that is a link this is the file it points to, not the link, which matters to a
  // caller about to remove or rename something.
  return *canonical;
}

std::expected<UserSeqFile, std::string> read_user_seq_file(const fs::path& path) {
  auto text = read_regular_text_file(path, kSeqFileCap);
  if (!text) return std::unexpected(std::move(text.error()));
  auto file = json::record_of<UserSeqFile>().parse(*text);
  if (!file) return std::unexpected(format_path_error(path, file.error()));
  // Checked after parsing, so a JSON file lacking one of the required keys answers with the
  // reader's message rather than this one.
  if (file->format != kSeqFileFormat) return std::unexpected(format_path_error(path, "not a Moravox sequence"));
  return file;
}

std::expected<SeqEntry, std::string> write_user_seq_file(const fs::path& folder, std::string_view name,
                                                         std::string_view genre, SeqDto seq) {
  auto written = write_seq(folder, name, genre, std::move(seq), Placement::Replace);
  if (!written) return std::unexpected(std::move(written.error()));
  // The first dereference opens the expected, the second the optional, which is filled here
  // because write_seq answers std::nullopt only for KeepExisting.
  return std::move(**written);
}

std::expected<std::optional<SeqEntry>, std::string> create_user_seq_file(const fs::path& folder,
                                                                         std::string_view name,
                                                                         std::string_view genre, SeqDto seq) {
  return write_seq(folder, name, genre, std::move(seq), Placement::KeepExisting);
}

}  // namespace moravox
