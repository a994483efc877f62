// Zip patch banks: the ".hydra" files of the resource folder "Info/patches". Each is a ZIP
// archive with one "list.xml" of display names and one ".patch" entry per patch. This
// reader turns one such file into its ordered patches, and holds the pieces the listing
// commands and the converter share: the entry parser, the designer's initials, the
// category table, the error type and the bounded reading of an archive's entries.
//
// An archive comes from outside, so reading it is bounded: the file is opened without
// blocking and must be a regular file, and an archive of too many entries, an entry too
// large (as stated or as inflated), entries adding up to too much, or an entry stored as a
// symbolic link is refused before it can exhaust memory. Checksums are verified.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace moravox {

struct PatchBankError {
  enum class Kind { Io, Zip, TooShort, NameLength };
  Kind kind = Kind::Io;
  std::string text;         // Io and Zip: the failure's text
  std::uint64_t count = 0;  // TooShort: the entry's length; NameLength: always 0

  static PatchBankError io(std::string text) { return {Kind::Io, std::move(text), 0}; }
  static PatchBankError zip(std::string text) { return {Kind::Zip, std::move(text), 0}; }
  static PatchBankError too_short(std::uint64_t length) { return {Kind::TooShort, {}, length}; }
  static PatchBankError name_length(std::uint64_t count) { return {Kind::NameLength, {}, count}; }

  // "I/O error: {}", "zip error: {}", "patch too short: {} bytes",
  // "patch name length {} out of range".
  std::string display() const;
};

struct BankPatch {
  std::string name;          // the display name
  float headerValue = 0.0f;  // bytes 0-3, little-endian IEEE 754 single
  std::uint8_t category = 0; // byte 4, named by bank_category_name
  std::string payload;       // every byte after the zero byte that ends the name
};

// The patches of one bank file in the byte order of their entry names; a patch's position
// is its slot.
using ZipPatchBank = std::vector<BankPatch>;

// The bounds of reading one archive.
inline constexpr std::size_t kBankMaxEntries = 65536;
inline constexpr std::uint64_t kBankMaxEntryBytes = 4u * 1024 * 1024;
inline constexpr std::uint64_t kBankMaxTotalBytes = 256u * 1024 * 1024;

// One entry of an archive as read: its full name inside the archive and its content.
struct BankEntry {
  std::string name;
  std::string content;
};

// Which entries read_bank_entries keeps, and what it does with the others: read them
// whole (so that a damaged one fails the bank) and drop them, or leave them unread.
enum class OtherEntries { ReadAndDrop, Skip };
using KeepEntry = bool (*)(std::string_view name);

// Every entry for which `keep` holds, in archive order, read whole within the bounds above.
// Entries that are read (kept or dropped) are checked against the bounds; unread ones are
// not looked at beyond their names. The first failure ends the call.
std::expected<std::vector<BankEntry>, PatchBankError> read_bank_entries(const std::filesystem::path& path,
                                                                         KeepEntry keep, OtherEntries others);

// The whole bank, or the first error met.
std::expected<ZipPatchBank, PatchBankError> open_patch_bank_zip(const std::filesystem::path& path);

// One ".patch" entry: TooShort below 6 bytes, NameLength 0 without a zero byte at offset 5
// or later. An empty name is returned empty.
std::expected<BankPatch, PatchBankError> parse_patch_entry(std::string_view bytes);

// The (name, id) pairs of the "<patch" lines of "list.xml", in line order.
std::vector<std::pair<std::string, std::uint32_t>> parse_patch_list(std::string_view text);

// The decoded value of the first `key="…"` in the line (anywhere, so `id` also matches
// inside `uid`), or nothing without that text or its closing quote.
std::optional<std::string> xml_attr_value(std::string_view line, std::string_view key);

// The last word of the name (after its last space) when it is two or three ASCII letters,
// else "".
std::string designer_initials(std::string_view name);

// The category name of a category byte; every byte from 19 up is "Other".
std::string_view bank_category_name(std::uint8_t category);

// The bank name of a bank file: its file name before the last dot, as lossy UTF-8, with
// every underscore turned into a space.
std::string bank_name_of(const std::filesystem::path& bank_file);

// Whether a file name names a bank: the text after its last dot, where that dot is not the
// first character, is exactly "hydra".
bool is_bank_file_name(std::string_view file_name);

// The bank files of a folder (files or folders alike whose names are bank names), in
// ascending byte order of their names; or the system's error text when the folder cannot
// be listed. Items that cannot be read while listing are skipped.
std::expected<std::vector<std::filesystem::path>, std::string> list_bank_files(const std::filesystem::path& folder);

}  // namespace moravox
