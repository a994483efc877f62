/*
 * Stands in for an audio device so that a test can drive a stream by hand. A device built with a
 * script hands its answers to the set-up, and the stream it builds registers itself as the live
 * one when play() is called. From then on the device's pump() and raise_error() reach that
 * stream's callbacks, on the calling thread. Host, device handles and streams share the scripted
 * device by shared pointer, so its counters outlive a closed stream. The device mutex guards the
 * live pointer, the last configuration and the release of a hanging build.
 */
#include "audio/fake_host.hpp"

#include <variant>

namespace moravox {
namespace {
template <typename F>
struct SampleOf;
// Takes the sample type out of a callback's signature. The primary template stays undefined, so a
// callback of another shape fails to compile.
template <typename S>
struct SampleOf<std::function<void(std::span<S>)>> {
  using type = S;
};
}  // namespace

class FakeStream final : public OutputStream {
 public:
  FakeStream(std::shared_ptr<FakeDevice> device, StreamConfig config, DataCallback data, ErrorCallback error)
      : device_(std::move(device)), config_(config), data_(std::move(data)), error_(std::move(error)) {
    device_->streams_alive.fetch_add(1);
  }
  ~FakeStream() override {
    {
      // Waits for a pump or raise in progress, since both hold this mutex while they run a
      // callback. Clearing the pointer here keeps later ones away from the dying stream.
      std::lock_guard lock(device_->mutex_);
      // Another stream may have played since and taken the place; that one must stay live.
      if (device_->live_ == this) device_->live_ = nullptr;
    }
    // As a real stream: the device closes first, then the callbacks and what they own go.
    data_ = DataCallback{};
    error_ = nullptr;
    // Counted down after the callbacks are gone, so a test that sees zero knows their captures
    // have been released.
    device_->streams_alive.fetch_sub(1);
    device_->streams_closed.fetch_add(1);
  }

  std::expected<void, std::string> play() override {
    device_->plays.fetch_add(1);
    std::lock_guard lock(device_->mutex_);
    device_->live_ = this;
    return {};
  }

  // Runs one period in the stream's own sample type, then converts it to floats. The buffer holds
  // frames times channels samples: 4 frames of 2 channels make 8.
  std::vector<float> pump(std::size_t frames) {
    std::vector<float> out(frames * config_.channels);
    std::visit(
        [&](auto& callback) {
          using Sample = typename SampleOf<std::remove_reference_t<decltype(callback)>>::type;
          // An empty callback leaves the period at zeros, which is silence of the full length.
          if (!callback) return;
          std::vector<Sample> block(out.size());
          callback(std::span<Sample>(block));
          for (std::size_t i = 0; i < block.size(); ++i) {
            if constexpr (std::is_same_v<Sample, float>) {
              out[i] = block[i];
            } else if constexpr (std::is_same_v<Sample, std::int16_t>) {
              out[i] = static_cast<float>(block[i]) / 32768.0f;
            } else {
              // Unsigned samples are centred on 32768: 0 becomes -1, 32768 becomes 0 and 49152
              // becomes 0.5.
              out[i] = (static_cast<float>(block[i]) - 32768.0f) / 32768.0f;
            }
          }
        },
        data_);
    return out;
  }

  void raise(const StreamError& e) {
    if (error_) error_(e);
  }

 private:
  std::shared_ptr<FakeDevice> device_;
  StreamConfig config_;
  DataCallback data_;
  ErrorCallback error_;
};

std::optional<StreamConfig> FakeDevice::last_config() {
  std::lock_guard lock(mutex_);
  return last_config_;
}

void FakeDevice::release_hang() {
  std::lock_guard lock(mutex_);
  released_ = true;
  released_cv_.notify_all();
}

// The data callback runs with the mutex held, so it must not call back into a device method that
// locks, or it would deadlock.
std::vector<float> FakeDevice::pump(std::size_t frames) {
  std::lock_guard lock(mutex_);
  if (live_ == nullptr) return {};
  return live_->pump(frames);
}

bool FakeDevice::raise_error(const StreamError& error) {
  std::lock_guard lock(mutex_);
  if (live_ == nullptr) return false;
  live_->raise(error);
  return true;
}

class FakeOutputDevice final : public OutputDevice {
 public:
  explicit FakeOutputDevice(std::shared_ptr<FakeDevice> device) : device_(std::move(device)) {}

  std::expected<std::string, std::string> name() const override {
    if (!device_->script_.name) return std::unexpected(std::string("the device name cannot be read"));
    return *device_->script_.name;
  }
  std::expected<OutputConfig, std::string> default_output_config() override { return device_->script_.default_config; }
  std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs() override {
    device_->range_queries.fetch_add(1);
    return device_->script_.ranges;
  }
  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                               DataCallback data,
                                                                               ErrorCallback error) override {
    device_->builds.fetch_add(1);
    {
      std::unique_lock lock(device_->mutex_);
      // Stored before the wait, so a test can read the configuration of a build that is still
      // hanging.
      device_->last_config_ = config;
      if (device_->script_.hang_in_build) {
        device_->hanging.store(true);
        // The wait gives up the mutex, which lets release_hang() in. The flag is not reset, so
        // later builds pass straight through.
        device_->released_cv_.wait(lock, [&] { return device_->released_; });
        device_->hanging.store(false);
      }
    }
    if (device_->script_.build_error) return std::unexpected(*device_->script_.build_error);
    if (device_->script_.single_open && device_->streams_alive.load() > 0)
      return std::unexpected(std::string(kFakeBusyText));
    return std::make_unique<FakeStream>(device_, config, std::move(data), std::move(error));
  }

 private:
  std::shared_ptr<FakeDevice> device_;
};

FakeHost::FakeHost(std::vector<FakeDeviceScript> devices) {
  for (auto& s : devices) devices_.push_back(std::make_shared<FakeDevice>(std::move(s)));
  // An unreadable name does not match. A default made below is not in the listing and is reached
  // through default_device().
  for (const auto& d : devices_) {
    if (d->script().name == std::optional<std::string>("default")) {
      default_ = d;
      break;
    }
  }
  if (!default_) default_ = std::make_shared<FakeDevice>(FakeDeviceScript{});
}

std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> FakeHost::output_devices() {
  if (listing_error_) return std::unexpected(*listing_error_);
  std::vector<std::unique_ptr<OutputDevice>> list;
  for (const auto& d : devices_) list.push_back(std::make_unique<FakeOutputDevice>(d));
  return list;
}

std::unique_ptr<OutputDevice> FakeHost::default_output_device() { return std::make_unique<FakeOutputDevice>(default_); }

}  // namespace moravox
