// The body of the `export_mor` command: the selected patch files (or one category of a
// patch tree) gathered into a soundbank pack, enciphered under the user's password or the
// factory pack passphrase, and written as one file.
//
// The pack is built whole in memory and then written atomically (write_file_atomic): a
// failed export leaves an older pack of the same name as it was, and a link standing at
// the output path is replaced by the file, never written through.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_crypto.hpp"
#include "packs/pack_format.hpp"
#include "packs/pack_passphrase.hpp"
#include "store/patch_file.hpp"

namespace moravox {

inline constexpr std::string_view kNothingToExportText = "nothing selected to export";
inline constexpr std::string_view kExportPasswordRequiredText = "a password is required to export a soundbank";
inline constexpr std::string_view kFactoryPassphraseMissingText =
    "the factory pack passphrase is not configured (MORAVOX_FACTORY_PACK_PASSPHRASE)";
inline constexpr std::string_view kFactoryOwner = "Factory";
inline constexpr std::string_view kUsersOwner = "Users";

// The command's arguments; a missing optional key is nothing.
struct ExportRequest {
  std::string name;
  std::vector<std::string> paths;
  std::optional<std::string> category;
  std::optional<std::string> kind;
  std::optional<std::string> password;
  std::optional<std::string> description;
  std::optional<std::string> legal;
  std::optional<std::string> destination;
  std::optional<std::string> author;
  std::optional<std::string> cover;
};

// The folders an export reads from and writes to by default.
struct ExportFolders {
  std::filesystem::path factory_root;  // <data>/patches/factory
  std::filesystem::path users_root;    // <data>/patches/Users
  std::filesystem::path exports_dir;   // <data>/patches/exports
};

// "factory" in any ASCII case; anything else, and nothing, is a user export.
bool is_factory_export(const std::optional<std::string>& kind);

// The category a patch file goes out under: for a patch of an imported bank (`bank`
// "Users/<bank>/<category path>") the category path, else the patch's own category.
std::string export_category(const PatchFile& patch);

// The cover text with every leading "data:image/jpeg;base64," and then every leading
// "data:image/png;base64," removed; any other prefix stays.
std::string strip_cover_data_url(std::string_view cover);

// Where the pack goes: `exports_dir` for a blank destination; the destination itself when
// it names a "*.mor" file that is not an existing folder; else a file in the destination
// folder. The file name is the sanitised bank name with ".mor".
std::expected<std::filesystem::path, std::string> export_destination(const std::optional<std::string>& destination,
                                                                     std::string_view name,
                                                                     const std::filesystem::path& exports_dir);

// What is packed, and under which password: the gathering, the contents and the password
// checks of an export, before any key is derived.
struct PreparedExport {
  PackContents contents;
  std::string password;
};
std::expected<PreparedExport, std::string> prepare_export(const ExportRequest& request, const ExportFolders& folders,
                                                          const FactoryPassphrase& passphrase);

// Creates the file's folder with every missing ancestor and writes the bytes atomically.
std::expected<void, std::string> place_export_file(const std::filesystem::path& path, std::string_view bytes);

// The whole export; answers the written file's path.
std::expected<std::filesystem::path, std::string> export_mor(const ExportRequest& request,
                                                             const ExportFolders& folders);
std::expected<std::filesystem::path, std::string> export_mor(const ExportRequest& request,
                                                             const ExportFolders& folders,
                                                             const FactoryPassphrase& passphrase,
                                                             RandomSource random = &system_random);

}  // namespace moravox
