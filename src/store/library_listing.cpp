/*
 * Brings the shipped and generated patch volumes up to date, then lists every readable patch of
 * three folder trees as one JSON array. The scan walks each tree twice: a first pass counts files
 * so that progress has a total, a second collects their paths, which are sorted and read by
 * several threads into slots of matching index. Because each result lands at its path's index, the
 * order of the entries depends on the sort and not on thread timing. The maintenance steps must
 * come before the scan, since the scan shows only what is on disk when it runs.
 */
#include "store/library_listing.hpp"

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <exception>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <utility>

#include "app/progress.hpp"
#include "json/json_write.hpp"
#include "store/data_dir.hpp"
#include "store/feature_flags.hpp"
#include "store/maintenance.hpp"
#include "store/patch_file.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace fs = std::filesystem;
namespace {

// Device and inode together name a folder whatever path led to it; an inode number alone can
// repeat on another file system.
struct FolderId {
  dev_t device;
  ino_t inode;
};

// One folder level of the walk; `ancestors` holds the folders on the way down to it.
bool walk_folder(const fs::path& folder, std::vector<FolderId>& ancestors,
                 const std::function<bool(const fs::path&)>& visit) {
  DIR* dir = ::opendir(folder.c_str());
  // A folder that can't be opened counts as empty: true means "carry on", and false comes back
  // only when `visit` asked to stop.
  if (!dir) return true;
  struct stat own {};
  if (::fstat(::dirfd(dir), &own) != 0) {
    ::closedir(dir);
    return true;
  }
  // Meeting a folder that is its own ancestor means a link loops back, so the descent ends here.
  // Only ancestors are compared, so a folder reached through two sibling links is walked twice.
  for (const FolderId& seen : ancestors) {
    if (seen.device == own.st_dev && seen.inode == own.st_ino) {
      ::closedir(dir);
      return true;
    }
  }
  ancestors.push_back({own.st_dev, own.st_ino});
  // The names first, so that no folder handle stays open while the walk descends.
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(dir);

  bool go_on = true;
  for (const std::string& name : names) {
    fs::path joined = folder / name;
    struct stat info {};
    // stat follows links, so a linked folder is entered like a real one. Folders are tested before
    // names, so a folder called "x.moravox" is walked, not visited as a patch.
    const bool is_dir = ::stat(joined.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
    if (is_dir) go_on = walk_folder(joined, ancestors, visit);
    else if (is_library_patch_name(name)) go_on = visit(joined);
    if (!go_on) break;
  }
  // Runs after an early stop too, so the caller gets its ancestor list back unchanged.
  ancestors.pop_back();
  return go_on;
}

struct Tree {
  fs::path root;
  // True for the user tree alone; only its entries get a folder text.
  bool owned;
};

// What one file gives the listing, or nothing when it is not a readable patch file.
struct ReadPatch {
  bool ok = false;
  PatchFile file;
  std::uint32_t flags = 0;
};

ReadPatch read_listed_patch(const fs::path& path, const std::vector<WavetableEntry>& catalogue) {
  ReadPatch out;
  auto parsed = parse_patch_text(path);
  if (!parsed) return out;
  out.ok = true;
  // The flags need the params text, so they are computed before it is dropped below. The slots of
  // a whole tree are held at once, and keeping every params text would make that large.
  out.flags = patch_feature_flags(parsed->params, catalogue);
  out.file = std::move(*parsed);
  out.file.params.clear();
  out.file.params.shrink_to_fit();
  return out;
}

// The folder text of a user-tree file: its parent relative to the Users root.
std::string folder_text(const fs::path& path, const fs::path& users_root) {
  std::string_view full = path.native();
  std::string_view root = users_root.native();
  while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
  // The "/" test keeps a sibling out: with root "/data/Users", "/data/Users2/a.moravox" gives an
  // empty text.
  if (!full.starts_with(root) || full.size() <= root.size() || full[root.size()] != '/') return {};
  // With root "/data/Users", "/data/Users/Pads/Soft/a.moravox" leaves "Pads/Soft/a.moravox" and
  // yields "Pads/Soft"; a file directly in the root yields an empty text.
  std::string_view relative = full.substr(root.size() + 1);
  const std::size_t slash = relative.rfind('/');
  if (slash == std::string_view::npos) return {};
  std::string text = lossy_utf8(relative.substr(0, slash));
  std::replace(text.begin(), text.end(), '\\', '/');
  return text;
}

// Reads the sorted paths of one tree into `slots`, reporting "listing" at every `step`-th
// index in order. Workers claim indices one by one under `claim`, and the report for index
// i goes out when i is claimed, before file i is read, exactly as a single pass would.
void read_tree(EventSink& handle, const std::vector<fs::path>& paths, std::uint64_t done_before,
               std::uint64_t total, std::size_t workers, std::vector<ReadPatch>& slots) {
  const std::size_t n = paths.size();
  // 1000 files give a step of 10, hence 100 reports; below 200 files the step is 1 and each file
  // is reported.
  const std::size_t step = std::max<std::size_t>(1, n / 100);
  const auto& catalogue = wavetable_catalogue();
  // Sized before any thread starts and never resized, so workers can write their own elements
  // without the lock.
  slots.assign(n, ReadPatch{});
  std::mutex claim;
  std::size_t next = 0;
  std::exception_ptr failure;  // the first one; the listing fails with it after the join
  const auto read_claimed = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        // Claiming and reporting share one lock, so reports leave in index order and from one
        // thread at a time. The read itself happens outside it.
        std::lock_guard lock(claim);
        if (next >= n) return;
        i = next++;
        if (i % step == 0) report_patch_progress(handle, "listing", done_before + i, total);
      }
      slots[i] = read_listed_patch(paths[i], catalogue);
    }
  };
  const auto work = [&] {
    try {
      read_claimed();
    } catch (...) {
      // The lock of a failed claim is already released by unwinding when this one is taken, so a
      // throwing report can't deadlock here.
      std::lock_guard lock(claim);
      if (!failure) failure = std::current_exception();
      next = n;  // the others stop at their next claim
    }
  };
  // Threads only pay off on a tree of some size; a thread that cannot start is done without.
  const std::size_t helpers = n >= 64 && workers > 1 ? workers - 1 : 0;
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < helpers; ++t) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;
    }
  }
  work();
  for (std::thread& t : threads) t.join();
  // Rethrown only after every join, because destroying a joinable thread would end the process.
  if (failure) std::rethrow_exception(failure);
  report_patch_progress(handle, "listing", done_before + n, total);
}

