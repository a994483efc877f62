#include "packs/pack_deflate.hpp"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <memory>

namespace moravox {
namespace {

constexpr int kRawWindowBits = -15;
constexpr std::size_t kScratch = std::size_t{1} << 16;

struct InflateStream {
  z_stream z{};
  bool open = false;
  InflateStream() { open = inflateInit2(&z, kRawWindowBits) == Z_OK; }
  ~InflateStream() {
    if (open) inflateEnd(&z);
  }
  InflateStream(const InflateStream&) = delete;
  InflateStream& operator=(const InflateStream&) = delete;
};

// Feeds zlib's 32-bit counts from a larger input.
void refill(z_stream& z, std::string_view input, std::size_t& fed) {
  if (z.avail_in == 0 && fed < input.size()) {
    const std::size_t n = std::min<std::size_t>(input.size() - fed, UINT_MAX);
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data() + fed));
    z.avail_in = static_cast<uInt>(n);
    fed += n;
  }
}

// One pass over the stream. With `out` null, the output goes into a scratch buffer and only
// its size is counted; otherwise into out[0, capacity). Answers the size of the output, or
// TooLarge once it would pass `limit`.
std::expected<std::size_t, InflateFault> inflate_pass(std::string_view input, char* out, std::size_t capacity,
                                                      std::size_t limit) {
  InflateStream stream;
  if (!stream.open) throw std::bad_alloc();
  z_stream& z = stream.z;
  std::unique_ptr<char[]> scratch;
  if (out == nullptr) scratch = std::make_unique<char[]>(kScratch);
  std::size_t fed = 0;
  std::size_t produced = 0;
  for (;;) {
    refill(z, input, fed);
    char* target = out != nullptr ? out + produced : scratch.get();
    // One byte past the limit is room enough to notice an overflow.
    const std::size_t room =
        out != nullptr ? capacity - produced : std::min<std::size_t>(kScratch, limit + 1 - produced);
    if (room == 0) return std::unexpected(out != nullptr ? InflateFault::Corrupt : InflateFault::TooLarge);
    z.next_out = reinterpret_cast<Bytef*>(target);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(room, UINT_MAX));
    const uInt before = z.avail_out;
    const int rc = inflate(&z, Z_NO_FLUSH);
    produced += before - z.avail_out;
    if (produced > limit) return std::unexpected(InflateFault::TooLarge);
    if (rc == Z_STREAM_END) return produced;
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
      return std::unexpected(InflateFault::Corrupt);
    if (rc == Z_MEM_ERROR) throw std::bad_alloc();
    // Z_BUF_ERROR or Z_OK without progress: out of input before the final block.
    if (z.avail_in == 0 && fed == input.size() && z.avail_out != 0)
      return std::unexpected(InflateFault::Incomplete);
  }
}

}  // namespace

std::string_view inflate_fault_text(InflateFault fault) {
  switch (fault) {
    case InflateFault::Corrupt:
      return "corrupt deflate stream";
    case InflateFault::Incomplete:
      return "incomplete deflate stream";
    case InflateFault::TooLarge:
      break;
  }
  return "the output is too large";
}

std::expected<std::string, InflateFault> inflate_raw(std::string_view compressed, std::size_t limit) {
  const auto size = inflate_pass(compressed, nullptr, 0, limit);
  if (!size) return std::unexpected(size.error());
  // One spare byte lets the second pass reach the end of the stream with room left.
  std::string text(*size + 1, '\0');
  const auto again = inflate_pass(compressed, text.data(), text.size(), limit);
  if (!again) return std::unexpected(again.error());
  text.resize(*again);
  return text;
}

std::expected<void, std::string> append_deflate_raw(std::string& out, std::string_view text) {
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, kRawWindowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    return std::unexpected(std::string(z.msg != nullptr ? z.msg : "the compressor could not start"));
  }
  const std::size_t start = out.size();
  out.resize(start + deflateBound(&z, static_cast<uLong>(text.size())));
  std::size_t fed = 0;
  std::size_t written = start;
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    refill(z, text, fed);
    if (written == out.size()) out.resize(out.size() + kScratch);
    z.next_out = reinterpret_cast<Bytef*>(out.data() + written);
    z.avail_out = static_cast<uInt>(std::min<std::size_t>(out.size() - written, UINT_MAX));
    const uInt before = z.avail_out;
    rc = deflate(&z, fed == text.size() ? Z_FINISH : Z_NO_FLUSH);
    written += before - z.avail_out;
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) {
      std::string message = z.msg != nullptr ? z.msg : zError(rc);
      deflateEnd(&z);
      out.resize(start);
      return std::unexpected(std::move(message));
    }
  }
  deflateEnd(&z);
  out.resize(written);
  return {};
}

}  // namespace moravox
