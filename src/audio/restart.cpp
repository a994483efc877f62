#include "audio/restart.hpp"

#include <algorithm>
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
  send(state, cmd::ClsPlay{state.cls_playing.load()});

  // Taken after the settings locks are let go (loaded names before the link, never a
  // settings lock with them).
  load_ensemble_patches(state, kGeneratorPlayer, gen_patches);
  load_ensemble_patches(state, kComposerPlayer, cls_patches);
  // The new output's player gets the sound set again.
  if (!sound_set.empty()) request_sound_set(state, std::move(sound_set));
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

  auto started = start_audio_thread(device_name, config, params, tables, options);
  if (!started) return std::unexpected(std::move(started.error()));
  std::shared_ptr<AudioRuntime> fresh(std::move(*started));

  std::shared_ptr<AudioRuntime> old;
  if (auto slot = state.audio.lock()) {
    old = std::exchange(**slot, fresh);
  } else {
    // With the slot's lock broken the new output cannot be reached: it is let go again and
    // the old one, wherever it is, stays as it was.
    return std::unexpected(std::move(slot.error()));
  }
  state.sample_rate->store(fresh->sample_rate);
  if (!state.engine_tx) state.engine_tx = std::make_shared<EngineLink>();
  state.engine_tx->set(fresh->commands);
  old.reset();  // stops the old output and waits until its stream is closed

  if (auto stored = state.output_device.lock()) **stored = device_name;
  // The user cabinet, prepared again for the new rate.
  resend_impulse_response(state, fresh->sample_rate);

  // A push between the copy above and the swap went to the old output or was built at the
  // old rate: the current patch goes again.
  if (state.push_order.next_stamp.load() != stamp_at_copy) push_params_to_engine(state);

  resend_player_state(state);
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

void audio_watchdog_loop(std::shared_ptr<AppState> state, std::shared_ptr<AppHandleSlot> app_handle) {
  name_this_thread(kAudioWatchdogThreadName);
  bool lost_reported = false;
  for (;;) {
    // sleep_for runs on the monotonic clock and resumes after an interruption.
    std::this_thread::sleep_for(kAudioWatchdogPeriod);
    const auto message = audio_watchdog_check(*state, lost_reported, audio_start_options());
    if (message && app_handle) emit_audio_error(*app_handle, *message);
  }
}

}  // namespace moravox
