/*
 * Opens the live output in one pass, from device to configuration to engine and players to stream.
 * A step that fails returns its error text and ends the set-up there. The engine stack and the
 * consumer ends of the channels move into one render state, which the data callback owns, so the
 * state lives as long as that callback. The error callback holds shares of the restart flag and
 * the audio blocks instead, and so does not keep the render state alive. Starting the returned
 * stream is left to the caller.
 */
#include "audio/output_stream.hpp"

#include <algorithm>
#include <utility>

#include "audio/alsa_host.hpp"
#include "audio/gen_player_setup.hpp"
#include "audio/restart.hpp"
#include "players/classical_player.hpp"

namespace moravox {

// The default device is fetched without listing, so a failing listing matters just to a search by
// name. A listed device whose name cannot be read is passed over, and the first match is moved out
// of the list.
std::expected<std::unique_ptr<OutputDevice>, std::string> find_output_device(AudioHost& host,
                                                                           const std::optional<std::string>& name) {
  if (!name) return host.default_output_device();
  auto devices = host.output_devices();
  if (!devices) return std::unexpected("could not enumerate output devices: " + devices.error());
  for (auto& device : *devices) {
    const auto device_name = device->name();
    if (device_name && *device_name == *name) return std::move(device);
  }
  return std::unexpected("audio output not found: " + *name);
}

// Starts from the device's default and changes the rate if a range allows it. With a default of
// 48000 and a preference of 44100, a range of 8000 to 96000 with the same channels and format
// gives 44100; without such a range the rate stays 48000.
std::expected<StreamConfig, std::string> choose_stream_config(OutputDevice& device, const AudioConfig& config) {
  const auto found = device.default_output_config();
  if (!found) return std::unexpected("no default output config: " + found.error());
  const OutputConfig& def = *found;

  std::uint32_t rate = def.sample_rate;
  std::optional<BufferRange> range = def.buffer;
  if (config.sample_rate && *config.sample_rate != def.sample_rate) {
    const std::uint32_t wanted = *config.sample_rate;
    // An unreadable list or no fitting range keeps the default's rate, quietly.
    if (const auto ranges = device.supported_output_configs()) {
      const auto fits = std::find_if(ranges->begin(), ranges->end(), [&](const OutputConfigRange& r) {
        return r.channels == def.channels && r.format == def.format && r.min_rate <= wanted && wanted <= r.max_rate;
      });
      if (fits != ranges->end()) {
        rate = wanted;
        // The buffer limits must come from the range that holds the new rate. If that range has
        // none, the preferred buffer size is dropped below.
        range = fits->buffer;
      }
    }
  }

  StreamConfig chosen;
  chosen.channels = def.channels;
  chosen.sample_rate = rate;
  chosen.format = def.format;
  if (config.buffer_size && range) {
    // std::clamp needs its lower bound no greater than its upper one, so a maximum below the
    // minimum is raised to it. A preference of 64 in a range of 128 to 4096 becomes 128.
    chosen.buffer = BufferRequest::fixed(std::clamp(*config.buffer_size, range->min, std::max(range->min, range->max)));
  }
  return chosen;
}

std::unique_ptr<EngineStack> make_live_stack(const SynthParams& params, const WavetableMap& wavetables,
                                             std::uint32_t rate) {
  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(params, wavetables, static_cast<float>(rate))));
  auto stack = std::make_unique<EngineStack>(std::move(engines));
  stack->set_mix_gain(kLiveMixGain);
  stack->set_final_gain(params.finalGain);  // held to 0..2 by the stack
  return stack;
}

namespace {

// Must agree with the switch in open_output_stream, whose default case makes a 16-bit unsigned
// callback: a format added here needs its own case there.
bool writes_format(SampleFormat f) {
  return f == SampleFormat::F32 || f == SampleFormat::I16 || f == SampleFormat::U16;
}

// The state is held by shared pointer because std::function requires a copyable target; copies of
// the callback then share one state.
template <typename Sample>
DataCallback callback_for(std::shared_ptr<RenderState> state) {
  return std::function<void(std::span<Sample>)>(
      [state = std::move(state)](std::span<Sample> out) { audio_callback(*state, out); });
}

}  // namespace

