// The MIDI input back end on the ALSA sequencer. Each client is one sequencer handle; a
// connection adds a write-only input port to its client, subscribes it to the chosen port
// and reads events on a thread of its own, turning each back into the bytes of one MIDI
// message (running status off, so every message carries its status byte).
#include <alsa/asoundlib.h>
#include <poll.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <thread>
#include <utility>

#include "audio/alsa_host.hpp"
#include "midi/midi_backend.hpp"

namespace moravox {

// Finds MIDI inputs through the ALSA sequencer, names them and turns what arrives on one into
// callbacks with a time stamp and raw bytes. The back end opens a client, the client lists and
// describes ports, and connecting hands that client to a connection, which then owns the handle,
// the decoder and the reading thread. The callback runs on that thread, not on the one that
// connected. Tear-down goes the other way: the thread is joined before the decoder and the handle
// are released. A port name ends in its address, as in "Synth:Out 20:0", so ports with equal names
// still read differently.
std::string format_midi_port_name(std::string_view client_name, std::string_view port_name, MidiPortAddress address) {
  std::string out;
  out.reserve(client_name.size() + port_name.size() + 16);
  out.append(client_name).push_back(':');
  out.append(port_name).push_back(' ');
  out.append(std::to_string(address.client)).push_back(':');
  out.append(std::to_string(address.port));
  return out;
}

namespace {

// How often the input thread looks at its stop flag while no event arrives.
constexpr int kPollMillis = 100;
// Room for one decoded channel or system message; system exclusive gets its own length.
constexpr std::size_t kDecodeBytes = 64;

// Sole owner of one open sequencer handle: the destructor closes it, and copying is deleted
// because a second copy would close the same handle again.
class AlsaClient final : public MidiClient {
 public:
  explicit AlsaClient(snd_seq_t* seq) : seq_(seq) {}
  ~AlsaClient() override {
    if (seq_ != nullptr) snd_seq_close(seq_);
  }
  AlsaClient(const AlsaClient&) = delete;
  AlsaClient& operator=(const AlsaClient&) = delete;

  // Lends the handle without giving up ownership, so it must not be used once this client is gone.
  snd_seq_t* handle() const { return seq_; }

  // Walks the clients and, inside each, its ports. The list is empty both when nothing can be read
  // from and when the info records cannot be allocated.
  std::vector<MidiPortAddress> input_ports() override {
    std::vector<MidiPortAddress> out;
    const int self = snd_seq_client_id(seq_);
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    if (snd_seq_client_info_malloc(&cinfo) < 0) return out;
    if (snd_seq_port_info_malloc(&pinfo) < 0) {
      snd_seq_client_info_free(cinfo);
      return out;
    }
    // Both queries move on to the entry after the one held in the record, so -1 starts the walk
    // before client 0 and, further down, before port 0 of each client.
    snd_seq_client_info_set_client(cinfo, -1);
    while (snd_seq_query_next_client(seq_, cinfo) >= 0) {
      const int client = snd_seq_client_info_get_client(cinfo);
      if (client == self) continue;
      snd_seq_port_info_set_client(pinfo, client);
      snd_seq_port_info_set_port(pinfo, -1);
      while (snd_seq_query_next_port(seq_, pinfo) >= 0) {
        const unsigned caps = snd_seq_port_info_get_capability(pinfo);
        // Both bits are required because a connection reads by subscription: a port with READ but
        // without SUBS_READ fails the comparison and is left out.
        const unsigned wanted = SND_SEQ_PORT_CAP_READ | SND_SEQ_PORT_CAP_SUBS_READ;
        if ((caps & wanted) == wanted) out.push_back({client, snd_seq_port_info_get_port(pinfo)});
      }
    }
    snd_seq_port_info_free(pinfo);
    snd_seq_client_info_free(cinfo);
    return out;  // the sequencer answers clients and ports in ascending order
  }

  std::expected<std::string, std::string> port_name(MidiPortAddress address) override {
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    if (snd_seq_client_info_malloc(&cinfo) < 0) return std::unexpected(std::string("out of memory"));
    if (snd_seq_port_info_malloc(&pinfo) < 0) {
      snd_seq_client_info_free(cinfo);
      return std::unexpected(std::string("out of memory"));
    }
    std::expected<std::string, std::string> result = std::unexpected(std::string(kInvalidPortText));
    // The port is asked for only when the client was found, so err keeps the first failure and its
    // text is what the caller gets.
    int err = snd_seq_get_any_client_info(seq_, address.client, cinfo);
    if (err >= 0) err = snd_seq_get_any_port_info(seq_, address.client, address.port, pinfo);
    if (err >= 0) {
      // The names point into cinfo and pinfo, so the result is built before those records are
      // freed. A null name counts as empty.
      const char* cname = snd_seq_client_info_get_name(cinfo);
      const char* pname = snd_seq_port_info_get_name(pinfo);
      result = format_midi_port_name(cname ? cname : "", pname ? pname : "", address);
    } else {
      result = std::unexpected(std::string(snd_strerror(err)));
    }
    snd_seq_port_info_free(pinfo);
    snd_seq_client_info_free(cinfo);
    return result;
  }

