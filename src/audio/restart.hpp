// Replacing the running output with a new one, and the thread that does so when the
// output's device goes away.
//
// `restart_audio_engine` closes the running output first (a device that allows one open at a
// time would refuse a second stream) and then opens the new one (its live instrument is built
// inside it from the current patch at the new rate). When the new one cannot be opened, the
// output is opened again as it was, else on the default device, and the error is answered;
// a device name that is not listed fails before anything is closed. It then sends the
// players' settings and play flags again (the composer's play command last) and empties the
// players' loaded-slot lists and the sound-set name, so the loaders fill the new players
// anew.
//
// Restarts are serialised: one lock is held from the start of the new output until the
// swap is done, so a watchdog reopen racing a device or configuration change can neither
// open the device twice nor leave the engine link on a stream that was dropped. A push of
// the patch that ran while the swap went on reached the old output (or was built at the old
// rate); when the parameters' push stamp moved during the restart, the patch is pushed once
// more to the new output.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "audio/audio_thread.hpp"

namespace moravox {

inline constexpr std::string_view kAudioWatchdogThreadName = "moravox-audio-watchdog";
inline constexpr std::chrono::seconds kAudioWatchdogPeriod{2};
inline constexpr std::string_view kAudioErrorEvent = "audio-error";
inline constexpr std::string_view kAudioReopenedText = "Audio device changed: output reopened";
inline constexpr std::string_view kAudioLostPrefix = "Audio device lost: ";

// The host and player set-up every output (re)start of the process uses. The ALSA host
// unless replaced (tests put the fake host here before they start anything).
void set_audio_start_options(AudioStartOptions options);
AudioStartOptions audio_start_options();

// Restarts the output on `device_name` (none: the default device) with the stored audio
// configuration. Blocks while the new output starts and the old one closes. The error is the
// start's text unchanged, or the poisoned-lock text when the parameters' lock is broken.
std::expected<void, std::string> restart_audio_engine(AppState& state, std::optional<std::string> device_name);
std::expected<void, std::string> restart_audio_engine(AppState& state, std::optional<std::string> device_name,
                                                      const AudioStartOptions& options);

// One round of the watchdog after its sleep: when the running output's restart flag is set,
// reopens it on the stored device, else on the default device, and answers the message for
// the page ("Audio device changed: output reopened", or the loss once per loss).
std::optional<std::string> audio_watchdog_check(AppState& state, bool& lost_reported,
                                                const AudioStartOptions& options);

// Wakes the watchdog before its 2 seconds are up: a stream that stopped is reopened at once.
void ring_audio_watchdog();

// The body of "moravox-audio-watchdog": every 2 seconds (or when rung) one check; a message goes to the page
// as "audio-error" through the shell-handle slot (dropped while no handle is installed).
[[noreturn]] void audio_watchdog_loop(std::shared_ptr<AppState> state, std::shared_ptr<AppHandleSlot> app_handle);

}  // namespace moravox
