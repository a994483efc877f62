// The listings of the zip patch banks in the resource folder: every patch of every bank as
// one flat list of rows, or the banks with the names of their patches. Both read the bank
// files and write nothing.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kPatchBanksNotFoundText =
    "patch banks not found (looked for Info/patches next to the app)";

// `resource_dir` is the folder find_resource_dir answered, or nothing. The reply is a JSON
// array: [{"bank","slot","name","category","mood","designer"}, …], banks in byte order of
// their file names, patches in slot order.
std::expected<std::string, std::string> list_patches_json(const std::optional<std::filesystem::path>& resource_dir);

// [{"name", "patches": [{"index", "name"}, …]}, …] in the same bank order.
std::expected<std::string, std::string> list_patch_banks_json(
    const std::optional<std::filesystem::path>& resource_dir);

}  // namespace moravox
