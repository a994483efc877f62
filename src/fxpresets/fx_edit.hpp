// Changing the user's side of the preset store: saving, renaming, moving and deleting user
// presets, and making, renaming and deleting the folders below the Users folder.
//
// No file is ever lost to a name that became taken: a rename writes the new text into a
// temporary file and moves it onto the new name only if that name is still free (numbering
// on when it was taken in between), and a move refuses a destination that holds a file.
// Folder removal never follows a link and never leaves the Users folder. The factory folder
// and the preset root are out of reach of every command here.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kUsersFolderItselfText = "the Users folder itself cannot be renamed or deleted";
inline constexpr std::string_view kUsersNamedFolderText = "a folder called Users cannot be renamed or deleted";
inline constexpr std::string_view kUsersNewNameText = "a folder cannot be called Users";

// The document read (else "bad preset: <reader's text>"), given the name, mood, note, the
// current format tag and version 1, written into the folder below Users (replacing a file
// of the same name). Answers the file's path as the list shows it.
std::expected<std::string, std::string> save_fxpreset(std::string_view name, std::string_view folder,
                                                      std::string_view mood, std::string_view note,
                                                      std::string_view json);

// The preset gets the trimmed name (numbered " 2" … " 998" when its file name is taken) and
// the matching file name in its folder; the file is rewritten in the writer's layout.
// Answers the new path, in canonical form.
std::expected<std::string, std::string> rename_fxpreset(std::string_view path, std::string_view name);

// The file, under its name and untouched, into the folder below Users. A destination that
// holds anything is refused with "<destination>: File exists (os error 17)".
std::expected<std::string, std::string> move_fxpreset(std::string_view path, std::string_view folder);

std::expected<void, std::string> delete_fxpreset(std::string_view path);

// Answers the folder text of the folder made.
std::expected<std::string, std::string> create_fx_folder(std::string_view name);
// Answers the folder text of the folder under its new name.
std::expected<std::string, std::string> rename_fx_folder(std::string_view folder, std::string_view name);
// Answers the number of preset files deleted with the folder.
std::expected<std::uint64_t, std::string> delete_fx_folder(std::string_view folder);

}  // namespace moravox
