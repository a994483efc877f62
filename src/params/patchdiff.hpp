// Change lists: what differs between two JSON values of a parameter set, as a list of
// JSON Pointer paths (RFC 6901) with the new value found there. The reply of `set_param`
// and the payload of the "midi-changes" event.
#pragma once

#include <string>
#include <vector>

#include "json/json_value.hpp"
#include "params/event_sink.hpp"

namespace moravox {

struct ParamChange {
  // A JSON Pointer into the parameter set's JSON value; empty for the whole value.
  std::string path;
  // A deep copy of the value at `path` in the later of the two compared values.
  json::Json value;
};

using ParamChanges = std::vector<ParamChange>;

// The changes from `before` to `after`, depth first: array elements by index, object
// members by name in ascending byte order. Arrays of another length, objects with other
// member names and values of another kind are reported whole at their own path. Equality
// keeps number kinds apart (1 is not 1.0) and compares floats as numbers (0.0 is -0.0).
ParamChanges diff_params(const json::Json& before, const json::Json& after);

// Appends to `list` the changes between `before` and `after`, which sit at `path`. The path
// is extended while descending and is back at its old length on return.
void diff_json(const json::Json& before, const json::Json& after, std::string& path, ParamChanges& list);

// Appends the RFC 6901 reference token of an object member ("/" then the name, with "~" as
// "~0" and "/" as "~1").
void append_member_token(std::string& path, std::string_view name);

// The compact JSON text of a change list: [{"path":"...","value":...},...], "[]" when
// empty.
std::string write_param_changes_json(const ParamChanges& list);

// The name of the event that carries parameter changes made from MIDI controllers.
inline constexpr std::string_view kMidiChangesEvent = "midi-changes";

// Emits "midi-changes" with the list through the shell's sink. Dropped without a word when
// the slot's lock is broken, when no sink is stored yet, or when the delivery fails.
void emit_midi_changes(EventSinkSlot& slot, ParamChanges list);

}  // namespace moravox