// `channels` is taken by value, so a return before the render state is made destroys its receiver.
// That closes the command channel, and later sends drop their commands.
std::expected<OpenedOutput, std::string> open_output_stream(const std::optional<std::string>& device_name,
                                                            const AudioConfig& config, const SynthParams& params,
                                                            const WavetableMap& wavetables, OutputChannels channels,
                                                            const OutputSetup& setup) {
  std::shared_ptr<AudioHost> host = setup.host ? setup.host : default_audio_host();
  auto device = find_output_device(*host, device_name);
  if (!device) return std::unexpected(device.error());
  // The name kept is the device's own ("default" for the default device).
  std::string name = (*device)->name().value_or(device_name.value_or("default"));

  auto chosen = choose_stream_config(**device, config);
  if (!chosen) return std::unexpected(chosen.error());
  // Nothing else the set-up builds can fail, so the format is checked before the
  // instrument and the players are made for nothing.
  if (!writes_format(chosen->format))
    return std::unexpected("unsupported output sample format: " + std::string(sample_format_name(chosen->format)));

  auto stack = make_live_stack(params, wavetables, chosen->sample_rate);
  {
    const std::function<std::uint32_t()> seeds =
        setup.clock_seed ? setup.clock_seed : std::function<std::uint32_t()>(process_clock_seed);
    PlayerParts parts = make_player_parts(chosen->sample_rate, seeds);
    if (setup.install_players) {
      setup.install_players(*stack, std::move(parts));
    } else {
      install_generative_player(*stack, parts.ambient);
      install_classical_player(*stack, parts.classical);
    }
  }

  // Copied before `channels.blocks` is moved into the render state, as the error callback needs
  // its own share.
  const std::shared_ptr<AudioBlocks> fault_blocks = channels.blocks;
  RenderState::Setup rs;
  rs.sample_rate = chosen->sample_rate;
  rs.channels = chosen->channels;
  // A fixed buffer request larger than the minimum raises the block size; with no request the
  // minimum stands.
  rs.max_block_frames = std::max<std::size_t>(kMinRenderFrames, chosen->buffer.frames.value_or(0));
  auto state = std::make_shared<RenderState>(std::move(channels.commands), std::move(channels.returns),
                                             std::move(channels.blocks), std::move(stack), std::move(rs));

  DataCallback data;
  switch (chosen->format) {
    case SampleFormat::F32: data = callback_for<float>(std::move(state)); break;
    case SampleFormat::I16: data = callback_for<std::int16_t>(std::move(state)); break;
    default: data = callback_for<std::uint16_t>(std::move(state)); break;
  }
  // A stream that plays no more is marked stopped with its error before the watchdog is
  // told, so a status read in between says why there is no sound.
  ErrorCallback error = [flag = channels.restart_flag, fault_blocks](const StreamError& e) {
    // Other errors are still passed on below, but neither record a stop reason nor ring the
    // watchdog.
    const bool ended = e.device_gone || e.stopped;
    if (ended && fault_blocks) {
      std::lock_guard<std::mutex> held(fault_blocks->fault_mutex);
      fault_blocks->stopped_by = e.description;
    }
    // The call takes the flag by reference, so a missing flag is replaced by a local one whose
    // value is discarded.
    std::atomic<bool> unused{false};
    stream_error_callback(e.description, ended, flag ? *flag : unused);
    if (ended) ring_audio_watchdog();
  };

  auto stream = (*device)->build_output_stream(*chosen, std::move(data), std::move(error));
  if (!stream) return std::unexpected("could not open the output stream: " + stream.error());

  // The rate, channels and buffer reported are those requested in `chosen`, not values read back
  // from the stream.
  OpenedOutput opened;
  opened.device_name = std::move(name);
  opened.stream = std::move(*stream);
  opened.sample_rate = chosen->sample_rate;
  opened.channels = chosen->channels;
  opened.buffer = chosen->buffer;
  return opened;
}

}  // namespace moravox
