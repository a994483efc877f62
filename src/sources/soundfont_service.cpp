/*
 * Turns SoundFont reference texts into loaded presets and lists the files to choose from. A
 * reference is split into file, bank and program, the file text is resolved against the configured
 * folder, and the preset is then built from the parsed file. Two process-wide caches, each behind
 * its own mutex, sit on that path: parsed files are held strongly and checked against the file's
 * stat data, presets are held weakly and shared while in use. Parsing and building run outside the
 * locks. Built-in SoundFonts step in where a path of their name cannot be read from disk.
 */
#include "sources/soundfont_service.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>

#include "params/build_instrument.hpp"
#include "sources/soundfont_folder.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {

// A path as its named components: "a//b/", "a/./b" and "a/b" give one key, "a/../b" not.
std::string path_key(const std::filesystem::path& path) {
  const PathComponents parts = path_components(path.native());
  std::string key = parts.absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.names.size(); ++i) {
    if (i) key += '/';
    key.append(parts.names[i]);
  }
  return key;
}

// Unicode white space removed at both ends.
std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    const std::size_t n = white_space_length_at(s, begin);
    if (n == 0) break;
    begin += n;
  }
  // White space may take several bytes, so the end is found by scanning forward: end moves behind
  // every byte that starts no white space. For " a b " begin is 1 and end stops at 4, which leaves
  // "a b"; a blank text gives an empty view.
  std::size_t end = begin;
  for (std::size_t i = begin; i < s.size();) {
    const std::size_t n = white_space_length_at(s, i);
    if (n == 0) {
      ++i;
      end = i;
    } else {
      i += n;
    }
  }
  return s.substr(begin, end - begin);
}

