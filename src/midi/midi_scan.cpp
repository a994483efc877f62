/*
 * Runs the loop that keeps one MIDI input open and a controller map active for it. The thread
 * holds a scanner on its own stack and calls pass() on it, which scans, publishes the names,
 * chooses a target and then either keeps the open connection or closes it, connects anew and picks
 * a map. The page meets the loop only in locked holders: it stores a wanted port there for a later
 * pass and reads the published names. Stored settings are restored before the thread starts, so
 * that its first pass already sees the wanted port.
 */
#include "midi/midi_scan.hpp"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <utility>

#include "app/app_state.hpp"
#include "audio/thread_name.hpp"
#include "midi/midi_message.hpp"
#include "midi/scripted_midi_backend.hpp"

namespace moravox {

namespace {

constexpr int kScanSeconds = 2;

// The length is passed along because a string_view need not end in a null byte; the line brings
// its own line end.
void print_error(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

// Changes only A to Z, so the bytes of a UTF-8 name stay as they are and the locale plays no part.
std::string ascii_lower(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// The longest non-empty device entry found in the lower-cased port name, or 0 for none.
std::size_t map_score(const MapDoc& doc, const std::string& port_lower) {
  // The length measures how specific a match is: in "keys mini:port 1" the entries "Keys" and
  // "Keys Mini" both match, and the longer one gives 9. Only the entry is lowered here, so the
  // caller has to pass the port name in lower case.
  std::size_t best = 0;
  for (const std::string& device : doc.device) {
    if (device.empty()) continue;
    if (port_lower.find(ascii_lower(device)) != std::string::npos) best = std::max(best, device.size());
  }
  return best;
}

}  // namespace

bool same_map_path(std::string_view a, std::string_view b) {
  // Equal texts need no file system access. Otherwise weakly_canonical also takes paths whose last
  // parts do not exist, and an error on either side makes the two count as different.
  if (a == b) return true;
  std::error_code ea, eb;
  const auto ca = std::filesystem::weakly_canonical(std::filesystem::path(a), ea);
  const auto cb = std::filesystem::weakly_canonical(std::filesystem::path(b), eb);
  return !ea && !eb && ca == cb;
}

std::vector<std::string> list_midi_inputs(Guarded<MidiPorts>& ports) {
  if (auto held = ports.lock()) return (*held)->inputs;
  return {};
}

void set_midi_input(Guarded<std::optional<std::string>>& wanted, std::string name) {
  if (auto held = wanted.lock()) **held = std::move(name);
}

void choose_midi_input(Guarded<std::optional<std::string>>& wanted, std::string name) {
  // Comes before the line below, which moves the name away.
  remember_midi_input(name);
  set_midi_input(wanted, std::move(name));
}

// Fills only what is still empty: a port already wanted or a map already active wins over the
// stored one. The map file is read before the lock is taken, so the learn state is not held during
// file access.
void restore_midi_settings(Guarded<std::optional<std::string>>& wanted, Guarded<LearnState>& learn,
                           const MidiSettings& settings) {
  if (settings.input) {
    if (auto held = wanted.lock(); held && !**held) **held = *settings.input;
  }
  if (settings.map) {
    auto doc = read_map_file(*settings.map);
    if (!doc) return;
    if (auto held = learn.lock(); held && !(*held)->active_map) set_active_map(**held, std::move(*doc), *settings.map, true);
  }
}

bool auto_connectable(const ScannedPort& port) {
  if (port.address.client == 0) return false;  // the system client: timer and announcements
  // With port info, the music flag and the client name decide; without it only the name is left to
  // test.
  if (port.info) return port.info->music && port.info->client_name != "Midi Through";
  return port.name.rfind("Midi Through:", 0) != 0;
}

bool wanted_listed(const std::vector<ScannedPort>& scanned, const std::optional<std::string>& wanted) {
  if (!wanted) return false;
  const std::string key = midi_port_key(*wanted);
  for (const ScannedPort& p : scanned)
    if (p.name == *wanted || midi_port_key(p.name) == key) return true;
  return false;
}

// The whole name is tried first, so that of two identical devices the one with the wanted numbers
// wins. The key comes second: a wanted "Keys:Out 24:0" still finds "Keys:Out 28:0". When neither
// matches, the automatic choice below applies. The result points into `scanned` and holds only
// while that vector lives unchanged.
const ScannedPort* choose_midi_target(const std::vector<ScannedPort>& scanned, const std::optional<std::string>& wanted,
                                      const std::map<std::string, std::uint64_t>& first_seen) {
  if (wanted) {
    for (const ScannedPort& p : scanned)
      if (p.name == *wanted) return &p;
    const std::string key = midi_port_key(*wanted);
    for (const ScannedPort& p : scanned)
      if (midi_port_key(p.name) == key) return &p;
  }
  const ScannedPort* best = nullptr;
  std::uint64_t best_seen = 0;
  for (const ScannedPort& p : scanned) {
    if (!auto_connectable(p)) continue;
    const auto it = first_seen.find(midi_port_key(p.name));
    // Passes count from 1, so 0 ranks a key without an entry below the others.
    const std::uint64_t seen = it == first_seen.end() ? 0 : it->second;
    // With first passes 1, 4 and 4 the second port wins, since the strict comparison keeps the
    // earlier listed of equals. The null test lets a port ranked 0 be taken at all.
    if (best == nullptr || seen > best_seen) {
      best = &p;
      best_seen = seen;
    }
  }
  return best;
}

MidiInputCallback midi_callback_for(std::shared_ptr<MidiContext> context) {
  // The closure shares ownership of the context, which therefore lives as long as a connection can
  // still call it.
  return [context = std::move(context)](std::uint64_t, std::span<const std::uint8_t> bytes) {
    on_midi_message(*context, bytes);
  };
}

MidiScanner::MidiScanner(MidiBackend& backend, std::shared_ptr<MidiContext> context,
                         std::shared_ptr<Guarded<MidiPorts>> ports, ErrorSink errors, MapLister maps)
    : backend_(backend),
      context_(std::move(context)),
      ports_(std::move(ports)),
      errors_(errors ? std::move(errors) : ErrorSink(print_error)),
      maps_(maps ? std::move(maps) : MapLister([] { return load_all_maps(); })) {}

MidiScanner::~MidiScanner() { connection_.reset(); }

std::vector<ScannedPort> MidiScanner::scan() {
  std::vector<ScannedPort> out;
  auto client = backend_.open_client(kScanClientName);
  if (!client) return out;
  for (const MidiPortAddress& address : (*client)->input_ports()) {
    auto name = (*client)->port_name(address);
    // A port whose name cannot be read is left out of the list.
    if (name) out.push_back({address, std::move(*name), (*client)->port_info(address)});
  }
  return out;  // the scanning client closes here
}

void MidiScanner::close_connection() {
  if (!connection_) return;
  post_engine_command(*context_, cmd::AllNotesOff{});
  emit_midi_notes_off(context_->app.get());
  connection_.reset();  // delivery has stopped once this returns
}

// Each failure reports one line and returns false. connection_ is set only on success, so the
// caller closes the old connection first; the new client belongs to the back end once it is handed
// to connect().
bool MidiScanner::connect(const ScannedPort& target) {
  auto fail = [&](std::string_view message) {
    errors_(std::string(kOpenFailedPrefix) + std::string(message) + "\n");
    return false;
  };
  auto client = backend_.open_client(kInputClientName);
  if (!client) return fail(kMidiInitFailedText);
  // The two clients' lists can differ (a device came or went between them): the port is
  // found by the address the scan saw and must still carry the scanned name.
  bool found = false;
  for (const MidiPortAddress& address : (*client)->input_ports())
    if (address == target.address) found = true;
  if (found) {
    auto name = (*client)->port_name(target.address);
    found = name && *name == target.name;
  }
  if (!found) return fail(kPortDisappearedText);
  auto connection = backend_.connect(std::move(*client), target.address, kInputPortName, midi_callback_for(context_));
  if (!connection) return fail(target.name + ": " + connection.error());
  connection_ = std::move(*connection);
  return true;
}

// Takes the learn lock for short stretches only and releases it while map files are read, so that
// disk access does not hold up other users of the learn state.
void MidiScanner::pick_map(const std::string& target) {
  // A map the user chose, or one of the user's own (an edited copy, a learned map), stays.
  if (auto learn = context_->learn->lock();
      learn && ((*learn)->pinned || ((*learn)->active_map && (*learn)->active_path &&
                                     is_user_map_path(*(*learn)->active_path))))
    return;
  const std::vector<MapInfo> maps = maps_();
  // Any listed map that is not the user's sets this, even when none fits the device; pass() then
  // stops asking again.
  for (const MapInfo& info : maps) built_in_maps_seen_ = built_in_maps_seen_ || !info.owned;
  const std::string lower = ascii_lower(target);
  const MapInfo* best = nullptr;
  std::size_t best_score = 0;
  for (const MapInfo& info : maps) {
    if (info.owned) continue;
    auto doc = read_map_file(info.path);
    if (!doc) continue;
    const std::size_t score = map_score(*doc, lower);
    // Starting from 0, a map without a matching entry is not chosen, and among equal scores the
    // first listed stays.
    if (score > best_score) {
      best = &info;
      best_score = score;
    }
  }
  if (best == nullptr) return;
  {
    auto learn = context_->learn->lock();
    // The best map is active already: nothing is loaded again and no event goes out.
    if (learn && (*learn)->active_path && same_map_path(*(*learn)->active_path, best->path)) return;
  }
  // The scoring loop kept only the list entry, not the document, so the file is read once more and
  // may have gone by now.
  auto doc = read_map_file(best->path);
  if (!doc) return;
  LearnStatus status;
  {
    auto learn = context_->learn->lock();
    if (!learn) return;
    set_active_map(**learn, std::move(*doc), best->path, false);
    // Taken under the lock, so the event below can be sent after its release.
    status = learn_status(**learn);
  }
  emit_midi_event(context_->app.get(), "midi-map", learn_status_json(status));
}

void MidiScanner::pass() {
  const std::vector<ScannedPort> scanned = scan();
  if (auto ports = ports_->lock()) {
    (*ports)->inputs.clear();
    for (const ScannedPort& p : scanned) (*ports)->inputs.push_back(p.name);
  }
  ++pass_count_;
  // try_emplace leaves an existing entry alone, so a key keeps the pass of its first listing. This
  // has to come before the target is chosen, or a new port would rank as 0.
  for (const ScannedPort& p : scanned) first_seen_.try_emplace(midi_port_key(p.name), pass_count_);
  // A port that went away counts as new when it comes back.
  std::erase_if(first_seen_, [&](const auto& entry) {
    for (const ScannedPort& p : scanned)
      if (midi_port_key(p.name) == entry.first) return false;
    return true;
  });
  std::optional<std::string> wanted;
  if (auto held = context_->wanted->lock()) wanted = **held;

  const ScannedPort* target = choose_midi_target(scanned, wanted, first_seen_);
  // Chosen automatically, the device that plays now stays while it is there: a second one
  // plugged in does not take its place.
  if (connection_ && target != nullptr && !wanted_listed(scanned, wanted)) {
    // Example: the connected port dates from pass 1 and another appears in pass 5. The choice
    // above names the newer one, and this step puts the connected one back. A listed wanted port
    // skips the step and so does replace the current one.
    std::optional<std::string> now;
    if (auto ports = ports_->lock()) now = (*ports)->connected;
    for (const ScannedPort& p : scanned)
      if (now && p.name == *now && auto_connectable(p)) target = &p;
  }

  std::optional<std::string> connected;
  if (auto ports = ports_->lock()) connected = (*ports)->connected;

  bool listed = false;
  if (connected)
    for (const ScannedPort& p : scanned) listed = listed || p.name == *connected;
  // Names are compared whole, numbers included, so a device that came back under other numbers is
  // connected anew.
  if (connection_ && connected && listed && target != nullptr && target->name == *connected) {
    // On a first start the built-in maps may still be being written when the device
    // connects: until the library is there and a map active, look again at every pass
    // (once the library is read, a device no map names is not looked at again).
    bool mapped = true;
    if (auto learn = context_->learn->lock()) mapped = (*learn)->active_map.has_value();
    if (!mapped && !built_in_maps_seen_) pick_map(target->name);
    return;
  }

  close_connection();
  // Cleared before the attempt: when connect() fails, no connection is open and no name is
  // published, and the next pass tries again.
  if (auto ports = ports_->lock()) (*ports)->connected.reset();
  if (target == nullptr) return;

  if (!connect(*target)) return;
  if (auto ports = ports_->lock()) (*ports)->connected = target->name;
  pick_map(target->name);
}

MidiThread::MidiThread(std::unique_ptr<MidiBackend> backend, std::shared_ptr<MidiContext> context,
                       std::shared_ptr<Guarded<MidiPorts>> ports, MidiScanner::ErrorSink errors,
                       MidiScanner::MapLister maps)
    : backend_(std::move(backend)), context_(std::move(context)), ports_(std::move(ports)) {
  // Started in the constructor body, when the members that run() uses have been built.
  thread_ = std::thread([this, errors = std::move(errors), maps = std::move(maps)]() mutable {
    run(std::move(errors), std::move(maps));
  });
}

MidiThread::~MidiThread() { stop(); }

void MidiThread::stop() {
  {
    // The flag changes under the mutex the loop waits with, so a stop that falls between the
    // loop's test and its sleep is not missed.
    std::lock_guard held(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
  // After the first join the thread is no longer joinable, so the destructor can call stop()
  // again.
  if (thread_.joinable()) thread_.join();
}

void MidiThread::run(MidiScanner::ErrorSink errors, MidiScanner::MapLister maps) {
  (void)name_this_thread("moravox-midi");
  // The scanner, and with it the open connection, ends before the thread does.
  MidiScanner scanner(*backend_, context_, ports_, std::move(errors), std::move(maps));
  std::unique_lock held(mutex_);
  while (!stopping_) {
    // The mutex is free during a pass, so stop() can set its flag at once and then waits in join()
    // for the pass to end.
    held.unlock();
    scanner.pass();
    passes_.fetch_add(1, std::memory_order_acq_rel);
    held.lock();
    // steady_clock is the monotonic clock; a spurious wake-up waits for the rest.
    wake_.wait_for(held, std::chrono::seconds(kScanSeconds), [this] { return stopping_; });
  }
}

std::shared_ptr<MidiThread> start_midi_thread(AppState& state, std::shared_ptr<AppHandleSlot> app,
                                              std::unique_ptr<MidiBackend> backend) {
  // Made here when absent, so that the state and the context share one link.
  if (!state.engine_tx) state.engine_tx = std::make_shared<EngineLink>();
  if (state.midi_wanted && state.learn) restore_midi_settings(*state.midi_wanted, *state.learn, read_midi_settings(midi_settings_path()));
  auto context = make_midi_context(state.params, state.engine_tx, state.midi_wanted, state.wavetables,
                                   state.sample_rate, state.learn, std::move(app));
  // The order sets the priority: a back end passed in, then the scripted one when its environment
  // variable is set, then ALSA.
  if (!backend) backend = scripted_midi_backend_from_environment();
  if (!backend) backend = make_alsa_midi_backend();
  try {
    return std::make_shared<MidiThread>(std::move(backend), std::move(context), state.midi_ports);
  } catch (const std::system_error&) {
    return nullptr;
  }
}

}  // namespace moravox
