// A playback device for tests that behaves like a sound card: it consumes frames at real-time
// pace (its position follows the monotonic clock from the moment the stream starts), keeps
// what it consumed in a WAV file, and can be told to fail the way hardware does.
//
// Configuration (a private ALSA configuration of the test names the module):
//
//   pcm_type.paced { lib "/path/libasound_module_pcm_paced.so" }
//   pcm.card { type paced  file "/dir/out.wav"  control "/dir/ctl"  single true }
//
// file     16-bit WAV that every open of the device appends to; its header is brought up to
//          date when a stream closes. "<file>.segments" gets one line per start of the
//          stream: "<first frame in the file> <rate> <CLOCK_MONOTONIC ns> <CLOCK_REALTIME ns>",
//          so a test can tell when any frame of the file was heard.
// control  a folder the test drops marker files into:
//            "eio"  the writer's next wait fails with EIO (the marker is removed);
//            "gone" waits fail with ENODEV and opens are refused with ENODEV while it exists.
// single   a second open while the device is open is refused with EBUSY, as hw devices do
//          (an exclusive lock on "<control>/lock", so it holds across processes).
//
// Only interleaved stereo S16_LE at 8 to 192 kHz is offered; put a plug in front for others.
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <string>

namespace {

constexpr unsigned kChannels = 2;
constexpr unsigned kBytesPerFrame = 2 * kChannels;
constexpr std::uint32_t kHeaderBytes = 44;

std::int64_t now_ns(clockid_t clock) {
  timespec ts{};
  clock_gettime(clock, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

bool exists(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0;
}

void put_u32(unsigned char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<unsigned char>(v >> (8 * i));
}
void put_u16(unsigned char* at, std::uint16_t v) {
  at[0] = static_cast<unsigned char>(v);
  at[1] = static_cast<unsigned char>(v >> 8);
}

struct Paced {
  snd_pcm_ioplug_t io{};
  std::string file;
  std::string control;
  bool single = false;
  int lock_fd = -1;
  int wav_fd = -1;
  int timer_fd = -1;
  unsigned rate = 48000;
  snd_pcm_uframes_t consumed = 0;  // frames played (and filed) since the last prepare
  std::int64_t started_ns = 0;     // monotonic time of the start; 0 while stopped
  bool running = false;
  long long segment_frame = 0;     // the file's frame count at the last prepare

  std::string marker(const char* name) const { return control.empty() ? std::string() : control + "/" + name; }

  // Frames the "card" has played since the start, never more than it was given.
  snd_pcm_uframes_t played() const {
    if (!running) return 0;
    const std::int64_t elapsed = now_ns(CLOCK_MONOTONIC) - started_ns;
    return static_cast<snd_pcm_uframes_t>(elapsed / 1000 * static_cast<std::int64_t>(rate) / 1'000'000);
  }

  void write_header() {
    if (wav_fd < 0) return;
    const off_t end = ::lseek(wav_fd, 0, SEEK_END);
    if (end < static_cast<off_t>(kHeaderBytes)) return;
    const std::uint32_t data = static_cast<std::uint32_t>(end - kHeaderBytes);
    unsigned char h[kHeaderBytes] = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' '};
    put_u32(h + 4, data + 36);
    put_u32(h + 16, 16);
    put_u16(h + 20, 1);
    put_u16(h + 22, kChannels);
    put_u32(h + 24, rate);
    put_u32(h + 28, rate * kBytesPerFrame);
    put_u16(h + 32, kBytesPerFrame);
    put_u16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put_u32(h + 40, data);
    (void)!::pwrite(wav_fd, h, sizeof h, 0);
  }

  long long file_frames() const {
    if (wav_fd < 0) return 0;
    const off_t end = ::lseek(wav_fd, 0, SEEK_END);
    return end > static_cast<off_t>(kHeaderBytes) ? (end - kHeaderBytes) / kBytesPerFrame : 0;
  }

  // The frames written since the prepare start playing now.
  void note_segment() {
    if (file.empty() || wav_fd < 0) return;
    if (FILE* f = std::fopen((file + ".segments").c_str(), "a")) {
      std::fprintf(f, "%lld %u %lld %lld\n", segment_frame, rate, static_cast<long long>(started_ns),
                   static_cast<long long>(now_ns(CLOCK_REALTIME)));
      std::fclose(f);
    }
  }
};

Paced* self(snd_pcm_ioplug_t* io) { return static_cast<Paced*>(io->private_data); }

int paced_start(snd_pcm_ioplug_t* io) {
  Paced* p = self(io);
  p->started_ns = now_ns(CLOCK_MONOTONIC);
  p->running = true;
  p->note_segment();
  return 0;
}

int paced_stop(snd_pcm_ioplug_t* io) {
  self(io)->running = false;
  return 0;
}

int paced_prepare(snd_pcm_ioplug_t* io) {
  Paced* p = self(io);
  p->running = false;
  p->consumed = 0;
  p->segment_frame = p->file_frames();
  return 0;
}

// The card's position follows the clock; what it passes over is taken from the ring buffer
// into the file, so the file holds what was heard, in the order and at the pace it was.
snd_pcm_sframes_t paced_pointer(snd_pcm_ioplug_t* io) {
  Paced* p = self(io);
  if (!p->running) return static_cast<snd_pcm_sframes_t>(p->consumed % io->buffer_size);
  const snd_pcm_uframes_t given = io->appl_ptr;  // frames written since the prepare
  const snd_pcm_uframes_t played = p->played();
  // Everything given has been played: the card ran dry.
  if (played >= given) return -EPIPE;
  const snd_pcm_channel_area_t* areas = snd_pcm_ioplug_mmap_areas(io);
  while (p->consumed < played) {
    const snd_pcm_uframes_t at = p->consumed % io->buffer_size;
    const snd_pcm_uframes_t n = std::min(played - p->consumed, io->buffer_size - at);
    const auto* base = static_cast<const unsigned char*>(areas[0].addr) + (areas[0].first + at * areas[0].step) / 8;
    if (p->wav_fd >= 0) (void)!::write(p->wav_fd, base, n * kBytesPerFrame);
    p->consumed += n;
  }
  return static_cast<snd_pcm_sframes_t>(p->consumed % io->buffer_size);
}

int paced_hw_params(snd_pcm_ioplug_t* io, snd_pcm_hw_params_t*) {
  Paced* p = self(io);
  p->rate = io->rate;
  // Wakes the writer often enough to see a period's room without spinning.
  const long period_ns = static_cast<long>(1'000'000'000LL * static_cast<long long>(io->period_size) / io->rate);
  long tick = period_ns / 4;
  if (tick < 250'000) tick = 250'000;
  itimerspec period{};
  period.it_interval.tv_nsec = tick;
  period.it_value.tv_nsec = tick;
  timerfd_settime(p->timer_fd, 0, &period, nullptr);
  return 0;
}

int paced_poll_revents(snd_pcm_ioplug_t* io, struct pollfd* pfd, unsigned int nfds, unsigned short* revents) {
  Paced* p = self(io);
  if (nfds >= 1 && (pfd[0].revents & POLLIN)) {
    std::uint64_t ticks = 0;
    (void)!::read(p->timer_fd, &ticks, sizeof ticks);
  }
  *revents = 0;
  // What the writer waits for fails: its write answers the error.
  if (exists(p->marker("gone"))) return -ENODEV;
  const std::string eio = p->marker("eio");
  if (exists(eio)) {
    ::unlink(eio.c_str());
    return -EIO;
  }
  const snd_pcm_sframes_t avail = snd_pcm_avail_update(io->pcm);
  if (avail < 0 || static_cast<snd_pcm_uframes_t>(avail) >= io->period_size) *revents = POLLOUT;
  return 0;
}

int paced_close(snd_pcm_ioplug_t* io) {
  Paced* p = self(io);
  p->write_header();
  if (p->wav_fd >= 0) ::close(p->wav_fd);
  if (p->timer_fd >= 0) ::close(p->timer_fd);
  if (p->lock_fd >= 0) ::close(p->lock_fd);  // releases the lock
  delete p;
  return 0;
}

const snd_pcm_ioplug_callback_t kCallbacks = [] {
  snd_pcm_ioplug_callback_t c{};
  c.start = paced_start;
  c.stop = paced_stop;
  c.pointer = paced_pointer;
  c.close = paced_close;
  c.hw_params = paced_hw_params;
  c.prepare = paced_prepare;
  c.poll_revents = paced_poll_revents;
  return c;
}();

int set_constraints(snd_pcm_ioplug_t* io) {
  // A plug in front converts through the mmap interface; the ring buffer is alsa-lib's own.
  static const unsigned access[] = {SND_PCM_ACCESS_RW_INTERLEAVED, SND_PCM_ACCESS_MMAP_INTERLEAVED};
  static const unsigned formats[] = {SND_PCM_FORMAT_S16_LE};
  int err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_ACCESS, 2, access);
  if (err >= 0) err = snd_pcm_ioplug_set_param_list(io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_CHANNELS, kChannels, kChannels);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_RATE, 8000, 192000);
  // Periods of 16 to 8,192 frames, two to 32 of them, at most about 2.7 s at 48 kHz.
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 16 * kBytesPerFrame,
                                                      8192 * kBytesPerFrame);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_PERIODS, 2, 32);
  if (err >= 0) err = snd_pcm_ioplug_set_param_minmax(io, SND_PCM_IOPLUG_HW_BUFFER_BYTES, 32 * kBytesPerFrame,
                                                      131072 * kBytesPerFrame);
  return err;
}

}  // namespace

