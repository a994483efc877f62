/*
 * Reads a WAV file into one mono float response and passes it to the running output's engine.
 * Loading goes through reading, parsing, storing in the application state and sending; a later
 * resend starts from the stored response instead of the file. That response stays at the file's
 * own rate, because conversion happens at sending, so it can be prepared again for another output
 * rate. The parser settles format, depth and data range before its sample loop, whose byte readers
 * do no bounds checks. Failures travel back as text in std::expected.
 */
#include "sources/impulse_response.hpp"

#include <charconv>
#include <cmath>
#include <cstring>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "moravox_engine.hpp"
#include "params/push.hpp"
#include "util/read_file.hpp"

namespace moravox {
namespace {

constexpr std::string_view kNoOutputText = "no audio output to load the impulse response into";
// Only words the description below; nothing in this file cuts the samples to it.
constexpr std::size_t kKeptTaps = 512;
constexpr std::uint16_t kTagPcm = 1, kTagFloat = 3, kTagExtensible = 65534;

// Little-endian, so bytes 0x44 0xAC give 44100. The caller must ensure that both bytes exist.
std::uint16_t u16_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint16_t>(b[at] | (b[at + 1] << 8));
}
std::uint32_t u32_at(std::span<const std::uint8_t> b, std::uint64_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24);
}
bool id_at(std::span<const std::uint8_t> b, std::uint64_t at, const char (&id)[5]) {
  return std::memcmp(b.data() + at, id, 4) == 0;
}

struct Format {
  std::uint16_t tag = 0;
  std::uint16_t channels = 0;
  std::uint32_t rate = 0;
  std::uint16_t bits = 0;
  std::uint16_t sub_format = 0;  // the first two bytes of an extensible sub-format GUID; 0 when absent
};

enum class Encoding { Integer, Float };

std::string bit_depth_error(unsigned bits) { return "unsupported bit depth: " + std::to_string(bits); }

// Sox and most other writers put integer and float samples alike into an extensible fmt
// chunk; its sub-format tells which, and the bit depth is only a guess where it is missing.
std::expected<Encoding, std::string> encoding_of(const Format& f) {
  // Only a known sub-format replaces the extensible tag; any other leaves the choice to the bit
  // depth. With sub-format 0, 24 bits gives Integer and 32 bits Float.
  std::uint16_t tag = f.tag;
  if (tag == kTagExtensible && (f.sub_format == kTagPcm || f.sub_format == kTagFloat)) tag = f.sub_format;
  switch (tag) {
    case kTagPcm: return Encoding::Integer;
    case kTagFloat:
      if (f.bits != 32) return std::unexpected("a float WAV must be 32-bit, not " + std::to_string(f.bits));
      return Encoding::Float;
    case kTagExtensible: return f.bits == 32 ? Encoding::Float : Encoding::Integer;
    default: return std::unexpected("unsupported WAV encoding (format tag " + std::to_string(f.tag) + ")");
  }
}

// Scales to -1 up to just below 1. Eight-bit samples are unsigned around 128, so 0 becomes -1;
// 24-bit ones need their sign extended by hand, so 0xFFFFFF becomes -1 before scaling. The default
// case is for 32 bits, the caller having refused other depths.
float integer_sample(std::span<const std::uint8_t> b, std::uint64_t at, unsigned bits) {
  switch (bits) {
    case 8: return (static_cast<float>(b[at]) - 128.0f) / 128.0f;
    case 16: return static_cast<float>(static_cast<std::int16_t>(u16_at(b, at))) / 32768.0f;
    case 24: {
      std::int32_t v = static_cast<std::int32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16));
      if (v & 0x800000) v -= 0x1000000;
      return static_cast<float>(v) / 8388608.0f;
    }
    default: return static_cast<float>(static_cast<std::int32_t>(u32_at(b, at))) / 2147483648.0f;
  }
}

std::string one_decimal(double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 1);
  return std::string(buf, r.ptr);
}

}  // namespace

