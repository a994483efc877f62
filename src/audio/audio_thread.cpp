#include "audio/audio_thread.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <utility>
#include <variant>

#include "audio/thread_name.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {

// How often the audio thread looks at the return channel, which has no waiting receive:
// the callback must never make a system call to wake it.
constexpr std::chrono::milliseconds kReturnPoll{4};

struct OpenedFacts {
  std::string device_name;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  BufferRequest buffer;
};

// The one-message report from the audio thread to its starter.
struct StartReport {
  std::mutex mutex;
  std::condition_variable cv;
  std::optional<std::variant<OpenedFacts, std::string>> message;
  bool closed = false;  // the thread has ended

  void send(std::variant<OpenedFacts, std::string> m) {
    std::lock_guard lock(mutex);
    if (!message) message = std::move(m);
    cv.notify_all();
  }
  void close() {
    std::lock_guard lock(mutex);
    closed = true;
    cv.notify_all();
  }
};

struct ThreadArgs {
  std::shared_ptr<StartReport> report;
  std::shared_ptr<std::atomic<bool>> cancelled;
  CommandReceiver commands;
  std::shared_ptr<ReturnChannel> returns;
  ReturnReceiver return_receiver;
  SynthParams params;
  std::optional<std::string> device_name;
  AudioConfig config;
  std::shared_ptr<AudioBlocks> blocks;
  WavetableMap wavetables;
  std::shared_ptr<std::atomic<bool>> restart_flag;
  OutputSetup setup;
};

void serve_returns(ReturnReceiver& receiver) {
  for (;;) {
    ReturnItem item;
    if (receiver.try_receive(item)) {
      if (item.kind == ReturnKind::Stop) return;
      dispose_return_item(item);
      continue;
    }
    if (receiver.senders_gone()) return;
    std::this_thread::sleep_for(kReturnPoll);
  }
}

void audio_thread_body(ThreadArgs args) {
  name_this_thread(kAudioThreadName);  // a refused name is no reason to stop
  const std::shared_ptr<StartReport> report = args.report;
  struct CloseOnExit {
    StartReport& r;
    ~CloseOnExit() { r.close(); }
  } close_on_exit{*report};

  auto opened = open_output_stream(args.device_name, args.config, args.params, args.wavetables,
                                   OutputChannels{std::move(args.commands), std::move(args.returns),
                                                  std::move(args.blocks), std::move(args.restart_flag)},
                                   args.setup);
  if (!opened) {
    report->send(std::move(opened.error()));
    return;
  }
  // A starter that gave up waiting has already sent the stop item: close the device
  // without ever starting it.
  if (args.cancelled->load(std::memory_order_acquire)) return;
  (void)opened->stream->play();  // a refused start leaves a silent stream, as asked
  report->send(OpenedFacts{opened->device_name, opened->sample_rate, opened->channels, opened->buffer});

  serve_returns(args.return_receiver);
  opened->stream.reset();  // stops the callback; the render state and players go with it
}

}  // namespace

AudioRuntime::~AudioRuntime() {
  if (stop_sender) {
    const ReturnItem stop{ReturnKind::Stop, nullptr};
    // try_send also answers false once the thread's receiver has gone; then nobody waits.
    while (!stop_sender->try_send(stop) && thread.joinable()) {
      // A full channel empties within a poll of the audio thread, unless it has ended.
      if (stop_sender.use_count() == 1) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  if (thread.joinable()) {
    if (thread.get_id() == std::this_thread::get_id()) {
      thread.detach();
    } else {
      thread.join();
    }
  }
}

std::expected<std::unique_ptr<AudioRuntime>, std::string> start_audio_thread(std::optional<std::string> device_name,
                                                                           const AudioConfig& config,
                                                                           const SynthParams& params,
                                                                           const WavetableMap& wavetables,
                                                                           const AudioStartOptions& options) {
  auto report = std::make_shared<StartReport>();
  auto cancelled = std::make_shared<std::atomic<bool>>(false);
  auto [sender, receiver] = make_command_channel();
  auto [returns, return_receiver] = make_return_channel();
  auto restart_flag = std::make_shared<std::atomic<bool>>(false);
  auto blocks = std::make_shared<AudioBlocks>();

  auto runtime = std::make_unique<AudioRuntime>(std::move(sender), returns);
  runtime->restart_flag = restart_flag;
  runtime->blocks = blocks;
  runtime->requested_device = device_name;
  runtime->config = config;

  ThreadArgs args{report,          cancelled, std::move(receiver), std::move(returns), std::move(return_receiver),
                  clone_synth_params(params), std::move(device_name), config, std::move(blocks), wavetables,
                  std::move(restart_flag), options.output};
  try {
    runtime->thread = std::thread(audio_thread_body, std::move(args));
  } catch (const std::system_error& e) {
    runtime->stop_sender.reset();
    return std::unexpected("could not spawn the audio thread: " + system_error_text(e.code().value()));
  }

  const auto deadline = std::chrono::steady_clock::now() + options.start_deadline;
  std::optional<std::variant<OpenedFacts, std::string>> message;
  {
    std::unique_lock lock(report->mutex);
    report->cv.wait_until(lock, deadline, [&] { return report->message.has_value() || report->closed; });
    message = std::move(report->message);
  }

  if (!message) {
    // Too late, or the thread ended without a word: tell it to stop and let it go.
    cancelled->store(true, std::memory_order_release);
    (void)runtime->stop_sender->try_send(ReturnItem{ReturnKind::Stop, nullptr});
    runtime->stop_sender.reset();
    runtime->thread.detach();
    return std::unexpected(std::string(kAudioStartTimeoutText));
  }
  if (auto* error = std::get_if<std::string>(&*message)) {
    runtime->stop_sender.reset();
    runtime->thread.join();
    return std::unexpected(std::move(*error));
  }
  auto& facts = std::get<OpenedFacts>(*message);
  runtime->device_name = std::move(facts.device_name);
  runtime->sample_rate = facts.sample_rate;
  runtime->channels = facts.channels;
  runtime->buffer = facts.buffer;
  return runtime;
}

}  // namespace moravox
