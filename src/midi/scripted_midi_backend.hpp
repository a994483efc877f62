// A MIDI back end driven from a folder, for machines without an ALSA sequencer (and the
// program's own end-to-end checks): the program lists the ports written in the folder's
// "ports" file, read again at every scan, so rewriting it plugs and unplugs devices; and
// every "send/*.hex" file (hex bytes, in name order) is delivered to the open connection as
// one message and then removed. Chosen only when MORAVOX_MIDI_SCRIPT names the folder.
//
// "ports" holds one port per line, fields separated by tabs:
//   client  port  music  client name  port name
// where music is 1 for a MIDI-generic or hardware port and 0 for any other.
#pragma once

#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include "midi/fake_midi_backend.hpp"

namespace moravox {

// The ports of one "ports" text; lines that do not parse are left out.
std::vector<FakeMidiPort> parse_scripted_ports(std::string_view text);

// The message of one ".hex" text ("b0 15 7f"); nothing when it holds anything else.
std::optional<std::vector<std::uint8_t>> parse_scripted_message(std::string_view text);

// The back end over `folder`, its watcher running until it is destroyed.
std::unique_ptr<MidiBackend> make_scripted_midi_backend(const std::filesystem::path& folder);

// The back end MORAVOX_MIDI_SCRIPT names, or nothing when it is unset or empty.
std::unique_ptr<MidiBackend> scripted_midi_backend_from_environment();

}  // namespace moravox
