/*
 * Finds a file by binary search in a table sorted by key and unpacks its brotli stream into a
 * fresh buffer. The search relies on that order without checking it. The size stored with an entry
 * only sets the first buffer; the length returned is what the decoder wrote.
 */
#include "shell/asset_table.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace moravox {

std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const unsigned char> stream,
                                                           std::size_t size_hint) {
  std::unique_ptr<BrotliDecoderState, void (*)(BrotliDecoderState*)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;
  // At least 256 bytes, because doubling an empty buffer would never make room.
  std::vector<std::uint8_t> out(std::max<std::size_t>(size_hint, 256));
  std::size_t written = 0;
  std::size_t available_in = stream.size();
  const std::uint8_t* next_in = stream.data();
  for (;;) {
    // Worked out anew each round, since the resize below may move the buffer; only the count
    // written carries over.
    std::size_t available_out = out.size() - written;
    std::uint8_t* next_out = out.data() + written;
    const BrotliDecoderResult result =
        BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out, nullptr);
    written = static_cast<std::size_t>(next_out - out.data());
    if (result == BROTLI_DECODER_RESULT_SUCCESS) {
      // The stream must end exactly at the end of the stored bytes.
      if (available_in != 0) return std::nullopt;
      out.resize(written);
      return out;
    }
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT) {
      // With no hint, a file of 1000 bytes goes through 256, 512 and 1024 before being cut to
      // 1000.
      out.resize(out.size() * 2);
      continue;
    }
    return std::nullopt;  // an error, or the stored bytes ended before the stream did
  }
}

const AssetEntry* AssetTable::find(std::string_view key) const {
  // lower_bound gives the first key not less than the one sought, which may be a different key,
  // hence the equality test.
  const auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                                   [](const AssetEntry& entry, std::string_view k) { return entry.key < k; });
  if (it == entries_.end() || it->key != key) return nullptr;
  return &*it;
}

std::optional<std::vector<std::uint8_t>> AssetTable::get(std::string_view key) const {
  const AssetEntry* entry = nullptr;
  if (key.starts_with('/')) {
    entry = find(key);
  } else {
    entry = find(std::string("/") + std::string(key));
  }
  if (!entry) return std::nullopt;
  return decompress_stream({entry->stream, entry->stream_size}, entry->file_size);
}

std::vector<std::string> AssetTable::csp_hashes(std::string_view) const { return {}; }

const AssetTable& page_assets() {
  // Built on the first call, and only once even when threads arrive together.
  static const AssetTable table(page_asset_entries());
  return table;
}

}  // namespace moravox
