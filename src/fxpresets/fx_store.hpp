// Where effect presets live and the rules every preset command applies before it touches
// the disk.
//
// The preset root is "fxpresets" in the data folder; the built-in presets are in its
// "factory" folder (one folder per category), the user's in its "Users" folder, in
// folders of any depth. Paths are formed afresh from `data_dir()` on every call, neither
// made absolute nor resolved; nothing is cached and nothing here takes a lock, so two
// commands may use the rules at once and the file system alone orders what they do.
//
// "Lying inside" compares canonical paths component by component, byte for byte
// (util/path_components.hpp): a sibling folder "fxpresets-old" is not inside the root.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kFxFactoryGuardText = "factory FX presets cannot be changed — save a copy in Users";

std::filesystem::path fx_preset_root();  // <data>/fxpresets
std::filesystem::path fx_factory_dir();  // <data>/fxpresets/factory; creates nothing
std::filesystem::path fx_users_dir();    // <data>/fxpresets/Users; creates nothing

// The canonical path of a preset file of the store, for a path text from the page. In
// order, the first failure ending the check:
//   1. the last named component's extension (after its last ".", a leading "." not
//      counting) is exactly "mvfx": else "not an FX preset: <text>", before any disk access;
//   2. the text resolves (realpath): else "<text>: <system error text>";
//   3. the root resolves: else "<root as formed>: <system error text>";
//   4. the canonical path lies inside the canonical root: else "<text> is outside the FX
//      preset folder".
std::expected<std::filesystem::path, std::string> check_fx_preset_path(std::string_view path_text);

// The factory guard: the check above, then the canonical path must lie inside the
// canonical Users folder (also refused when that folder does not exist), else
// kFxFactoryGuardText.
std::expected<std::filesystem::path, std::string> require_user_fx_preset(std::string_view path_text);

// The folder that a folder text names below `base`, created with its missing parents
// (0777 less the file-creation mask; one that exists already is no failure). The text is
// split at "/" only; each piece is trimmed of Unicode white space, empty pieces and pieces
// equal to "Users" in any ASCII case are dropped, and every other piece passes through
// sanitize_file_name, so no piece can climb out of `base` or hold a separator. Answers the
// joined path as formed (not canonical), or "<joined path>: <system error text>".
std::expected<std::filesystem::path, std::string> resolve_fx_folder(const std::filesystem::path& base,
                                                                    std::string_view folder_text);

// The path a folder text names below `base` by the rules above, formed only: nothing is
// checked or made.
std::filesystem::path joined_fx_folder(const std::filesystem::path& base, std::string_view folder_text);

// The same folder looked up without making anything: "<folder text>: no such folder" when
// it (or a folder above it) is missing. Both refuse a folder that resolves outside `base`
// (a link in the tree leading elsewhere) with "<joined path> is outside the FX preset
// folder", so that nothing is written or moved where the listing and the path check would
// not reach it again.
std::expected<std::filesystem::path, std::string> find_fx_folder(const std::filesystem::path& base,
                                                                 std::string_view folder_text);

// Whether a folder text names no folder of its own: no piece beside "Users" ones is left,
// or a piece cleans to nothing (".", "..", dots) and would become "Untitled".
bool fx_folder_cleans_to_nothing(std::string_view folder_text);

}  // namespace moravox
