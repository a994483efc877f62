#include "store/patch_file.hpp"

#include <charconv>
#include <system_error>

#include "json/utf8.hpp"
#include "patch/seq.hpp"
#include "util/atomic_file.hpp"
#include "util/fnv1a.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

constexpr std::string_view kHeader = "# Moravox patch \xE2\x80\x94 do not edit the `params` line by hand.\n";
constexpr std::string_view kFormat = "moravox-patch";
constexpr std::string_view kExtension = "moravox";

void append_line(std::string& out, std::string_view key, std::string_view value) {
  out += key;
  out += " = ";
  out += value;
  out += '\n';
}

void append_text_line(std::string& out, std::string_view key, std::string_view value) {
  append_line(out, key, single_line_text(value));
}

// An unsigned decimal number, one leading "+" allowed, nothing else around it.
template <class T>
std::optional<T> read_unsigned(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::vector<std::uint16_t>> read_words(std::string_view text) {
  std::vector<std::uint16_t> words;
  while (true) {
    const std::size_t comma = text.find(',');
    const std::string_view piece = text.substr(0, comma);
    if (!piece.empty()) {
      auto n = read_unsigned<std::uint16_t>(piece);
      if (!n) return std::nullopt;
      words.push_back(*n);
    }
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return words;
}

// The text as a quoted literal: in double quotes, `"` and `\` escaped, tab, carriage return
// and line feed as \t \r \n, other control characters as \u{hex}.
std::string quote_literal(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    unsigned code = 0x100;  // not a control character
    if (c < 0x20 || c == 0x7F) code = c;
    else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(text[i + 1]) <= 0x9F)
      code = static_cast<unsigned char>(text[++i]);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (code == '\t') {
      out += "\\t";
    } else if (code == '\r') {
      out += "\\r";
    } else if (code == '\n') {
      out += "\\n";
    } else if (code < 0x100) {
      out += "\\u{";
      if (code >= 0x10) out += kHex[code >> 4];
      out += kHex[code & 0xF];
      out += '}';
    } else {
      out += static_cast<char>(c);
    }
  }
  out += '"';
  return out;
}

bool is_stem_char(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-';
}

bool is_reserved_device_name(std::string_view stem) {
  static constexpr std::string_view kNames[] = {"CON", "PRN", "AUX", "NUL"};
  for (std::string_view n : kNames)
    if (equals_ascii_nocase(stem, n)) return true;
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9')
    return equals_ascii_nocase(stem.substr(0, 3), "COM") || equals_ascii_nocase(stem.substr(0, 3), "LPT");
  return false;
}

}  // namespace

PatchFile new_patch_file(std::string name, std::string params) {
  PatchFile patch;
  patch.name = std::move(name);
  patch.author = "Moravox";
  patch.origin = "moravox";
  patch.params = std::move(params);
  return patch;
}

std::string single_line_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7F) {
      out += ' ';
    } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      out += ' ';  // U+0080..U+009F, two bytes in UTF-8
      ++i;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

std::string write_text_patch(const PatchFile& patch) {
  std::string out;
  out.reserve(patch.params.size() + 256);
  out += kHeader;
  append_line(out, "format", kFormat);
  append_line(out, "version", "1");
  append_text_line(out, "name", patch.name);
  if (!patch.category.empty()) append_text_line(out, "category", patch.category);
  if (!patch.mood.empty()) append_text_line(out, "mood", patch.mood);
  if (!patch.designer.empty()) append_text_line(out, "designer", patch.designer);
  if (!patch.author.empty()) append_text_line(out, "author", patch.author);
  append_text_line(out, "origin", patch.origin);
  if (!patch.bank.empty()) append_text_line(out, "bank", patch.bank);
  if (patch.slot) append_line(out, "slot", std::to_string(*patch.slot));
  if (patch.categoryCode) append_line(out, "categoryCode", std::to_string(*patch.categoryCode));
  append_text_line(out, "params", patch.params);
  if (patch.words) {
    std::string list;
    for (std::size_t i = 0; i < patch.words->size(); ++i) {
      if (i != 0) list += ',';
      list += std::to_string((*patch.words)[i]);
    }
    append_line(out, "words", list);
  }
  return out;
}

std::string escape_json_c1_controls(std::string_view json_text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(json_text.size());
  for (std::size_t i = 0; i < json_text.size(); ++i) {
    const auto c = static_cast<unsigned char>(json_text[i]);
    unsigned code = 0x100;
    if (c == 0x7F) code = c;
    else if (c == 0xC2 && i + 1 < json_text.size() && static_cast<unsigned char>(json_text[i + 1]) >= 0x80 &&
             static_cast<unsigned char>(json_text[i + 1]) <= 0x9F)
      code = static_cast<unsigned char>(json_text[++i]);
    if (code == 0x100) {
      out += static_cast<char>(c);
      continue;
    }
    out += "\\u00";
    out += kHex[code >> 4];
    out += kHex[code & 0xF];
  }
  return out;
}

std::string patch_file_text(const PatchFile& patch) {
  PatchFile stored = patch;
  stored.params = escape_json_c1_controls(store_patch_seq(patch.params));
  return write_text_patch(stored);
}

