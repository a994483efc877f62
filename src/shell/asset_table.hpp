// The page's files, built into the program. Each entry holds one file as a brotli stream;
// the table is generated at build time (tools/pack_assets) sorted by key, read-only for the
// life of the process and keeps no cache: every look-up decompresses its file anew.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

struct AssetEntry {
  std::string_view key;  // the file's path in the page's site, beginning with "/"
  const unsigned char* stream = nullptr;
  std::size_t stream_size = 0;
  std::size_t file_size = 0;  // what the stream should give; a hint for the buffer only
};

// The generated table of the page's files, sorted by key.
std::span<const AssetEntry> page_asset_entries();
// The bytes of the page's files before compression.
std::size_t page_files_bytes();

// Decompresses a whole brotli stream; nothing when the stream is damaged, truncated or has
// bytes after its end.
std::optional<std::vector<std::uint8_t>> decompress_stream(std::span<const unsigned char> stream,
                                                           std::size_t size_hint = 0);

class AssetTable {
 public:
  // The entries must be sorted by key.
  explicit AssetTable(std::span<const AssetEntry> entries) : entries_(entries) {}

  // The decompressed bytes, or nothing when the key is absent or its stream does not
  // decompress. A key without a leading "/" is looked up with one added.
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const;
  std::span<const AssetEntry> entries() const { return entries_; }

  // The hashes of the scripts the shell adds to every page, then those of the page's own
  // inline scripts and styles: this shell adds none and the page has none inline.
  std::vector<std::string> csp_hashes(std::string_view key) const;

 private:
  const AssetEntry* find(std::string_view key) const;
  std::span<const AssetEntry> entries_;
};

// The table of the built page.
const AssetTable& page_assets();

}  // namespace moravox
