#include "store/maintenance.hpp"

#include <cerrno>
#include <charconv>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "midi/map_doc.hpp"
#include "packs/bank_installer.hpp"
#include "store/data_dir.hpp"
#include "store/library_listing.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

// A stamp is a few bytes; anything near this size is not one.
constexpr std::size_t kStampCap = 1 * kMiB;

class NullSink final : public EventSink {
 public:
  bool emit(std::string_view, std::string_view) override { return false; }
};

bool exists_no_follow(const fs::path& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

std::vector<std::string> entry_names(const fs::path& folder, bool& listed) {
  std::vector<std::string> names;
  listed = false;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return names;
  listed = true;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);
  return names;
}

// The open folder `name` inside `dir`, entered without following a link, with its entry
// names; no value when it is a link, no folder or unreadable. The handle closes with it.
struct OpenFolder {
  DIR* dir = nullptr;
  std::vector<std::string> names;
  OpenFolder() = default;
  OpenFolder(const OpenFolder&) = delete;
  OpenFolder& operator=(const OpenFolder&) = delete;
  ~OpenFolder() {
    if (dir) ::closedir(dir);
  }
  int fd() const { return ::dirfd(dir); }
};

bool open_folder_at(int dir, const char* name, OpenFolder& out) {
  const int fd = ::openat(dir, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return false;
  out.dir = ::fdopendir(fd);
  if (!out.dir) {
    ::close(fd);
    return false;
  }
  while (const dirent* entry = ::readdir(out.dir)) {
    const std::string_view n = entry->d_name;
    if (n != "." && n != "..") out.names.emplace_back(n);
  }
  return true;
}

// Removes `name` inside the open folder `dir` with everything below it, through open
// folder handles so that no link is ever followed: a link goes as the link. Failures are
// left standing.
void remove_below(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return;
  if (!S_ISDIR(info.st_mode)) {
    ::unlinkat(dir, name, 0);
    return;
  }
  {
    OpenFolder sub;
    if (!open_folder_at(dir, name, sub)) return;
    for (const std::string& n : sub.names) remove_below(sub.fd(), n.c_str());
  }
  ::unlinkat(dir, name, AT_REMOVEDIR);
}

// The text after the last dot, when that dot does not begin the name.
bool has_patch_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot != std::string_view::npos && dot != 0 && name.substr(dot + 1) == "moravox";
}

