// The wavetable catalogue (every table an oscillator can play, by index: the 585 built-in
// tables, then the user's WAV files), the building of one entry into playable levels, and
// the cache of built tables.
//
// The catalogue is built once per process and read without locks afterwards. Building a
// table may take long and runs with no lock held, on a command or loader thread; the cache
// is locked only to look up and to insert. None of this is ever used by the audio thread:
// voices get the built levels through the shared read-only handles stored in their patch.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "moravox_engine.hpp"

namespace moravox {

enum class WavetableKind : std::uint8_t {
  FamilyTable = 0,
  ShapeTable = 1,
  Sq80Wave = 2,
  WaveSetTable = 3,
  PpgTable = 4,
  UserFile = 5,
};

struct WavetableEntry {
  std::optional<std::uint64_t> number;       // position within its set (factory sets only)
  std::string name;                          // display name, also the oscillators' wtName
  std::optional<std::filesystem::path> path; // UserFile only
  std::optional<std::uint8_t> shape;         // ShapeTable only: shape << 4 | variant
  WavetableKind kind = WavetableKind::FamilyTable;
};

using MipWavetable = WavetableMips;
using MipWavetableHandle = WavetableMipsHandle;

struct BuiltWavetable {
  std::string name;
  std::uint64_t index = 0;
  MipWavetableHandle table;
};

// The process-wide catalogue, built on first use from the resource folder's "Wavetables"
// and the data folder's "wavetables" folders. Concurrent first callers wait for the one
// build. Never fails.
const std::vector<WavetableEntry>& wavetable_catalogue();

// Where a catalogue entry's table comes from, as the wavetable listing shows it and the
// patch feature flags count it: a generated family table "Hydra", a generated shape table
// "Other", an SQ-80 ROM wave "ESQ1" for the numbers 0..31 (no number counts as 0) and
// "SQ8" from 32 on, a Wave-set table "Wave", a PPG table "PPG", a user WAV file "Other".
std::string_view wavetable_origin(const WavetableEntry& entry);

// A catalogue from the given folders, in order (folders that do not exist, are not folders
// or cannot be listed are left out). Each folder's WAV files follow in path order.
std::vector<WavetableEntry> build_wavetable_catalogue(std::span<const std::filesystem::path> folders);

// The entry's table as playable levels, or the error text. Reads the catalogue and, for a
// user file, the file; takes no lock and changes no state.
std::expected<BuiltWavetable, std::string> build_wavetable(std::uint64_t index);
std::expected<BuiltWavetable, std::string> build_wavetable(const std::vector<WavetableEntry>& catalogue,
                                                           std::uint64_t index);
// The frames of an entry, before they are turned into levels.
std::expected<Wavetable, std::string> build_wavetable_frames(const WavetableEntry& entry);

// 256 frames of 2048 samples of a classic shape (code = shape << 4 | variant).
Wavetable build_shape_wavetable(std::uint8_t code);
// The PP tables; a number above 6 fails with "PPG table {} is not available".
std::expected<Wavetable, std::string> build_ppg_table(std::uint64_t number);
// A user WAV file: mono 32-bit float, a multiple of 2048 samples, frames of 2048.
std::expected<Wavetable, std::string> read_wavetable_wav(const std::filesystem::path& path);

// The index an oscillator source text names: "wt:", an optional "+", then decimal digits
// whose value fits in 64 bits. Anything else names no wavetable.
std::optional<std::uint64_t> parse_wavetable_source(std::string_view source);

// Text lower-cased for ordering: every code point by its full Unicode lower-case mapping
// (the program's own table, util/unicode_case.hpp), capital sigma by its place in a word.
std::string unicode_lower(std::string_view text);
// The code points of the text, invalid sequences read as U+FFFD.
std::vector<std::uint32_t> utf8_code_points(std::string_view text);
// Unicode letter case of one code point (an uncased character is neither).
bool is_upper_letter(std::uint32_t code_point);
bool is_lower_letter(std::uint32_t code_point);
// Byte order of the lower-cased texts, a prefix first.
bool lower_text_less(std::string_view a, std::string_view b);

// The order of the wavetable listing's groups: by folder, then by group name, both
// compared lower-cased (any type with `folder` and `name` text members).
template <typename Group>
bool wavetable_order_less(const Group& a, const Group& b) {
  const std::string fa = unicode_lower(a.folder), fb = unicode_lower(b.folder);
  if (fa != fb) return fa < fb;
  return unicode_lower(a.name) < unicode_lower(b.name);
}

// ---- The cache --------------------------------------------------------------------------

inline constexpr std::size_t kWavetableCacheLimit = 32;
using WavetableCacheMap = std::unordered_map<std::uint64_t, MipWavetableHandle>;

// Inserts `table` under `id` (the caller holds the map's lock), then removes tables that
// are neither the one inserted nor in `in_use` while the map holds more than 32.
void cache_wavetable(WavetableCacheMap& cache, std::uint64_t id, MipWavetableHandle table,
                     std::span<const std::uint64_t> in_use);

// The map with its own mutex, as the application keeps it. Every call locks only for its
// own duration, so a table is always built outside the lock.
class WavetableCache {
 public:
  MipWavetableHandle find(std::uint64_t id) const;
  bool contains(std::uint64_t id) const;
  void insert(std::uint64_t id, MipWavetableHandle table, std::span<const std::uint64_t> in_use);
  std::size_t size() const;
  // A copy of the whole map (the handles are shared), for an instrument build off the lock.
  WavetableCacheMap snapshot() const;

 private:
  mutable std::mutex mutex_;
  WavetableCacheMap map_;
};

}  // namespace moravox
