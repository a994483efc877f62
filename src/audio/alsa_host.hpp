// The audio host over alsa-lib. Devices are the PCM hints that `aplay -L` lists for
// playback; a device is opened only for as long as each question needs. "Buffer size" is
// the ALSA period. The stream's worker writes one period at a time with blocking writes:
// an underrun (EPIPE) is recovered and reported once, a suspend is resumed, and the errors
// that mean the device is gone (ENODEV, EBADFD, ENXIO) are reported as such and end the
// worker.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "audio/audio_host.hpp"

namespace moravox {

// What the worker does about an error of a write.
enum class WriteErrorAction : std::uint8_t {
  RecoverUnderrun,  // EPIPE: prepare again; reported once per stream, never a device loss
  Resume,           // ESTRPIPE: the device was suspended
  Retry,            // EAGAIN, EINTR: write again
  DeviceGone,       // ENODEV, EBADFD, ENXIO: report the loss and stop
  Fail,             // anything else: report and try a recovery, stop when that fails
};
// `error` is a negative error number as alsa-lib returns it.
WriteErrorAction classify_write_error(int error);

// alsa-lib prints its own diagnostics to standard error; every failure the program cares
// about comes back as an error number, so they are turned off for the process, once.
void silence_alsa_messages();

// The playback PCM names as `aplay -L` lists them, in the same order, or alsa-lib's error.
std::expected<std::vector<std::string>, std::string> alsa_playback_names();

class AlsaHost final : public AudioHost {
 public:
  std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() override;
  std::unique_ptr<OutputDevice> default_output_device() override;
};

// A device by its PCM name, whether listed or not.
std::unique_ptr<OutputDevice> make_alsa_device(std::string name);

}  // namespace moravox
