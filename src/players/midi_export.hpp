// MIDI files on disk: the private export folder the exports write into and the drag
// offers files from, the file names, the atomic write, and the ambient generator's export.
//
// The folder is the user's own: "Moravox MIDI" in $XDG_RUNTIME_DIR when that is an
// absolute path to a folder of ours, else "Moravox MIDI-{uid}" in $TMPDIR (when absolute)
// or /tmp, made with mode 0700. A shared temporary folder lets another local user create
// the folder first or plant links in it, so before every use the folder must be a real
// folder (no link) owned by us with no group or other permission bits; an existing folder
// is never changed to fit. Files are written under a fresh name (exclusive, no links
// followed, 0600) and renamed over the target, so a link at the target is replaced and a
// failed write leaves the old file.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "moravox_engine.hpp"

namespace moravox {

// Where the export folder is for the current environment; neither made nor checked.
std::string midi_export_folder_path();

// The checked export folder (made when missing), or "cannot create {folder}: {reason}".
std::expected<std::string, std::string> midi_export_folder();

// The name with every character that is not a letter or digit (of any script), a space,
// "-", "_" or "." replaced by "_" (a byte that is not UTF-8 counts as one character).
std::string midi_file_stem(std::string_view name);

// Writes the bytes as "{stem}.mid" in the export folder; answers the path, or the folder's
// error, or "cannot write {path}: {system error}".
std::expected<std::string, std::string> write_midi_export(std::string_view name, std::span<const std::uint8_t> data);

// The ambient generator's piece of a seed over `minutes` (already held to 0.5..30 by the
// caller), written into the export folder.
std::expected<std::string, std::string> export_generative_midi(const GenMusicSettings& settings, std::uint32_t seed,
                                                               float minutes);

}  // namespace moravox
