// The live output's own thread, "moravox-audio": it opens the output stream, starts it,
// tells its starter how that went, and then only frees what the audio callback hands back
// until it is told to stop; then it closes the stream. `start_audio_thread` makes the
// thread with its channels and shared blocks and waits (10 seconds unless told otherwise)
// for the report; the `AudioRuntime` it gives is the running output's handle, and dropping
// it stops the thread and waits until the stream is closed.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "audio/engine_link.hpp"
#include "audio/output_stream.hpp"
#include "audio/return_path.hpp"
#include "audio/status_blocks.hpp"

namespace moravox {

inline constexpr std::string_view kAudioThreadName = "moravox-audio";
inline constexpr std::chrono::seconds kAudioStartDeadline{10};
inline constexpr std::string_view kAudioStartTimeoutText = "the audio device did not start in time";

struct AudioStartOptions {
  OutputSetup output;
  std::chrono::steady_clock::duration start_deadline = kAudioStartDeadline;
};

struct AudioRuntime {
  AudioRuntime(CommandSender sender, std::shared_ptr<ReturnChannel> stop) : commands(std::move(sender)), stop_sender(std::move(stop)) {}
  AudioRuntime(const AudioRuntime&) = delete;
  AudioRuntime& operator=(const AudioRuntime&) = delete;
  // Sends the stop item (waiting while the return channel is full), then waits for the
  // audio thread to close its stream and end.
  ~AudioRuntime();

  CommandSender commands;
  std::shared_ptr<ReturnChannel> stop_sender;
  std::string device_name;
  BufferRequest buffer;
  std::shared_ptr<std::atomic<bool>> restart_flag;
  std::shared_ptr<AudioBlocks> blocks;
  std::thread thread;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  // What this output was started with, so a restart that cannot open its new output can
  // open this one again.
  std::optional<std::string> requested_device;
  AudioConfig config;
};

// Opens the output on its own thread and waits for it. Fails with "could not spawn the
// audio thread: …", with the set-up's error unchanged (the thread has ended by then), or
// with "the audio device did not start in time" (the thread is told to stop and ends by
// itself; if it opens its stream later, it closes it without starting it).
std::expected<std::unique_ptr<AudioRuntime>, std::string> start_audio_thread(std::optional<std::string> device_name,
                                                                           const AudioConfig& config,
                                                                           const SynthParams& params,
                                                                           const WavetableMap& wavetables,
                                                                           const AudioStartOptions& options = {});

}  // namespace moravox