  // Makes the same two lookups as port_name, but a port that has gone away gives nullopt instead
  // of an error text.
  std::optional<MidiPortInfo> port_info(MidiPortAddress address) override {
    snd_seq_client_info_t* cinfo = nullptr;
    snd_seq_port_info_t* pinfo = nullptr;
    if (snd_seq_client_info_malloc(&cinfo) < 0) return std::nullopt;
    if (snd_seq_port_info_malloc(&pinfo) < 0) {
      snd_seq_client_info_free(cinfo);
      return std::nullopt;
    }
    std::optional<MidiPortInfo> info;
    if (snd_seq_get_any_client_info(seq_, address.client, cinfo) >= 0 &&
        snd_seq_get_any_port_info(seq_, address.client, address.port, pinfo) >= 0) {
      const char* cname = snd_seq_client_info_get_name(cinfo);
      const char* pname = snd_seq_port_info_get_name(pinfo);
      // Either of the two type bits is enough to set the last field; a port marked only as an
      // application gets false.
      const unsigned type = snd_seq_port_info_get_type(pinfo);
      info = MidiPortInfo{cname ? cname : "", pname ? pname : "",
                          (type & (SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_HARDWARE)) != 0};
    }
    snd_seq_port_info_free(pinfo);
    snd_seq_client_info_free(cinfo);
    return info;
  }

 private:
  snd_seq_t* seq_;
};

class AlsaConnection final : public MidiConnection {
 public:
  AlsaConnection(std::unique_ptr<AlsaClient> client, snd_midi_event_t* decoder, MidiInputCallback callback)
      : client_(std::move(client)), decoder_(decoder), callback_(std::move(callback)) {
    // Started in the body rather than the initialiser list, because run() reads stop_, which is
    // declared after callback_ and is built only by then.
    thread_ = std::thread([this] { run(); });
  }
  ~AlsaConnection() override {
    // The thread uses the decoder and the handle, so it is joined before either is released. While
    // idle it notices the flag within about 100 ms. The callback must not destroy its own
    // connection, since the thread would then be joining itself.
    stop_.store(true, std::memory_order_release);
    if (thread_.joinable()) thread_.join();
    snd_midi_event_free(decoder_);
    // The client closes with `client_`, which drops the subscription and the port.
  }

 private:
  void run() {
    snd_seq_t* seq = client_->handle();
    const int count = snd_seq_poll_descriptors_count(seq, POLLIN);
    std::vector<pollfd> fds(count > 0 ? static_cast<std::size_t>(count) : 1);
    const int filled = snd_seq_poll_descriptors(seq, fds.data(), static_cast<unsigned>(fds.size()), POLLIN);
    std::vector<std::uint8_t> bytes(kDecodeBytes);
    while (!stop_.load(std::memory_order_acquire)) {
      // A timeout, an interrupted wait and a poll error all lead back to the stop check. With no
      // descriptor there is nothing to wait on, and the sleep keeps the loop from spinning.
      if (filled <= 0 || ::poll(fds.data(), static_cast<nfds_t>(filled), kPollMillis) <= 0) {
        if (filled <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(kPollMillis));
        continue;
      }
      while (!stop_.load(std::memory_order_acquire)) {
        snd_seq_event_t* ev = nullptr;
        const int got = snd_seq_event_input(seq, &ev);
        if (got < 0 || ev == nullptr) break;
        deliver(*ev, bytes);
        // The 0 asks only about events already copied into the handle's own buffer. Poll cannot
        // see those, so they are drained before waiting again; events still in the kernel wake
        // poll by themselves.
        if (snd_seq_event_input_pending(seq, 0) <= 0) break;
      }
    }
  }

