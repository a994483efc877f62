#include "audio/demo_render.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <memory>
#include <cerrno>
#include <system_error>
#include <utility>

#include "audio/wav_writer.hpp"
#include "engine.hpp"
#include "stack.hpp"
#include "util/atomic_file.hpp"

namespace moravox {

namespace {

std::string failure(const std::filesystem::path& path, std::string_view reason) {
  std::string text = path.string();
  text += ": ";
  text += reason;
  return text;
}

std::string system_failure(const std::filesystem::path& path, int err) {
  return failure(path, std::error_code(err, std::generic_category()).message());
}

// Closes the descriptor on every way out.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

DemoPhrase render_demo_phrase(const SynthParams& params, const WavetableMap& wavetables) {
  DemoPhrase phrase;
  phrase.left.assign(kDemoFrames, 0.0f);
  phrase.right.assign(kDemoFrames, 0.0f);

  std::vector<std::unique_ptr<Engine>> engines;
  engines.push_back(std::make_unique<Engine>(build_instrument(params, wavetables, kDemoSampleRate)));
  EngineStack stack(std::move(engines));

  std::vector<float> block_left(kDemoBlockFrames);
  std::vector<float> block_right(kDemoBlockFrames);
  for (std::size_t i = 0; i < kDemoNotes.size(); ++i) {
    const int note = kDemoNotes[i];
    stack.engines().front()->note_on(note, kDemoVelocity);
    std::fill(block_left.begin(), block_left.end(), 0.0f);
    std::fill(block_right.begin(), block_right.end(), 0.0f);
    stack.render(block_left, block_right);
    const std::size_t at = i * kDemoSlotFrames;
    std::copy(block_left.begin(), block_left.end(), phrase.left.begin() + static_cast<std::ptrdiff_t>(at));
    std::copy(block_right.begin(), block_right.end(), phrase.right.begin() + static_cast<std::ptrdiff_t>(at));
    for (const std::unique_ptr<Engine>& engine : stack.engines()) engine->note_off(note);
  }
  return phrase;
}

std::vector<std::uint8_t> encode_demo_wav(const DemoPhrase& phrase) {
  return encode_wav16_stereo(phrase.left, phrase.right, static_cast<std::uint32_t>(kDemoSampleRate));
}

std::expected<void, std::string> write_demo_wav(const SynthParams& params, const WavetableMap& wavetables,
                                                const std::filesystem::path& out_path) {
  const std::vector<std::uint8_t> image = encode_demo_wav(render_demo_phrase(params, wavetables));
  return write_file_atomic(out_path, image);
}

std::expected<SynthParams, std::string> read_patch_file(const std::filesystem::path& path) {
  // Non-blocking so that a FIFO or a device named by mistake cannot hang the program.
  const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (fd.get() < 0) return std::unexpected(system_failure(path, errno));
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(system_failure(path, errno));
  if (!S_ISREG(info.st_mode)) return std::unexpected(failure(path, "not a regular file"));
  if (info.st_size < 0 || static_cast<std::uintmax_t>(info.st_size) > kMaxPatchFileBytes) {
    return std::unexpected(failure(path, "larger than 16 MiB"));
  }

  std::string text;
  text.resize(static_cast<std::size_t>(info.st_size));
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_failure(path, errno));
    }
    if (n == 0) break;  // the file shrank while it was read
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);

  auto params = read_synth_params_json(text);
  if (!params) return std::unexpected(failure(path, params.error()));
  return std::move(*params);
}

}  // namespace moravox
