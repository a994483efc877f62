// Program start-up, before the window: the current patch and the shared holders, the live
// output, the one-off copy of converted user patches into the library, the MIDI thread and
// the audio watchdog. `setup_hook` runs once the shell's event loop has started.
#pragma once

#include <cstddef>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_handle.hpp"
#include "app/app_state.hpp"
#include "audio/audio_thread.hpp"
#include "midi/midi_backend.hpp"
#include "params/event_sink.hpp"

namespace moravox {

inline constexpr std::string_view kMidiThreadName = "moravox-midi";
inline constexpr std::string_view kWatchdogThreadName = "moravox-audio-watchdog";
inline constexpr std::string_view kFactoryBankThreadName = "moravox-factory-bank";
// Folders below this depth are not copied (a deeper tree is no patch library).
inline constexpr int kCopyDepthLimit = 32;

// Copies a folder tree, adding the number of files copied to `count`. Nothing is reported:
// an unreadable folder or file is skipped. Links to folders are not followed (a link loop
// would otherwise recurse without end); links to files are copied as the file.
void copy_dir_recursive(const std::filesystem::path& source, const std::filesystem::path& target, std::size_t& count,
                        int depth = 0);

// Copies `converted`/`user` of the resource folder into the data folder's `patches`/`user`
// when the source is a folder and the target does not exist in any form; writes the copy
// line to `err` when files were copied. Answers the count.
std::size_t copy_user_patches(const std::optional<std::filesystem::path>& resource_dir,
                              const std::filesystem::path& data_folder, std::FILE* err);

using AudioStarter = std::function<std::expected<std::unique_ptr<AudioRuntime>, std::string>(const SynthParams&)>;
// The live output on the default device with no preferences.
AudioStarter default_audio_starter();

class MidiThread;

struct StartUp {
  std::shared_ptr<AppState> state;
  std::shared_ptr<AppHandleSlot> app_handle_slot;
  std::optional<std::string> start_error;
  // The MIDI thread; letting go of the last reference stops it and joins it (none when it
  // could not start). The program keeps it for its whole life.
  std::shared_ptr<MidiThread> midi;
};

// Everything before the window. A failed output start writes "moravox: live audio
// unavailable: " and the text to `err`, and the program goes on at 44,100 Hz. The MIDI
// thread runs on `midi_backend`, the ALSA sequencer when none is given.
StartUp start_up(const AudioStarter& start_audio, std::FILE* err, std::unique_ptr<MidiBackend> midi_backend = nullptr);

// The shell's hook: keeps the handle for the background threads, starts the library
// maintenance and tells the page of a failed output start ("audio-error").
void setup_hook(AppHandleSlot& slot, const std::optional<std::string>& start_error, std::shared_ptr<EventSink> handle);

// Waits for every library maintenance run that `setup_hook` started to end. The program
// itself never waits (it may quit while a bank is being written); whoever must outlive the
// run's use of the data folder, a test above all, calls this first.
void join_bank_maintenance();

}  // namespace moravox