extern "C" SND_PCM_PLUGIN_DEFINE_FUNC(paced) {
  (void)root;
  if (stream != SND_PCM_STREAM_PLAYBACK) return -EINVAL;
  auto* p = new Paced();
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t* n = snd_config_iterator_entry(i);
    const char* id = nullptr;
    if (snd_config_get_id(n, &id) < 0) continue;
    const std::string key = id;
    if (key == "comment" || key == "type" || key == "hint") continue;
    const char* text = nullptr;
    if (key == "file" && snd_config_get_string(n, &text) >= 0) {
      p->file = text;
    } else if (key == "control" && snd_config_get_string(n, &text) >= 0) {
      p->control = text;
    } else if (key == "single") {
      const int b = snd_config_get_bool(n);
      if (b < 0) {
        delete p;
        return -EINVAL;
      }
      p->single = b != 0;
    } else {
      SNDERR("Unknown field %s", id);
      delete p;
      return -EINVAL;
    }
  }
  auto refuse = [p](int err) {
    if (p->lock_fd >= 0) ::close(p->lock_fd);
    if (p->timer_fd >= 0) ::close(p->timer_fd);
    if (p->wav_fd >= 0) ::close(p->wav_fd);
    delete p;
    return err;
  };
  if (exists(p->marker("gone"))) return refuse(-ENODEV);
  if (p->single && !p->control.empty()) {
    p->lock_fd = ::open(p->marker("lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (p->lock_fd < 0) return refuse(-errno);
    if (::flock(p->lock_fd, LOCK_EX | LOCK_NB) != 0) return refuse(-EBUSY);
  }
  p->timer_fd = ::timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (p->timer_fd < 0) return refuse(-errno);
  if (!p->file.empty()) {
    p->wav_fd = ::open(p->file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (p->wav_fd < 0) return refuse(-errno);
    if (::lseek(p->wav_fd, 0, SEEK_END) < static_cast<off_t>(kHeaderBytes)) {
      const unsigned char zeros[kHeaderBytes] = {};
      (void)!::pwrite(p->wav_fd, zeros, sizeof zeros, 0);
      p->write_header();
    }
  }

  p->io.version = SND_PCM_IOPLUG_VERSION;
  p->io.name = "paced test card";
  p->io.callback = &kCallbacks;
  p->io.private_data = p;
  p->io.poll_fd = p->timer_fd;
  p->io.poll_events = POLLIN;
  p->io.mmap_rw = 1;
  int err = snd_pcm_ioplug_create(&p->io, name, stream, mode);
  if (err < 0) return refuse(err);
  err = set_constraints(&p->io);
  if (err < 0) {
    snd_pcm_ioplug_delete(&p->io);  // calls paced_close, which frees p
    return err;
  }
  *pcmp = p->io.pcm;
  return 0;
}

extern "C" {
SND_PCM_PLUGIN_SYMBOL(paced);
}
