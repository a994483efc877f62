/*
 * Swaps the active map in the shared learn record, copies that record into a snapshot and writes
 * snapshots and the target table as JSON. The snapshot looks up each mapping's target in the
 * table, so the text can be built from the copy alone, without going back to the record. The JSON
 * is appended piece by piece to one string through small helpers, which makes the order of the
 * calls the order of the keys.
 */
#include "midi/learn_state.hpp"

#include <filesystem>
#include <utility>

#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "util/path_components.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace {

void append_bool(std::string& out, bool value) { out.append(value ? "true" : "false"); }

// `,"key":` (the comma left out for the first key of an object).
void append_key(std::string& out, std::string_view key, bool first = false) {
  // The comma goes before a key instead of after a value, so closing an object never has to take
  // one back. The first key of each object must pass first as true.
  if (!first) out.push_back(',');
  out.push_back('"');
  // The key is copied without escaping, so it must be plain text with no quote or backslash;
  // values go through append_json_string instead.
  out.append(key).append("\":");
}

void append_string_field(std::string& out, std::string_view key, std::string_view value, bool first = false) {
  append_key(out, key, first);
  json::append_json_string(out, value);
}

// An absent value still writes its key, with null, so the reader finds the same keys in every
// status.
void append_optional_string(std::string& out, std::string_view key, const std::optional<std::string>& value) {
  append_key(out, key);
  if (value) json::append_json_string(out, *value);
  else out.append("null");
}

void append_number_field(std::string& out, std::string_view key, std::uint64_t value) {
  append_key(out, key);
  json::append_u64(out, value);
}

std::filesystem::path canonical_or_formed(const std::filesystem::path& path) {
  std::error_code ec;
  // Resolves links in the part of the path that exists and keeps the rest as given. Only when that
  // fails is the path tidied as text, without looking at the disk.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(path, ec);
  return ec ? path.lexically_normal() : canonical;
}

}  // namespace

std::string_view learn_kind_text(LearnKind kind) {
  switch (kind) {
    case LearnKind::Num: return "num";
    case LearnKind::Switch: return "switch";
    case LearnKind::Action: return "action";
  }
  // Reached only by a value outside the enum. With no default case, a compiler can warn when a new
  // kind is left out of the switch.
  return "num";
}

const LearnTarget* find_learn_target(std::string_view id) {
  for (const LearnTarget& row : learn_target_table())
    if (equals_ascii_nocase(row.id, id)) return &row;
  return nullptr;
}

void set_active_map(LearnState& state, MapDoc doc, std::string path, bool pinned) {
  state.active_map = std::move(doc);
  state.active_path = std::move(path);
  state.pinned = pinned;
  state.dirty = false;
  // An armed control, its capture and the remembered positions arose under the previous map, so
  // none of them may carry over to the new one.
  state.armed.reset();
  state.capture.reset();
  state.relative_positions.clear();
  // Must happen under the same lock as the swap: a writer that noted generation 7 and finds 8
  // knows its copy is no longer the active map.
  ++state.generation;
}

bool is_user_map_path(std::string_view path) {
  const std::string file = canonical_or_formed(std::filesystem::path(path)).native();
  const std::string users = canonical_or_formed(user_map_dir()).native();
  return lies_inside(file, users);
}

LearnStatus learn_status(const LearnState& s) {
  LearnStatus out;
  out.on = s.on;
  out.armed = s.armed;
  out.capture = s.capture;
  out.dirty = s.dirty;
  out.path = s.active_path;
  // Without a path there is no built-in file to protect, so the map counts as the user's own.
  out.owned = !s.active_path || is_user_map_path(*s.active_path);
  if (!s.active_map) return out;
  out.active = s.active_map->name;
  out.mappings.reserve(s.active_map->mappings.size());
  for (const Mapping& m : s.active_map->mappings) {
    // A target missing from the table keeps its mapping: the page gets the raw id as label,
    // "Unknown" as group and known as false.
    const LearnTarget* row = find_learn_target(m.target);
    // The values are given by position and must follow the field order of MappingStatus; ccMin and
    // ccMax share a type, so swapping them would still compile.
    out.mappings.push_back(MappingStatus{m.target, row ? std::string(row->label) : m.target,
                                         row ? std::string(row->group) : std::string("Unknown"), m.kind, m.number,
                                         m.channel, m.ccMin, m.ccMax, m.mode, row != nullptr});
  }
  return out;
}

std::string capture_info_json(const CaptureInfo& c) {
  std::string out = "{";
  append_string_field(out, "target", c.target, true);
  append_string_field(out, "kind", c.kind);
  append_number_field(out, "number", c.number);
  append_number_field(out, "channel", c.channel);
  append_number_field(out, "min", c.min);
  append_number_field(out, "max", c.max);
  append_number_field(out, "last", c.last);
  out.push_back('}');
  return out;
}

std::string learn_status_json(const LearnStatus& s) {
  std::string out = "{";
  append_key(out, "on", true);
  append_bool(out, s.on);
  append_key(out, "armed");
  if (s.armed) {
    out.push_back('{');
    append_string_field(out, "target", s.armed->target, true);
    append_string_field(out, "kind", s.armed->kind);
    append_key(out, "fromPanel");
    append_bool(out, s.armed->fromPanel);
    out.push_back('}');
  } else {
    out.append("null");
  }
  append_key(out, "capture");
  out.append(s.capture ? capture_info_json(*s.capture) : std::string("null"));
  append_optional_string(out, "active", s.active);
  append_optional_string(out, "path", s.path);
  append_key(out, "owned");
  append_bool(out, s.owned);
  append_key(out, "dirty");
  append_bool(out, s.dirty);
  append_key(out, "mappings");
  out.push_back('[');
  for (const MappingStatus& m : s.mappings) {
    // The last byte tells whether an element came before: it is '[' ahead of the first mapping and
    // '}' after any other.
    if (out.back() != '[') out.push_back(',');
    out.push_back('{');
    append_string_field(out, "target", m.target, true);
    append_string_field(out, "label", m.label);
    append_string_field(out, "group", m.group);
    append_string_field(out, "kind", m.kind);
    append_number_field(out, "number", m.number);
    append_key(out, "channel");
    if (m.channel) json::append_u64(out, *m.channel);
    else out.append("null");
    append_number_field(out, "ccMin", m.ccMin);
    append_number_field(out, "ccMax", m.ccMax);
    append_string_field(out, "mode", m.mode);
    append_key(out, "known");
    append_bool(out, m.known);
    out.push_back('}');
  }
  // Closes the mappings array and the outer object together, so mappings has to stay the last key.
  out.append("]}");
  return out;
}

std::string learn_targets_json() {
  std::string out = "[";
  for (const LearnTarget& row : learn_target_table()) {
    // Before the first row the text is just "[", of size 1, so no comma is written.
    if (out.size() > 1) out.push_back(',');
    out.push_back('{');
    append_string_field(out, "id", row.id, true);
    append_string_field(out, "label", row.label);
    append_string_field(out, "group", row.group);
    append_string_field(out, "kind", learn_kind_text(row.kind));
    append_key(out, "lo");
    json::append_f32(out, row.lo);
    append_key(out, "hi");
    json::append_f32(out, row.hi);
    out.push_back('}');
  }
  out.push_back(']');
  return out;
}

}  // namespace moravox
