// The SoundFonts of the SoundFont folder as the page's browser lists them, and as a bank of
// text patch files: one folder per SoundFont under Users/Soundfonts, one sub-folder per
// instrument family, one patch per preset (plus a filtered "Warm" copy for a SoundFont that
// holds a single piano).
//
// Every listing and every build reads the folder afresh; nothing is kept between calls but
// the SoundFont service's own caches. Names on disk are always cleaned file stems, so
// whatever a SoundFont's file or preset names hold, every file stays below the bank root.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress.hpp"
#include "params/event_sink.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

// The 16 General MIDI instrument families; entry i covers programs 8i .. 8i + 7.
const std::array<std::string_view, 16>& gm_families();

struct SoundFontPresetEntry {
  std::string name;
  std::string family;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  bool operator==(const SoundFontPresetEntry&) const = default;
};

struct SoundFontEntry {
  std::string file;   // the file name, invalid UTF-8 replaced
  std::string name;   // soundfont_display_name(file)
  std::vector<SoundFontPresetEntry> presets;  // by bank, then program; empty when unreadable
  std::string error;  // empty when the file was read
};

// A readable name from a SoundFont's file name: no extension, no version or layer marks
// ("-V2", "_v12", "+24bit"), no bracketed text, no trailing version words, "_" as spaces,
// and a single CamelCase word split at its case changes. Never fails.
std::string soundfont_display_name(std::string_view file_name);

// The family a preset is grouped under: "Drum Kits" from bank 120 on, else by program.
std::string_view soundfont_family(std::uint16_t bank, std::uint16_t program);

// Every file of the SoundFont folder with its presets. Never fails.
std::vector<SoundFontEntry> scan_soundfonts();

// The listing as the page reads it: [{"file","name","presets":[{"name","bank","program",
// "family"}],"error"}], keys in this order.
std::string soundfont_list_json(const std::vector<SoundFontEntry>& entries);

// Whether the entry's only preset stands for the whole SoundFont as a piano: a program of 7
// or less, or "piano" in the display name.
bool is_piano_soundfont(const SoundFontEntry& entry);

// The bank root: the Users folder joined with "Soundfonts".
std::filesystem::path soundfont_bank_root();

// Writes one patch, atomically, into `category_folder` (made when missing), named by
// patch_file_name. Errors: "{folder}: {system error}", the JSON writer's text, those of
// save_patch_file.
std::expected<void, std::string> save_soundfont_patch(const std::filesystem::path& category_folder,
                                                      std::string_view display_name, std::string_view category,
                                                      std::string_view patch_name, const SynthParams& params);

// Every preset of every SoundFont as a patch file under the bank root, with "generating"
// progress through `events`. Fails only when the bank root cannot be made ("{path}: {system
// error}"); every other failure is collected in the report's errors and the build goes on.
std::expected<BuildReport, std::string> build_soundfont_bank(EventSink& events);

}  // namespace moravox
