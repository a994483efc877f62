// Opening the live output: the device by name (or the default one), the stream
// configuration from the device's default and the user's preferred rate and buffer size,
// everything the audio callback owns, and a callback-driven stream in the device's sample
// format with the matching callback and the error callback. Runs on the audio thread, once
// per start of the output; the stream comes back built, not yet playing.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "audio/audio_callback.hpp"
#include "audio/audio_host.hpp"
#include "audio/player_parts.hpp"
#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

inline constexpr float kLiveMixGain = 1.24f;

// The user's preferred stream configuration; neither is set by default.
struct AudioConfig {
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> buffer_size;  // frames
  bool operator==(const AudioConfig&) const = default;
};

struct OpenedOutput {
  std::string device_name;
  std::unique_ptr<OutputStream> stream;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  BufferRequest buffer;
};

// Installs the players into the stack from their parts. Without one the set-up builds the
// players that exist; a caller (a test) may install stand-ins.
using PlayerInstaller = std::function<void(EngineStack& stack, PlayerParts parts)>;

// What the set-up takes from its surroundings beyond the output's own arguments.
struct OutputSetup {
  std::shared_ptr<AudioHost> host;           // the ALSA host when empty
  // The players' clock seeds, one per call; `process_clock_seed` when empty.
  std::function<std::uint32_t()> clock_seed;
  PlayerInstaller install_players;
};

// No name: the default device. A name: the first listed device whose name is byte-equal.
std::expected<std::unique_ptr<OutputDevice>, std::string> find_output_device(AudioHost& host,
                                                                           const std::optional<std::string>& name);

// The configuration asked of the device: its default's channels, format and rate, the
// preferred rate where a range of the same channels and format holds it, and the preferred
// buffer size held to the chosen range (the device default without a preference or range).
std::expected<StreamConfig, std::string> choose_stream_config(OutputDevice& device, const AudioConfig& config);

// The live engine stack for a patch at `rate`: mix gain 1.24, the patch's final gain held
// to 0..2, no players.
std::unique_ptr<EngineStack> make_live_stack(const SynthParams& params, const WavetableMap& wavetables,
                                             std::uint32_t rate);

struct OutputChannels {
  CommandReceiver commands;
  std::shared_ptr<ReturnChannel> returns;
  std::shared_ptr<AudioBlocks> blocks;
  std::shared_ptr<std::atomic<bool>> restart_flag;
};

std::expected<OpenedOutput, std::string> open_output_stream(const std::optional<std::string>& device_name,
                                                            const AudioConfig& config, const SynthParams& params,
                                                            const WavetableMap& wavetables, OutputChannels channels,
                                                            const OutputSetup& setup);

}  // namespace moravox
