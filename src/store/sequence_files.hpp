// The user's step sequences: one pretty-printed JSON file "<name>.morseq" per sequence in a
// folder named after its genre, below <data>/patches/sequences.
//
//   sequences/
//     Acid/Bass Line.morseq
//     Drum _ Bass/Roller.morseq      (the genre "Drum & Bass", sanitised for the folder)
//
// A user sequence is named to the page by its id, the text of its file's path as the writer
// formed it (not canonical). Ids beginning "factory:" name the generated factory sequences
// and never a file. Nothing is cached and nothing here takes a lock: every call reads or
// writes the disk, and two commands on the same file are ordered only by the file system.
//
// "Lying inside" the folder compares canonical paths component by component
// (util/path_components.hpp), so "sequences-old" is not inside "sequences".
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/record.hpp"
#include "patch/seq.hpp"

namespace moravox {

inline constexpr std::string_view kSeqFileFormat = "moravox-seq";
inline constexpr std::uint32_t kSeqFileVersion = 1;
inline constexpr std::string_view kSeqFileExtension = "morseq";
// A sequence file of eight tracks of 64 steps is some 80 KiB; anything past this is no
// sequence.
inline constexpr std::size_t kSeqFileCap = 16 * 1024 * 1024;
inline constexpr std::string_view kFactorySeqPrefix = "factory:";

inline constexpr std::string_view kFactorySeqGuardText = "factory sequences cannot be renamed or deleted";
inline constexpr std::string_view kSeqNeedsNameText = "a sequence needs a name";
inline constexpr std::string_view kSeqNeedsGenreText = "a sequence needs a genre";

// <data>/patches/sequences; looks at nothing, creates nothing.
std::filesystem::path sequences_dir();

// True for an id of the factory bank: at least 8 bytes beginning "factory:" (lower case).
bool is_factory_seq_id(std::string_view id);

// The content of a sequence file. Read: the five keys matched exactly, each required, none
// twice, other keys passed over; `version` any u32, never compared; `seq` through
// read_seq_dto (absent members from default_seq).
struct UserSeqFile {
  std::string format;
  std::uint32_t version = 0;
  std::string name;
  std::string genre;
  SeqDto seq;

  bool operator==(const UserSeqFile&) const = default;
};
const json::Record<UserSeqFile>& json_record(std::type_identity<UserSeqFile>);

// One sequence as the commands name it to the page. Its JSON form is the compact object
// {"id","name","genre","origin"} in that order.
struct SeqEntry {
  std::string id;
  std::string name;
  std::string genre;
  std::string origin;

  bool operator==(const SeqEntry&) const = default;
};
const json::Record<SeqEntry>& json_record(std::type_identity<SeqEntry>);

void write_seq_entry_json(std::string& out, const SeqEntry& entry);
std::string seq_entry_to_json(const SeqEntry& entry);

// The file text: the pretty layout of the JSON layer (two blanks a level, "[]", floats in
// their shortest form with ".0" for whole values, no line feed after the final "}"). A
// float that is not finite is written as its finite stand-in, so the file reads back.
std::string user_seq_file_text(const UserSeqFile& file);

// A name or genre as the user typed it, cleaned: Unicode white space trimmed at both ends,
// then every control character (U+0000..U+001F, U+007F..U+009F) made a space.
std::string clean_seq_text(std::string_view text);

// Where the writer puts a sequence: <folder>/<sanitised genre>/<sanitised name>.morseq, of
// the cleaned texts. No check, no disk access.
struct UserSeqTarget {
  std::string name;   // cleaned
  std::string genre;  // cleaned
  std::filesystem::path genre_folder;
  std::filesystem::path file;
};
UserSeqTarget user_seq_target(const std::filesystem::path& folder, std::string_view name, std::string_view genre);

// The canonical path of the file an id names, for the commands that act on an existing
// user file. In order, the first failure ending the check:
//   1. a factory id: kFactorySeqGuardText;
//   2. the id's last named component is no "<stem>.morseq" (extension exactly "morseq",
//      a stem before it): "not a sequence file: <id>", before any disk access;
//   3. the id resolves (realpath): else "<id>: <system error text>";
//   4. the folder resolves: else "<folder>: <system error text>";
//   5. the resolved id lies inside the resolved folder: else "<id> is outside the sequence
//      folder" (a link inside the folder that leads out is refused here).
std::expected<std::filesystem::path, std::string> user_sequence_path(const std::filesystem::path& folder,
                                                                     std::string_view id);

// A whole sequence file: regular files only, opened without blocking, at most 16 MiB,
// UTF-8. Errors begin with the path: "<path>: <system error text>", "<path>: the file is
// larger than 16 MiB", "<path>: <JSON reader's message>", "<path>: not a Moravox sequence"
// (a format tag other than "moravox-seq").
std::expected<UserSeqFile, std::string> read_user_seq_file(const std::filesystem::path& path);

// Writes `seq` under the name and genre as typed: both cleaned (the name checked first:
// kSeqNeedsNameText, kSeqNeedsGenreText), the sequence's `name` set to the cleaned name and
// its `origin` to "user", the genre folder created with its missing parents (0777 less the
// file-creation mask; "<genre folder>: <system error text>"), which must lie inside the
// folder once resolved ("<genre folder> is outside the sequence folder"), then the file
// replaced atomically (write_file_atomic): a failed write leaves an older file whole, and
// a link standing at the target is replaced, not written through. Failures of the file
// are "<file>: <system error text>". Answers the new entry (origin "user").
std::expected<SeqEntry, std::string> write_user_seq_file(const std::filesystem::path& folder, std::string_view name,
                                                         std::string_view genre, SeqDto seq);

// The same, but the file is put in place only when nothing stands at its path by then
// (a rename onto a new name): std::nullopt when something does, and nothing is changed.
std::expected<std::optional<SeqEntry>, std::string> create_user_seq_file(const std::filesystem::path& folder,
                                                                         std::string_view name,
                                                                         std::string_view genre, SeqDto seq);

}  // namespace moravox
