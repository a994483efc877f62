// A scripted audio host with the real host's interface, for tests: each device answers its
// name, configurations and stream build as scripted, and counts what was asked of it. A
// stream plays nothing by itself; the test pumps periods through its data callback and
// raises errors through its error callback, so every step is deterministic.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio/audio_host.hpp"

namespace moravox {

struct FakeDeviceScript {
  std::optional<std::string> name = std::string("default");  // none: the name cannot be read
  std::expected<OutputConfig, std::string> default_config = OutputConfig{};
  std::expected<std::vector<OutputConfigRange>, std::string> ranges = std::vector<OutputConfigRange>{};
  std::optional<std::string> build_error;  // the build fails with this text
  bool hang_in_build = false;              // the build waits until release_hang()
  bool single_open = false;                // a build while a stream lives fails, as on hw devices
};

inline constexpr std::string_view kFakeBusyText = "Device or resource busy";

// One scripted device and its record; shared by the host, the devices it hands out and the
// streams they build, and safe to read from any thread.
class FakeDevice {
 public:
  explicit FakeDevice(FakeDeviceScript script) : script_(std::move(script)) {}

  const FakeDeviceScript& script() const { return script_; }

  std::atomic<int> range_queries{0};
  std::atomic<int> builds{0};
  std::atomic<int> plays{0};
  std::atomic<int> streams_alive{0};
  std::atomic<int> streams_closed{0};
  std::atomic<bool> hanging{false};  // a build is waiting now

  // The configuration of the last build.
  std::optional<StreamConfig> last_config();

  // Lets a hanging build go on (and every later one through).
  void release_hang();

  // One period of `frames` through the live, playing stream's data callback; its samples
  // as floats (16-bit formats scaled to -1..1). Empty when no stream plays.
  std::vector<float> pump(std::size_t frames);
  // Raises a stream error on the live stream; false when there is none.
  bool raise_error(const StreamError& error);

 private:
  friend class FakeOutputDevice;
  friend class FakeStream;
  FakeDeviceScript script_;
  std::mutex mutex_;
  std::condition_variable released_cv_;
  bool released_ = false;
  std::optional<StreamConfig> last_config_;
  class FakeStream* live_ = nullptr;  // under mutex_
};

class FakeHost final : public AudioHost {
 public:
  // The listing holds `devices` in order; the default device is the first one whose script
  // names it "default", else a stand-in with the default script.
  explicit FakeHost(std::vector<FakeDeviceScript> devices);

  // Makes the listing fail with this text.
  void fail_listing(std::string error) { listing_error_ = std::move(error); }

  FakeDevice& device(std::size_t index) { return *devices_.at(index); }
  FakeDevice& default_device() { return *default_; }

  std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> output_devices() override;
  std::unique_ptr<OutputDevice> default_output_device() override;

 private:
  std::vector<std::shared_ptr<FakeDevice>> devices_;
  std::shared_ptr<FakeDevice> default_;
  std::optional<std::string> listing_error_;
};

}  // namespace moravox