  void deliver(snd_seq_event_t& ev, std::vector<std::uint8_t>& bytes) {
    std::size_t room = kDecodeBytes;
    // A system exclusive event of 300 bytes raises room from 64 to 300. The byte buffer grows to
    // match and keeps that size for later events.
    if (ev.type == SND_SEQ_EVENT_SYSEX) room = std::max<std::size_t>(room, ev.data.ext.len);
    if (bytes.size() < room) bytes.resize(room);
    if (snd_midi_event_resize_buffer(decoder_, room) < 0) return;
    snd_midi_event_reset_decode(decoder_);
    const long n = snd_midi_event_decode(decoder_, bytes.data(), static_cast<long>(room), &ev);
    // Sequencer events that have no MIDI byte form decode to nothing or to an error and are
    // dropped here.
    if (n <= 0) return;
    const std::uint64_t stamp = static_cast<std::uint64_t>(ev.time.time.tv_sec) * 1000000u +
                                static_cast<std::uint64_t>(ev.time.time.tv_nsec) / 1000u;
    // The span looks into a buffer the next event overwrites, so the callback must copy what it
    // wants to keep.
    callback_(stamp, std::span<const std::uint8_t>(bytes.data(), static_cast<std::size_t>(n)));
  }

  std::unique_ptr<AlsaClient> client_;
  snd_midi_event_t* decoder_;
  MidiInputCallback callback_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class AlsaBackend final : public MidiBackend {
 public:
  std::expected<std::unique_ptr<MidiClient>, std::string> open_client(std::string_view name) override {
    // The scan opens a client every 2 seconds: without a sequencer alsa-lib would print its
    // complaint each time, so it is silenced and the failure is told once.
    silence_alsa_messages();
    snd_seq_t* seq = nullptr;
    if (const int err = snd_seq_open(&seq, "default", SND_SEQ_OPEN_DUPLEX, 0); err < 0 || seq == nullptr) {
      // exchange returns the old value, so only the first of several failures in a row prints. A
      // successful open clears the flag, and a later loss is told again.
      if (!told_.exchange(true)) {
        std::string line = "moravox: no ALSA sequencer, MIDI input is off: ";
        line += snd_strerror(err < 0 ? err : -ENODEV);
        line += '\n';
        std::fputs(line.c_str(), stderr);
      }
      return std::unexpected(std::string(kMidiInitFailedText));
    }
    told_.store(false);
    const std::string text(name);
    if (snd_seq_set_client_name(seq, text.c_str()) < 0) {
      // No AlsaClient owns the handle yet, so this path has to close it by hand.
      snd_seq_close(seq);
      return std::unexpected(std::string(kMidiInitFailedText));
    }
    return std::make_unique<AlsaClient>(seq);
  }

  std::expected<std::unique_ptr<MidiConnection>, std::string> connect(std::unique_ptr<MidiClient> client,
                                                                     MidiPortAddress address,
                                                                     std::string_view input_name,
                                                                     MidiInputCallback callback) override {
    // A null client or one of another kind fails the cast and is refused. After a match, client
    // must let go at once, or two owners would close the same handle.
    std::unique_ptr<AlsaClient> alsa(dynamic_cast<AlsaClient*>(client.get()));
    if (!alsa) return std::unexpected(std::string(kInvalidPortText));
    (void)client.release();
    snd_seq_t* seq = alsa->handle();
    const std::string port_text(input_name);
    // The write rights let the source deliver into this port. From here on, an early return
    // destroys alsa, which closes the handle and takes the port with it.
    const int own = snd_seq_create_simple_port(seq, port_text.c_str(), SND_SEQ_PORT_CAP_WRITE | SND_SEQ_PORT_CAP_SUBS_WRITE,
                                               SND_SEQ_PORT_TYPE_MIDI_GENERIC | SND_SEQ_PORT_TYPE_APPLICATION);
    if (own < 0) return std::unexpected(std::string(snd_strerror(own)));
    if (snd_seq_connect_from(seq, own, address.client, address.port) < 0)
      return std::unexpected(std::string(kInvalidPortText));
    snd_midi_event_t* decoder = nullptr;
    if (snd_midi_event_new(kDecodeBytes, &decoder) < 0) return std::unexpected(std::string("out of memory"));
    // Set, like the non-blocking mode, before the connection is built, because its constructor
    // starts the thread that relies on both.
    snd_midi_event_no_status(decoder, 1);
    // Reads never wait: the input thread waits in poll, where it also sees its stop flag.
    snd_seq_nonblock(seq, 1);
    return std::make_unique<AlsaConnection>(std::move(alsa), decoder, std::move(callback));
  }

 private:
  std::atomic<bool> told_{false};  // the missing sequencer has been reported
};

}  // namespace

std::unique_ptr<MidiBackend> make_alsa_midi_backend() { return std::make_unique<AlsaBackend>(); }

}  // namespace moravox
