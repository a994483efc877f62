// The MIDI input back end the port scan works through: open a named sequencer client, list
// its readable input ports with their names, connect one port to a callback, close. The
// real one sits on the ALSA sequencer (`alsa_midi_backend.cpp`); tests use the scripted
// fake (`fake_midi_backend.hpp`).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

inline constexpr std::string_view kMidiInitFailedText = "MIDI support could not be initialized";
inline constexpr std::string_view kInvalidPortText = "invalid port";

// A sequencer port: the numbers that identify it for as long as it exists.
struct MidiPortAddress {
  int client = 0;
  int port = 0;
  bool operator==(const MidiPortAddress&) const = default;
};

// "client name:port name client:port", numbers in decimal.
std::string format_midi_port_name(std::string_view client_name, std::string_view port_name, MidiPortAddress address);

// Called on the back end's own input thread with the back end's time stamp (microseconds)
// and the bytes of one complete message, status byte first.
using MidiInputCallback = std::function<void(std::uint64_t stamp, std::span<const std::uint8_t> bytes)>;

// An open input. Destroying it stops delivery (no callback runs once the destructor has
// returned) and releases the sequencer client it was made from.
class MidiConnection {
 public:
  virtual ~MidiConnection() = default;
};

// What the automatic choice of a port looks at, beyond its name.
struct MidiPortInfo {
  std::string client_name;
  std::string port_name;
  // The port says it is a MIDI device (the MIDI-generic or the hardware type), not a timer,
  // an announcement or an application's own port.
  bool music = true;
};

class MidiClient {
 public:
  virtual ~MidiClient() = default;
  // None when the port cannot be asked; the choice then takes it for a music port.
  virtual std::optional<MidiPortInfo> port_info(MidiPortAddress) { return std::nullopt; }
  // Ports with read and subscription-read capability, clients ascending and each client's
  // ports ascending; this program's own ports are not listed.
  virtual std::vector<MidiPortAddress> input_ports() = 0;
  virtual std::expected<std::string, std::string> port_name(MidiPortAddress address) = 0;
};

class MidiBackend {
 public:
  virtual ~MidiBackend() = default;
  // A client, or kMidiInitFailedText.
  virtual std::expected<std::unique_ptr<MidiClient>, std::string> open_client(std::string_view name) = 0;
  // Connects `address` to a new input port `input_name` of `client`, which the connection
  // then owns; kInvalidPortText or another description on failure (the client is released).
  virtual std::expected<std::unique_ptr<MidiConnection>, std::string> connect(std::unique_ptr<MidiClient> client,
                                                                             MidiPortAddress address,
                                                                             std::string_view input_name,
                                                                             MidiInputCallback callback) = 0;
};

// The ALSA sequencer back end.
std::unique_ptr<MidiBackend> make_alsa_midi_backend();

}  // namespace moravox
