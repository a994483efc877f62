// MIDI learn's shared record, its snapshot for the page and the table of learnable targets.
// One `LearnState` per process sits behind the learn lock (`AppState.learn`); the capture
// step of the MIDI callback fills `capture`, the controller maps read `active_map` and keep
// `relative_positions`, the port scan and the map commands make a map active.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "midi/map_doc.hpp"

namespace moravox {

enum class LearnKind : std::uint8_t { Num, Switch, Action };

// "num", "switch" or "action".
std::string_view learn_kind_text(LearnKind kind);

struct LearnTarget {
  std::string_view id;
  std::string_view label;
  std::string_view group;
  LearnKind kind;
  float lo;
  float hi;
};

// The 99 learnable targets in their fixed order (learn_targets.cpp).
std::span<const LearnTarget> learn_target_table();
// The first row whose id has the length of `id` and equals it once A-Z are folded to
// lower case on both sides (every other byte must match), or none.
const LearnTarget* find_learn_target(std::string_view id);

struct ArmedTarget {
  std::string target;
  std::string kind = "any";  // "any", "note" or "cc"
  bool fromPanel = true;
};

struct CaptureInfo {
  std::string target;
  std::string kind;  // "cc" or "note"
  std::uint8_t number = 0;
  std::uint8_t channel = 0;
  std::uint8_t min = 0;
  std::uint8_t max = 0;
  std::uint8_t last = 0;
};

struct LearnState {
  bool on = false;
  std::optional<ArmedTarget> armed;
  std::optional<CaptureInfo> capture;
  std::optional<MapDoc> active_map;
  std::optional<std::string> active_path;
  std::map<std::string, std::uint8_t> relative_positions;
  bool pinned = false;
  bool dirty = false;
  // Counts the calls of set_active_map, so that a map writer that released the lock to
  // write can tell whether another map was made active meanwhile.
  std::uint64_t generation = 0;
};

// One mapping of the active map as the page shows it.
struct MappingStatus {
  std::string target;
  std::string label;
  std::string group;
  std::string kind;
  std::uint8_t number = 0;
  std::optional<std::uint8_t> channel;
  std::uint8_t ccMin = 0;
  std::uint8_t ccMax = 127;
  std::string mode;
  bool known = false;
};

// The snapshot of the learn state the page receives; it owns copies of every text, so it is
// taken under the learn lock and written out after the lock is released.
struct LearnStatus {
  bool on = false;
  std::optional<ArmedTarget> armed;
  std::optional<CaptureInfo> capture;
  std::optional<std::string> active;
  std::optional<std::string> path;
  bool owned = true;
  bool dirty = false;
  std::vector<MappingStatus> mappings;
};

// Makes `doc` the active map (called with the learn lock held): clears dirty, armed,
// capture and the relative positions; `on` keeps its value; counts a generation.
void set_active_map(LearnState& state, MapDoc doc, std::string path, bool pinned);

// Whether a map path lies inside the Users map folder, component by component, both sides
// in canonical form (a data folder reached through a link still counts; a path that does
// not exist yet is taken as formed).
bool is_user_map_path(std::string_view path);

// The snapshot (called with the learn lock held).
LearnStatus learn_status(const LearnState& state);

// The JSON texts, keys in their fixed order.
std::string capture_info_json(const CaptureInfo& capture);
std::string learn_status_json(const LearnStatus& status);
// The reply of `midi_targets`: the whole table, lo and hi as the shortest text that reads
// back as the same 32-bit float.
std::string learn_targets_json();

}  // namespace moravox
