/*
 * Turns files on disk into text the page can show: a bank's description record, and pictures as
 * base64 data URLs. A bank lookup reduces the bank text to one cleaned folder name, then tries the
 * description and the cover there; either may be absent without spoiling the other. A cover gets
 * its MIME type from its leading bytes, while read_image takes the type from the extension and
 * uses the bytes only to accept or refuse the file. Both routes share the bounded file reader and
 * data_url.
 */
#include "store/bank_info.hpp"

#include <algorithm>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json/optional_codec.hpp"
#include "util/base64.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/sanitize.hpp"

namespace moravox {
namespace {

// A description file is small; a larger one is treated as unreadable.
constexpr std::size_t kDescriptionCapBytes = 1024 * 1024;

void append_data_url(std::string& out, std::string_view mime, std::string_view bytes) {
  out += "data:";
  out += mime;
  out += ";base64,";
  append_base64(out, bytes);
}

std::string data_url(std::string_view mime, std::string_view bytes, DataUrlForm form) {
  const bool quoted = form == DataUrlForm::JsonString;
  std::string out;
  // The 5 stands for "data:" and the 8 for ";base64,"; with the optional quotes this is the whole
  // length, so a large picture is encoded without the string growing. Three PNG bytes need 5 + 9 +
  // 8 + 4 = 26 characters.
  out.reserve(5 + mime.size() + 8 + base64_length(bytes.size()) + (quoted ? 2 : 0));
  if (quoted) out.push_back('"');
  append_data_url(out, mime, bytes);
  if (quoted) out.push_back('"');
  return out;
}

// A missing file, one over the bound and content that is neither JPEG nor PNG all give nothing,
// which lets the caller simply try the next file name.
std::optional<std::string> read_cover(const std::filesystem::path& file) {
  auto bytes = read_regular_file_bytes(file, kPictureCapBytes);
  if (!bytes) return std::nullopt;
  const std::string_view mime = sniff_cover_type(*bytes);
  if (mime.empty()) return std::nullopt;
  return data_url(mime, *bytes, DataUrlForm::Plain);
}

// Empty text counts as blank too, because all_of is true for an empty range; "Users/" and
// "Users//x" therefore name no bank.
bool is_blank(std::string_view text) {
  return std::all_of(text.begin(), text.end(), [](char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
  });
}

// Only A to Z change, whatever the locale, so the bytes of UTF-8 sequences pass through untouched.
char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::string_view sniff_cover_type(std::string_view bytes) {
  constexpr std::string_view kJpeg("\xFF\xD8\xFF", 3);
  constexpr std::string_view kPng("\x89PNG\r\n\x1A\n", 8);
  if (bytes.starts_with(kJpeg)) return "image/jpeg";
  if (bytes.starts_with(kPng)) return "image/png";
  return {};
}

std::optional<BankInfo> read_bank_info(const std::filesystem::path& users_root, std::string_view bank) {
  constexpr std::string_view kPrefix = "Users/";
  if (!bank.starts_with(kPrefix)) return std::nullopt;
  std::string_view folder = bank.substr(kPrefix.size());
  // Without a further slash, find gives npos and the whole rest is kept; "Users/Pads/Soft" and
  // "Users/Pads" both lead to "Pads".
  folder = folder.substr(0, folder.find('/'));
  if (is_blank(folder)) return std::nullopt;
  // The cleaned name is one component that is never "." or "..", so the bank folder always
  // lies directly under the Users root.
  const std::filesystem::path dir = users_root / sanitize_file_name(folder);

  // Null doubles as the mark for "no description", so a file holding just the JSON null counts as
  // absent. Any other valid JSON, even an array, counts as present and its fields take their
  // fallbacks.
  json::Json description;  // null unless the file reads and parses
  if (auto text = read_regular_file_bytes(dir / "bank.json", kDescriptionCapBytes)) {
    if (auto parsed = json::parse_json(*text)) description = std::move(*parsed);
  }
  // The JPEG name wins when both covers are usable. Since the type is sniffed, a cover.jpg with
  // PNG content still becomes an image/png URL.
  std::optional<std::string> cover = read_cover(dir / "cover.jpg");
  if (!cover) cover = read_cover(dir / "cover.png");
  if (description.is_null() && !cover) return std::nullopt;

  // A missing key and a value that is not a string are treated alike, so one malformed field falls
  // back alone and the others keep their values.
  const auto member = [&](const char* key) -> std::optional<std::string> {
    if (!description.is_object()) return std::nullopt;
    const auto found = description.find(key);
    if (found == description.end() || !found->is_string()) return std::nullopt;
    return found->get<std::string>();
  };
  BankInfo info;
  // The fallback is the folder as the bank text spells it, not the cleaned name used on disk.
  info.name = member("name").value_or(std::string(folder));
  info.author = member("author").value_or(std::string());
  info.description = member("description").value_or(std::string());
  info.cover = std::move(cover);
  return info;
}

const json::Record<BankInfo>& json_record(std::type_identity<BankInfo>) {
  // Built on the first call and kept for the whole run, so the returned reference stays valid.
  static const json::Record<BankInfo> record("BankInfo", json::field("name", &BankInfo::name),
                                             json::field("author", &BankInfo::author),
                                             json::field("description", &BankInfo::description),
                                             json::field("cover", &BankInfo::cover));
  return record;
}

std::string bank_info_json(const std::optional<BankInfo>& info) {
  if (!info) return "null";
  return json::record_of<BankInfo>().to_json(*info);
}

std::string_view picture_type_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  // A name that merely starts with its one dot, such as ".png", has no extension. "photo." passes
  // this check with an empty extension and then matches no row.
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot + 1));
  std::transform(extension.begin(), extension.end(), extension.begin(), ascii_lower);
  struct Row {
    std::string_view extension, mime;
  };
  static constexpr Row kTypes[] = {{"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"png", "image/png"},
                                   {"gif", "image/gif"},  {"webp", "image/webp"}, {"bmp", "image/bmp"}};
  for (const Row& row : kTypes)
    if (row.extension == extension) return row.mime;
  return {};
}

