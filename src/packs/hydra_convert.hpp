// Converting the ".hydra" banks of the resource folder into text patch files: every patch
// gets the caller's base parameters with its mapped words written in, and is saved in a
// folder of its bank inside the converted folder. Without a parameter map nothing is
// written, since every patch would be the base parameters unchanged.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "app/progress.hpp"

namespace moravox {

inline constexpr std::size_t kHydraWordsOffset = 22;
inline constexpr std::size_t kHydraMaxWords = 1382;

inline constexpr std::string_view kNoHydraBanksFoundText =
    "no .hydra banks found (Info/patches is only present in the project folder)";

// The word row of an entry: little-endian 16-bit words from byte 22, at most 1382 of them;
// an odd last byte is not used.
std::vector<std::uint16_t> hydra_words(std::string_view entry);

// The file name of the patch at `slot`: the slot with at least three digits, "_", the
// clean_file_stem of the name, ".moravox".
std::string hydra_patch_file_name(std::uint64_t slot, std::string_view name);

// Converts every bank of `resource_dir` into `converted_dir`/<bank folder>/. Patches that
// cannot be converted or written are listed in the report's errors; a folder that cannot
// be listed, no bank, no map, or a bank that cannot be read fails the whole conversion
// (banks converted before it stay written). A bank's saves may run on a few threads of
// their own; the report does not depend on their order.
std::expected<BuildReport, std::string> convert_hydra_banks(const std::filesystem::path& resource_dir,
                                                            const std::filesystem::path& converted_dir,
                                                            std::string_view base_params);

}  // namespace moravox
