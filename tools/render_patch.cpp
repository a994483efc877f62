// render_patch: renders a patch JSON file with a list of timed notes to a stereo WAV file,
// through the program's own path: the patch file reader, the instrument builder, one
// engine (voices, particle layer and effects rack with its drum box) in the engine stack
// (DC blocker, final gain, limiter). For listening checks and for measuring with sox.
//
//   render_patch [options] [NOTE ...]
//     --patch FILE     the patch JSON file (default: the initial patch)
//     --out FILE       the WAV file to write (default render.wav)
//     --rate HZ        sample rate, 8000..192000 (default 48000)
//     --float          32-bit float samples (default 16-bit)
//     --tail S         seconds rendered after the last note ends (default 1)
//     --gain G         final gain, 0..2 (default 1)
//     --drums-start S  start the drum box transport at S seconds
//     --drums-stop S   stop it at S seconds (a playing fill-in finishes its bar)
//     --fill N@S       start drum fill-in N (0..3) at S seconds
//     NOTE             key,velocity,start,length: MIDI key 0..127, velocity 0..1, start and
//                      length in seconds
//   With no NOTE a C major chord (60, 64, 67) plays from 0 for 2 seconds at velocity 0.8.
//   The drum box plays only when the patch switches it on (fx drumboxEnabled). Wavetable
//   sources ("wt:") play the tables they name, from the built-in catalogue and the user
//   wavetable folder, matched by name as the program matches them; a table that cannot be
//   built plays the saw fallback, as in the program.
//
// Every note and transport event starts at its exact sample: the render is cut there.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "audio/demo_render.hpp"
#include "audio/wav_writer.hpp"
#include "engine.hpp"
#include "params/build_instrument.hpp"
#include "params/push.hpp"
#include "patch/synth_params.hpp"
#include "sources/soundfont_service.hpp"
#include "sources/wavetables.hpp"
#include "stack.hpp"
#include "util/atomic_file.hpp"

namespace {

constexpr double kMaxSeconds = 600.0;
constexpr double kMinRate = 8000.0;
constexpr double kMaxRate = 192000.0;

struct Note {
  int key = 60;
  float velocity = 0.8f;
  double start = 0.0;
  double length = 1.0;
};

struct Event {
  enum class Kind : std::uint8_t { NoteOff, NoteOn, DrumsStop, DrumsStart, Fill };
  std::uint64_t at = 0;
  Kind kind = Kind::NoteOn;
  int key = 0;  // the key, or the fill-in
  float velocity = 0.0f;
};

bool parse_double(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return !text.empty() && ec == std::errc{} && ptr == end && out == out;
}

bool parse_seconds(std::string_view text, double& out) {
  return parse_double(text, out) && out >= 0.0 && out <= kMaxSeconds;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t at = text.find(separator);
    parts.push_back(text.substr(0, at));
    if (at == std::string_view::npos) return parts;
    text.remove_prefix(at + 1);
  }
}

bool parse_note(std::string_view text, Note& note) {
  const std::vector<std::string_view> parts = split(text, ',');
  if (parts.size() != 4) return false;
  double key = 0, velocity = 0, start = 0, length = 0;
  if (!parse_double(parts[0], key) || !parse_double(parts[1], velocity) || !parse_seconds(parts[2], start) ||
      !parse_seconds(parts[3], length)) {
    return false;
  }
  if (key < 0 || key > 127 || key != static_cast<int>(key) || velocity < 0.0 || velocity > 1.0) return false;
  note.key = static_cast<int>(key);
  note.velocity = static_cast<float>(velocity);
  note.start = start;
  note.length = length;
  return true;
}

int usage(const std::string& message) {
  std::fprintf(stderr, "render_patch: %s\n", message.c_str());
  std::fprintf(stderr,
               "usage: render_patch [--patch FILE.json] [--out FILE.wav] [--rate HZ] [--float] [--tail S] "
               "[--gain G] [--drums-start S] [--drums-stop S] [--fill N@S] [key,velocity,start,length ...]\n");
  return 2;
}

void put_u16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v & 0xff));
  out.push_back(static_cast<std::uint8_t>((v >> 8) & 0xff));
}
void put_u32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put_u16(out, v & 0xffff);
  put_u16(out, v >> 16);
}

