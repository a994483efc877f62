// Raw DEFLATE (no zlib or gzip wrapper) for the body of a soundbank pack, through zlib.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>

namespace moravox {

// The largest body text a pack may inflate to (512 MiB).
inline constexpr std::size_t kPackMaxInflated = std::size_t{512} << 20;

enum class InflateFault { Corrupt, Incomplete, TooLarge };

// "corrupt deflate stream" or "incomplete deflate stream" (TooLarge has its own message at
// the caller).
std::string_view inflate_fault_text(InflateFault fault);

// Inflates a raw DEFLATE stream. Bytes after the stream's final block are ignored; output
// beyond `limit` bytes fails with TooLarge. The stream is inflated twice, once to learn the
// size and once into a buffer of exactly that size, so the text is the only large buffer.
std::expected<std::string, InflateFault> inflate_raw(std::string_view compressed,
                                                     std::size_t limit = kPackMaxInflated);

// Appends the raw DEFLATE stream (level 9) of `text` to `out`; on failure zlib's message.
std::expected<void, std::string> append_deflate_raw(std::string& out, std::string_view text);

}  // namespace moravox
