/*
 * Turns WAV bytes into interleaved floats and measures runs of samples. read_wav_file loads the
 * whole file and hands it to parse_wav, which walks the chunks, takes the layout from "fmt " and
 * returns once the first "data" chunk is converted. Failures come back as text in the expected
 * value. The measures treat their input as one signal, so split interleaved audio with channel()
 * first.
 */
#include "wav_reader.hpp"

#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>

namespace moravox::test {
namespace {

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
         (std::uint32_t(p[3]) << 24);
}
std::uint16_t le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

// Gives an empty vector for a channel that does not exist. That check also rules out a stride of
// zero, since no c passes it when channels is 0.
std::vector<float> WavData::channel(int c) const {
  std::vector<float> out;
  if (c < 0 || c >= channels) return out;
  out.reserve(frames());
  for (std::size_t i = static_cast<std::size_t>(c); i < samples.size(); i += channels) {
    out.push_back(samples[i]);
  }
  return out;
}

std::expected<WavData, std::string> parse_wav(std::span<const std::uint8_t> b) {
  if (b.size() < 12 || std::memcmp(b.data(), "RIFF", 4) != 0 ||
      std::memcmp(b.data() + 8, "WAVE", 4) != 0) {
    return std::unexpected("not a RIFF/WAVE file");
  }
  WavData w;
  int format = 0;
  int block_align = 0;
  bool have_fmt = false;
  std::size_t pos = 12;
  while (pos + 8 <= b.size()) {
    const std::uint32_t size = le32(b.data() + pos + 4);
    const std::uint8_t* body = b.data() + pos + 8;
    const std::size_t avail = b.size() - pos - 8;
    // A chunk that claims more bytes than remain is cut to what is there, so a truncated file
    // still yields its samples.
    const std::size_t len = size > avail ? avail : size;
    if (std::memcmp(b.data() + pos, "fmt ", 4) == 0) {
      if (len < 16) return std::unexpected("fmt chunk too short");
      format = le16(body);
      w.channels = le16(body + 2);
      w.sample_rate = static_cast<int>(le32(body + 4));
      block_align = le16(body + 12);
      w.bits = le16(body + 14);
      // In the extensible form the real format tag is the first two bytes of the subformat field,
      // at offset 24.
      if (format == 0xFFFE && len >= 26) format = le16(body + 24);
      have_fmt = true;
    } else if (std::memcmp(b.data() + pos, "data", 4) == 0) {
      if (!have_fmt) return std::unexpected("data chunk before fmt chunk");
      if (w.channels <= 0 || block_align <= 0) return std::unexpected("bad fmt chunk");
      const int bytes = w.bits / 8;
      // Float of another width falls through to the next test and is refused, as its tag is not 1.
      if (format == 3 && (w.bits == 32 || w.bits == 64)) {
        w.is_float = true;
      } else if (format != 1 || bytes < 1 || bytes > 4) {
        return std::unexpected("unsupported sample format");
      }
      const std::size_t count = len / static_cast<std::size_t>(bytes);
      w.samples.reserve(count);
      for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* s = body + i * bytes;
        float v = 0.0f;
        if (w.is_float && bytes == 4) {
          std::memcpy(&v, s, 4);
        } else if (w.is_float) {
          double d;
          std::memcpy(&d, s, 8);
          v = static_cast<float>(d);
        } else if (bytes == 1) {
          // 8-bit WAV samples are unsigned around 128: 0 gives -1 and 128 gives 0.
          v = (static_cast<int>(s[0]) - 128) / 128.0f;
        } else if (bytes == 2) {
          v = static_cast<std::int16_t>(le16(s)) / 32768.0f;
        } else if (bytes == 3) {
          std::int32_t x = std::int32_t(s[0]) | (std::int32_t(s[1]) << 8) | (std::int32_t(s[2]) << 16);
          // Extends the sign from bit 23: 0xFFFFFF becomes 16777215 - 16777216 = -1.
          if (x & 0x800000) x -= 0x1000000;
          v = static_cast<float>(x) / 8388608.0f;
        } else {
          v = static_cast<float>(static_cast<std::int32_t>(le32(s)) / 2147483648.0);
        }
        w.samples.push_back(v);
      }
      // Drops an incomplete last frame: 7 stereo samples become 6.
      w.samples.resize(w.samples.size() - w.samples.size() % static_cast<std::size_t>(w.channels));
      return w;
    }
    // Chunks start on even offsets, so a size of 3 advances 8 + 3 + 1 = 12 bytes.
    pos += 8 + static_cast<std::size_t>(size) + (size & 1u);
  }
  return std::unexpected("no data chunk");
}

std::expected<WavData, std::string> read_wav_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected("cannot open " + path);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  return parse_wav(bytes);
}

double rms(std::span<const float> x) {
  if (x.empty()) return 0.0;
  double sum = 0.0;
  for (float v : x) sum += static_cast<double>(v) * v;
  return std::sqrt(sum / static_cast<double>(x.size()));
}

double peak(std::span<const float> x) {
  double p = 0.0;
  // fmax passes over a NaN sample and keeps the peak so far.
  for (float v : x) p = std::fmax(p, std::fabs(static_cast<double>(v)));
  return p;
}

std::size_t zero_crossings(std::span<const float> x) {
  std::size_t n = 0;
  int last = 0;
  for (float v : x) {
    const int s = v > 0.0f ? 1 : (v < 0.0f ? -1 : 0);
    // A zero leaves last alone, so 0.5, 0, -0.5 counts one crossing and 0.5, 0, 0.5 none.
    if (s == 0) continue;
    if (last != 0 && s != last) ++n;
    last = s;
  }
  return n;
}

}  // namespace moravox::test
