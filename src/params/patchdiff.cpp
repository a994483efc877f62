/*
 * Compares two JSON values by walking them together, and turns a change list into event text.
 * diff_json recurses while both sides have the same shape, with one path buffer and one output
 * list shared by all levels; where the shapes differ or a leaf is reached, it compares strictly
 * and records the whole later value. The text is written through the ParamChange record and handed
 * to the slot's sink while the slot's lock is held.
 */
#include "params/patchdiff.hpp"

#include <charconv>
#include <utility>

#include "json/json_write.hpp"
#include "json/value_codec.hpp"

namespace moravox {

namespace {

void append_index_token(std::string& path, std::size_t index) {
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, index).ptr;
  path.push_back('/');
  path.append(digits, end);
}

// Same member names (both maps are sorted, so equal sizes and every name of `a` found in
// `b` means the same name sequence).
bool same_member_names(const json::Json::object_t& a, const json::Json::object_t& b) {
  // Equal sizes also keep `j` inside `b`, since the loop tests only `i`.
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first) return false;
  return true;
}

}  // namespace

void append_member_token(std::string& path, std::string_view name) {
  path.push_back('/');
  // Escaping goes character by character, so the tilde of an inserted "~1" is not escaped again:
  // "a/b~c" becomes "/a~1b~0c".
  for (char c : name) {
    if (c == '~') path.append("~0");
    else if (c == '/') path.append("~1");
    else path.push_back(c);
  }
}

void diff_json(const json::Json& before, const json::Json& after, std::string& path, ParamChanges& list) {
  const std::size_t mark = path.size();
  if (before.is_array() && after.is_array()) {
    const auto& a = before.get_ref<const json::Json::array_t&>();
    const auto& b = after.get_ref<const json::Json::array_t&>();
    // At "/x", going from [1,2] to [1,3] records "/x/1" with 3; going from [1,2] to [1,2,3] fails
    // this test and records "/x" with the whole new array.
    if (a.size() == b.size()) {
      for (std::size_t i = 0; i < a.size(); ++i) {
        append_index_token(path, i);
        diff_json(a[i], b[i], path, list);
        path.resize(mark);
      }
      return;
    }
  } else if (before.is_object() && after.is_object()) {
    const auto& a = before.get_ref<const json::Json::object_t&>();
    const auto& b = after.get_ref<const json::Json::object_t&>();
    if (same_member_names(a, b)) {
      for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j) {
        append_member_token(path, i->first);
        diff_json(i->second, j->second, path, list);
        path.resize(mark);
      }
      return;
    }
  }
  if (!json::strict_equal(before, after)) list.push_back(ParamChange{path, after});
}

ParamChanges diff_params(const json::Json& before, const json::Json& after) {
  ParamChanges list;
  std::string path;
  diff_json(before, after, path, list);
  return list;
}

const json::Record<ParamChange>& json_record(std::type_identity<ParamChange>) {
  static const json::Record<ParamChange> record("ParamChange", json::field("path", &ParamChange::path),
                                                json::field("value", &ParamChange::value));
  return record;
}

std::string write_param_changes_json(const ParamChanges& list) {
  std::string out;
  json::record_of<ParamChange>().write_list(out, list);
  return out;
}

void emit_midi_changes(EventSinkSlot& slot, ParamChanges list) {
  std::lock_guard lock(slot.mutex);
  // Tested before the text is written, so a list that cannot be delivered costs no serialising. An
  // empty list is still emitted, as "[]".
  if (slot.broken || !slot.sink) return;
  const std::string payload = write_param_changes_json(list);
  try {
    slot.sink->emit(kMidiChangesEvent, payload);
  } catch (...) {
    // A sink that fails to deliver loses this one event; the MIDI input carries on.
  }
}

}  // namespace moravox
