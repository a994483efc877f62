#include "audio/alsa_host.hpp"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <utility>

#include "audio/realtime.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

// Channel counts above this are not offered as ranges (a plug device accepts thousands).
constexpr unsigned kMaxListedChannels = 32;

// The longest buffer an output opened with the device's default size may take: 100 ms.
constexpr unsigned kDefaultBufferCapUs = 100'000;

// The formats the program can name, native byte order, in the order the default
// configuration prefers them: the three the callback writes first.
struct FormatPair {
  snd_pcm_format_t alsa;
  SampleFormat ours;
};
constexpr std::array<FormatPair, 8> kFormats = {{
    {SND_PCM_FORMAT_FLOAT, SampleFormat::F32},
    {SND_PCM_FORMAT_S16, SampleFormat::I16},
    {SND_PCM_FORMAT_U16, SampleFormat::U16},
    {SND_PCM_FORMAT_S32, SampleFormat::I32},
    {SND_PCM_FORMAT_U32, SampleFormat::U32},
    {SND_PCM_FORMAT_FLOAT64, SampleFormat::F64},
    {SND_PCM_FORMAT_S8, SampleFormat::I8},
    {SND_PCM_FORMAT_U8, SampleFormat::U8},
}};

snd_pcm_format_t to_alsa(SampleFormat f) {
  for (const auto& p : kFormats) {
    if (p.ours == f) return p.alsa;
  }
  return SND_PCM_FORMAT_UNKNOWN;
}

std::string alsa_error(std::string_view call, std::string_view pcm, int err) {
  std::string text(call);
  text += " '";
  text += pcm;
  text += "' failed: ";
  // alsa-lib returns negative error numbers, and its own codes above SND_ERROR_BEGIN.
  if (err < 0 && -err < SND_ERROR_BEGIN) {
    text += system_error_text(-err);
  } else {
    text += snd_strerror(err);
  }
  return text;
}

struct PcmCloser {
  void operator()(snd_pcm_t* p) const { snd_pcm_close(p); }
};
using PcmHandle = std::unique_ptr<snd_pcm_t, PcmCloser>;
struct HwFree {
  void operator()(snd_pcm_hw_params_t* p) const { snd_pcm_hw_params_free(p); }
};
using HwParams = std::unique_ptr<snd_pcm_hw_params_t, HwFree>;

void silence_alsa_once();

std::expected<PcmHandle, std::string> open_pcm(const std::string& name, int mode) {
  silence_alsa_once();
  snd_pcm_t* pcm = nullptr;
  const int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_PLAYBACK, mode);
  if (err < 0) return std::unexpected(alsa_error("snd_pcm_open", name, err));
  return PcmHandle(pcm);
}

std::expected<HwParams, std::string> any_params(snd_pcm_t* pcm, const std::string& name) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (int err = snd_pcm_hw_params_malloc(&hw); err < 0) return std::unexpected(alsa_error("snd_pcm_hw_params_malloc", name, err));
  HwParams held(hw);
  if (int err = snd_pcm_hw_params_any(pcm, hw); err < 0) return std::unexpected(alsa_error("snd_pcm_hw_params_any", name, err));
  if (int err = snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED); err < 0)
    return std::unexpected(alsa_error("snd_pcm_hw_params_set_access", name, err));
  return held;
}

// alsa-lib prints its own diagnostics to standard error; every failure the program cares
// about comes back as an error number, which the texts above carry, so they are silenced.
void quiet_alsa_messages(const char*, int, const char*, int, const char*, ...) {}
void silence_alsa_once() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(&quiet_alsa_messages); });
}

HwParams copy_params(const snd_pcm_hw_params_t* from) {
  snd_pcm_hw_params_t* hw = nullptr;
  if (snd_pcm_hw_params_malloc(&hw) < 0) return nullptr;
  snd_pcm_hw_params_copy(hw, from);
  return HwParams(hw);
}

