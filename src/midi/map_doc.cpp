/*
 * Converts controller maps between documents and JSON files and lists the folders that hold them.
 * Writing and parsing share one record per type, which keeps the keys the same in both directions;
 * parsing then also checks the format text. The listing walks the factory folder and the Users
 * folder, passes over files that do not parse and sorts the result by brand and name. No lock is
 * taken here, so callers that write must take turns among themselves.
 */
#include "midi/map_doc.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <system_error>
#include <utility>

#include "json/json_pretty.hpp"
#include "json/optional_codec.hpp"
#include "store/data_dir.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/sanitize.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace fs = std::filesystem;

// A mapping needs its target and number to be read. The member is called switch_ because switch is
// a reserved word in C++; the key in the file stays "switch".
const json::Record<Mapping>& json_record(std::type_identity<Mapping>) {
  // Never destroyed: a thread still writing at exit must not find it gone.
  static const json::Record<Mapping>& record = *new json::Record<Mapping>(
      "Mapping",
      json::field("target", &Mapping::target).required(),
      json::field("kind", &Mapping::kind),
      json::field("number", &Mapping::number).required(),
      json::field("channel", &Mapping::channel),
      json::field("ccMin", &Mapping::ccMin),
      json::field("ccMax", &Mapping::ccMax),
      json::field("mode", &Mapping::mode),
      json::field("lo", &Mapping::lo),
      json::field("hi", &Mapping::hi),
      json::field("switch", &Mapping::switch_));
  return record;
}

// The brand is required, while note and device may be missing from a file.
const json::Record<MapDoc>& json_record(std::type_identity<MapDoc>) {
  // Never destroyed: a thread still writing at exit must not find it gone.
  static const json::Record<MapDoc>& record = *new json::Record<MapDoc>(
      "MapDoc",
      json::field("format", &MapDoc::format).required(),
      json::field("version", &MapDoc::version).required(),
      json::field("name", &MapDoc::name).required(),
      json::field("brand", &MapDoc::brand).required(),
      json::field("note", &MapDoc::note),
      json::field("device", &MapDoc::device),
      json::field("mappings", &MapDoc::mappings).required());
  return record;
}

// This folder and the Users folder must stay side by side: the map commands take the parent of
// this one as the root of all maps.
fs::path factory_map_dir() { return data_dir() / "midilearn" / "factory"; }
fs::path user_map_dir() { return data_dir() / "midilearn" / "Users"; }

Mapping make_mapping(std::string_view target, std::uint8_t number) {
  Mapping m;
  m.target = std::string(target);
  m.number = number;
  return m;
}

// Stamps the current format and version, so a document built here passes the format check of
// parse_map_doc once written.
MapDoc make_map_doc(std::string_view name, std::string_view brand, std::string_view note,
                    std::vector<std::string> device, std::vector<Mapping> mappings) {
  MapDoc doc;
  doc.format = std::string(kMapFormat);
  doc.version = kMapVersion;
  doc.name = std::string(name);
  doc.brand = std::string(brand);
  doc.note = std::string(note);
  doc.device = std::move(device);
  doc.mappings = std::move(mappings);
  return doc;
}

std::expected<std::string, std::string> write_map_doc_json(const MapDoc& doc) {
  const std::string compact = json::record_of<MapDoc>().to_json(doc);
  std::string out;
  // Indentation makes the text longer than the compact form. Twice the size is only an estimate; a
  // longer result costs another allocation.
  out.reserve(compact.size() * 2);
  json::append_pretty(out, compact);
  return out;
}