// A stereo WAV file of 32-bit IEEE float samples (format 3, with the fact chunk that
// format asks for), interleaved left and right.
std::vector<std::uint8_t> encode_wav_float_stereo(std::span<const float> left, std::span<const float> right,
                                                  std::uint32_t rate) {
  const auto frames = static_cast<std::uint32_t>(std::min(left.size(), right.size()));
  const std::uint32_t data_bytes = frames * 8u;
  std::vector<std::uint8_t> out;
  out.reserve(58 + data_bytes);
  out.insert(out.end(), {'R', 'I', 'F', 'F'});
  put_u32(out, 50 + data_bytes);
  out.insert(out.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put_u32(out, 18);
  put_u16(out, 3);  // IEEE float
  put_u16(out, 2);
  put_u32(out, rate);
  put_u32(out, rate * 8u);
  put_u16(out, 8);
  put_u16(out, 32);
  put_u16(out, 0);
  out.insert(out.end(), {'f', 'a', 'c', 't'});
  put_u32(out, 4);
  put_u32(out, frames);
  out.insert(out.end(), {'d', 'a', 't', 'a'});
  put_u32(out, data_bytes);
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (const float sample : {left[i], right[i]}) {
      std::uint32_t bits = 0;
      std::memcpy(&bits, &sample, sizeof bits);
      put_u32(out, bits);
    }
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  moravox::install_soundfont_loader();  // "sf:" sources play through the SoundFont service
  std::optional<std::string> patch_file;
  std::string out = "render.wav";
  double rate = 48000.0;
  bool float_samples = false;
  double tail = 1.0;
  double gain = 1.0;
  std::vector<Note> notes;
  std::vector<Event> events;
  const auto at_sample = [&](double seconds) { return static_cast<std::uint64_t>(seconds * rate + 0.5); };
  // Transport events are kept in seconds until the rate is known.
  struct Timed {
    Event::Kind kind;
    double seconds;
    int fill;
  };
  std::vector<Timed> transport;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    const auto value = [&] { return std::string_view(argv[++i]); };
    if (arg == "--patch" && has_value) {
      patch_file = std::string(value());
    } else if (arg == "--out" && has_value) {
      out = std::string(value());
    } else if (arg == "--rate" && has_value) {
      if (!parse_double(value(), rate) || rate < kMinRate || rate > kMaxRate || rate != static_cast<int>(rate))
        return usage("--rate takes a whole number of Hz from 8000 to 192000");
    } else if (arg == "--float") {
      float_samples = true;
    } else if (arg == "--tail" && has_value) {
      if (!parse_seconds(value(), tail)) return usage("--tail takes 0..600 seconds");
    } else if (arg == "--gain" && has_value) {
      if (!parse_double(value(), gain) || gain < 0.0 || gain > 2.0) return usage("--gain takes 0..2");
    } else if ((arg == "--drums-start" || arg == "--drums-stop") && has_value) {
      double s = 0;
      if (!parse_seconds(value(), s)) return usage(std::string(arg) + " takes 0..600 seconds");
      transport.push_back({arg == "--drums-start" ? Event::Kind::DrumsStart : Event::Kind::DrumsStop, s, 0});
    } else if (arg == "--fill" && has_value) {
      const std::vector<std::string_view> parts = split(value(), '@');
      double n = -1, s = 0;
      if (parts.size() != 2 || !parse_double(parts[0], n) || n < 0 || n > 3 || n != static_cast<int>(n) ||
          !parse_seconds(parts[1], s)) {
        return usage("--fill takes N@S: fill-in 0..3 at 0..600 seconds");
      }
      transport.push_back({Event::Kind::Fill, s, static_cast<int>(n)});
    } else {
      Note n;
      if (!parse_note(arg, n)) {
        return usage("unknown option or bad note '" + std::string(arg) +
                     "': a note is key,velocity,start,length (key 0..127, velocity 0..1, seconds 0..600)");
      }
      notes.push_back(n);
    }
  }
  if (notes.empty()) {
    for (int key : {60, 64, 67}) notes.push_back(Note{key, 0.8f, 0.0, 2.0});
  }

  moravox::SynthParams params = moravox::init_patch();
  if (patch_file) {
    auto read = moravox::read_params_json_file(*patch_file);
    if (!read) {
      std::fprintf(stderr, "render_patch: %s\n", read.error().c_str());
      return 1;
    }
    params = std::move(*read);
  }
  moravox::resolve_wavetable_refs(params.oscs);
  moravox::WavetableMap wavetables;
  for (const std::uint64_t id : moravox::collect_wavetable_ids(params.oscs)) {
    if (wavetables.contains(id)) continue;
    auto built = moravox::build_wavetable(id);
    if (!built) {
      const std::string line = "render_patch: wavetable " + std::to_string(id) + ": " + built.error() + "\n";
      std::fputs(line.c_str(), stderr);
      continue;
    }
    wavetables.emplace(id, std::move(built->table));
  }

  double end = 0.0;
  for (const Note& n : notes) {
    events.push_back(Event{at_sample(n.start), Event::Kind::NoteOn, n.key, n.velocity});
    events.push_back(Event{at_sample(n.start + n.length), Event::Kind::NoteOff, n.key, 0.0f});
    end = std::max(end, n.start + n.length);
  }
  for (const Timed& t : transport) {
    events.push_back(Event{at_sample(t.seconds), t.kind, t.fill, 0.0f});
    end = std::max(end, t.seconds);
  }
  // At one sample: note-offs before note-ons (a repeated key starts afresh), a stop before
  // a start, fill-ins last; otherwise in the order given.
  std::stable_sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
    return a.at < b.at || (a.at == b.at && a.kind < b.kind);
  });
  const double seconds = std::min(end + tail, kMaxSeconds + kMaxSeconds);
  const auto total = static_cast<std::size_t>(seconds * rate + 0.5);

  std::vector<std::unique_ptr<moravox::Engine>> engines;
  engines.push_back(std::make_unique<moravox::Engine>(
      moravox::build_instrument(params, wavetables, static_cast<float>(rate))));
  moravox::EngineStack stack(std::move(engines));
  stack.set_final_gain(static_cast<float>(gain));
  moravox::Engine& engine = *stack.engines().front();

  std::vector<float> left(total, 0.0f), right(total, 0.0f);
  std::size_t pos = 0;
  std::size_t next_event = 0;
  constexpr std::size_t kBlock = 128;
  while (pos < total) {
    while (next_event < events.size() && events[next_event].at <= pos) {
      const Event& e = events[next_event++];
      switch (e.kind) {
        case Event::Kind::NoteOn: engine.note_on(e.key, e.velocity); break;
        case Event::Kind::NoteOff: engine.note_off(e.key); break;
        case Event::Kind::DrumsStart: engine.rack().drum_sequencer().set_transport(true); break;
        case Event::Kind::DrumsStop: engine.rack().drum_sequencer().set_transport(false); break;
        case Event::Kind::Fill: engine.rack().drum_sequencer().start_fill(e.key); break;
      }
    }
    std::size_t len = std::min(kBlock, total - pos);
    if (next_event < events.size()) len = std::min<std::size_t>(len, events[next_event].at - pos);
    stack.render(std::span<float>(left.data() + pos, len), std::span<float>(right.data() + pos, len));
    stack.drain_released();  // offline: the render thread is also the owner
    pos += len;
  }

  const auto wav_rate = static_cast<std::uint32_t>(rate);
  const std::vector<std::uint8_t> wav = float_samples ? encode_wav_float_stereo(left, right, wav_rate)
                                                      : moravox::encode_wav16_stereo(left, right, wav_rate);
  if (auto written = moravox::write_file_atomic(out, wav); !written) {
    std::fprintf(stderr, "render_patch: %s\n", written.error().c_str());
    return 1;
  }
  float peak = 0.0f;
  for (std::size_t i = 0; i < total; ++i) peak = std::max({peak, std::abs(left[i]), std::abs(right[i])});
  std::printf("%s: %zu frames at %u Hz, %s, peak %.4f\n", out.c_str(), total, wav_rate,
              float_samples ? "32-bit float" : "16-bit", static_cast<double>(peak));
  return 0;
}
