// The MIDI thread: every 2 seconds it lists the sequencer's readable ports, publishes their
// names, keeps one connected (the wanted port when listed, else the first) and, after each
// new connection, makes the built-in controller map that fits the device best active.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "moravox_engine.hpp"
#include "midi/map_doc.hpp"
#include "midi/midi_backend.hpp"
#include "midi/midi_context.hpp"
#include "midi/midi_ports.hpp"
#include "midi/midi_settings.hpp"

namespace moravox {

struct AppState;

inline constexpr std::string_view kScanClientName = "moravox-scan";
inline constexpr std::string_view kInputClientName = "moravox";
inline constexpr std::string_view kInputPortName = "moravox-in";
inline constexpr std::string_view kPortDisappearedText = "port disappeared";
inline constexpr std::string_view kOpenFailedPrefix = "moravox: could not open MIDI input: ";

// One scanned port: its sequencer address, its name and what the back end says of it.
struct ScannedPort {
  MidiPortAddress address;
  std::string name;
  std::optional<MidiPortInfo> info;
};

// Whether a port may be connected without the user naming it: not the system client (its
// timer and announcement ports), not "Midi Through", and a port of the MIDI-generic or
// hardware type.
bool auto_connectable(const ScannedPort& port);

// The port to connect: the wanted one when listed (by its whole name, else by its client and
// port names, since the numbers change when a device is plugged in again); otherwise the
// automatically connectable port that appeared last (`first_seen`: the pass in which each
// port key was first listed), the later listed of equals. Null for none.
// Whether the wanted port is among the scanned ones (by its whole name or its key).
bool wanted_listed(const std::vector<ScannedPort>& scanned, const std::optional<std::string>& wanted);

const ScannedPort* choose_midi_target(const std::vector<ScannedPort>& scanned, const std::optional<std::string>& wanted,
                                      const std::map<std::string, std::uint64_t>& first_seen);

class MidiScanner {
 public:
  using ErrorSink = std::function<void(std::string_view line)>;
  using MapLister = std::function<std::vector<MapInfo>()>;

  // `errors` receives each failure line (with its line end); by default standard error.
  // `maps` lists the maps to choose from; by default `load_all_maps`.
  MidiScanner(MidiBackend& backend, std::shared_ptr<MidiContext> context, std::shared_ptr<Guarded<MidiPorts>> ports,
              ErrorSink errors = {}, MapLister maps = {});
  ~MidiScanner();
  MidiScanner(const MidiScanner&) = delete;
  MidiScanner& operator=(const MidiScanner&) = delete;

  // One pass of the loop, without the sleep.
  void pass();
  bool connection_open() const { return connection_ != nullptr; }

 private:
  std::vector<ScannedPort> scan();
  void close_connection();
  bool connect(const ScannedPort& target);
  void pick_map(const std::string& target);

  MidiBackend& backend_;
  std::shared_ptr<MidiContext> context_;
  std::shared_ptr<Guarded<MidiPorts>> ports_;
  ErrorSink errors_;
  MapLister maps_;
  std::unique_ptr<MidiConnection> connection_;
  std::uint64_t pass_count_ = 0;
  std::map<std::string, std::uint64_t> first_seen_;  // port key → pass it was first listed in
  // Whether a pick has found the built-in map library written; until then a connected
  // device without a map is looked at again at every pass.
  bool built_in_maps_seen_ = false;
};

// The callback every connection delivers to: `on_midi_message` with a reference to `context`.
MidiInputCallback midi_callback_for(std::shared_ptr<MidiContext> context);

// The thread "moravox-midi": passes 2 seconds apart on the monotonic clock until stopped.
// It owns its back end, so every thread has its own (a test's fake, or the ALSA one), and
// stopping it closes the open connection, joins the thread and releases the back end.
class MidiThread {
 public:
  // Starts the thread; throws std::system_error when no thread can be started.
  MidiThread(std::unique_ptr<MidiBackend> backend, std::shared_ptr<MidiContext> context,
             std::shared_ptr<Guarded<MidiPorts>> ports, MidiScanner::ErrorSink errors = {},
             MidiScanner::MapLister maps = {});
  ~MidiThread();  // stop()
  MidiThread(const MidiThread&) = delete;
  MidiThread& operator=(const MidiThread&) = delete;

  // Ends the sleep or the pass in progress and waits for the thread; once it returns no
  // callback of this thread's connection runs. Calling it again does nothing.
  void stop();
  // Passes finished so far.
  std::uint64_t passes() const { return passes_.load(std::memory_order_acquire); }

 private:
  void run(MidiScanner::ErrorSink errors, MidiScanner::MapLister maps);

  std::unique_ptr<MidiBackend> backend_;
  std::shared_ptr<MidiContext> context_;
  std::shared_ptr<Guarded<MidiPorts>> ports_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;  // guarded by mutex_
  std::atomic<std::uint64_t> passes_{0};
  std::thread thread_;
};

// Starts the MIDI thread on `backend` (the ALSA back end when none is given) with the
// shared holders of `state` and the shell's handle slot; none when no thread can start.
std::shared_ptr<MidiThread> start_midi_thread(AppState& state, std::shared_ptr<AppHandleSlot> app,
                                              std::unique_ptr<MidiBackend> backend = nullptr);

// The two page commands' work: the last scan's names (empty when the lock is poisoned),
// and storing the wanted port for the next pass (dropped when the lock is poisoned).
std::vector<std::string> list_midi_inputs(Guarded<MidiPorts>& ports);
void set_midi_input(Guarded<std::optional<std::string>>& wanted, std::string name);
// The user's choice: the wanted port, also kept in the MIDI settings for the next run.
void choose_midi_input(Guarded<std::optional<std::string>>& wanted, std::string name);

// What the last run left in the MIDI settings: the chosen port becomes the wanted one
// (unless one is wanted already) and the chosen map, when it still reads, the active map,
// held as the user's choice.
void restore_midi_settings(Guarded<std::optional<std::string>>& wanted, Guarded<LearnState>& learn,
                           const MidiSettings& settings);

// Whether two path texts name the same file: equal as text, or equal once both are made
// canonical (a data folder reached through a symbolic link).
bool same_map_path(std::string_view a, std::string_view b);

}  // namespace moravox
