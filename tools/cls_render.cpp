// Renders the classical player offline to a 16-bit WAV at a chosen rate and host block
// size, applying commands between blocks at chosen times, as the audio callback would:
//   cls_render RATE BLOCK SECONDS SEED STYLE ENSEMBLE OUT.wav [AT:COMMAND ...]
// Commands: play=0|1, seek=BARS, stop, hall=PERCENT, volume=FRACTION, tempo=BPM (the
// host's). Playing starts at 0 s; the humanising draws are fixed, so a render repeats bit
// for bit.
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "classical/player.hpp"

namespace {

using moravox::classical::ClassicalPlayer;
using moravox::classical::ClassicalSettings;

// Accepts the text only if the number uses it up: "12x" leaves the end pointer at x and fails, as
// does an empty text.
template <class T>
bool number(std::string_view text, T& out) {
  const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc() && r.ptr == text.data() + text.size();
}

// The time is in seconds from the start of the render; value stays 0 for a command written without
// "=".
struct Command {
  double at = 0.0;
  std::string name;
  double value = 0.0;
};

// "2.5:seek=8" gives at 2.5, name "seek" and value 8. Only "stop" may come without a value. Other
// names are not checked here, and apply does nothing for one it does not know.
bool parse_command(std::string_view text, Command& c) {
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || !number(text.substr(0, colon), c.at)) return false;
  const std::string_view rest = text.substr(colon + 1);
  const std::size_t eq = rest.find('=');
  c.name = std::string(rest.substr(0, eq));
  return eq == std::string_view::npos ? c.name == "stop" : number(rest.substr(eq + 1), c.value);
}

// Hall and volume change one field of the caller's settings and send the whole record again, so
// the seed, the style and earlier changes are kept.
void apply(ClassicalPlayer& p, ClassicalSettings& s, const Command& c) {
  if (c.name == "play") p.set_playing(c.value != 0.0);
  if (c.name == "seek") p.add_seek(static_cast<std::int32_t>(c.value));
  if (c.name == "stop") p.request_stop();
  if (c.name == "tempo") p.set_tempo(c.value);
  if (c.name == "hall") s.hall = static_cast<float>(c.value);
  if (c.name == "volume") s.volume = static_cast<float>(c.value);
  if (c.name == "hall" || c.name == "volume") p.apply_classical_settings(s);
}

// Writes the low byte first, the order WAV fields need, whatever the host's own order.
void put(std::FILE* f, std::uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>((v >> (8 * i)) & 0xFF), f);
}

}  // namespace

int main(int argc, char** argv) {
  double rate = 0.0, seconds = 0.0;
  std::size_t block = 0;
  std::uint32_t seed = 0, style = 0, ensemble = 0;
  std::vector<Command> commands;
  // The argc test comes first because the rest read argv up to 6. A block of 0 must be refused:
  // the render loop would then never advance.
  bool ok = argc >= 8 && number(std::string_view(argv[1]), rate) &&
            number(std::string_view(argv[2]), block) && number(std::string_view(argv[3]), seconds) &&
            number(std::string_view(argv[4]), seed) && number(std::string_view(argv[5]), style) &&
            number(std::string_view(argv[6]), ensemble) && block > 0 && rate >= 8000.0 && seconds > 0.0;
  for (int i = 8; ok && i < argc; ++i) {
    Command c;
    ok = parse_command(argv[i], c);
    commands.push_back(c);
  }
  if (!ok) {
    std::fputs("usage: cls_render RATE BLOCK SECONDS SEED STYLE ENSEMBLE OUT.wav [AT:COMMAND ...]\n", stderr);
    return 2;
  }
  ClassicalPlayer player(rate, std::nullopt, 1u);
  ClassicalSettings settings;
  settings.on = true;
  settings.seed = seed;
  // Limited before the cast, which would otherwise wrap: an ensemble of 256 would turn into 0.
  settings.style = static_cast<std::uint8_t>(std::min<std::uint32_t>(style, 3));
  settings.ensemble = static_cast<std::uint8_t>(std::min<std::uint32_t>(ensemble, 255));
  player.apply_classical_settings(settings);
  player.set_playing(true);

  const auto total = static_cast<std::uint64_t>(seconds * rate);
  std::vector<float> l(block), r(block);
  std::vector<std::int16_t> pcm;
  pcm.reserve(static_cast<std::size_t>(total) * 2);
  std::size_t next = 0;
  for (std::uint64_t done = 0; done < total;) {
    // A command takes effect at the first block that starts at or after its time. At 48000 Hz with
    // blocks of 512, one set for 1 s waits until frame 48128. Commands are taken in argument
    // order, so they must be listed by time; a late one holds back those behind it.
    while (next < commands.size() && commands[next].at * rate <= static_cast<double>(done))
      apply(player, settings, commands[next++]);
    // The last block may be shorter: 48000 frames in blocks of 512 end with one of 384.
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block, total - done));
    // The buffers are reused, so clearing them keeps the previous block's audio out of what render
    // is given.
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    player.render(std::span<float>(l.data(), n), std::span<float>(r.data(), n));
    for (std::size_t i = 0; i < n; ++i)
      for (float s : {l[i], r[i]})
        pcm.push_back(static_cast<std::int16_t>(std::clamp(s, -1.0f, 1.0f) * 32767.0f));
    done += n;
  }
  std::FILE* f = std::fopen(argv[7], "wb");
  if (!f) {
    std::perror(argv[7]);
    return 1;
  }
  const auto bytes = static_cast<std::uint32_t>(pcm.size() * 2);
  const auto sr = static_cast<std::uint32_t>(rate);
  std::fputs("RIFF", f);
  // The 36 bytes are "WAVE" (4), the fmt chunk with its header (24) and the data chunk's header
  // (8).
  put(f, 36 + bytes, 4);
  std::fputs("WAVEfmt ", f);
  // In order: fmt size, PCM tag, channels, rate, bytes per second, bytes per frame and bits per
  // sample. A frame is two 16-bit samples, hence 4 bytes.
  put(f, 16, 4), put(f, 1, 2), put(f, 2, 2), put(f, sr, 4), put(f, sr * 4, 4), put(f, 4, 2), put(f, 16, 2);
  std::fputs("data", f);
  put(f, bytes, 4);
  for (std::int16_t s : pcm) put(f, static_cast<std::uint16_t>(s), 2);
  return std::fclose(f) == 0 ? 0 : 1;
}
