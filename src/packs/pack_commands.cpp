#include "packs/pack_commands.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "json/utf8.hpp"
#include "packs/bank_installer.hpp"
#include "packs/pack_reader.hpp"
#include "store/user_folders.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

std::unexpected<std::string> fail(std::string message) { return std::unexpected(std::move(message)); }

class Descriptor {
 public:
  explicit Descriptor(int fd) : fd_(fd) {}
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

// Opens a pack named from outside: without blocking (a FIFO answers at once), regular files
// only; a folder gives the system's read error. Answers the descriptor and the file size.
std::expected<std::pair<int, std::uint64_t>, std::string> open_pack(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fail(format_path_error(path, errno));
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int error = errno;
    ::close(fd);
    return fail(format_path_error(path, error));
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return fail(format_path_error(path, EISDIR));
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail(format_path_error(path, "not a regular file"));
  }
  return std::pair<int, std::uint64_t>(fd, static_cast<std::uint64_t>(info.st_size));
}

// Reads up to `want` bytes at `offset` (fewer at the end of the file).
std::expected<std::string, std::string> read_at(int fd, const fs::path& path, std::uint64_t offset,
                                                std::size_t want) {
  std::string bytes(want, '\0');
  std::size_t done = 0;
  while (done < want) {
    const ssize_t n = ::pread(fd, bytes.data() + done, want - done, static_cast<off_t>(offset + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(format_path_error(path, errno));
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  bytes.resize(done);
  return bytes;
}

// Whether a line feed stands anywhere from `offset` on.
std::expected<bool, std::string> line_feed_after(int fd, const fs::path& path, std::uint64_t offset) {
  constexpr std::size_t kChunk = std::size_t{1} << 16;
  for (;;) {
    auto chunk = read_at(fd, path, offset, kChunk);
    if (!chunk) return std::unexpected(std::move(chunk.error()));
    if (chunk->find('\n') != std::string::npos) return true;
    if (chunk->size() < kChunk) return false;
    offset += chunk->size();
  }
}

const std::string* header_string(const json::Json& header, std::string_view key) {
  const auto it = header.find(key);
  if (it == header.end() || !it->is_string()) return nullptr;
  return &it->get_ref<const std::string&>();
}

void append_optional(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

PackSummary summarize_pack(const PackContainer& container) {
  const json::Json& header = container.header;
  PackSummary summary;
  const std::string* name = header_string(header, "name");
  summary.name = name != nullptr ? *name : "Soundbank";
  if (const std::string* description = header_string(header, "description"))
    summary.description = *description;
  if (const std::string* legal = header_string(header, "legal")) summary.legal = *legal;
  if (const auto count = header.find("count"); count != header.end() && count->is_number_unsigned()) {
    summary.count = count->get<std::uint64_t>();
  }
  if (const std::string* author = header_string(header, "author")) summary.author = *author;
  const std::string* cover = header_string(header, "cover");
  const std::string* type = header_string(header, "coverType");
  if (cover != nullptr && type != nullptr) summary.cover = "data:" + *type + ";base64," + *cover;
  return summary;
}

std::string pack_summary_json(std::string_view path, const PackSummary& summary) {
  std::string out = "{";
  json::append_key(out, "path");
  json::append_json_string(out, path);
  out += ",\"name\":";
  json::append_json_string(out, summary.name);
  out += ",\"description\":";
  json::append_json_string(out, summary.description);
  out += ",\"legal\":";
  append_optional(out, summary.legal);
  out += ",\"count\":";
  json::append_u64(out, summary.count);
  out += ",\"author\":";
  json::append_json_string(out, summary.author);
  out += ",\"cover\":";
  append_optional(out, summary.cover);
  out.push_back('}');
  return out;
}

std::string import_reply_json(const ImportReply& reply) {
  std::string out = "{";
  json::append_key(out, "bank");
  json::append_json_string(out, reply.bank);
  out += ",\"owner\":";
  json::append_json_string(out, reply.owner);
  out += ",\"written\":";
  json::append_u64(out, reply.written);
  out += ",\"categories\":[";
  for (std::size_t i = 0; i < reply.categories.size(); ++i) {
    if (i > 0) out.push_back(',');
    json::append_json_string(out, reply.categories[i]);
  }
  out += "]}";
  return out;
}

bool is_mor_file_name(std::string_view path) {
  const PathComponents parts = path_components(path);
  if (parts.names.empty()) return false;
  const std::string_view name = parts.names.back();
  if (name == "..") return false;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (!json::is_valid_utf8(extension) || extension.size() != 3) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  return lower(extension[0]) == 'm' && lower(extension[1]) == 'o' && lower(extension[2]) == 'r';
}

std::expected<std::string, std::string> inspect_mor(std::string_view path_argument) {
  if (!is_mor_file_name(path_argument)) return fail("not a .mor soundbank: " + std::string(path_argument));
  const fs::path path{std::string(path_argument)};
  auto opened = open_pack(path);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const Descriptor fd(opened->first);
  const std::uint64_t size = opened->second;

  // The magic and the header line, one byte past the longest the parser takes.
  const std::size_t window = kPackMagic.size() + kPackMaxHeaderLine + 1;
  auto head = read_at(fd.get(), path, 0, static_cast<std::size_t>(std::min<std::uint64_t>(size, window)));
  if (!head) return std::unexpected(std::move(head.error()));
  std::string bytes = std::move(*head);
  const std::size_t line_feed =
      bytes.size() > kPackMagic.size() ? bytes.find('\n', kPackMagic.size()) : std::string::npos;
  if (line_feed != std::string::npos) {
    // Stand-in bytes for the body and the tag, as many as the parser's checks can tell.
    const std::uint64_t after = size - line_feed - 1;
    bytes.resize(line_feed + 1 + static_cast<std::size_t>(std::min<std::uint64_t>(after, kPackTagSize + 1)),
                 '\0');
  } else if (size > bytes.size()) {
    auto parsed = parse_pack_container(bytes);
    if (!parsed && parsed.error() == "the bank has no header") {
      auto later = line_feed_after(fd.get(), path, bytes.size());
      if (!later) return std::unexpected(std::move(later.error()));
      if (*later) return fail("the bank header is too large");
    }
  }
  auto container = parse_pack_container(bytes);
  if (!container) return std::unexpected(std::move(container.error()));
  return pack_summary_json(path_argument, summarize_pack(*container));
}

std::expected<ImportReply, std::string> import_mor(std::string_view path_argument, std::string_view password,
                                                   const std::optional<std::string>& approved,
                                                   const fs::path& users_root, const fs::path& staging_dir) {
  if (trim_unicode_space(password).empty()) return fail("this bank needs its password");
  if (!is_mor_file_name(path_argument)) return fail("not a .mor soundbank: " + std::string(path_argument));
  const fs::path path{std::string(path_argument)};
  std::string bytes;
  {
    auto opened = open_pack(path);
    if (!opened) return std::unexpected(std::move(opened.error()));
    const Descriptor fd(opened->first);
    if (opened->second > kMaxPackFile)
      return fail(format_path_error(path, "the file is larger than 560 MiB"));
    auto read = read_at(fd.get(), path, 0, static_cast<std::size_t>(opened->second));
    if (!read) return std::unexpected(std::move(read.error()));
    bytes = std::move(*read);
  }

  auto contents = read_pack(bytes, password, approved);
  if (!contents) return std::unexpected(std::move(contents.error()));
  std::string().swap(bytes);
  contents->kind = PackKind::User;
  contents->owner.clear();

  auto written = install_bank(users_root, staging_dir, *contents);
  if (!written) return std::unexpected(std::move(written.error()));

  ImportReply reply;
  reply.bank = contents->name;
  reply.written = *written;
  for (const auto& [category, count] : count_pack_categories(contents->patches))
    reply.categories.push_back(category);
  return reply;
}

}  // namespace moravox