void append_entry(std::string& out, const LibraryEntry& e) {
  out += '{';
  json::append_key(out, "path");
  json::append_json_string(out, e.path);
  out += ',';
  json::append_key(out, "name");
  json::append_json_string(out, e.name);
  out += ',';
  json::append_key(out, "category");
  json::append_json_string(out, e.category);
  out += ',';
  json::append_key(out, "mood");
  json::append_json_string(out, e.mood);
  out += ',';
  json::append_key(out, "designer");
  json::append_json_string(out, e.designer);
  out += ',';
  json::append_key(out, "bank");
  json::append_json_string(out, e.bank);
  out += ',';
  json::append_key(out, "slot");
  out += std::to_string(e.slot);
  out += ',';
  json::append_key(out, "folder");
  json::append_json_string(out, e.folder);
  out += ',';
  json::append_key(out, "owned");
  out += e.owned ? "true" : "false";
  out += ',';
  json::append_key(out, "flags");
  out += std::to_string(e.flags);
  out += '}';
}

}  // namespace

bool is_library_patch_name(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A dot at position 0 is refused, so ".moravox" alone is no patch. The ending is compared with
  // case: "a.b.moravox" passes, "a.MORAVOX" does not.
  if (dot == std::string_view::npos || dot == 0) return false;
  return name.substr(dot + 1) == "moravox";
}

bool walk_library_tree(const fs::path& folder, const std::function<bool(const fs::path&)>& visit) {
  std::vector<FolderId> ancestors;
  return walk_folder(folder, ancestors, visit);
}

void count_library_files(const fs::path& folder, std::uint64_t& counter) {
  walk_library_tree(folder, [&](const fs::path&) {
    ++counter;
    return true;
  });
}

void collect_library_files(const fs::path& folder, std::vector<fs::path>& out) {
  walk_library_tree(folder, [&](const fs::path& path) {
    out.push_back(path);
    return true;
  });
}