std::string patch_too_large_text() { return "the file is larger than " + std::to_string(kPatchFileCap / kMiB) + " MiB"; }

std::expected<void, std::string> save_patch_file(const fs::path& path, const PatchFile& patch) {
  // A file the reader would refuse is never written: the save would be lost for good.
  const std::string text = patch_file_text(patch);
  if (text.size() > kPatchFileCap) return std::unexpected(format_path_error(path, patch_too_large_text()));
  if (path.has_parent_path()) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    if (ec) return std::unexpected(path_text(path.parent_path()) + ": " + system_error_text(ec.value()));
  }
  return write_file_atomic(path, text);
}

std::expected<fs::path, std::string> read_patch_file(std::string_view path, const fs::path& root) {
  const fs::path given{std::string(path)};
  const std::string name = given.filename().string();
  const std::size_t dot = name.rfind('.');
  // A NUL would end the path early at the system's door: "x.png\0.moravox" names x.png.
  if (path.find('\0') != std::string_view::npos || name.empty() || name == "." || name == ".." ||
      dot == std::string::npos || dot == 0 ||
      std::string_view(name).substr(dot + 1) != kExtension)
    return std::unexpected("not a patch file: " + echo_text(path));

  std::error_code ec;
  const fs::path resolved = fs::canonical(given, ec);
  if (ec) return std::unexpected(echo_text(path) + ": " + system_error_text(ec.value()));
  const fs::path resolved_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(path_text(root) + ": " + system_error_text(ec.value()));

  auto p = resolved.begin();
  for (auto r = resolved_root.begin(); r != resolved_root.end(); ++r, ++p) {
    if (r->empty()) continue;  // a trailing separator of the root
    if (p == resolved.end() || *p != *r) return std::unexpected(echo_text(path) + " is outside the patch folder");
  }
  return resolved;
}

std::expected<PatchFile, std::string> parse_patch_file_text(std::string_view text) {
  PatchFile patch;
  std::string format;
  std::uint32_t version = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    line = trim_unicode_whitespace(line);  // also drops the "\r" of a CR LF line break
    if (line.empty() || line.front() == '#') continue;
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = trim_unicode_whitespace(line.substr(0, eq));
    const std::string_view value = trim_unicode_whitespace(line.substr(eq + 1));
    if (key == "name") patch.name = value;
    else if (key == "category") patch.category = value;
    else if (key == "mood") patch.mood = value;
    else if (key == "designer") patch.designer = value;
    else if (key == "author") patch.author = value;
    else if (key == "origin") patch.origin = value;
    else if (key == "bank") patch.bank = value;
    else if (key == "params") patch.params = value;
    else if (key == "format") format = value;
    else if (key == "version") version = read_unsigned<std::uint32_t>(value).value_or(0);
    else if (key == "slot") patch.slot = read_unsigned<std::uint64_t>(value);
    else if (key == "categoryCode") patch.categoryCode = read_unsigned<std::uint8_t>(value);
    else if (key == "words") patch.words = read_words(value);
  }
  if (format != kFormat) return std::unexpected("not a Moravox patch (format: " + quote_literal(format) + ")");
  if (version != 1) return std::unexpected("unsupported patch version " + std::to_string(version));
  if (trim_unicode_whitespace(patch.params).empty()) return std::unexpected("the patch has no parameter block");
  return patch;
}

std::expected<PatchFile, std::string> parse_patch_text(const fs::path& path) {
  auto text = read_regular_text_file(path, kPatchFileCap);
  if (!text) return std::unexpected(std::move(text.error()));
  auto patch = parse_patch_file_text(*text);
  if (!patch) return std::unexpected(path_text(path) + ": " + patch.error());
  return patch;
}

std::string normalize_patch_seq(std::string_view params_text) { return expand_patch_seq(params_text); }

std::string clean_file_stem(std::string_view name) {
  std::string stem;
  stem.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x80) {
      stem += is_stem_char(c) || c == ' ' ? static_cast<char>(c) : '_';
      ++i;
      continue;
    }
    // One "_" per character, whatever its length; a byte that starts no character counts
    // as one.
    const std::size_t length = json::utf8_sequence_length(name, i);
    stem += '_';
    i += length == 0 ? 1 : length;
  }
  std::string trimmed(trim_unicode_whitespace(stem));
  if (trimmed.empty()) return "Untitled";
  if (is_reserved_device_name(trimmed)) trimmed += '_';
  return trimmed;
}

std::string patch_file_name(std::string_view name) {
  std::string stem = clean_file_stem(name);
  for (char& c : stem)
    if (c == ' ') c = '_';
  bool plain = !name.empty();
  for (const char c : name) plain = plain && is_stem_char(static_cast<unsigned char>(c));
  if (plain) return stem + ".moravox";
  static constexpr char kHex[] = "0123456789abcdef";
  const std::uint32_t hash = fnv1a32(name) & 0xFFFFFFu;
  stem += '-';
  for (int shift = 20; shift >= 0; shift -= 4) stem += kHex[(hash >> shift) & 0xF];
  return stem + ".moravox";
}

}  // namespace moravox
