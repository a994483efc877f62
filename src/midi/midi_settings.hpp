// What the MIDI input remembers between runs, in "midi.json" of the data folder: the input
// port the user chose, by its client and port names (a replug or a reboot gives the same
// device other numbers), and the controller map the user chose or edited, by its path.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kMidiSettingsFile = "midi.json";

struct MidiSettings {
  std::optional<std::string> input;  // "client name:port name", without the numbers
  std::optional<std::string> map;    // path of the map file
  bool operator==(const MidiSettings&) const = default;
};

std::filesystem::path midi_settings_path();  // data folder / "midi.json"

// A missing, unreadable or malformed file gives nothing stored; a field of the wrong type is
// left out.
MidiSettings read_midi_settings(const std::filesystem::path& path);
// Atomic; the folder is made when missing.
std::expected<void, std::string> write_midi_settings(const std::filesystem::path& path, const MidiSettings& settings);

// A port name without its trailing " client:port" numbers ("Keys:Keys MIDI 1 24:0" gives
// "Keys:Keys MIDI 1"); a name without them is kept whole.
std::string midi_port_key(std::string_view port_name);

// Each updates its one field of the stored settings (failures are not reported: the choice
// still holds for this run).
void remember_midi_input(std::string_view port_name);
void remember_midi_map(std::string_view path);

}  // namespace moravox