bool library_path_less(const fs::path& a, const fs::path& b) {
  // With "/" weighed below every other byte (no name holds a "/" or a NUL), comparing the
  // whole texts is comparing component by component.
  const std::string& x = a.native();
  const std::string& y = b.native();
  const std::size_t n = std::min(x.size(), y.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (x[i] == y[i]) continue;
    // "a/z" sorts before "a b/c" because "/" weighs 0 and a space 33, although plain bytes would
    // reverse them. The unsigned cast puts bytes from 0x80 up after ASCII.
    const auto weight = [](char c) { return c == '/' ? 0u : static_cast<unsigned>(static_cast<unsigned char>(c)) + 1; };
    return weight(x[i]) < weight(y[i]);
  }
  return x.size() < y.size();
}

std::vector<LibraryEntry> scan_patch_library(EventSink& handle, std::size_t workers) {
  const fs::path users_root = user_bank_dir();
  const Tree trees[] = {{converted_patch_dir(), false}, {factory_bank_dir(), false}, {users_root, true}};

  std::uint64_t counts[3] = {0, 0, 0};
  for (std::size_t t = 0; t < 3; ++t) count_library_files(trees[t].root, counts[t]);
  const std::uint64_t total = counts[0] + counts[1] + counts[2];
  report_patch_progress(handle, "listing", 0, total);

  std::vector<LibraryEntry> entries;
  std::uint64_t done_before = 0;
  for (std::size_t t = 0; t < 3; ++t) {
    std::vector<fs::path> paths;
    collect_library_files(trees[t].root, paths);
    std::sort(paths.begin(), paths.end(), library_path_less);
    std::vector<ReadPatch> slots;
    read_tree(handle, paths, done_before, total, workers, slots);
    for (std::size_t i = 0; i < paths.size(); ++i) {
      ReadPatch& read = slots[i];
      // Unreadable files still counted towards progress but get no entry.
      if (!read.ok) continue;
      LibraryEntry e;
      e.path = portable_path_text(paths[i]);
      e.name = std::move(read.file.name);
      e.category = std::move(read.file.category);
      e.mood = std::move(read.file.mood);
      e.designer = std::move(read.file.designer);
      e.bank = std::move(read.file.bank);
      e.slot = read.file.slot.value_or(0);
      if (trees[t].owned) e.folder = folder_text(paths[i], users_root);
      e.owned = trees[t].owned;
      e.flags = read.flags;
      entries.push_back(std::move(e));
    }
    // Advances by the counted number, the same figures that make up `total`.
    done_before += counts[t];
  }
  report_patch_progress(handle, "done", 1, 1);
  return entries;
}

std::string library_entries_json(const std::vector<LibraryEntry>& entries) {
  std::string out = "[";
  for (const LibraryEntry& e : entries) {
    // Longer than the opening bracket means an entry is already there; an empty list gives "[]".
    if (out.size() > 1) out += ',';
    append_entry(out, e);
  }
  out += ']';
  return out;
}

void refresh_volume(EventSink& handle, const fs::path& folder, const char* marker, std::uint64_t total,
                    const VolumeWriter& writer) {
  if (!writer) return;
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return;
  // Checked before waiting for the lock, so an up-to-date volume costs no wait. A missing folder
  // is left missing.
  if (stamp_reads_as(folder / marker, kVolumeMarkerVersion)) return;
  const BankStoreGuard guard = wait_bank_store_lock();
  report_patch_progress(handle, "generating", 0, total);
  (void)writer(folder, params_to_json_text, report_generating_progress(handle));
}

std::string list_morpatches_json(EventSink& handle) {
  // A maintenance step that fails leaves the listing to show what is on disk.
  const auto step = [](auto&& body) {
    // Each step has its own catch, so one failure doesn't keep the later steps from running.
    // Errors of the scan itself do reach the caller.
    try {
      body();
    } catch (...) {
    }
  };
  step([&] { ensure_factory_bank(handle, report_building_progress(handle)); });
  step([&] { ensure_extra_volume(handle, report_generating_progress(handle)); });
  const ContentWriters writers = content_writers();
  const fs::path users_root = user_bank_dir();
  step([&] { refresh_volume(handle, users_root / kSq80VolumeFolder, kSq80VolumeMarker, kSq80VolumeTotal, writers.sq80_volume); });
  step([&] { refresh_volume(handle, users_root / kWaveVolumeFolder, kWaveVolumeMarker, kWaveVolumeTotal, writers.wave_volume); });
  return library_entries_json(scan_patch_library(handle));
}

}  // namespace moravox
