/*
 * Loads and stores the two optional MIDI choices as a small JSON object. Changing one choice reads
 * the stored pair, replaces one field and writes the pair back, all under one mutex, so that two
 * changes at once do not undo each other. The plain read and write functions take no lock
 * themselves.
 */
#include "midi/midi_settings.hpp"

#include <mutex>
#include <nlohmann/json.hpp>

#include "json/json_write.hpp"
#include "store/data_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/read_file.hpp"

namespace moravox {

namespace {

constexpr std::size_t kSettingsCapBytes = 1 << 20;

// One read-modify-write of the file at a time.
std::mutex& settings_mutex() {
  static std::mutex m;
  return m;
}

bool is_digits(std::string_view s) {
  // An empty part is no number, so a name ending in " 24:" or " :0" is kept whole.
  if (s.empty()) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::filesystem::path midi_settings_path() { return data_dir() / std::string(kMidiSettingsFile); }

MidiSettings read_midi_settings(const std::filesystem::path& path) {
  MidiSettings out;
  auto text = read_regular_text_file(path, kSettingsCapBytes);
  if (!text) return out;
  // With exceptions turned off, malformed text comes back as a discarded value instead of a throw.
  const nlohmann::json doc = nlohmann::json::parse(*text, nullptr, false);
  if (doc.is_discarded() || !doc.is_object()) return out;
  if (auto it = doc.find("input"); it != doc.end() && it->is_string()) out.input = it->get<std::string>();
  if (auto it = doc.find("map"); it != doc.end() && it->is_string()) out.map = it->get<std::string>();
  return out;
}

std::expected<void, std::string> write_midi_settings(const std::filesystem::path& path, const MidiSettings& settings) {
  std::string text = "{\n  \"input\": ";
  if (settings.input) {
    json::append_json_string(text, *settings.input);
  } else {
    // A choice not made is written as null, which the reader passes over because it is not a
    // string.
    text += "null";
  }
  text += ",\n  \"map\": ";
  if (settings.map) {
    json::append_json_string(text, *settings.map);
  } else {
    text += "null";
  }
  text += "\n}\n";
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  return write_file_atomic(path, text);
}

std::string midi_port_key(std::string_view port_name) {
  // Only the last word is looked at. In "Keys:Out 24:0" the blank is at 8 and the colon at 2 of
  // "24:0"; both sides are digits, so the first 8 characters remain. "Keys:Out" has no blank and
  // comes back unchanged, so a stored key can be passed through again.
  const std::size_t blank = port_name.rfind(' ');
  if (blank == std::string_view::npos) return std::string(port_name);
  const std::string_view numbers = port_name.substr(blank + 1);
  const std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos || !is_digits(numbers.substr(0, colon)) || !is_digits(numbers.substr(colon + 1)))
    return std::string(port_name);
  return std::string(port_name.substr(0, blank));
}

void remember_midi_input(std::string_view port_name) {
  std::lock_guard held(settings_mutex());
  const std::filesystem::path path = midi_settings_path();
  MidiSettings s = read_midi_settings(path);
  s.input = midi_port_key(port_name);
  (void)write_midi_settings(path, s);
}

void remember_midi_map(std::string_view map_path) {
  std::lock_guard held(settings_mutex());
  const std::filesystem::path path = midi_settings_path();
  MidiSettings s = read_midi_settings(path);
  s.map = std::string(map_path);
  (void)write_midi_settings(path, s);
}

}  // namespace moravox