std::optional<BufferRange> period_range(const snd_pcm_hw_params_t* hw) {
  snd_pcm_uframes_t lo = 0, hi = 0;
  int dir = 0;
  if (snd_pcm_hw_params_get_period_size_min(hw, &lo, &dir) < 0) return std::nullopt;
  dir = 0;
  if (snd_pcm_hw_params_get_period_size_max(hw, &hi, &dir) < 0) return std::nullopt;
  // With the rate still free a plug reports 0 frames as its smallest period.
  lo = std::max<snd_pcm_uframes_t>(lo, 1);
  if (hi < lo) return std::nullopt;
  const auto cap = [](snd_pcm_uframes_t v) {
    return static_cast<std::uint32_t>(std::min<snd_pcm_uframes_t>(v, UINT32_MAX));
  };
  return BufferRange{cap(lo), cap(hi)};
}

// What a device in use answered when its stream was built. A device that allows one open
// at a time (a hw device) cannot be opened to ask it again while it plays, so questions
// about it are answered from here until its stream closes.
struct InUse {
  std::string name;
  OutputConfig defaults;
  std::expected<std::vector<OutputConfigRange>, std::string> ranges;
  int streams = 0;
};
std::mutex& in_use_mutex() {
  static std::mutex m;
  return m;
}
std::vector<InUse>& in_use() {
  static std::vector<InUse> list;
  return list;
}
std::optional<InUse> find_in_use(const std::string& name) {
  std::lock_guard held(in_use_mutex());
  for (const InUse& u : in_use())
    if (u.name == name) return u;
  return std::nullopt;
}
void note_in_use(InUse entry) {
  std::lock_guard held(in_use_mutex());
  for (InUse& u : in_use()) {
    if (u.name == entry.name) {
      u.defaults = entry.defaults;
      u.ranges = std::move(entry.ranges);
      ++u.streams;
      return;
    }
  }
  entry.streams = 1;
  in_use().push_back(std::move(entry));
}
void note_closed(const std::string& name) {
  std::lock_guard held(in_use_mutex());
  auto& list = in_use();
  for (auto it = list.begin(); it != list.end(); ++it) {
    if (it->name == name && --it->streams <= 0) {
      list.erase(it);
      return;
    }
  }
}