// Accepts decimal digits with white space around them and one leading plus: " +12 " gives 12 and
// "007" gives 7, while "-1", "+ 5" and an empty text give nothing.
std::optional<std::uint16_t> read_u16(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::uint32_t value = 0;
  for (char c : text) {
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    // Testing after every digit also keeps the sum from overflowing: value is at most 65535 before
    // the next multiplication, however many digits follow.
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

// Works on ASCII letters alone and ignores the locale; bytes of multi-byte characters pass through
// unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

// ---- File cache ----------------------------------------------------------------------------

// What tells one version of a file from another: a replacement that keeps the time (cp -p,
// rsync -t) still differs in inode or size.
struct FileStamp {
  std::int64_t seconds = 0;
  std::int64_t nanoseconds = 0;
  std::uint64_t size = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileStamp&) const = default;
};

// The strong reference keeps a parsed file in memory until another version is stored under the
// same key. Holders of the old version keep theirs alive beyond that.
struct FileEntry {
  FileStamp stamp;
  std::shared_ptr<const SoundFontFile> file;
};

struct FileCache {
  std::mutex mutex;
  std::map<std::string, FileEntry, std::less<>> entries;
};

FileCache& file_cache() {
  static FileCache cache;
  return cache;
}

std::atomic<std::uint64_t>& parse_counter() {
  static std::atomic<std::uint64_t> count{0};
  return count;
}

std::expected<std::shared_ptr<const SoundFontFile>, std::string> parse_and_count(const SoundFontSource& source,
                                                                                 const std::filesystem::path& path) {
  // Counted before parsing, so failed attempts are included. Relaxed order is enough for a tally
  // that guards no other data.
  parse_counter().fetch_add(1, std::memory_order_relaxed);
  auto parsed = parse_hydra(source, path);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return std::make_shared<const SoundFontFile>(std::move(*parsed));
}

// Without a stamp an entry under the key counts as a hit whatever its stamp. With one, a mismatch
// is a miss, and the outdated entry stays until store_file replaces it.
std::optional<std::shared_ptr<const SoundFontFile>> cached_file(const std::string& key,
                                                                const std::optional<FileStamp>& stamp) {
  FileCache& cache = file_cache();
  std::lock_guard lock(cache.mutex);
  const auto found = cache.entries.find(key);
  if (found == cache.entries.end()) return std::nullopt;
  if (stamp && !(found->second.stamp == *stamp)) return std::nullopt;
  return found->second.file;
}

void store_file(std::string key, const FileStamp& stamp, std::shared_ptr<const SoundFontFile> file) {
  FileCache& cache = file_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.insert_or_assign(std::move(key), FileEntry{stamp, std::move(file)});
}

// Only the last path component is compared, so the directory plays no part in finding a built-in.
const BuiltinSoundFont* builtin_named(const std::filesystem::path& path) {
  const std::filesystem::path last = path.filename();
  if (last.empty() || last == "." || last == "..") return nullptr;
  const std::string name = path_text(last);
  for (const BuiltinSoundFont& b : builtin_soundfonts()) {
    if (equal_ascii_nocase(b.file_name, name)) return &b;
  }
  return nullptr;
}

// ---- Preset cache --------------------------------------------------------------------------

struct PresetKey {
  std::string path;
  std::uint16_t bank = 0;
  std::uint16_t program = 0;
  auto operator<=>(const PresetKey&) const = default;
};

// Weak references let a preset be freed with its last user; the map alone keeps none alive.
struct PresetCache {
  std::mutex mutex;
  std::map<PresetKey, std::weak_ptr<const LoadedPreset>> entries;
};

PresetCache& preset_cache() {
  static PresetCache cache;
  return cache;
}

std::string decimal(std::uint32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// ---- Listing order -------------------------------------------------------------------------

// Lower case of one code point for the scripts SoundFont names are written in (Latin with
// its supplements and Extended-A, Greek, Cyrillic); other code points stay as they are.
char32_t lower_code_point(char32_t c) {
  if (c < 0x80) return (c >= 'A' && c <= 'Z') ? c + 0x20 : c;
  // 0xD7 is the multiplication sign, which sits among the capitals but has no lower case.
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
  // Capitals are the odd code points in this stretch and the even ones in the stretches around it:
  // 0x139 becomes 0x13A, while 0x14A becomes 0x14B.
  if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
  if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E && c % 2 == 1) return c + 1;
  // 0x3A2 is an unassigned gap in the Greek capitals.
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 0x20;
  if (c >= 0x410 && c <= 0x42F) return c + 0x20;
  if (c >= 0x400 && c <= 0x40F) return c + 0x50;
  return c;
}

// The code point is cut into groups of six bits from the low end, and the lead byte tells the
// length. 0x436 gives 0xD0 0xB6.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// `text` is valid UTF-8 (it comes from lossy_utf8).
std::string lower_utf8(std::string_view text) {
  std::string out;
  // The size is exact, since none of the case mappings changes the number of UTF-8 bytes of a
  // character.
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    const auto b = static_cast<unsigned char>(text[i]);
    // The length is read from the lead byte alone, which holds only for valid UTF-8: a stray
    // continuation byte would be taken for the start of a two-byte character.
    const std::size_t len = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + len > text.size()) break;
    char32_t c = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < len; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    append_utf8(out, lower_code_point(c));
    i += len;
  }
  return out;
}

bool has_soundfont_extension(const std::string& name) {
  const auto dot = name.rfind('.');
  // A dot in first place starts a hidden file's name, so ".sf2" has no extension here, while
  // "a.SF2" has one.
  if (dot == std::string::npos || dot == 0) return false;
  const std::string_view ext = std::string_view(name).substr(dot + 1);
  return equal_ascii_nocase(ext, "sf2") || equal_ascii_nocase(ext, "sf3");
}

// Adapter between the SoundFontLoader interface and the functions of this service; it holds no
// state, as the caches are process-wide.
class ServiceSoundFontLoader final : public SoundFontLoader {
 public:
  std::optional<SoundFontRef> parse_ref(std::string_view source) const override {
    auto ref = parse_soundfont_ref(source);
    if (!ref) return std::nullopt;
    return SoundFontRef{std::move(ref->file), ref->bank, ref->program};
  }
  std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef& ref) override {
    // The range check must come before the casts below: bank 65536 would otherwise shrink to 0 and
    // load another preset.
    if (ref.bank > 65535 || ref.program > 65535) {
      return std::unexpected(ref.file + ": no preset " + decimal(ref.bank) + ":" + decimal(ref.program));
    }
    auto preset = load_soundfont_preset(ref.file, static_cast<std::uint16_t>(ref.bank),
                                        static_cast<std::uint16_t>(ref.program));
    if (!preset) return std::unexpected(std::move(preset.error()));
    return SoundFontPresetHandle(std::move(*preset));
  }
};

}  // namespace

