// The parameter map of ".hydra" banks: the hand-written file "hydra_map.json" beside the
// banks says which 16-bit word of a patch's row feeds which parameter, with a linear
// scaling. The map is read and applied by plain text search, never parsed as JSON, so a
// map in any of its hand-written shapes (an array of objects, objects in a wrapper) reads
// the same way.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

struct HydraMapEntry {
  std::uint64_t word = 0;   // index into the patch's word row
  std::string param;        // the JSON key of the parameter, without quotes
  float scale = 1.0f;
  float offset = 0.0f;
  std::string confidence = "guess";  // kept with the entry; the conversion ignores it

  bool operator==(const HydraMapEntry&) const = default;
};

// The value text after the first `"key"`: past the next colon and the white space after
// it, either the text up to the next double quote (for a quoted value; no escapes) or the
// run of characters 0-9 + - . e E there (possibly empty). Nothing when the quoted key, the
// colon or a quoted value's closing quote is missing.
std::optional<std::string> scan_json_field(std::string_view text, std::string_view key);

// The entries of "hydra_map.json" in `resource_dir`, in file order: every opening brace
// starts a candidate that runs to the next one. An entry needs a "word" (an unsigned
// decimal, "+" allowed, quoted or not) and a "param"; "scale" (1.0) and "offset" (0.0)
// fall back when missing or not numbers. A missing, unreadable or non-UTF-8 file gives
// no entries.
std::vector<HydraMapEntry> read_hydra_map(const std::filesystem::path& resource_dir);

struct MappedParams {
  std::string params;
  std::uint64_t count = 0;  // the values set
};

// Writes each entry's value (the word as signed 16 bits, times scale, plus offset, in
// 32-bit floats) over the bare number after the first `"param":` of the text, with four
// decimals. Entries past the row, keys that are missing or hold no bare number change
// nothing and are not counted.
MappedParams apply_hydra_map(std::span<const HydraMapEntry> map, std::span<const std::uint16_t> words,
                             std::string_view params);

// A mapped value as written: four decimals, exact, ties to even, "-" also for negative
// zero; a value that is not finite as the saved-document stand-in (an infinity as the
// largest float of its sign, NaN as 0.0), so the text always reads back as JSON.
std::string hydra_value_text(float value);

}  // namespace moravox