// The default configuration of an opened device, from its unrestricted parameter space
// (which is left as it was).
std::expected<OutputConfig, std::string> read_default_config(snd_pcm_t* p, const snd_pcm_hw_params_t* any,
                                                             const std::string& name) {
  HwParams held = copy_params(any);
  if (!held) return std::unexpected(alsa_error("snd_pcm_hw_params_malloc", name, -ENOMEM));
  snd_pcm_hw_params_t* h = held.get();
  OutputConfig config;
  bool found = false;
  for (const auto& f : kFormats) {
    if (snd_pcm_hw_params_test_format(p, h, f.alsa) == 0) {
      config.format = f.ours;
      found = true;
      if (int err = snd_pcm_hw_params_set_format(p, h, f.alsa); err < 0)
        return std::unexpected(alsa_error("snd_pcm_hw_params_set_format", name, err));
      break;
    }
  }
  if (!found) return std::unexpected(alsa_error("snd_pcm_hw_params_test_format", name, -EINVAL));

  unsigned channels = 2;
  if (snd_pcm_hw_params_test_channels(p, h, channels) != 0) {
    if (int err = snd_pcm_hw_params_get_channels_min(h, &channels); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params_get_channels_min", name, err));
  }
  if (int err = snd_pcm_hw_params_set_channels(p, h, channels); err < 0)
    return std::unexpected(alsa_error("snd_pcm_hw_params_set_channels", name, err));
  config.channels = static_cast<std::uint16_t>(std::min(channels, 65535u));

  // 48 kHz where the device has it, else the rate nearest to it.
  unsigned rate = 48000;
  int dir = 0;
  if (int err = snd_pcm_hw_params_set_rate_near(p, h, &rate, &dir); err < 0)
    return std::unexpected(alsa_error("snd_pcm_hw_params_set_rate_near", name, err));
  config.sample_rate = rate;
  config.buffer = period_range(h);
  return config;
}

std::expected<std::vector<OutputConfigRange>, std::string> read_ranges(snd_pcm_t* p, const snd_pcm_hw_params_t* any,
                                                                       const std::string& name) {
  unsigned cmin = 0, cmax = 0;
  if (int err = snd_pcm_hw_params_get_channels_min(any, &cmin); err < 0)
    return std::unexpected(alsa_error("snd_pcm_hw_params_get_channels_min", name, err));
  if (int err = snd_pcm_hw_params_get_channels_max(any, &cmax); err < 0)
    return std::unexpected(alsa_error("snd_pcm_hw_params_get_channels_max", name, err));
  cmax = std::min(cmax, kMaxListedChannels);

  std::vector<OutputConfigRange> ranges;
  for (const auto& f : kFormats) {
    HwParams probe = copy_params(any);
    if (!probe || snd_pcm_hw_params_test_format(p, probe.get(), f.alsa) != 0) continue;
    for (unsigned c = cmin; c <= cmax; ++c) {
      HwParams one = copy_params(any);
      if (!one) continue;
      if (snd_pcm_hw_params_set_format(p, one.get(), f.alsa) < 0) continue;
      if (snd_pcm_hw_params_set_channels(p, one.get(), c) < 0) continue;
      unsigned lo = 0, hi = 0;
      int dir = 0;
      if (snd_pcm_hw_params_get_rate_min(one.get(), &lo, &dir) < 0) continue;
      dir = 0;
      if (snd_pcm_hw_params_get_rate_max(one.get(), &hi, &dir) < 0) continue;
      ranges.push_back({static_cast<std::uint16_t>(c), f.ours, lo, hi, period_range(one.get())});
    }
  }
  return ranges;
}

// The period asked for when the user has no preference: about 5 ms (256 frames at 48 kHz,
// scaled with the rate), two of them in the buffer, so a key sounds within about 10 ms.
constexpr double kDefaultPeriodSeconds = 256.0 / 48000.0;
constexpr unsigned kDefaultPeriods = 2;
// A fixed request keeps three periods: a little more room for small blocks.
constexpr unsigned kFixedPeriods = 2;
// How long one wait for room lasts before the worker looks at its stop flag again.
constexpr int kRoomWaitMs = 100;

snd_pcm_uframes_t default_period_frames(unsigned rate) {
  const double frames = kDefaultPeriodSeconds * static_cast<double>(rate);
  return std::max<snd_pcm_uframes_t>(16, static_cast<snd_pcm_uframes_t>(frames + 0.5));
}

// Asks for `periods` periods of about `period` frames, within the device's range; false
// (with the space untouched) when the device cannot.
bool ask_periods(snd_pcm_t* p, snd_pcm_hw_params_t* h, snd_pcm_uframes_t period, unsigned periods) {
  HwParams trial = copy_params(h);
  if (!trial) return false;
  int dir = 0;
  if (snd_pcm_hw_params_set_period_size_near(p, trial.get(), &period, &dir) < 0) return false;
  unsigned count = periods;
  dir = 0;
  if (snd_pcm_hw_params_set_periods_near(p, trial.get(), &count, &dir) < 0) {
    snd_pcm_uframes_t buffer = period * periods;
    if (snd_pcm_hw_params_set_buffer_size_near(p, trial.get(), &buffer) < 0) return false;
  }
  snd_pcm_hw_params_copy(h, trial.get());
  return true;
}

// ---- The stream -------------------------------------------------------------------------------

class AlsaStream final : public OutputStream {
 public:
  AlsaStream(PcmHandle pcm, std::string name, std::uint16_t channels, snd_pcm_uframes_t period, DataCallback data,
             ErrorCallback error)
      : pcm_(std::move(pcm)),
        name_(std::move(name)),
        channels_(channels),
        period_(period),
        data_(std::move(data)),
        error_(std::move(error)) {}

  ~AlsaStream() override {
    stop_.store(true, std::memory_order_release);
    if (worker_.joinable()) worker_.join();
    if (pcm_) snd_pcm_drop(pcm_.get());
    pcm_.reset();  // closes the device before the callbacks (and what they own) go
    note_closed(name_);
  }

  std::expected<void, std::string> play() override {
    if (worker_.joinable()) return {};
    try {
      worker_ = std::thread([this] { run(); });
    } catch (const std::system_error& e) {
      return std::unexpected(std::string("could not start the output worker: ") + system_error_text(e.code().value()));
    }
    return {};
  }

 private:
  void run() {
    // This thread runs the audio callback: a block preempted past its deadline is a gap.
    (void)request_realtime_for_this_thread();
    std::visit([this](auto& callback) { loop(callback); }, data_);
  }

  // The block is rendered only once the device has room for all of it: rendered first and
  // then held in a blocking write, it would wait up to a period with the commands of the
  // moment before, which a key press hears as a period more of delay.
  template <typename Sample>
  void loop(std::function<void(std::span<Sample>)>& callback) {
    // Sized once here, off the callback: one period of interleaved samples.
    std::vector<Sample> buffer(static_cast<std::size_t>(period_) * channels_);
    bool underrun_reported = false;
    while (!stop_.load(std::memory_order_acquire)) {
      if (const int err = wait_for_room(); err < 0) {
        if (!get_over(err, underrun_reported)) return;
        continue;
      }
      callback(std::span<Sample>(buffer));
      snd_pcm_uframes_t done = 0;
      while (done < period_ && !stop_.load(std::memory_order_acquire)) {
        const snd_pcm_sframes_t n =
            snd_pcm_writei(pcm_.get(), buffer.data() + done * channels_, period_ - done);
        if (n >= 0) {
          done += static_cast<snd_pcm_uframes_t>(n);
          continue;
        }
        if (!get_over(static_cast<int>(n), underrun_reported)) return;
      }
    }
  }

  // Waits until a whole period fits; 0, or the error the device answered instead.
  int wait_for_room() {
    while (!stop_.load(std::memory_order_acquire)) {
      const snd_pcm_sframes_t avail = snd_pcm_avail_update(pcm_.get());
      if (avail < 0) return static_cast<int>(avail);
      if (static_cast<snd_pcm_uframes_t>(avail) >= period_) return 0;
      // Not yet started (the first periods fill the buffer): the write does not wait.
      if (snd_pcm_state(pcm_.get()) != SND_PCM_STATE_RUNNING) return 0;
      if (const int r = snd_pcm_wait(pcm_.get(), kRoomWaitMs); r < 0) return r;
    }
    return 0;
  }

  // What a failed wait or write leads to; false when the worker has ended (reported).
  bool get_over(int err, bool& underrun_reported) {
    switch (classify_write_error(err)) {
      case WriteErrorAction::Retry:
        return true;
      case WriteErrorAction::RecoverUnderrun:
        if (!underrun_reported) {
          underrun_reported = true;
          report({"output underrun (recovered; later ones are not reported)", false});
        }
        if (int r = snd_pcm_prepare(pcm_.get()); r < 0) {
          end_with("snd_pcm_prepare", r);
          return false;
        }
        return true;
      case WriteErrorAction::Resume: {
        int r = 0;
        while ((r = snd_pcm_resume(pcm_.get())) == -EAGAIN && !stop_.load(std::memory_order_acquire))
          std::this_thread::sleep_for(std::chrono::milliseconds(10));
        if (r < 0 && (r = snd_pcm_prepare(pcm_.get())) < 0) {
          end_with("snd_pcm_prepare", r);
          return false;
        }
        return true;
      }
      case WriteErrorAction::DeviceGone:
        report({alsa_error("snd_pcm_writei", name_, err), true, true});
        return false;
      case WriteErrorAction::Fail:
        // What the stream cannot get over ends it, and the output is opened again.
        if (snd_pcm_recover(pcm_.get(), err, 1) < 0) {
          end_with("snd_pcm_writei", err);
          return false;
        }
        report({alsa_error("snd_pcm_writei", name_, err), false});
        return true;
    }
    return true;
  }

  // The worker ends: the stream plays no more and the output must be opened again.
  void end_with(std::string_view call, int err) { report({alsa_error(call, name_, err), false, true}); }
  void report(const StreamError& e) {
    if (error_) error_(e);
  }

  PcmHandle pcm_;
  std::string name_;
  std::uint16_t channels_;
  snd_pcm_uframes_t period_;
  DataCallback data_;
  ErrorCallback error_;
  std::atomic<bool> stop_{false};
  std::thread worker_;
};

// ---- The device -------------------------------------------------------------------------------

class AlsaDevice final : public OutputDevice {
 public:
  explicit AlsaDevice(std::string name) : name_(std::move(name)) {}

  std::expected<std::string, std::string> name() const override { return name_; }

  std::expected<OutputConfig, std::string> default_output_config() override {
    if (auto used = find_in_use(name_)) return used->defaults;
    auto pcm = open_pcm(name_, SND_PCM_NONBLOCK);
    if (!pcm) return std::unexpected(pcm.error());
    auto hw = any_params(pcm->get(), name_);
    if (!hw) return std::unexpected(hw.error());
    return read_default_config(pcm->get(), hw->get(), name_);
  }

  std::expected<std::vector<OutputConfigRange>, std::string> supported_output_configs() override {
    if (auto used = find_in_use(name_)) return used->ranges;
    auto pcm = open_pcm(name_, SND_PCM_NONBLOCK);
    if (!pcm) return std::unexpected(pcm.error());
    auto hw = any_params(pcm->get(), name_);
    if (!hw) return std::unexpected(hw.error());
    return read_ranges(pcm->get(), hw->get(), name_);
  }

  std::expected<std::unique_ptr<OutputStream>, std::string> build_output_stream(const StreamConfig& config,
                                                                               DataCallback data,
                                                                               ErrorCallback error) override {
    const snd_pcm_format_t format = to_alsa(config.format);
    const bool callback_fits =
        (config.format == SampleFormat::F32 && std::holds_alternative<std::function<void(std::span<float>)>>(data)) ||
        (config.format == SampleFormat::I16 &&
         std::holds_alternative<std::function<void(std::span<std::int16_t>)>>(data)) ||
        (config.format == SampleFormat::U16 &&
         std::holds_alternative<std::function<void(std::span<std::uint16_t>)>>(data));
    if (format == SND_PCM_FORMAT_UNKNOWN || !callback_fits)
      return std::unexpected(std::string("the data callback does not write ") +
                             std::string(sample_format_name(config.format)));

    auto pcm = open_pcm(name_, 0);
    if (!pcm) return std::unexpected(pcm.error());
    snd_pcm_t* p = pcm->get();
    auto hw = any_params(p, name_);
    if (!hw) return std::unexpected(hw.error());
    snd_pcm_hw_params_t* h = hw->get();
    // While this stream plays, questions about the device are answered from what it says now.
    InUse answers{name_, {}, std::vector<OutputConfigRange>{}, 0};
    if (auto def = read_default_config(p, h, name_)) answers.defaults = *def;
    answers.ranges = read_ranges(p, h, name_);
    if (int err = snd_pcm_hw_params_set_format(p, h, format); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params_set_format", name_, err));
    if (int err = snd_pcm_hw_params_set_channels(p, h, config.channels); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params_set_channels", name_, err));
    if (int err = snd_pcm_hw_params_set_rate(p, h, config.sample_rate, 0); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params_set_rate", name_, err));
    if (config.buffer.frames) {
      snd_pcm_uframes_t period = *config.buffer.frames;
      int dir = 0;
      if (int err = snd_pcm_hw_params_set_period_size_near(p, h, &period, &dir); err < 0)
        return std::unexpected(alsa_error("snd_pcm_hw_params_set_period_size_near", name_, err));
      // Room for a few periods, so one late period does not underrun at once.
      snd_pcm_uframes_t buffer = period * kFixedPeriods;
      if (int err = snd_pcm_hw_params_set_buffer_size_near(p, h, &buffer); err < 0)
        return std::unexpected(alsa_error("snd_pcm_hw_params_set_buffer_size_near", name_, err));
    } else if (!ask_periods(p, h, default_period_frames(config.sample_rate), kDefaultPeriods)) {
      // Left free, alsa-lib takes the largest buffer the device allows, and a key would sound
      // long after it was pressed. A device that cannot hold the cap keeps its default.
      unsigned int longest_us = kDefaultBufferCapUs;
      int dir = 0;
      snd_pcm_hw_params_set_buffer_time_max(p, h, &longest_us, &dir);
    }
    if (int err = snd_pcm_hw_params(p, h); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params", name_, err));
    snd_pcm_uframes_t period = 0;
    int dir = 0;
    if (int err = snd_pcm_hw_params_get_period_size(h, &period, &dir); err < 0)
      return std::unexpected(alsa_error("snd_pcm_hw_params_get_period_size", name_, err));
    if (period == 0) period = 1024;
    if (int err = snd_pcm_prepare(p); err < 0) return std::unexpected(alsa_error("snd_pcm_prepare", name_, err));
    note_in_use(std::move(answers));
    return std::make_unique<AlsaStream>(std::move(*pcm), name_, config.channels, period, std::move(data),
                                        std::move(error));
  }

 private:
  std::string name_;
};

}  // namespace

WriteErrorAction classify_write_error(int error) {
  switch (-error) {
    case EPIPE:
      return WriteErrorAction::RecoverUnderrun;
    case ESTRPIPE:
      return WriteErrorAction::Resume;
    case EAGAIN:
    case EINTR:
      return WriteErrorAction::Retry;
    case ENODEV:
    case EBADFD:
    case ENXIO:
      return WriteErrorAction::DeviceGone;
    default:
      return WriteErrorAction::Fail;
  }
}

void silence_alsa_messages() { silence_alsa_once(); }

std::expected<std::vector<std::string>, std::string> alsa_playback_names() {
  silence_alsa_once();
  void** hints = nullptr;
  if (int err = snd_device_name_hint(-1, "pcm", &hints); err < 0)
    return std::unexpected(alsa_error("snd_device_name_hint", "pcm", err));
  std::vector<std::string> names;
  for (void** h = hints; *h != nullptr; ++h) {
    char* name = snd_device_name_get_hint(*h, "NAME");
    char* io = snd_device_name_get_hint(*h, "IOID");
    // A hint without a direction serves both; capture-only ones are not outputs.
    if (name != nullptr && (io == nullptr || std::strcmp(io, "Output") == 0)) names.emplace_back(name);
    std::free(name);
    std::free(io);
  }
  snd_device_name_free_hint(hints);
  return names;
}

std::expected<std::vector<std::unique_ptr<OutputDevice>>, std::string> AlsaHost::output_devices() {
  auto names = alsa_playback_names();
  if (!names) return std::unexpected(names.error());
  std::vector<std::unique_ptr<OutputDevice>> devices;
  devices.reserve(names->size());
  for (auto& n : *names) devices.push_back(std::make_unique<AlsaDevice>(std::move(n)));
  return devices;
}

std::unique_ptr<OutputDevice> AlsaHost::default_output_device() { return std::make_unique<AlsaDevice>("default"); }

std::unique_ptr<OutputDevice> make_alsa_device(std::string name) { return std::make_unique<AlsaDevice>(std::move(name)); }

std::shared_ptr<AudioHost> default_audio_host() { return std::make_shared<AlsaHost>(); }

}  // namespace moravox
