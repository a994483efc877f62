// A scripted MIDI back end for tests: the port list, names that cannot be read, clients
// that fail to open and connections that fail are set by the test; bytes injected into the
// open connection reach its callback on the injecting thread.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "midi/midi_backend.hpp"

namespace moravox {

struct FakeMidiPort {
  MidiPortAddress address;
  std::string client_name;
  std::string port_name;
  bool name_fails = false;
  bool music = true;  // the MIDI-generic or hardware type
};

class FakeMidiBackend final : public MidiBackend {
 public:
  // The ports every client lists; `per_client` overrides the list for one client name.
  void set_ports(std::vector<FakeMidiPort> ports);
  void set_ports_for(std::string client_name, std::vector<FakeMidiPort> ports);
  void fail_open(std::string client_name, bool fails);
  void fail_connect(std::optional<std::string> description);

  // Delivers one message to the open connection; false when none is open.
  bool inject(std::span<const std::uint8_t> bytes, std::uint64_t stamp = 0);
  std::optional<MidiPortAddress> connected_address();
  int opened_clients();   // clients opened so far
  int live_clients();     // clients not yet released
  int connections_made();

  std::expected<std::unique_ptr<MidiClient>, std::string> open_client(std::string_view name) override;
  std::expected<std::unique_ptr<MidiConnection>, std::string> connect(std::unique_ptr<MidiClient> client,
                                                                     MidiPortAddress address,
                                                                     std::string_view input_name,
                                                                     MidiInputCallback callback) override;

  struct State;

 private:
  std::shared_ptr<State> state_ = make_state();
  static std::shared_ptr<State> make_state();
};

}  // namespace moravox
