// render_patch: renders an engine patch with a list of timed notes to a 48 kHz stereo
// 16-bit WAV file, through the whole engine stack (effects, DC blocker, limiter), for
// listening checks and for measuring with sox.
//
//   render_patch [options] [NOTE ...]
//     --out FILE       the WAV file to write (default render.wav)
//     --patch NAME     initial (default), sine or loud
//     --seconds S      length of the render (default: the last note's end plus 1 s)
//     --gain G         final gain, 0..2 (default 1)
//     NOTE             key,start,length[,velocity]: MIDI key 0..127, start and length in
//                      seconds, velocity 0..1 (default 0.8)
//   With no NOTE a C major chord (60, 64, 67) plays from 0 for 2 seconds.
//
// Notes start and end at their exact sample: the render is cut at every note event.
#include <algorithm>
#include <charconv>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "audio/wav_writer.hpp"
#include "engine.hpp"
#include "stack.hpp"
#include "util/atomic_file.hpp"

// The patches the engine tests use; the tool shares them so that every reviewer renders the
// same sounds.
#include "../tests/engine/engine_test_patch.hpp"
#include "../tests/engine/engine_test_patch.cpp"

namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kMaxSeconds = 600.0;

struct Note {
  int key = 60;
  double start = 0.0;
  double length = 1.0;
  float velocity = 0.8f;
};

struct Event {
  std::uint64_t at = 0;
  bool on = false;
  int key = 0;
  float velocity = 0.0f;
};

bool parse_double(std::string_view text, double& out) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, out);
  return ec == std::errc{} && ptr == end && out == out;
}

bool parse_note(std::string_view text, Note& note) {
  std::vector<std::string_view> parts;
  while (true) {
    const std::size_t comma = text.find(',');
    parts.push_back(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  if (parts.size() < 3 || parts.size() > 4) return false;
  double key = 0, start = 0, length = 0, velocity = 0.8;
  if (!parse_double(parts[0], key) || !parse_double(parts[1], start) || !parse_double(parts[2], length)) return false;
  if (parts.size() == 4 && !parse_double(parts[3], velocity)) return false;
  if (key < 0 || key > 127 || start < 0 || start > kMaxSeconds || length < 0 || length > kMaxSeconds) return false;
  note.key = static_cast<int>(key);
  note.start = start;
  note.length = length;
  note.velocity = static_cast<float>(std::clamp(velocity, 0.0, 1.0));
  return true;
}

int usage(const char* message) {
  std::fprintf(stderr, "render_patch: %s\n", message);
  std::fprintf(stderr,
               "usage: render_patch [--out FILE] [--patch initial|sine|loud] [--seconds S] [--gain G] "
               "[key,start,length[,velocity] ...]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::string out = "render.wav";
  std::string patch_name = "initial";
  double seconds = -1.0;
  double gain = 1.0;
  std::vector<Note> notes;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--out" && has_value) {
      out = argv[++i];
    } else if (arg == "--patch" && has_value) {
      patch_name = argv[++i];
    } else if (arg == "--seconds" && has_value) {
      if (!parse_double(argv[++i], seconds) || seconds <= 0.0 || seconds > kMaxSeconds) {
        return usage("--seconds takes a length above 0 and at most 600");
      }
    } else if (arg == "--gain" && has_value) {
      if (!parse_double(argv[++i], gain) || gain < 0.0 || gain > 2.0) return usage("--gain takes 0..2");
    } else {
      Note n;
      if (!parse_note(arg, n)) return usage("a note is key,start,length[,velocity]");
      notes.push_back(n);
    }
  }
  if (notes.empty()) {
    for (int key : {60, 64, 67}) notes.push_back(Note{key, 0.0, 2.0, 0.8f});
  }

  moravox::EnginePatch patch;
  if (patch_name == "initial") {
    patch = moravox::test::initial_engine_patch(kRate);
  } else if (patch_name == "sine") {
    patch = moravox::test::sine_engine_patch(kRate);
  } else if (patch_name == "loud") {
    patch = moravox::test::initial_engine_patch(kRate);
    patch.level = 4.0f;
    patch.voices = 16;
  } else {
    return usage("unknown --patch (initial, sine, loud)");
  }

  double end = 0.0;
  std::vector<Event> events;
  for (const Note& n : notes) {
    const auto on = static_cast<std::uint64_t>(n.start * kRate + 0.5);
    const auto off = static_cast<std::uint64_t>((n.start + n.length) * kRate + 0.5);
    events.push_back(Event{on, true, n.key, n.velocity});
    events.push_back(Event{off, false, n.key, 0.0f});
    end = std::max(end, n.start + n.length);
  }
  // Note-offs before note-ons at the same sample, so a repeated key starts afresh.
  std::stable_sort(events.begin(), events.end(),
                   [](const Event& a, const Event& b) { return a.at < b.at || (a.at == b.at && !a.on && b.on); });
  if (seconds <= 0.0) seconds = end + 1.0;
  const auto total = static_cast<std::size_t>(seconds * kRate);

  std::vector<std::unique_ptr<moravox::Engine>> engines;
  engines.push_back(std::make_unique<moravox::Engine>(std::move(patch)));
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
      if (e.on) {
        engine.note_on(e.key, e.velocity);
      } else {
        engine.note_off(e.key);
      }
    }
    std::size_t len = std::min(kBlock, total - pos);
    if (next_event < events.size()) len = std::min<std::size_t>(len, events[next_event].at - pos);
    stack.render(std::span<float>(left.data() + pos, len), std::span<float>(right.data() + pos, len));
    engine.drain_released();  // offline: the render thread is also the owner
    pos += len;
  }

  const std::vector<std::uint8_t> wav = moravox::encode_wav16_stereo(left, right, kRate);
  if (auto written = moravox::write_file_atomic(out, wav); !written) {
    std::fprintf(stderr, "render_patch: %s\n", written.error().c_str());
    return 1;
  }
  std::printf("%s: %zu frames at %u Hz\n", out.c_str(), total, kRate);
  return 0;
}
