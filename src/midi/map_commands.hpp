// The controller-map commands' work: listing every map, making one active, saving the
// active map as the user's, renaming and deleting user maps. Built-in maps are listed and
// loaded but never changed.
//
// Map writers (save here, the learn edits) take turns on `map_edit_mutex`, which the MIDI
// callback never takes: each copies what it needs under the learn lock, writes with the
// lock released and takes it again only to publish, so a note never waits for the disk.
// Order: the map-edit mutex before the learn lock.
#pragma once

#include <expected>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>

#include "moravox_engine.hpp"
#include "midi/learn_state.hpp"

namespace moravox {

inline constexpr std::string_view kFactoryMapsLockedText =
    "factory controller maps cannot be changed \u2014 save your own copy first";

std::mutex& map_edit_mutex();

// The canonical path of a map file inside the map root, or the error text.
std::expected<std::filesystem::path, std::string> resolve_map_path(std::string_view path);
// The same, inside the user folder.
std::expected<std::filesystem::path, std::string> resolve_user_map_path(std::string_view path);

// The JSON array of every map, the active one marked (paths compared in canonical form).
std::string list_midi_maps_json(Guarded<LearnState>& learn);
std::expected<LearnStatus, std::string> load_midi_map(Guarded<LearnState>& learn, std::string_view path);
std::expected<LearnStatus, std::string> save_midi_map(Guarded<LearnState>& learn, std::string_view name);
// The new file's path.
std::expected<std::string, std::string> rename_midi_map(std::string_view path, std::string_view name);
std::expected<void, std::string> delete_midi_map(std::string_view path);

// The JSON object of one list entry.
void append_map_info_json(std::string& out, const MapInfo& info);

// A hook for tests and the benchmark: runs before every map file that a map writer
// writes (none by default).
void set_map_write_hook(void (*hook)());
void run_map_write_hook();

}  // namespace moravox
