#include "app/startup.hpp"

#include <system_error>
#include <mutex>
#include <thread>
#include <vector>
#include <utility>

#include "audio/restart.hpp"
#include "audio/thread_name.hpp"
#include "factory/bank_install.hpp"
#include "json/json_write.hpp"
#include "midi/factory_maps.hpp"
#include "midi/midi_scan.hpp"
#include "sources/soundfont_file.hpp"
#include "sources/soundfont_service.hpp"
#include "store/data_dir.hpp"
#include "store/maintenance.hpp"
#include "volumes/extra_volume.hpp"
#include "volumes/volume_commands.hpp"

namespace moravox {

namespace fs = std::filesystem;

void copy_dir_recursive(const fs::path& source, const fs::path& target, std::size_t& count, int depth) {
  if (depth > kCopyDepthLimit) return;
  std::error_code ec;
  fs::directory_iterator listing(source, ec);
  if (ec) return;
  fs::create_directories(target, ec);
  for (auto it = listing; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path from = it->path();
    const fs::path to = target / from.filename();
    std::error_code status_ec;
    const fs::file_status own = fs::symlink_status(from, status_ec);
    if (status_ec) continue;
    if (fs::is_directory(own)) {
      copy_dir_recursive(from, to, count, depth + 1);
      continue;
    }
    // A link to a folder is left out; a link to a file copies the file.
    if (fs::is_symlink(own) && fs::is_directory(fs::status(from, status_ec))) continue;
    std::error_code copy_ec;
    if (fs::copy_file(from, to, fs::copy_options::overwrite_existing, copy_ec) && !copy_ec) ++count;
  }
}

std::size_t copy_user_patches(const std::optional<fs::path>& resource_dir, const fs::path& data_folder,
                              std::FILE* err) {
  if (!resource_dir) return 0;
  const fs::path source = *resource_dir / "converted" / "user";
  const fs::path target = data_folder / "patches" / "user";
  std::error_code ec;
  if (!fs::is_directory(source, ec)) return 0;
  // A target that exists in any form, even a dangling link, means the copy has been made.
  std::error_code target_ec;
  const fs::file_status target_status = fs::symlink_status(target, target_ec);
  if (!target_ec && target_status.type() != fs::file_type::not_found) return 0;
  std::size_t count = 0;
  copy_dir_recursive(source, target, count);
  if (count > 0 && err) {
    const std::string line =
        "moravox: copied " + std::to_string(count) + " user patches to " + (data_folder / "patches").string() + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
  }
  return count;
}

AudioStarter default_audio_starter() {
  return [](const SynthParams& params) {
    return start_audio_thread(std::nullopt, AudioConfig{}, params, WavetableMap{});
  };
}

namespace {

// Starts a named thread for the life of the process; one that cannot start is left out.
template <class Body>
void start_named_thread(std::string_view name, Body body) {
  try {
    std::thread([name, body = std::move(body)]() mutable {
      name_this_thread(name);
      body();
    }).detach();
  } catch (const std::system_error&) {
  }
}

// The maintenance runs, kept joinable. Never destroyed, so a run still going when the
// program quits finds its list where it was.
struct MaintenanceRuns {
  std::mutex mutex;
  std::vector<std::thread> threads;
};

MaintenanceRuns& maintenance_runs() {
  static MaintenanceRuns& runs = *new MaintenanceRuns;
  return runs;
}

}  // namespace

void join_bank_maintenance() {
  std::vector<std::thread> running;
  {
    std::lock_guard held(maintenance_runs().mutex);
    running.swap(maintenance_runs().threads);
  }
  for (std::thread& t : running) t.join();
}

StartUp start_up(const AudioStarter& start_audio, std::FILE* err, std::unique_ptr<MidiBackend> midi_backend) {
  set_builtin_soundfonts({});
  // The library's maintenance writes the built-in controller maps and the factory bank
  // through these writers.
  register_factory_map_writer();
  register_factory_bank_installer();
  register_extra_volume_builder();
  register_volume_writers();
  StartUp out;
  out.state = make_app_state();
  AppState& state = *out.state;

  SynthParams copy;
  if (auto held = state.params->lock()) copy = clone_synth_params(**held);

  // SoundFont sources play from here on, in every instrument built.
  install_soundfont_loader();
  auto runtime = start_audio(copy);
  if (runtime) {
    state.engine_tx->set((*runtime)->commands);
    state.sample_rate->store((*runtime)->sample_rate);
    if (auto slot = state.audio.lock()) **slot = std::shared_ptr<AudioRuntime>(std::move(*runtime));
  } else {
    out.start_error = runtime.error();
    if (err) {
      const std::string line = "moravox: live audio unavailable: " + runtime.error() + "\n";
      std::fwrite(line.data(), 1, line.size(), err);
      std::fflush(err);
    }
    state.sample_rate->store(kDefaultSampleRate);
    if (auto kept = state.audio_start_error.lock()) **kept = runtime.error();
  }

  copy_user_patches(find_resource_dir(), data_dir(), err);

  out.app_handle_slot = state.app_handle_slot;
  out.midi = start_midi_thread(state, out.app_handle_slot, std::move(midi_backend));
  start_named_thread(kWatchdogThreadName,
                     [state = out.state, slot = out.app_handle_slot] { audio_watchdog_loop(state, slot); });
  return out;
}

void setup_hook(AppHandleSlot& slot, const std::optional<std::string>& start_error, std::shared_ptr<EventSink> handle) {
  slot.install(handle);
  try {
    std::thread run([handle] {
      name_this_thread(kFactoryBankThreadName);
      maintain_banks(handle);
    });
    std::lock_guard held(maintenance_runs().mutex);
    maintenance_runs().threads.push_back(std::move(run));
  } catch (const std::system_error&) {
    // A run that cannot start is left out; the listing checks the banks again itself.
  }
  if (start_error && handle) {
    std::string payload;
    json::append_json_string(payload, *start_error);
    handle->emit("audio-error", payload);
  }
}

}  // namespace moravox
