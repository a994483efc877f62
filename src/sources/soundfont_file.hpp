// Reading a SoundFont (SF2, or SF3 with Ogg Vorbis samples): fetching byte ranges of it and
// turning its preset-data list into plain records. Sample data is never read here; the
// parsed file only records where it lies.
//
// A SoundFont comes from outside and is untrusted. Every offset is 64-bit, every range is
// checked against the length of its source before a buffer is made, every record count
// follows from a size that was checked against the record size, and files are opened
// without blocking and read only when they are regular files.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "moravox_engine.hpp"

namespace moravox {

using SoundFontBytes = std::span<const std::uint8_t>;

// Where the bytes of a SoundFont come from: a file by its path, or a built-in byte block
// that lives as long as the process.
struct SoundFontSource {
  std::variant<std::filesystem::path, SoundFontBytes> where;

  static SoundFontSource file(std::filesystem::path path) { return {std::move(path)}; }
  static SoundFontSource builtin(SoundFontBytes bytes) { return {bytes}; }
};

struct BuiltinSoundFont {
  std::string file_name;
  SoundFontBytes bytes;
};

// The process-wide list of built-in SoundFonts: empty until set, set at most once.
const std::vector<BuiltinSoundFont>& builtin_soundfonts();
// Sets the list when nothing has set it before; false (and no change) otherwise.
bool set_builtin_soundfonts(std::vector<BuiltinSoundFont> list);

// Exactly `size` bytes from `offset`. Errors: "soundfont: bad offset" when offset + size
// overflows; for a block "bundled soundfont: read past its end"; for a file the path, ": "
// and the system error text when it cannot be opened, the path and ": not a regular file",
// the system error text alone when reading fails, and "failed to fill whole buffer" when the
// file ends first (checked against the file's size before any buffer is made).
std::expected<std::vector<std::uint8_t>, std::string> read_soundfont_range(const SoundFontSource& source,
                                                                           std::uint64_t offset,
                                                                           std::uint64_t size);

struct PresetInfo {
  std::string name;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
};

struct PresetHeader {
  std::string name;
  std::uint16_t preset = 0;  // the MIDI program
  std::uint16_t bank = 0;
  std::uint32_t first_bag = 0;
};

struct ZoneBag {
  std::uint32_t first_generator = 0;
  std::uint32_t first_modulator = 0;
};

struct GeneratorEntry {
  std::uint16_t oper = 0;    // the SoundFont 2 generator number
  std::uint16_t amount = 0;  // as stored; its meaning depends on the operator
};

struct InstrumentHeader {
  std::string name;
  std::uint32_t first_bag = 0;
};

struct SampleHeader {
  std::uint32_t start = 0;
  std::uint32_t end = 0;
  std::uint32_t loop_start = 0;
  std::uint32_t loop_end = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t sample_type = 0;
  std::uint8_t pitch_key = 0;
  std::int8_t pitch_correction = 0;  // cents
};

// The samples decoded so far for a file's presets, by sample header index, held weakly: a
// decoded sample lives while some preset plays it, and a preset loaded while another plays
// the same sample shares that data instead of decoding a second copy (string, choir and
// drum presets of a General MIDI set share many).
struct DecodedSampleShelf {
  std::mutex mutex;
  std::unordered_map<std::uint32_t, std::weak_ptr<const std::vector<std::int16_t>>> samples;
};

struct SoundFontFile {
  std::filesystem::path path;
  std::string name;  // INAM, else the file stem, else empty
  std::vector<PresetInfo> presets;  // all headers but the terminal one, by (bank, program)
  std::vector<PresetHeader> preset_headers;  // file order, terminal one included
  std::vector<ZoneBag> preset_bags;
  std::vector<GeneratorEntry> preset_generators;
  std::vector<SoundFontModulator> preset_modulators;
  std::vector<InstrumentHeader> instruments;  // terminal one included
  std::vector<ZoneBag> instrument_bags;
  std::vector<GeneratorEntry> instrument_generators;
  std::vector<SoundFontModulator> instrument_modulators;
  std::vector<SampleHeader> samples;  // terminal one included
  std::uint64_t sample_data_offset = 0;  // first byte of the "smpl" data in the source
  std::uint64_t sample_data_size = 0;    // bytes of it that the source really holds
  std::optional<SoundFontBytes> builtin_bytes;
  // Shared by the copies of this parse: the samples are the same bytes.
  std::shared_ptr<DecodedSampleShelf> decoded = std::make_shared<DecodedSampleShelf>();
};

// The pdta data kept for one file, all sub-chunks together, and for each one.
inline constexpr std::uint64_t kMaxHydraBytes = 256ull * 1024 * 1024;

// Parses the RIFF structure of `source`; `path` is stored in the result and used in messages.
// Reads only the 12-byte header, the chunk headers, INAM and the pdta sub-chunks.
std::expected<SoundFontFile, std::string> parse_hydra(const SoundFontSource& source,
                                                      const std::filesystem::path& path);

// The parse over any reader of byte ranges (the source's length given), so that callers
// can watch or count what the parse reads.
using SoundFontRangeReader =
    std::function<std::expected<std::vector<std::uint8_t>, std::string>(std::uint64_t offset, std::uint64_t size)>;
std::expected<SoundFontFile, std::string> parse_hydra_with(const SoundFontRangeReader& read,
                                                           std::uint64_t source_length,
                                                           const std::filesystem::path& path);

// A name field: the bytes before the first NUL (the first 20 when there is none), decoded as
// UTF-8 with U+FFFD for invalid sequences, white space trimmed at both ends.
std::string decode_fixed_name(std::span<const std::uint8_t> bytes);

// UTF-8 with every invalid sequence replaced by U+FFFD (one per maximal invalid subpart).
std::string utf8_lossy(std::string_view bytes);

// The length in bytes of the Unicode white-space character at text[i], 0 when there is none.
std::size_t white_space_length_at(std::string_view text, std::size_t i);
// The text without Unicode white space at either end.
std::string trim_white_space(std::string_view text);

}  // namespace moravox
