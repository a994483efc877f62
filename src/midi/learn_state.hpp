// MIDI learn's shared record and the table of learnable targets, as far as the MIDI input
// paths use them: the capture step fills `capture`, the controller maps read `active_map`
// and keep `relative_positions`, the port scan makes a device's map active.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "midi/map_doc.hpp"

namespace moravox {

enum class LearnKind : std::uint8_t { Num, Switch, Action };

struct LearnTarget {
  std::string_view id;
  std::string_view label;
  std::string_view group;
  LearnKind kind;
  float lo;
  float hi;
};

// The 99 learnable targets in their fixed order.
std::span<const LearnTarget> learn_target_table();
// The first row whose id equals `id` with A-Z folded on both sides, or none.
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
};

// Makes `doc` the active map (called with the learn lock held): clears dirty, armed,
// capture and the relative positions; `on` keeps its value.
void set_active_map(LearnState& state, MapDoc doc, std::string path, bool pinned);

// The JSON text of a capture record: {"target","kind","number","channel","min","max","last"}.
std::string capture_info_json(const CaptureInfo& capture);
// The JSON text of the learn status snapshot the page shows.
std::string learn_status_json(const LearnState& state);

}  // namespace moravox
