// Controller maps as data and as files: the document `MapDoc` with its assignments
// `Mapping`, the pretty JSON file ".mvmidi", the factory and user map folders, and the
// listing of every map on disk as `MapInfo` summaries.
//
// Map files come from the user's folders and from wherever a user copied them, so they are
// read as untrusted text: regular files only, at most 1 MiB, strict JSON, every field
// checked for type and range. None of these functions keeps state or takes a lock.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

inline constexpr std::string_view kMapFormat = "moravox-midi-map";
inline constexpr std::uint32_t kMapVersion = 1;
inline constexpr std::string_view kMapExtension = ".mvmidi";
inline constexpr std::string_view kMapNeedsNameText = "a map needs a name";
// The largest map file that is read; a real map is a few kilobytes.
inline constexpr std::size_t kMapFileCap = 1024 * 1024;
// How deep the map-folder walk descends below its root (folder links can form loops).
inline constexpr int kMapWalkDepthCap = 16;

struct Mapping {
  std::string target;
  std::string kind = "cc";
  std::uint8_t number = 0;
  std::optional<std::uint8_t> channel;
  std::uint8_t ccMin = 0;
  std::uint8_t ccMax = 127;
  std::string mode = "abs";
  std::optional<float> lo;
  std::optional<float> hi;
  std::optional<bool> switch_;  // key "switch"

  bool operator==(const Mapping&) const = default;
};
const json::Record<Mapping>& json_record(std::type_identity<Mapping>);

struct MapDoc {
  std::string format;
  std::uint32_t version = 0;
  std::string name;
  std::string brand;
  std::string note;
  std::vector<std::string> device;
  std::vector<Mapping> mappings;

  bool operator==(const MapDoc&) const = default;
};
const json::Record<MapDoc>& json_record(std::type_identity<MapDoc>);

struct MapInfo {
  std::string name;
  std::string brand;
  std::string folder;
  std::string path;
  std::string note;
  std::vector<std::string> device;
  std::uint64_t mappings = 0;
  bool owned = false;
  bool active = false;
};

std::filesystem::path factory_map_dir();  // <data>/midilearn/factory
std::filesystem::path user_map_dir();     // <data>/midilearn/Users

Mapping make_mapping(std::string_view target, std::uint8_t number);
MapDoc make_map_doc(std::string_view name, std::string_view brand, std::string_view note,
                    std::vector<std::string> device, std::vector<Mapping> mappings);

// The file content: the pretty layout, keys in field order, absent and non-finite values
// as null, no line feed after the last brace.
std::expected<std::string, std::string> write_map_doc_json(const MapDoc& doc);

// Writes `<base>/<folder pieces>/<sanitized name>.mvmidi` atomically and answers its path.
// The folder text is split at "/", pieces trimmed, empty pieces and "users" (any case)
// skipped, every other piece sanitized, so the file never lands outside `base`.
std::expected<std::string, std::string> write_midi_map_file(const std::filesystem::path& base, const MapDoc& doc,
                                                            std::string_view folder);

// The document of a map text, or the reader's reason for refusing it (the JSON reader's
// text with its position, or "unknown map format").
std::expected<MapDoc, std::string> parse_map_doc(std::string_view text);
inline constexpr std::string_view kUnknownMapFormatText = "unknown map format";

// The document of a map file, or nothing (unreadable, not UTF-8, malformed, wrong format).
std::optional<MapDoc> read_map_file(const std::filesystem::path& path);

// Every readable map of the factory folder (owned false) and then the user folder (owned
// true), sorted stably by brand and then name, ASCII case folded.
std::vector<MapInfo> load_all_maps();
std::vector<MapInfo> load_all_maps_from(const std::filesystem::path& factory, const std::filesystem::path& users);

// Appends the maps found below `folder` (root of the walk: `root`) in byte order of their
// names; folders (links followed) are walked where they stand, at most kMapWalkDepthCap deep,
// and a folder that is already one of its own ancestors is not entered again.
void scan_map_folder(const std::filesystem::path& folder, const std::filesystem::path& root, bool owned,
                     std::vector<MapInfo>& out);

}  // namespace moravox
