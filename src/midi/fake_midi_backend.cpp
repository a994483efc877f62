/*
 * Holds the scripted state that the back end, its clients and its connections share through one
 * shared pointer, so a client or connection can outlive the back end that made it. Setters write
 * the script, opening a client copies a port list out of it, and connecting stores the callback
 * that injected bytes are handed to. `mutex` guards the data and `delivery` a running callback;
 * code that needs both takes `delivery` first, and a new path must keep that order or it can
 * deadlock.
 */
#include "midi/fake_midi_backend.hpp"

#include <algorithm>

namespace moravox {

struct FakeMidiBackend::State {
  std::mutex mutex;
  std::vector<FakeMidiPort> ports;
  // A name found here gets its own list even when that list is empty; other names get `ports`.
  std::map<std::string, std::vector<FakeMidiPort>> per_client;
  std::set<std::string> failing_opens;
  std::optional<std::string> connect_failure;
  int opened = 0;
  // Raised by open_client and lowered by ~FakeClient. A connection owns its client, so after one
  // open and connect `opened` and `live` are both 1, and closing the connection leaves 1 and 0.
  int live = 0;
  int connections = 0;
  // The open connection: its callback and address. Delivery holds `delivery` so that a
  // closing connection waits for a callback in progress, as the real input thread does.
  std::mutex delivery;
  std::optional<MidiInputCallback> callback;
  std::optional<MidiPortAddress> address;
};

std::shared_ptr<FakeMidiBackend::State> FakeMidiBackend::make_state() { return std::make_shared<State>(); }

namespace {

class FakeClient final : public MidiClient {
 public:
  // The list is this client's own copy: a later set_ports reaches newly opened clients, not this
  // one.
  FakeClient(std::shared_ptr<FakeMidiBackend::State> state, std::vector<FakeMidiPort> ports)
      : state_(std::move(state)), ports_(std::move(ports)) {}
  ~FakeClient() override {
    std::lock_guard lock(state_->mutex);
    --state_->live;
  }
  std::vector<MidiPortAddress> input_ports() override {
    std::vector<MidiPortAddress> out;
    for (const auto& p : ports_) out.push_back(p.address);
    return out;
  }
  std::expected<std::string, std::string> port_name(MidiPortAddress address) override {
    for (const auto& p : ports_) {
      if (p.address != address) continue;
      // The port is still listed by input_ports and answered by port_info; its name alone fails,
      // with the same text as an unknown address.
      if (p.name_fails) return std::unexpected(std::string("no such port"));
      return format_midi_port_name(p.client_name, p.port_name, p.address);
    }
    return std::unexpected(std::string("no such port"));
  }
  std::optional<MidiPortInfo> port_info(MidiPortAddress address) override {
    for (const auto& p : ports_)
      if (p.address == address) return MidiPortInfo{p.client_name, p.port_name, p.music};
    return std::nullopt;
  }

 private:
  std::shared_ptr<FakeMidiBackend::State> state_;
  std::vector<FakeMidiPort> ports_;
};

class FakeConnection final : public MidiConnection {
 public:
  FakeConnection(std::shared_ptr<FakeMidiBackend::State> state, std::unique_ptr<MidiClient> client)
      : state_(std::move(state)), client_(std::move(client)) {}
  ~FakeConnection() override {
    // Waits until inject has finished its callback. Both locks end with the body, before client_
    // is destroyed, because ~FakeClient locks the same non-recursive `mutex`.
    std::lock_guard delivery(state_->delivery);
    std::lock_guard lock(state_->mutex);
    state_->callback.reset();
    state_->address.reset();
  }

 private:
  std::shared_ptr<FakeMidiBackend::State> state_;
  std::unique_ptr<MidiClient> client_;
};

}  // namespace

void FakeMidiBackend::set_ports(std::vector<FakeMidiPort> ports) {
  std::lock_guard lock(state_->mutex);
  state_->ports = std::move(ports);
}

void FakeMidiBackend::set_ports_for(std::string client_name, std::vector<FakeMidiPort> ports) {
  std::lock_guard lock(state_->mutex);
  state_->per_client[std::move(client_name)] = std::move(ports);
}

void FakeMidiBackend::fail_open(std::string client_name, bool fails) {
  std::lock_guard lock(state_->mutex);
  if (fails) state_->failing_opens.insert(std::move(client_name));
  else state_->failing_opens.erase(client_name);
}

// The text applies to every later connect until nullopt clears it.
void FakeMidiBackend::fail_connect(std::optional<std::string> description) {
  std::lock_guard lock(state_->mutex);
  state_->connect_failure = std::move(description);
}

bool FakeMidiBackend::inject(std::span<const std::uint8_t> bytes, std::uint64_t stamp) {
  std::lock_guard delivery(state_->delivery);
  std::optional<MidiInputCallback> callback;
  {
    // The callback is copied and `mutex` released before the call, so the callback may use the
    // setters and counters. `delivery` stays held, so it must not inject again or close the
    // connection on this thread.
    std::lock_guard lock(state_->mutex);
    callback = state_->callback;
  }
  if (!callback) return false;
  (*callback)(stamp, bytes);
  return true;
}

std::optional<MidiPortAddress> FakeMidiBackend::connected_address() {
  std::lock_guard lock(state_->mutex);
  return state_->address;
}

int FakeMidiBackend::opened_clients() {
  std::lock_guard lock(state_->mutex);
  return state_->opened;
}

int FakeMidiBackend::live_clients() {
  std::lock_guard lock(state_->mutex);
  return state_->live;
}

int FakeMidiBackend::connections_made() {
  std::lock_guard lock(state_->mutex);
  return state_->connections;
}

std::expected<std::unique_ptr<MidiClient>, std::string> FakeMidiBackend::open_client(std::string_view name) {
  std::lock_guard lock(state_->mutex);
  const std::string key(name);
  // A refused open leaves both counters unchanged.
  if (state_->failing_opens.contains(key)) return std::unexpected(std::string(kMidiInitFailedText));
  ++state_->opened;
  ++state_->live;
  auto it = state_->per_client.find(key);
  return std::make_unique<FakeClient>(state_, it != state_->per_client.end() ? it->second : state_->ports);
}

std::expected<std::unique_ptr<MidiConnection>, std::string> FakeMidiBackend::connect(std::unique_ptr<MidiClient> client,
                                                                                    MidiPortAddress address,
                                                                                    std::string_view,
                                                                                    MidiInputCallback callback) {
  std::optional<std::string> failure;
  {
    // This lock must end before the failure return, since releasing the client takes it again. A
    // refused connect leaves the count, callback and address as they were.
    std::lock_guard lock(state_->mutex);
    failure = state_->connect_failure;
    if (!failure) {
      ++state_->connections;
      state_->callback = std::move(callback);
      state_->address = address;
    }
  }
  if (failure) return std::unexpected(std::move(*failure));  // the client is released here
  return std::make_unique<FakeConnection>(state_, std::move(client));
}

}  // namespace moravox
