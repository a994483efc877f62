/*
 * Stands in for MIDI hardware with a folder: its file `ports` gives the port list and the `.hex`
 * files under `send` give the messages. Clients and connections come from a fake back end, which
 * the class here feeds. The port list is read again whenever a client is opened, while a watcher
 * thread polls for message files, injects them in sorted order and deletes them. That thread
 * starts last in the constructor and is joined in the destructor, before the members it uses are
 * gone.
 */
#include "midi/scripted_midi_backend.hpp"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "util/read_file.hpp"

namespace moravox {
namespace fs = std::filesystem;

namespace {

constexpr auto kWatchInterval = std::chrono::milliseconds(10);
constexpr std::size_t kScriptFileCap = 1024 * 1024;

// Keeps empty pieces: a separator at the end gives an empty last piece, and an empty text gives
// one, so callers skip blanks themselves. The pieces are views into `text`, which has to outlive
// them.
std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> out;
  std::size_t at = 0;
  while (true) {
    const std::size_t next = text.find(separator, at);
    out.push_back(text.substr(at, next == std::string_view::npos ? std::string_view::npos : next - at));
    if (next == std::string_view::npos) return out;
    at = next + 1;
  }
}

// Accepts only text that is a number from end to end. "12x" stops at the x and gives nothing, and
// so do a leading blank, an overflow and a "0x" prefix in base 16.
template <typename Int>
std::optional<Int> number(std::string_view text, int base = 10) {
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> read_script_file(const fs::path& file) {
  auto text = read_regular_file(file, kScriptFileCap);
  if (!text) return std::nullopt;
  return std::move(*text);
}

class ScriptedMidiBackend final : public MidiBackend {
 public:
  explicit ScriptedMidiBackend(fs::path folder) : folder_(std::move(folder)) {
    read_ports();
    watcher_ = std::thread([this] { watch(); });
  }
  ~ScriptedMidiBackend() override {
    {
      std::lock_guard held(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }

  std::expected<std::unique_ptr<MidiClient>, std::string> open_client(std::string_view name) override {
    read_ports();  // each scan opens a client: the file as it stands now
    return fake_.open_client(name);
  }
  std::expected<std::unique_ptr<MidiConnection>, std::string> connect(std::unique_ptr<MidiClient> client,
                                                                     MidiPortAddress address,
                                                                     std::string_view input_name,
                                                                     MidiInputCallback callback) override {
    return fake_.connect(std::move(client), address, input_name, std::move(callback));
  }

 private:
  void read_ports() {
    const auto text = read_script_file(folder_ / "ports");
    // A file that cannot be read counts as an empty port list.
    fake_.set_ports(text ? parse_scripted_ports(*text) : std::vector<FakeMidiPort>{});
  }

  void deliver_waiting_messages() {
    // Listed only once a connection is open: a list taken before, delivered after the
    // connection came, would miss a message written meanwhile that sorts before the others.
    if (!fake_.connected_address()) return;
    std::error_code ec;
    std::vector<fs::path> files;
    // The error code forms end the loop without a throw when the folder is missing or cannot be
    // read on.
    for (fs::directory_iterator it(folder_ / "send", ec), end; !ec && it != end; it.increment(ec))
      if (it->path().extension() == ".hex") files.push_back(it->path());
    // Directory order is unspecified, so the names set the sending order. They compare as text:
    // "10.hex" goes before "2.hex" unless the numbers have leading zeros.
    std::sort(files.begin(), files.end());
    for (const fs::path& file : files) {
      const auto text = read_script_file(file);
      const auto message = text ? parse_scripted_message(*text) : std::nullopt;
      // A message waits for a connection; one that cannot be read is dropped.
      if (message && !fake_.inject(*message)) return;
      // Reached after a delivery or for an unreadable message. A refused injection returns above
      // instead, which leaves this file and the later ones in place and in order for the next
      // round.
      fs::remove(file, ec);
    }
  }

  void watch() {
    std::unique_lock held(mutex_);
    while (!stopping_) {
      // Released during delivery, so the destructor can set its flag without waiting for the files
      // to be worked through.
      held.unlock();
      deliver_waiting_messages();
      held.lock();
      wake_.wait_for(held, kWatchInterval, [this] { return stopping_; });
    }
  }

  fs::path folder_;
  FakeMidiBackend fake_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread watcher_;
};

}  // namespace

std::vector<FakeMidiPort> parse_scripted_ports(std::string_view text) {
  std::vector<FakeMidiPort> ports;
  for (std::string_view line : split(text, '\n')) {
    // Takes files with CRLF line ends too; the last field would otherwise keep the carriage
    // return.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto fields = split(line, '\t');
    // A line with another number of fields, such as the empty piece after the last line end, is
    // skipped and the rest still counts.
    if (fields.size() != 5) continue;
    const auto client = number<int>(fields[0]);
    const auto port = number<int>(fields[1]);
    if (!client || !port || (fields[2] != "0" && fields[2] != "1")) continue;
    ports.push_back({MidiPortAddress{*client, *port}, std::string(fields[3]), std::string(fields[4]), false,
                     fields[2] == "1"});
  }
  return ports;
}

std::optional<std::vector<std::uint8_t>> parse_scripted_message(std::string_view text) {
  std::vector<std::uint8_t> bytes;
  for (std::string_view word : split(text, ' ')) {
    while (!word.empty() && (word.back() == '\n' || word.back() == '\r')) word.remove_suffix(1);
    if (word.empty()) continue;
    const auto byte = number<unsigned>(word, 16);
    // One bad word rejects the whole message. The length test adds to the range test: "090" is
    // within range but has three digits. "90 3c 7f" gives three bytes.
    if (!byte || *byte > 0xFF || word.size() > 2) return std::nullopt;
    bytes.push_back(static_cast<std::uint8_t>(*byte));
  }
  // Text of blanks and line ends alone gives nothing, so no empty message is injected.
  if (bytes.empty()) return std::nullopt;
  return bytes;
}

std::unique_ptr<MidiBackend> make_scripted_midi_backend(const fs::path& folder) {
  return std::make_unique<ScriptedMidiBackend>(folder);
}

std::unique_ptr<MidiBackend> scripted_midi_backend_from_environment() {
  const char* folder = std::getenv("MORAVOX_MIDI_SCRIPT");
  // An empty value counts as not set, and the caller goes on to its next choice.
  if (folder == nullptr || *folder == '\0') return nullptr;
  return make_scripted_midi_backend(folder);
}

}  // namespace moravox
