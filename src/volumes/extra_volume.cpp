#include "volumes/extra_volume.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <set>
#include <utility>

#include "factory/authored.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"
#include "volumes/extra_audition.hpp"

namespace moravox {

namespace fs = std::filesystem;

namespace {

// An owned file list of a whole volume is some 30 KiB; anything near this is not one.
constexpr std::size_t kNamesCap = 4 * kMiB;
constexpr std::uint64_t kWritingSteps = 500;
static_assert(kExtraGenerationSteps + kWritingSteps == kExtraProgressTotal);

struct FolderRow {
  std::string_view category;
  std::string_view folder;
};
constexpr std::array<FolderRow, kExtraCategoryCount> kFolders = {{
    {"Pad", "Pads"},
    {"Keys", "Keys"},
    {"Bass", "Bass"},
    {"Strings", "Strings"},
    {"SoundFX", "Sound FX"},
    {"Drums", "Drums"},
    {"Lead", "Leads"},
    {"Pluck", "Plucks"},
    {"Bells", "Bells"},
    {"Arp", "Arps"},
}};

// One file of the volume as its two components, folder and file name.
using OwnedFile = std::pair<std::string, std::string>;

// A name that is one ordinary path component: not empty, no "/" or NUL, not "." or "..".
bool ordinary_component(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The open volume folder, entered without following a link; -1 when it is a link, no
// folder or cannot be opened.
class VolumeHandle {
 public:
  explicit VolumeHandle(const fs::path& folder)
      : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {}
  VolumeHandle(const VolumeHandle&) = delete;
  VolumeHandle& operator=(const VolumeHandle&) = delete;
  ~VolumeHandle() {
    if (fd_ >= 0) ::close(fd_);
  }
  int fd() const { return fd_; }

 private:
  int fd_;
};

// Removes the file `name` in `dir` (a link goes as the link; folders stay).
void delete_file_at(int dir, const std::string& name) { (void)::unlinkat(dir, name.c_str(), 0); }

// Removes folder/name inside the volume, entering `folder` without following a link.
void delete_owned_file(int volume, const std::string& folder, const std::string& name) {
  const int sub = ::openat(volume, folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (sub < 0) return;
  delete_file_at(sub, name);
  ::close(sub);
}

// Step 5: deletes what the old list names and this build did not write; answers the old
// folder names.
std::set<std::string> prune_old_list(const fs::path& volume_dir, const std::set<OwnedFile>& written) {
  std::set<std::string> old_folders;
  auto text = read_regular_text_file(volume_dir / kExtraNamesFile, kNamesCap);
  if (!text) return old_folders;
  const VolumeHandle volume(volume_dir);
  if (volume.fd() < 0) return old_folders;
  std::string_view rest = *text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trim_unicode_space(line);
    if (line.empty()) continue;
    const std::size_t slash = line.find('/');
    if (slash != std::string_view::npos) {
      const std::string folder(line.substr(0, slash));
      const std::string name(line.substr(slash + 1));
      if (!ordinary_component(folder) || !ordinary_component(name)) continue;
      old_folders.insert(folder);
      if (!written.contains({folder, name})) delete_owned_file(volume.fd(), folder, name);
      continue;
    }
    const std::string bare(line);
    if (!ordinary_component(bare)) continue;
    // Written files always lie in a category folder: a top-level file is never one of them.
    delete_file_at(volume.fd(), bare);
    delete_file_at(volume.fd(), patch_file_name(bare));
  }
  return old_folders;
}

// Step 6: old folders no candidate uses any more go when they are empty.
void remove_empty_old_folders(const fs::path& volume_dir, const std::set<std::string>& old_folders,
                              const std::set<std::string>& current) {
  const VolumeHandle volume(volume_dir);
  if (volume.fd() < 0) return;
  for (const std::string& folder : old_folders) {
    if (current.contains(folder)) continue;
    (void)::unlinkat(volume.fd(), folder.c_str(), AT_REMOVEDIR);  // fails unless an empty folder
  }
}

}  // namespace

std::string_view extra_category_folder(std::string_view category) {
  for (const FolderRow& row : kFolders)
    if (row.category == category) return row.folder;
  return "Other";
}

fs::path extra_volume_dir() { return user_bank_dir() / kExtraVolumeFolder; }

ContentReport build_extra_volume(const fs::path& volume_dir, const ParamsWriter& params_text,
                                 const ProgressReporter& progress, const ExtraCandidateSource& source) {
  const auto report = [&](std::uint64_t done) {
    if (progress) progress(done, kExtraProgressTotal);
  };
  // 1. The candidates; only the first build of a process generates them.
  const std::vector<ExtraCandidate>& candidates =
      source([&](std::uint64_t done, std::uint64_t) { report(std::min(done, kExtraGenerationSteps)); });
  const std::size_t n = candidates.size();
  // 2.
  report(std::min<std::uint64_t>(std::max<std::uint64_t>(n, 1), kExtraGenerationSteps));

  // 3. The patch files.
  ContentReport out;
  std::set<OwnedFile> written;
  std::set<std::string> current;
  std::string names;
  for (std::size_t m = 0; m < n; ++m) {
    if (m % 10 == 0 || m + 1 == n) report(kExtraGenerationSteps + m);
    const ExtraCandidate& c = candidates[m];
    const std::string folder(extra_category_folder(c.category));
    const std::string file = patch_file_name(c.name);
    current.insert(folder);
    names += folder + "/" + file + "\n";

    std::error_code ec;
    fs::create_directories(volume_dir / folder, ec);
    if (ec) {
      out.errors.push_back(c.name + ": could not make " + folder + "/: " + system_error_text(ec.value()));
      continue;
    }
    PatchFile patch = new_patch_file(c.name, params_text(extra_candidate_params(c)));
    patch.category = kExtraVolumeFolder;
    patch.mood = std::string(c.mood);
    patch.designer = kExtraDesigner;
    patch.origin = "extra";
    patch.bank = std::string("Users/") + kExtraVolumeFolder + "/" + folder;
    patch.slot = m;
    if (auto saved = save_patch_file(volume_dir / folder / file, patch); !saved) {
      out.errors.push_back(c.name + ": " + saved.error());
      continue;
    }
    ++out.written;
    written.insert({folder, file});
  }
  // 4.
  report(kExtraGenerationSteps + n);

  // 5. and 6. What the old list owned and this build did not write.
  const std::set<std::string> old_folders = prune_old_list(volume_dir, written);
  remove_empty_old_folders(volume_dir, old_folders, current);

  // 7. and 8. The control files, each replaced whole.
  if (names.empty()) names = "\n";
  (void)write_file_atomic(volume_dir / kExtraNamesFile, names);
  (void)write_file_atomic(volume_dir / kExtraVolumeStamp, std::to_string(kExtraVolumeVersion) + "\n");
  return out;
}

ContentReport build_extra_volume(const fs::path& volume_dir, const ParamsWriter& params_text,
                                 const ProgressReporter& progress) {
  return build_extra_volume(volume_dir, params_text, progress, extra_candidates);
}

void register_extra_volume_builder() {
  static std::once_flag once;
  std::call_once(once, [] {
    register_extra_volume_writer(
        [](const fs::path& folder, const ParamsWriter& params, EventSink&, const ProgressReporter& progress) {
          return build_extra_volume(folder, params, progress);
        });
  });
}

std::expected<BuildReport, std::string> run_extra_volume_build(EventSink& handle, const ExtraCandidateSource& source) {
  BankStoreGuard held = wait_bank_store_lock();
  const fs::path volume = extra_volume_dir();
  std::error_code ec;
  fs::create_directories(volume, ec);
  if (ec) return std::unexpected(format_path_error(volume, ec.value()));
  ContentReport built = build_extra_volume(volume, params_to_json_text, report_generating_progress(handle), source);
  if (built.written > 0) (void)write_file_atomic(extra_volume_marker_path(), std::string_view("1"));
  BuildReport out;
  out.written = built.written;
  out.errors = std::move(built.errors);
  return out;
}

std::expected<BuildReport, std::string> run_extra_volume_build(EventSink& handle) {
  return run_extra_volume_build(handle, extra_candidates);
}

}  // namespace moravox
