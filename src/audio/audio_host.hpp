// The audio output library as the program uses it: a host lists output devices and names
// the default one; a device tells its default and supported output configurations and
// builds a callback-driven output stream; a stream, once asked to play, calls its data
// callback from a worker thread of its own, once per period, and its error callback on
// stream errors. `AlsaHost` is the real one over alsa-lib; `FakeHost` scripts devices for
// tests. Everything here is called off the audio callback's thread, except the callbacks.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace moravox {

enum class SampleFormat : std::uint8_t { I8, I16, I32, I64, U8, U16, U32, U64, F32, F64 };

// "I8", "I16", … "F64".
std::string_view sample_format_name(SampleFormat format);

// A range of period sizes in frames, both ends included.
struct BufferRange {
  std::uint32_t min = 0;
  std::uint32_t max = 0;
  bool operator==(const BufferRange&) const = default;
};

// A device's default output configuration. No buffer range means the device gives none.
struct OutputConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  SampleFormat format = SampleFormat::F32;
  std::optional<BufferRange> buffer;
};

// One supported output configuration range.
struct OutputConfigRange {
  std::uint16_t channels = 2;
  SampleFormat format = SampleFormat::F32;
  std::uint32_t min_rate = 0;
  std::uint32_t max_rate = 0;
  std::optional<BufferRange> buffer;
};

// The buffer size asked of the device (the ALSA period): its default, or a fixed count.
struct BufferRequest {
  std::optional<std::uint32_t> frames;  // none: the device default
  static BufferRequest device_default() { return {}; }
  static BufferRequest fixed(std::uint32_t n) { return {n}; }
  bool operator==(const BufferRequest&) const = default;
};

struct StreamConfig {
  std::uint16_t channels = 2;
  std::uint32_t sample_rate = 48000;
  BufferRequest buffer;
  SampleFormat format = SampleFormat::F32;
};

// A stream error as the error callback receives it.
struct StreamError {
  std::string description;
  bool device_gone = false;  // the device is no longer available
  bool stopped = false;      // the stream plays no more (it could not recover)
};

// One period of interleaved samples in the stream's format.
using DataCallback = std::variant<std::function<void(std::span<float>)>, std::function<void(std::span<std::int16_t>)>,
                                  std::function<void(std::span<std::uint16_t>)>>;
using ErrorCallback = std::function<void(const StreamError&)>;

// A built stream. Destroying it stops the worker (if playing), closes the device and then
// drops the callbacks, on the destroying thread.
class OutputStream {
 public:
  virtual ~OutputStream() = default;
  virtual std::expected<void, std::string> play() = 0;
};

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;
  virtual std::expected<std::string, std::string> name() const = 0;
  virtual std::expected<OutputConfig, std::string> default_output_config() = 0;
  virtual std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs() = 0;
  virtual std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                                       DataCallback data,
                                                                                       ErrorCallback error) = 0;
};

class AudioHost {
 public:
  virtual ~AudioHost() = default;
  virtual std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() = 0;
  // Never fails: a device that is only opened when asked.
  virtual std::unique_ptr<OutputDevice> default_output_device() = 0;
};

// The host the live output uses: alsa-lib.
std::shared_ptr<AudioHost> default_audio_host();

}  // namespace moravox