bool has_picture_signature(std::string_view bytes) {
  if (!sniff_cover_type(bytes).empty()) return true;
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return true;
  // The size test must come first: substr(8, 4) throws when fewer than eight bytes are there.
  // Bytes 4 to 7 hold the RIFF size and are not compared.
  if (bytes.size() >= 12 && bytes.starts_with("RIFF") && bytes.substr(8, 4) == "WEBP") return true;
  return bytes.size() >= 14 && bytes.starts_with("BM");
}

std::expected<std::string, std::string> read_image(std::string_view path, DataUrlForm form) {
  const std::string_view mime = picture_type_of(path);
  // A NUL would end the path before its extension at the system's door.
  if (mime.empty() || path.find('\0') != std::string_view::npos)
    return std::unexpected("not a picture: " + echo_text(path));
  auto bytes = read_regular_file_bytes(std::filesystem::path(std::string(path)), kPictureCapBytes);
  if (!bytes) {
    // The size error is a fixed text without the path; other read failures name the path and the
    // reader's reason.
    if (bytes.error().kind == ReadFailure::Kind::TooLarge) return std::unexpected(std::string(kPictureTooLargeText));
    return std::unexpected(echo_text(path) + ": " + bytes.error().reason());
  }
  // Only pictures leave this way: the content must carry a picture's signature, so that
  // any readable file cannot be handed to the page by naming it *.png. An empty file holds
  // nothing to hand on and reads as the empty picture.
  if (!bytes->empty() && !has_picture_signature(*bytes)) return std::unexpected("not a picture: " + echo_text(path));
  std::string url = data_url(mime, *bytes, form);
  return url;
}

}  // namespace moravox