std::expected<std::string, std::string> write_midi_map_file(const fs::path& base, const MapDoc& doc,
                                                            std::string_view folder) {
  // The name becomes the file name, so a blank one is refused before any folder is created.
  if (trim_unicode_whitespace(doc.name).empty()) return std::unexpected(std::string(kMapNeedsNameText));
  fs::path dir = base;
  std::size_t i = 0;
  // The <= gives the piece after the last slash its turn. "Keys/Small" has size 10: the first
  // round takes 0 to 4 and sets i to 5, the second finds no slash, takes 5 to 10 and sets i to 11,
  // which ends the loop. An empty folder text gets one round with an empty piece.
  while (i <= folder.size()) {
    const std::size_t slash = folder.find('/', i);
    const std::size_t end = slash == std::string_view::npos ? folder.size() : slash;
    const std::string_view piece = trim_unicode_whitespace(folder.substr(i, end - i));
    i = end + 1;
    // Doubled or outer slashes add no level, and a "Users" piece in any case is dropped, so
    // "Users/Keys" ends up in Keys directly under the base.
    if (piece.empty() || equals_ascii_nocase(piece, "users")) continue;
    dir /= sanitize_file_name(piece);
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  // If the path turns out not to be a folder and no error was set, ENOTDIR stands in as the cause.
  if (ec || !fs::is_directory(dir, ec)) {
    const int err = ec ? ec.value() : ENOTDIR;
    return std::unexpected(format_path_error(dir, err));
  }
  // The file name depends on the document's name alone, so saving again under the same name in the
  // same folder leads to the same path.
  const fs::path file = dir / (sanitize_file_name(doc.name) + std::string(kMapExtension));
  auto content = write_map_doc_json(doc);
  if (!content) return std::unexpected(std::move(content.error()));
  if (auto written = write_file_atomic(file, *content); !written) return std::unexpected(std::move(written.error()));
  return path_text(file);
}

std::expected<MapDoc, std::string> parse_map_doc(std::string_view text) {
  auto doc = json::record_of<MapDoc>().parse(text);
  if (!doc) return std::unexpected(std::move(doc.error()));
  // Checked after parsing, so a JSON file that has all the required keys but belongs to something
  // else is still refused.
  if (doc->format != kMapFormat) return std::unexpected(std::string(kUnknownMapFormatText));
  return doc;
}

// Folds each kind of failure into an empty result: the folder walk skips such a file, and the map
// commands answer with their own text.
std::optional<MapDoc> read_map_file(const fs::path& path) {
  auto text = read_regular_text_file(path, kMapFileCap);
  if (!text) return std::nullopt;
  auto doc = parse_map_doc(*text);
  if (!doc) return std::nullopt;
  return std::move(*doc);
}

namespace {

// Device and inode together identify a folder whatever path or link led to it.
struct DirId {
  dev_t dev;
  ino_t ino;
  bool operator==(const DirId&) const = default;
};

// The ancestors are the folders between the start and the current one, not all those visited. A
// link back up is therefore not followed, while a folder reachable by two separate ways is listed
// under both.
void walk(const fs::path& folder, const std::string& relative, bool owned, int depth, std::vector<DirId>& ancestors,
          std::vector<MapInfo>& out) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  std::vector<std::string> names;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    names.push_back(it->path().filename().native());
  }
  std::sort(names.begin(), names.end());  // raw bytes: capitals first, a prefix first
  for (const std::string& name : names) {
    const fs::path entry = folder / name;
    struct stat info {};
    // stat follows links, so a linked folder is walked and a linked file is read like an ordinary
    // one.
    if (::stat(entry.c_str(), &info) != 0) continue;  // a dangling link or an unreadable entry
    if (S_ISDIR(info.st_mode)) {
      const DirId id{info.st_dev, info.st_ino};
      // The start has depth 0 and a folder found at the cap is not entered, so the recursion ends
      // even without a loop.
      if (depth >= kMapWalkDepthCap || std::find(ancestors.begin(), ancestors.end(), id) != ancestors.end()) continue;
      ancestors.push_back(id);
      // The relative path grows with each level, from empty to "Keys" to "Keys/Small", and becomes
      // the folder shown for a factory map. The push and pop around this call must stay paired.
      walk(entry, relative.empty() ? name : relative + "/" + name, owned, depth + 1, ancestors, out);
      ancestors.pop_back();
      continue;
    }
    if (fs::path(name).extension() != kMapExtension) continue;
    auto doc = read_map_file(entry);
    if (!doc) continue;
    MapInfo info_out;
    info_out.name = doc->name;
    info_out.brand = doc->brand;
    // User maps are shown under "Users" however deep they lie; a factory map directly in the top
    // folder is "Unsorted".
    if (owned) {
      info_out.folder = "Users";
    } else {
      std::string rel = lossy_utf8(relative);
      std::replace(rel.begin(), rel.end(), '\\', '/');
      info_out.folder = rel.empty() ? "Unsorted" : rel;
    }
    info_out.path = portable_path_text(entry);
    info_out.note = doc->note;
    info_out.device = doc->device;
    info_out.mappings = doc->mappings.size();
    info_out.owned = owned;
    out.push_back(std::move(info_out));
  }
}

// Folds only A to Z; other bytes stay as they are, so accented letters sort by their byte values.
std::string folded(std::string_view text) {
  std::string s(text);
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

}  // namespace

void scan_map_folder(const fs::path& folder, const fs::path& root, bool owned, std::vector<MapInfo>& out) {
  std::vector<DirId> ancestors;
  struct stat info {};
  // The starting folder counts as an ancestor too, so a link that leads back to it is not walked
  // again.
  if (::stat(folder.c_str(), &info) == 0) ancestors.push_back({info.st_dev, info.st_ino});
  std::string relative;
  const fs::path rel = folder.lexically_relative(root);
  // When folder and root are the same, the relative path is "." and is left empty, or each folder
  // text would start with "./".
  if (!rel.empty() && rel != ".") relative = rel.native();
  walk(folder, relative, owned, 0, ancestors, out);
}

std::vector<MapInfo> load_all_maps_from(const fs::path& factory, const fs::path& users) {
  std::vector<MapInfo> list;
  scan_map_folder(factory, factory, false, list);
  scan_map_folder(users, users, true, list);
  // "Acme" and "acme" count as one brand, and the name then decides. Where both are equal, the
  // stable sort keeps the scan order, which puts factory maps ahead of user maps.
  std::stable_sort(list.begin(), list.end(), [](const MapInfo& a, const MapInfo& b) {
    const std::string ab = folded(a.brand), bb = folded(b.brand);
    if (ab != bb) return ab < bb;
    return folded(a.name) < folded(b.name);
  });
  return list;
}

std::vector<MapInfo> load_all_maps() { return load_all_maps_from(factory_map_dir(), user_map_dir()); }

}  // namespace moravox
