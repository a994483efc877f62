// The SoundFont folder setting: the small file "soundfonts.json" in the data folder, which
// holds the folder as {"folder":"…"}.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

// The settings file: the data folder joined with "soundfonts.json".
std::filesystem::path soundfont_settings_path();

// The folder from the settings file, read anew on every call; the data folder joined with
// "SoundFonts" when the file is missing, unreadable, not UTF-8, has no usable "folder" value
// or a blank one. Never fails, creates nothing. A relative value stays relative.
std::filesystem::path resolve_soundfont_folder();

// The folder value found in the text of a settings file, when there is a usable one.
std::optional<std::string> soundfont_folder_from_settings(std::string_view text);

// The one form the settings file is written in: {"folder":"…"} with no spaces and no line
// break, the path escaped as a JSON string.
std::string soundfont_settings_text(std::string_view folder);

// Replaces the settings file atomically with that form. The data folder must exist. Fails
// with the settings path, ": " and the system error text.
std::expected<void, std::string> write_soundfont_settings(std::string_view folder);

}  // namespace moravox
