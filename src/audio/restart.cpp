#include "audio/restart.hpp"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "audio/output_stream.hpp"
#include "audio/thread_name.hpp"
#include "json/json_write.hpp"
#include "params/push.hpp"
#include "players/classical_settings.hpp"
#include "players/ensemble.hpp"
#include "players/ensemble_settings.hpp"
#include "players/gen_settings.hpp"
#include "sources/impulse_response.hpp"
#include "sources/sound_set.hpp"

namespace moravox {

namespace {

std::mutex& start_options_mutex() {
  static std::mutex m;
  return m;
}

AudioStartOptions& start_options() {
  static AudioStartOptions options;
  return options;
}

// Held from the start of a new output until its swap is complete.
std::mutex& restart_mutex() {
  static std::mutex m;
  return m;
}

void send(AppState& state, EngineCommand command) {
  if (state.engine_tx) send_engine_command(*state.engine_tx, std::move(command));
}

// Brings the new output's players to the state the user had.
void resend_player_state(AppState& state) {
  // The new players hold no slot engines: every named patch loads again.
  for (auto& slots : state.loaded_slots) {
    if (auto names = slots.lock()) (*names)->clear();
  }
  if (auto name = state.sound_set.lock()) (*name)->clear();

  std::vector<std::string> gen_patches;
  if (auto gen = state.gen_settings.lock()) {
    send(state, make_gen_settings(genmusic_settings_from_dto(**gen)));
    gen_patches = (*gen)->patches;
  }
  send(state, cmd::GenPlay{state.gen_playing.load()});
  std::vector<std::string> cls_patches;
  std::string sound_set;
  if (auto cls = state.cls_settings.lock()) {
    send(state, make_classical_settings(classical_settings_block(**cls)));
    cls_patches = classical::expand_part_patch_names((*cls)->patches);
    sound_set = (*cls)->soundSet;
  }

  // Taken after the settings locks are let go (loaded names before the link, never a
  // settings lock with them). The new output's player gets the sound set again.
  if (!sound_set.empty()) request_sound_set(state, std::move(sound_set));
  load_ensemble_patches(state, kGeneratorPlayer, gen_patches);
  load_ensemble_patches(state, kComposerPlayer, cls_patches);
  // Last, so the composer starts with its parts in place.
  send(state, cmd::ClsPlay{state.cls_playing.load()});
}

// What stands in the audio slot when a restart could open nothing: an output that plays no
// more, with its reason and its restart flag set, so the status tells why there is no sound
// and the watchdog goes on trying to open it again as it was.
std::shared_ptr<AudioRuntime> stopped_output(std::optional<std::string> device, const AudioConfig& config,
                                             std::uint32_t rate, std::uint16_t channels, std::string why) {
  auto [sender, receiver] = make_command_channel();  // no receiver: commands are dropped
  auto out = std::make_shared<AudioRuntime>(std::move(sender), nullptr);
  out->device_name = device.value_or("default");
  out->restart_flag = std::make_shared<std::atomic<bool>>(true);
  out->blocks = std::make_shared<AudioBlocks>();
  out->blocks->stopped_by = std::move(why);
  out->requested_device = std::move(device);
  out->config = config;
  out->sample_rate = rate;
  out->channels = channels;
  return out;
}

void emit_audio_error(AppHandleSlot& slot, std::string_view message) {
  std::string payload;
  json::append_json_string(payload, message);
  slot.emit(kAudioErrorEvent, payload);
}

}  // namespace

void set_audio_start_options(AudioStartOptions options) {
  std::lock_guard<std::mutex> held(start_options_mutex());
  start_options() = std::move(options);
}

AudioStartOptions audio_start_options() {
  std::lock_guard<std::mutex> held(start_options_mutex());
  return start_options();
}

std::expected<void, std::string> restart_audio_engine(AppState& state, std::optional<std::string> device_name) {
  return restart_audio_engine(state, std::move(device_name), audio_start_options());
}

std::expected<void, std::string> restart_audio_engine(AppState& state, std::optional<std::string> device_name,
                                                      const AudioStartOptions& options) {
  // Held to the end, so the resent state of one restart never lands on the next one's output.
  std::lock_guard<std::mutex> serial(restart_mutex());

  load_needed_wavetables(state);
  SynthParams params;
  std::uint64_t stamp_at_copy = 0;
  {
    auto held = state.params->lock();
    if (!held) return std::unexpected(std::move(held.error()));
    params = clone_synth_params(**held);
    stamp_at_copy = state.push_order.next_stamp.load();
  }
  const WavetableMap tables = wavetables_for(*state.wavetables, params);
  AudioConfig config;
  if (auto held = state.audio_config.lock(); held && **held) config = ***held;

  // A name that is not listed fails before the running output is touched.
  if (device_name) {
    const std::shared_ptr<AudioHost> host = options.output.host ? options.output.host : default_audio_host();
    if (auto found = find_output_device(*host, device_name); !found) return std::unexpected(std::move(found.error()));
  }

  // The running output is closed before the new one opens: a device that allows one open at
  // a time (every hw device) would refuse the new stream while the old one holds it.
  // An output that stopped on an error stays shown as stopped, with its reason, until the
  // new one plays.
  std::shared_ptr<AudioRuntime> old;
  if (auto slot = state.audio.lock()) {
    old = std::exchange(**slot, nullptr);
    std::optional<std::string> fault;
    if (old && old->blocks) {
      std::lock_guard<std::mutex> held(old->blocks->fault_mutex);
      fault = old->blocks->stopped_by;
    }
    if (fault) **slot = stopped_output(old->requested_device, old->config, old->sample_rate, old->channels, *fault);
  } else {
    return std::unexpected(std::move(slot.error()));
  }
  std::optional<std::optional<std::string>> previous_device;
  AudioConfig previous_config = config;
  std::uint32_t previous_rate = 0;
  std::uint16_t previous_channels = 0;
  if (old) {
    previous_device = old->requested_device;
    previous_config = old->config;
    previous_rate = old->sample_rate;
    previous_channels = old->channels;
  }
  old.reset();  // stops the old output and waits until its stream is closed

  auto started = start_audio_thread(device_name, config, params, tables, options);
  std::optional<std::string> failed;
  if (!started) {
    failed = std::move(started.error());
    // Back to what played before, else the default device, so a refused change does not
    // leave the user without sound.
    if (previous_device) started = start_audio_thread(*previous_device, previous_config, params, tables, options);
    if (!started && previous_device && *previous_device)
      started = start_audio_thread(std::nullopt, previous_config, params, tables, options);
    if (!started) {
      if (previous_device) {
        auto stopped = stopped_output(*previous_device, previous_config, previous_rate, previous_channels, *failed);
        if (auto slot = state.audio.lock()) **slot = stopped;
        if (state.engine_tx) state.engine_tx->set(stopped->commands);
      }
      return std::unexpected(std::move(*failed));
    }
  }
  std::shared_ptr<AudioRuntime> fresh(std::move(*started));

  if (auto slot = state.audio.lock()) {
    **slot = fresh;
  } else {
    return std::unexpected(std::move(slot.error()));
  }
  state.sample_rate->store(fresh->sample_rate);
  if (!state.engine_tx) state.engine_tx = std::make_shared<EngineLink>();
  state.engine_tx->set(fresh->commands);

  if (!failed) {
    if (auto stored = state.output_device.lock()) **stored = device_name;
  }
  // The user cabinet, prepared again for the new rate.
  resend_impulse_response(state, fresh->sample_rate);

  // A push between the copy above and the swap was built at the old rate or went nowhere:
  // the current patch goes again.
  if (state.push_order.next_stamp.load() != stamp_at_copy) push_params_to_engine(state);

  resend_player_state(state);
  if (failed) return std::unexpected(std::move(*failed));
  return {};
}

std::optional<std::string> audio_watchdog_check(AppState& state, bool& lost_reported,
                                                const AudioStartOptions& options) {
  {
    auto slot = state.audio.lock();
    if (!slot || !**slot) return std::nullopt;
    const auto& flag = (**slot)->restart_flag;
    if (!flag || !flag->load()) return std::nullopt;
  }
  std::optional<std::string> device;
  if (auto stored = state.output_device.lock()) device = **stored;

  auto reopened = restart_audio_engine(state, device, options);
  if (!reopened) reopened = restart_audio_engine(state, std::nullopt, options);
  if (reopened) {
    lost_reported = false;
    return std::string(kAudioReopenedText);
  }
  if (lost_reported) return std::nullopt;
  lost_reported = true;
  return std::string(kAudioLostPrefix) + reopened.error();
}

namespace {
struct WatchdogBell {
  std::mutex mutex;
  std::condition_variable cv;
  bool rung = false;
};
// Never destroyed: the watchdog waits on it for the life of the process, and destroying a
// condition variable with a waiter blocks the exit (and a forked child's exit) for good.
WatchdogBell& watchdog_bell() {
  static WatchdogBell& bell = *new WatchdogBell;
  return bell;
}
}  // namespace

void ring_audio_watchdog() {
  WatchdogBell& bell = watchdog_bell();
  {
    std::lock_guard held(bell.mutex);
    bell.rung = true;
  }
  bell.cv.notify_all();
}

void audio_watchdog_loop(std::shared_ptr<AppState> state, std::shared_ptr<AppHandleSlot> app_handle) {
  name_this_thread(kAudioWatchdogThreadName);
  bool lost_reported = false;
  WatchdogBell& bell = watchdog_bell();
  for (;;) {
    {
      // The steady clock is the monotonic one; a spurious wake-up waits for the rest.
      std::unique_lock held(bell.mutex);
      bell.cv.wait_for(held, kAudioWatchdogPeriod, [&] { return bell.rung; });
      bell.rung = false;
    }
    const auto message = audio_watchdog_check(*state, lost_reported, audio_start_options());
    if (message && app_handle) emit_audio_error(*app_handle, *message);
  }
}

}  // namespace moravox