std::expected<ImpulseResponse, std::string> parse_impulse_response(std::span<const std::uint8_t> b) {
  const std::uint64_t size = b.size();
  if (size < 44 || !id_at(b, 0, "RIFF") || !id_at(b, 8, "WAVE")) return std::unexpected("not a RIFF/WAVE file");
  std::optional<Format> format;
  std::optional<std::pair<std::uint64_t, std::uint64_t>> data;  // [begin, end)
  // The condition keeps the chunk header readable and `size - body` from wrapping. Positions are
  // 64-bit, so a huge declared length ends the loop instead of wrapping round.
  for (std::uint64_t at = 12; at + 8 <= size;) {
    const std::uint64_t declared = u32_at(b, at + 4);
    const std::uint64_t body = at + 8;
    if (id_at(b, at, "fmt ") && size - body >= 16) {
      Format f{u16_at(b, body), u16_at(b, body + 2), u32_at(b, body + 4), u16_at(b, body + 14), 0};
      // The sub-format sits at offset 24, so 26 bytes must be both declared and present.
      if (declared >= 26 && size - body >= 26) f.sub_format = u16_at(b, body + 24);
      format = f;
    } else if (id_at(b, at, "data")) {
      // With the body at 44, 1000 bytes declared and a 544-byte file, the range is 44 to 544.
      data.emplace(body, std::min(body + declared, size));
    }
    // Chunks are padded to an even length: a declared 5 advances by 6.
    at = body + declared + (declared & 1);
  }
  if (!format) return std::unexpected("the file has no fmt chunk");
  if (!data) return std::unexpected("the file has no audio data");
  if (format->rate == 0 || format->channels == 0) {
    return std::unexpected("the file declares no channels or no sample rate");
  }
  const auto encoding = encoding_of(*format);
  if (!encoding) return std::unexpected(encoding.error());
  const unsigned bits = format->bits;
  if (bits > 32) return std::unexpected(bit_depth_error(bits));
  // Rounds up to whole bytes, so 12 bits take 2; a depth of 0 gives 0 and is refused before the
  // division below.
  const std::uint64_t sample_bytes = (bits + 7) / 8;
  const std::uint64_t frame_bytes = sample_bytes * format->channels;
  if (frame_bytes == 0) return std::unexpected(bit_depth_error(bits));
  // A partial frame at the end is dropped: 1002 bytes of 16-bit stereo make 250 frames.
  const std::uint64_t frames = (data->second - data->first) / frame_bytes;
  if (frames == 0) return std::unexpected("the file holds no samples");
  // Depths such as 12 get this far and must stop here, or integer_sample would read them as
  // 32-bit.
  if (*encoding == Encoding::Integer && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return std::unexpected(bit_depth_error(bits));
  }

  ImpulseResponse ir;
  ir.sample_rate = static_cast<float>(format->rate);
  ir.samples.resize(frames);
  const float channels = static_cast<float>(format->channels);
  for (std::uint64_t i = 0; i < frames; ++i) {
    const std::uint64_t frame = data->first + i * frame_bytes;
    float sum = 0.0f;
    for (std::uint64_t c = 0; c < format->channels; ++c) {
      const std::uint64_t at = frame + c * sample_bytes;
      if (*encoding == Encoding::Float) {
        float v;
        // Copied bytewise because the sample may lie at an unaligned address.
        std::memcpy(&v, b.data() + at, 4);  // little-endian host
        sum += v;
      } else {
        sum += integer_sample(b, at, bits);
      }
    }
    const float value = sum / channels;
    // One NaN or infinity, in any channel, refuses the whole file.
    if (!std::isfinite(value)) return std::unexpected("the file holds non-finite samples");
    ir.samples[i] = value;
  }
  return ir;
}

std::expected<ImpulseResponse, std::string> read_impulse_response(const std::filesystem::path& path) {
  auto bytes = read_regular_file(path, kImpulseResponseFileCap);
  if (!bytes) return std::unexpected("cannot read " + bytes.error());
  return parse_impulse_response(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(bytes->data()), bytes->size()));
}

std::string describe_impulse_response(const ImpulseResponse& ir) {
  const std::size_t n = ir.samples.size();
  const std::string khz = one_decimal(static_cast<double>(ir.sample_rate) / 1000.0);
  if (n <= kKeptTaps) return std::to_string(n) + " samples at " + khz + " kHz";
  return std::to_string(kKeptTaps) + " of " + std::to_string(n) + " samples kept (" + khz + " kHz)";
}

bool send_impulse_response(AppState& state, const ImpulseResponse& ir, std::uint32_t rate) {
  if (!state.engine_tx) return false;
  // The response is prepared into a heap box whose ownership moves into the command.
  auto box = std::make_unique<CabinetBox>();
  box->ir = prepare_user_cab_ir(ir.samples, static_cast<double>(ir.sample_rate), static_cast<double>(rate));
  box->rate = static_cast<double>(rate);
  return send_engine_command(*state.engine_tx, cmd::UserCabIr{std::move(box)});
}

std::expected<std::string, std::string> load_amp_ir(AppState& state, std::string_view path) {
  auto ir = read_impulse_response(std::filesystem::path(std::string(path)));
  if (!ir) return std::unexpected(std::move(ir.error()));
  auto stored = std::make_shared<const ImpulseResponse>(*ir);
  // Stored before the output is looked up, so that a failure there still leaves it for
  // resend_impulse_response. A file that fails to read returns earlier and leaves the previous
  // response in place.
  if (auto slot = state.amp_ir.lock()) **slot = stored;
  const std::optional<std::uint32_t> rate = running_output_rate(state);
  if (!rate || !send_impulse_response(state, *stored, *rate)) return std::unexpected(std::string(kNoOutputText));
  return describe_impulse_response(*stored);
}

void resend_impulse_response(AppState& state, std::uint32_t rate) {
  std::shared_ptr<const ImpulseResponse> stored;
  // Copying the shared pointer keeps the response alive after the slot is released, so preparing
  // it needs no lock.
  if (auto slot = state.amp_ir.lock()) stored = **slot;
  if (stored) send_impulse_response(state, *stored, rate);
}

}  // namespace moravox