std::filesystem::path resolve_soundfont_path(std::string_view file_text) {
  if (!file_text.empty() && file_text.front() == '/') return std::filesystem::path(file_text);
  // The folder setting is read again for every relative text, so a changed folder takes effect
  // with the next call.
  return resolve_soundfont_folder() / std::filesystem::path(file_text);
}

std::optional<ParsedSoundFontRef> parse_soundfont_ref(std::string_view text) {
  constexpr std::string_view kPrefix = "sf:";
  if (!text.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = text.substr(kPrefix.size());
  // The last bar separates the numbers, so a file name may contain bars itself: "sf:a|b.sf2|0:5"
  // names "a|b.sf2", bank 0, program 5.
  const auto bar = rest.rfind('|');
  if (bar == std::string_view::npos) return std::nullopt;
  const std::string_view numbers = rest.substr(bar + 1);
  const auto colon = numbers.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto bank = read_u16(numbers.substr(0, colon));
  // A second colon ends up in this part and makes it fail, because read_u16 takes digits only.
  const auto program = read_u16(numbers.substr(colon + 1));
  if (!bank || !program) return std::nullopt;
  return ParsedSoundFontRef{std::string(rest.substr(0, bar)), *bank, *program};
}

std::expected<std::shared_ptr<const SoundFontFile>, std::string> soundfont_file_cache(
    const std::filesystem::path& path) {
  const std::string key = path_key(path);
  struct stat st {};
  // stat follows symbolic links, so the stamp describes the target and changes when a link is
  // pointed at another file.
  if (::stat(path.c_str(), &st) != 0) {
    if (const BuiltinSoundFont* builtin = builtin_named(path)) {
      if (auto hit = cached_file(key, std::nullopt)) return *hit;
      auto parsed = parse_and_count(SoundFontSource::builtin(builtin->bytes),
                                    resolve_soundfont_folder() / builtin->file_name);
      if (!parsed) return parsed;
      // A built-in has no stat data and gets the default stamp. A file that later appears at this
      // path brings its own stamp, fails the comparison and is parsed in its place.
      store_file(key, FileStamp{}, *parsed);
      return parsed;
    }
    // The calls since the first stat may have changed errno, so the error is fetched anew. If the
    // file has appeared in the meantime, st is now filled and the normal path goes on.
    const int again = ::stat(path.c_str(), &st) != 0 ? errno : 0;
    if (again != 0) return std::unexpected(format_path_error(path, again));
  }
  // Taken before parsing: if the file is replaced during the parse, the entry carries the older
  // stamp and the next call parses again.
  const FileStamp stamp{static_cast<std::int64_t>(st.st_mtim.tv_sec), static_cast<std::int64_t>(st.st_mtim.tv_nsec),
                        static_cast<std::uint64_t>(st.st_size), static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
  if (auto hit = cached_file(key, stamp)) return *hit;
  auto parsed = parse_and_count(SoundFontSource::file(path), path);
  // Failures are not cached, so the next call tries the file again.
  if (!parsed) return parsed;
  store_file(key, stamp, *parsed);
  return parsed;
}

std::expected<std::shared_ptr<const LoadedPreset>, std::string> load_soundfont_preset(std::string_view file_text,
                                                                                      std::uint16_t bank,
                                                                                      std::uint16_t program) {
  const std::filesystem::path path = resolve_soundfont_path(file_text);
  PresetKey key{path_key(path), bank, program};
  PresetCache& cache = preset_cache();
  {
    // A preset still in use is returned without looking at the file, so a change on disk shows
    // only after its last user has let go. The lock ends with this block, which lets several
    // threads load and build at the same time.
    std::lock_guard lock(cache.mutex);
    const auto found = cache.entries.find(key);
    if (found != cache.entries.end()) {
      if (auto alive = found->second.lock()) return alive;
    }
  }
  auto file = soundfont_file_cache(path);
  if (!file) return std::unexpected(std::move(file.error()));
  const SoundFontFile& sf = **file;
  // The last preset header of a SoundFont is a terminal record and no preset. The test for an
  // empty list keeps the unsigned subtraction from wrapping round.
  const std::size_t headers = sf.preset_headers.empty() ? 0 : sf.preset_headers.size() - 1;
  std::optional<std::size_t> index;
  for (std::size_t i = 0; i < headers; ++i) {
    if (sf.preset_headers[i].bank == bank && sf.preset_headers[i].preset == program) {
      index = i;
      // With duplicate bank and program numbers the first header wins.
      break;
    }
  }
  if (!index) return std::unexpected(sf.name + ": no preset " + decimal(bank) + ":" + decimal(program));
  auto built = build_loaded_preset(sf, *index);
  if (!built) return std::unexpected(std::move(built.error()));
  std::shared_ptr<const LoadedPreset> preset = std::make_shared<const LoadedPreset>(std::move(*built));
  // The dead entries go out of this scope after the lock is released: a weak reference
  // frees only its control block, but nothing is freed under the lock all the same; so
  // does this build (declared before the lock) when another thread built the same preset
  // meanwhile (the sound set builds its patches on several threads, and one preset may
  // serve several of its slots): everyone then shares the first.
  std::vector<std::weak_ptr<const LoadedPreset>> dead;
  {
    std::lock_guard lock(cache.mutex);
    if (const auto found = cache.entries.find(key); found != cache.entries.end()) {
      if (auto first = found->second.lock()) return first;
    }
    // Expired entries are swept out whenever a new preset is stored, so the map does not grow with
    // every preset ever loaded.
    for (auto it = cache.entries.begin(); it != cache.entries.end();) {
      if (it->second.expired()) {
        dead.push_back(std::move(it->second));
        // erase returns the next entry; advancing the erased iterator would be undefined.
        it = cache.entries.erase(it);
      } else {
        ++it;
      }
    }
    cache.entries.insert_or_assign(std::move(key), std::weak_ptr<const LoadedPreset>(preset));
  }
  return preset;
}

std::vector<std::filesystem::path> list_soundfont_files() {
  const std::filesystem::path folder = resolve_soundfont_folder();
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  // A folder that is missing or cannot be opened is no error: the list then holds just the
  // built-ins.
  if (!ec) {
    for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      const std::filesystem::path entry = folder / it->path().filename();
      struct stat st {};
      // A link to a regular file is listed under its own name; folders and dangling links are left
      // out.
      if (::stat(entry.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
      if (has_soundfont_extension(entry.filename().native())) files.push_back(entry);
    }
  }
  // Fixed before the built-ins are appended, so that each is compared with the names found on disk
  // only. A file on disk hides the built-in of the same name.
  const std::size_t found = files.size();
  for (const BuiltinSoundFont& b : builtin_soundfonts()) {
    bool named = false;
    for (std::size_t i = 0; i < found && !named; ++i) named = equal_ascii_nocase(files[i].filename().native(), b.file_name);
    // No file was listed under this path; soundfont_file_cache answers it with the built-in bytes
    // once stat fails.
    if (!named) files.push_back(folder / b.file_name);
  }
  std::vector<std::pair<std::optional<std::string>, std::filesystem::path>> keyed;
  keyed.reserve(files.size());
  for (auto& f : files) {
    const std::filesystem::path name = f.filename();
    // The sort key is computed once per file, not in every comparison, and from the copy in name,
    // since f is moved away here.
    keyed.emplace_back(name.empty() ? std::nullopt : std::optional(lower_utf8(lossy_utf8(name.native()))),
                       std::move(f));
  }
  // Names that differ only in case compare equal, and the stable sort keeps them in the order they
  // were collected.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    // Entries without a name come first; two of them compare as equal, which the strict ordering
    // of the sort requires.
    if (!a.first || !b.first) return !a.first && b.first.has_value();
    return *a.first < *b.first;  // byte order; a shorter equal beginning first
  });
  std::vector<std::filesystem::path> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.second));
  return out;
}

std::uint64_t soundfont_file_parse_count() { return parse_counter().load(std::memory_order_relaxed); }

void install_soundfont_loader() {
  // The static object lives until the program ends, so the pointer handed over stays valid, and
  // repeated calls install the same loader. The call below goes to the overload that takes a
  // pointer.
  static ServiceSoundFontLoader loader;
  install_soundfont_loader(&loader);
}

}  // namespace moravox