// The prune of one open folder whose path, as the written set spells it, is `path`.
void prune_open_folder(const OpenFolder& folder, const fs::path& path, const WrittenSet& written,
                       std::vector<std::string>& errors) {
  for (const std::string& name : folder.names) {
    const fs::path entry = path / name;
    struct stat info {};
    const bool known = ::fstatat(folder.fd(), name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
    if (known && S_ISDIR(info.st_mode)) {
      {
        OpenFolder sub;
        if (!open_folder_at(folder.fd(), name.c_str(), sub)) continue;
        prune_open_folder(sub, entry, written, errors);
      }
      ::unlinkat(folder.fd(), name.c_str(), AT_REMOVEDIR);  // only when it is empty now
      continue;
    }
    if (!has_patch_extension(name) || written.count(entry.lexically_normal().native()) != 0) continue;
    if (::unlinkat(folder.fd(), name.c_str(), 0) != 0 && errno != ENOENT) {
      errors.push_back("could not remove stale " + path_text(entry) + ": " + system_error_text(errno));
    }
  }
}

std::optional<fs::path> canonical_of(const fs::path& path) {
  std::error_code ec;
  fs::path out = fs::canonical(path, ec);
  if (ec) return std::nullopt;
  return out;
}

// Clears the controller-map folder for its rewrite. A link standing there is removed as a
// link; a real folder only when it resolves to a place inside the data folder, so a linked
// "midilearn" can never lead the removal elsewhere.
void clear_map_folder(const fs::path& folder) {
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return;
  if (S_ISLNK(info.st_mode)) {
    if (is_folder(folder)) ::unlink(folder.c_str());
    return;
  }
  if (!S_ISDIR(info.st_mode)) return;
  const auto data = canonical_of(data_dir());
  const auto parent = canonical_of(folder.parent_path());
  if (!data || !parent || !lies_inside(parent->native(), data->native())) return;
  const int fd = ::open(parent->c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  remove_below(fd, folder.filename().c_str());
  ::close(fd);
}

// Runs of the controller-map check, from the maintenance thread and the map commands.
std::mutex g_factory_maps_mutex;

template <class Step>
void run_step(Step&& step) {
  try {
    step();
  } catch (...) {
    // The bank store guard has kept its failure mark; the next step still runs.
  }
}

}  // namespace

EventSink& null_event_sink() {
  static NullSink sink;
  return sink;
}

fs::path factory_bank_dir() { return data_dir() / "patches" / "factory"; }

bool folder_has_patch_files(const fs::path& folder) {
  bool found = false;
  walk_library_tree(folder, [&](const fs::path&) {
    found = true;
    return false;
  });
  return found;
}

void prune_factory_bank(const fs::path& folder, const WrittenSet& written, std::vector<std::string>& errors) {
  const auto canonical_folder = canonical_of(folder);
  if (!canonical_folder) return;  // nothing there to prune
  const auto data = canonical_of(data_dir());
  if (!data || !lies_inside(canonical_folder->native(), data->native())) {
    errors.push_back(format_path_error(folder, "not pruned: the folder lies outside the data folder"));
    return;
  }
  OpenFolder root;
  if (!open_folder_at(AT_FDCWD, canonical_folder->c_str(), root)) return;
  prune_open_folder(root, folder, written, errors);
}

bool stamp_reads_as(const fs::path& file, std::uint32_t version) {
  auto text = read_regular_text_file(file, kStampCap);
  if (!text) return false;
  std::string_view digits = trim_unicode_space(*text);
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return false;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  return ec == std::errc() && end == digits.data() + digits.size() && value == version;
}

void flatten_nested_users(const fs::path& users_root) {
  const fs::path nested = users_root / "Users";
  if (!is_folder(nested)) return;
  bool listed = false;
  for (const std::string& name : entry_names(nested, listed)) {
    const fs::path from = nested / name;
    const fs::path to = users_root / name;
    if (!is_folder(from) || exists_no_follow(to)) continue;
    // Never onto something that appeared meanwhile: an empty folder would be replaced.
    ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
  }
  const std::vector<std::string> left = entry_names(nested, listed);
  if (listed && left.empty()) ::rmdir(nested.c_str());
}

void ensure_factory_bank(EventSink& handle, const ProgressReporter& progress, std::FILE* err) {
  const BankWriter writer = content_writers().factory_bank;
  if (!writer) return;
  auto guard = try_bank_store_lock();
  if (!guard) return;
  const fs::path folder = factory_bank_dir();
  if (stamp_reads_as(folder / kFactoryBankStamp, kFactoryBankVersion) && folder_has_patch_files(folder)) return;
  progress(0, kFactoryBankEntries);
  const ContentReport report = writer(folder, params_to_json_text, handle, progress);
  if (!err) return;
  for (const std::string& error : report.errors) {
    const std::string line = "moravox: factory bank: " + error + "\n";
    std::fwrite(line.data(), 1, line.size(), err);
  }
  std::fflush(err);
}

namespace {

// Empties the controller-map folder, fills it and stamps it; the caller holds
// g_factory_maps_mutex.
std::expected<std::size_t, std::string> rewrite_factory_midi_maps(const ControllerMapsWriter& writer) {
  const fs::path folder = factory_map_dir();
  clear_map_folder(folder);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return std::unexpected(format_path_error(folder, ec.value()));
  auto written = writer(folder);
  if (!written) return std::unexpected(std::move(written.error()));
  const std::string stamp = std::to_string(kControllerMapVersion) + "\n";
  if (auto stamped = write_file_atomic(folder / kControllerMapStamp, stamp); !stamped)
    return std::unexpected(std::move(stamped.error()));
  return *written;
}

// Rewrites the folder, or only when its stamp is not current, within the one serialisation.
std::expected<std::size_t, std::string> update_factory_midi_maps(bool even_if_current) {
  const ControllerMapsWriter writer = content_writers().controller_maps;
  if (!writer) return 0;
  std::lock_guard lock(g_factory_maps_mutex);
  const fs::path folder = factory_map_dir();
  if (!even_if_current && stamp_reads_as(folder / kControllerMapStamp, kControllerMapVersion) && is_folder(folder))
    return 0;
  return rewrite_factory_midi_maps(writer);
}

}  // namespace

std::expected<std::size_t, std::string> ensure_factory_midi_maps() { return update_factory_midi_maps(false); }

std::expected<std::size_t, std::string> rebuild_factory_midi_maps() { return update_factory_midi_maps(true); }

void ensure_extra_volume(EventSink& handle, const ProgressReporter& progress) {
  const BankWriter writer = content_writers().extra_volume;
  if (!writer) return;
  auto guard = try_bank_store_lock();
  if (!guard) return;
  const fs::path volume = user_bank_dir() / kExtraVolumeFolder;
  const fs::path marker = extra_volume_marker_path();
  const bool volume_exists = exists_no_follow(volume);
  const bool marked = exists_no_follow(marker);
  const bool current = stamp_reads_as(volume / kExtraVolumeStamp, kExtraVolumeVersion);
  if (marked && (!volume_exists || current)) return;

  std::error_code ec;
  fs::create_directories(volume, ec);
  if (ec || !is_folder(volume)) return;
  const ContentReport report = writer(volume, params_to_json_text, handle, progress);
  if (report.written > 0) (void)write_file_atomic(marker, std::string_view("1"));
}

void maintain_banks(std::shared_ptr<EventSink> handle) {
  EventSink& sink = handle ? *handle : null_event_sink();
  // Saves killed mid-way leave their hidden temporary files; those of earlier runs go.
  run_step([] { (void)remove_leftover_temp_files(data_dir()); });
  run_step([] { sweep_bank_staging(bank_staging_dir()); });
  run_step([] { flatten_nested_users(user_bank_dir()); });
  run_step([&] { ensure_factory_bank(sink, report_building_progress(sink)); });
  run_step([] { (void)ensure_factory_midi_maps(); });
  run_step([&] { ensure_extra_volume(sink, report_generating_progress(sink)); });
}

}  // namespace moravox
