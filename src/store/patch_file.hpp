// Text patch files: the one form in which every patch of the library is stored (factory
// bank, user patches, volumes, SoundFont and imported banks).
//
// A file is UTF-8, lines ended by "\n": a warning header, then "key = value" lines in a
// fixed order. One line, `params`, carries the whole parameter set as one-line JSON; it is
// kept as text and only its "seq" member is ever touched here: compacted on saving (the
// entries a reader fills in again with their defaults are left out) and spelled out again
// by `normalize_patch_seq` on loading.
//
//   # Moravox patch — do not edit the `params` line by hand.
//   format = moravox-patch
//   version = 1
//   name = Soft Keys
//   category = Keys        (only when not empty; so mood, designer, author, bank)
//   author = Moravox
//   origin = moravox       (always, also when empty)
//   slot = 3               (only when present; so categoryCode)
//   params = {...}
//   words = 1,500,65535    (only when present, also when empty)
//
// Values are written through `single_line_text` and never quoted; the reader trims them.
// Saving goes through write_file_atomic, so a failed or interrupted save leaves the old
// file whole. Reading opens the file without blocking, takes regular files only and
// refuses one above 16 MiB.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

inline constexpr std::size_t kPatchFileCap = 16 * 1024 * 1024;

struct PatchFile {
  std::string name;
  std::string category;
  std::string mood;
  std::string designer;
  std::string author;
  std::string origin = "moravox";
  std::string bank;
  std::optional<std::uint64_t> slot;
  std::optional<std::uint8_t> categoryCode;
  std::string params;  // one-line SynthParams JSON, kept as text
  std::optional<std::vector<std::uint16_t>> words;

  bool operator==(const PatchFile&) const = default;
};

// A new record for a patch made by the program: the name unchanged (not trimmed), author
// "Moravox", origin "moravox", nothing else set.
PatchFile new_patch_file(std::string name, std::string params);

// The whole file text.
std::string write_text_patch(const PatchFile& patch);

// The text with every control character (U+0000..U+001F, U+007F..U+009F) replaced by one
// space; nothing else changes, nothing is trimmed.
std::string single_line_text(std::string_view text);

// The whole file text as `save_patch_file` writes it: the params' sequence compacted and
// the controls U+007F..U+009F inside its JSON strings escaped (\u00XX), so that the line
// cleaning leaves them alone and they read back exactly.
std::string patch_file_text(const PatchFile& patch);
// A JSON text with every U+007F..U+009F written as \u00XX (valid JSON has them only inside
// strings, where the escape means the same character).
std::string escape_json_c1_controls(std::string_view json_text);
// The reader's refusal of a file above kPatchFileCap.
std::string patch_too_large_text();

// Writes the patch to `path` with its params' sequence compacted, creating missing folders
// (0o777 less the file-creation mask). Errors: "{folder}: {system error}" when the folder
// cannot be made, "{path}: {system error}" when the file cannot be written; the old file
// is then unchanged. A text above kPatchFileCap, which the reader would refuse, is not
// written: "{path}: the file is larger than 16 MiB", before any folder is made.
std::expected<void, std::string> save_patch_file(const std::filesystem::path& path, const PatchFile& patch);

// Checks that `path` names a "*.moravox" file inside `root` (both resolved, links
// followed, compared component by component) and gives the resolved path. Reads nothing:
// the content is read by `parse_patch_text` on the path it gives.
std::expected<std::filesystem::path, std::string> read_patch_file(std::string_view path,
                                                                  const std::filesystem::path& root);

// Reads and parses a patch file; every error is prefixed by the path and ": ".
std::expected<PatchFile, std::string> parse_patch_text(const std::filesystem::path& path);
// The parsing of a file's text (no prefix on the errors).
std::expected<PatchFile, std::string> parse_patch_file_text(std::string_view text);

// The params text with its sequence spelled out in full (8 tracks of 64 steps, every key),
// keys sorted; the text unchanged when that cannot be done.
std::string normalize_patch_seq(std::string_view params_text);

// A safe file stem from a user-given name: every character but ASCII letters, digits,
// space and "-" becomes "_", white space trimmed, "Untitled" when empty, "_" appended to a
// reserved device name (CON, PRN, AUX, NUL, COM1..9, LPT1..9 in any case).
std::string clean_file_stem(std::string_view name);

// The file name of a patch: the cleaned stem with spaces as "_", then ".moravox"; unless
// the name is made of ASCII letters, digits and "-" only, "-" and the low 24 bits of the
// FNV-1a hash of the name's bytes (six lower-case hex digits) stand before the extension,
// so names that clean to the same stem still get different files.
std::string patch_file_name(std::string_view name);

}  // namespace moravox
