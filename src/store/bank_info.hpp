// Bank descriptions and pictures for the page, which cannot read local files itself.
//
// A user bank is a top-level folder under the Users root; an imported soundbank keeps its
// "bank.json" description and its cover ("cover.jpg" or "cover.png") there. Pictures go to
// the page as data URLs ("data:<type>;base64,<content>").
//
// Every file named here comes from the page or from a folder the user can write to, so it
// is opened without blocking, must be a regular file, and is read at most one byte past the
// 40 MB picture bound: a FIFO or device answers at once, and a file that grows while it is
// read cannot slip past the bound.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/record.hpp"

namespace moravox {

// The largest picture read: 40 × 1,048,576 bytes (a file of exactly this size is accepted).
inline constexpr std::size_t kPictureCapBytes = 40ull * 1024 * 1024;
inline constexpr std::string_view kPictureTooLargeText = "the picture is larger than 40 MB";

struct BankInfo {
  std::string name;
  std::string author;
  std::string description;
  std::optional<std::string> cover;  // a data URL of "image/jpeg" or "image/png"
};
const json::Record<BankInfo>& json_record(std::type_identity<BankInfo>);

// The description of the bank that a patch's `bank` text names ("Users/" and a folder
// path; only the first folder counts), read from the folder under `users_root`.
// Nothing (the JSON null) for a text of another form, or a folder with neither a
// description nor a picture. Never fails.
std::optional<BankInfo> read_bank_info(const std::filesystem::path& users_root, std::string_view bank);

// {"name","author","description","cover"} in this order, or null.
std::string bank_info_json(const std::optional<BankInfo>& info);

// "image/jpeg" or "image/png" when the bytes begin as such a file does; empty otherwise.
std::string_view sniff_cover_type(std::string_view bytes);
// Whether the bytes begin like one of the picture types of read_image: JPEG, PNG, GIF
// ("GIF87a", "GIF89a"), WebP ("RIFF", four bytes, "WEBP") or BMP ("BM" and a full header).
bool has_picture_signature(std::string_view bytes);

// The MIME type of a picture file name by its extension (ASCII case ignored); empty when
// the last component has no extension or an unknown one.
std::string_view picture_type_of(std::string_view path);

enum class DataUrlForm { Plain, JsonString };

// The picture at `path` (as the page sent it) as a data URL; with JsonString the URL is
// wrapped in double quotes, ready to be the command's JSON answer (base64 needs no
// escaping), so the 56 MB text is made once. Errors: "not a picture: <path>" (nothing is
// opened), "<path>: <system error text>", "<path>: not a regular file",
// kPictureTooLargeText.
std::expected<std::string, std::string> read_image(std::string_view path, DataUrlForm form = DataUrlForm::Plain);

}  // namespace moravox
