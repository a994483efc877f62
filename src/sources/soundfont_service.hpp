// The SoundFont service the rest of the program calls: SoundFont references of oscillator
// sources, the process-wide caches of parsed files and of loaded presets, the listing of the
// SoundFont folder, and the loader through which the instrument builder plays "sf:" sources.
//
// Two caches, each behind its own mutex, never nested and never held while a file is read,
// parsed or decoded:
//  - parsed files by path, with the file's modification time, size and inode: a file that
//    changed in any of them is parsed again (a copy made with `cp -p` keeps the time but not
//    the inode). Entries are never removed; each path keeps its newest parse.
//  - loaded presets by (resolved path, bank, program) as weak references, so every holder of
//    one preset shares one copy of its samples, and the memory goes when the last holder
//    lets go. Dead entries are purged whenever a preset is stored.
// Paths in both keys are compared component by component: repeated or trailing separators
// and "." components make no difference; ".." and links are not resolved.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/sf_zones.hpp"
#include "sources/soundfont_file.hpp"

namespace moravox {

// A text beginning with "/" unchanged; any other joined to the SoundFont folder, which is
// read from the settings file on every call. Never fails.
std::filesystem::path resolve_soundfont_path(std::string_view file_text);

struct ParsedSoundFontRef {
  std::string file;  // as written, untrimmed, possibly empty
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  bool operator==(const ParsedSoundFontRef&) const = default;
};

// "sf:" file "|" bank ":" program. The file is everything up to the last "|"; bank and
// program are what lies before and after the first ":" that follows it, each trimmed of
// white space and read as an optional "+" and decimal digits of at most 65535.
std::optional<ParsedSoundFontRef> parse_soundfont_ref(std::string_view text);

// The parsed file at `path`, reparsed when its modification time, size or inode changed.
// A path that does not exist is answered from the built-in SoundFonts by its last component
// (ASCII case ignored). Errors: the path, ": " and the system error text; the texts of
// parse_hydra.
std::expected<std::shared_ptr<const SoundFontFile>, std::string> soundfont_file_cache(const std::filesystem::path& path);

// The preset (bank, program) of the file, shared while anyone holds it. Errors: those of
// soundfont_file_cache, "{file name}: no preset {bank}:{program}", those of build_loaded_preset.
std::expected<std::shared_ptr<const LoadedPreset>, std::string> load_soundfont_preset(std::string_view file_text,
                                                                                      std::uint16_t bank,
                                                                                      std::uint16_t program);

// The regular files (links followed) of the SoundFont folder with the extension sf2 or sf3 in
// any case, plus the built-in SoundFonts that no listed file names, sorted by lower-cased
// name. A folder that cannot be read lists only the built-ins. Never fails.
std::vector<std::filesystem::path> list_soundfont_files();

// How many times the file cache has parsed a file since the process started (for tests and
// diagnostics).
std::uint64_t soundfont_file_parse_count();

// Installs the service's loader as the builder's process-wide loader; from then on the
// "sf:" sources of oscillators 1 to 3 play. Call once at start, before instruments are built.
void install_soundfont_loader();

}  // namespace moravox
