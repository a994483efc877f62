// The bodies of the soundbank commands: `inspect_mor` shows a pack's plain header before
// any password is asked for; `import_mor` opens a pack and installs it as a user bank.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "packs/pack_format.hpp"

namespace moravox {

// The largest pack file an import reads.
inline constexpr std::size_t kMaxPackFile = std::size_t{560} << 20;

// A pack's header as the import dialog shows it.
struct PackSummary {
  std::string name;
  std::string description;
  std::optional<std::string> legal;
  std::uint64_t count = 0;
  std::string author;
  std::optional<std::string> cover;  // a data URL, when both `cover` and `coverType` are texts
};

PackSummary summarize_pack(const PackContainer& container);
// The reply object: path, name, description, legal, count, author, cover.
std::string pack_summary_json(std::string_view path, const PackSummary& summary);

struct ImportReply {
  std::string bank;
  std::string owner;  // always empty: imported banks land directly in the user tree
  std::size_t written = 0;
  std::vector<std::string> categories;  // each distinct category text once
};

// The reply object: bank, owner, written, categories.
std::string import_reply_json(const ImportReply& reply);

// Whether the last component of the path is a plain name ending in ".mor" (any ASCII case),
// the dot not being its first character.
bool is_mor_file_name(std::string_view path);

// Reads the size, the magic and the header line only; answers the reply's JSON text.
std::expected<std::string, std::string> inspect_mor(std::string_view path);

// Opens the pack with the password and the approved legal statement and installs it below
// `users_root`, staging it in `staging_dir`.
std::expected<ImportReply, std::string> import_mor(std::string_view path, std::string_view password,
                                                   const std::optional<std::string>& approved,
                                                   const std::filesystem::path& users_root,
                                                   const std::filesystem::path& staging_dir);

}  // namespace moravox
