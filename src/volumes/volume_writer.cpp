#include "volumes/volume_writer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

#include "store/patch_file.hpp"
#include "store/user_folders.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/system_error.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

// A manifest of a few hundred short lines; anything far larger is not one of ours.
constexpr std::size_t kManifestCap = 1 * kMiB;
constexpr std::size_t kSaveWorkers = 4;

bool ordinary_component(std::string_view c) {
  return !c.empty() && c != "." && c != ".." && c.find('\0') == std::string_view::npos;
}

// Makes the category folder (and the volume folder above it when missing). A link at the
// category's place is refused: the files written there would land wherever it points.
int make_category_folder(const fs::path& folder) {
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return ec.value() != 0 ? ec.value() : EIO;
  struct stat info {};
  if (::lstat(folder.c_str(), &info) != 0) return errno;
  if (!S_ISDIR(info.st_mode)) return ENOTDIR;
  return 0;
}

// Removes "category/name" below the open volume folder: the category must be a real folder
// (opened without following a link), the entry goes as it is (a link as a link, never its
// target; a folder is not removed). Failures are no matter: the file may be gone already.
void remove_listed_entry(int volume_fd, const std::string& entry) {
  const std::size_t slash = entry.find('/');
  const std::string category = entry.substr(0, slash);
  const std::string name = entry.substr(slash + 1);
  const int dir = ::openat(volume_fd, category.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  (void)::unlinkat(dir, name.c_str(), 0);
  ::close(dir);
}

}  // namespace

std::string manifest_entry(std::string_view line) {
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  line = trim_unicode_space(line);
  const std::size_t slash = line.find('/');
  if (slash == std::string_view::npos) return {};
  const std::string_view category = line.substr(0, slash);
  const std::string_view name = line.substr(slash + 1);
  if (!ordinary_component(category) || !ordinary_component(name) || name.find('/') != std::string_view::npos) {
    return {};
  }
  if (!is_patch_file_name(name)) return {};
  return std::string(line);
}

VolumeWriteResult write_volume(const fs::path& volume, const std::vector<GeneratedVoice>& voices,
                               const VolumeLayout& layout, const ParamsWriter& to_json,
                               const ProgressReporter& progress) {
  const std::size_t total = voices.size();
  // Each category folder is made once, before the voices that go into it.
  std::vector<int> folder_error(layout.categories.size(), 0);
  for (std::size_t c = 0; c < layout.categories.size(); ++c) {
    folder_error[c] = make_category_folder(volume / layout.categories[c]);
  }

  // The saves run on a few workers: each waits for its file to reach the disk, and the
  // files do not depend on each other. Indices are handed out in order, and the progress
  // report of an index is made as it is handed out, so the reports keep their order.
  struct Outcome {
    std::string entry;
    std::optional<std::string> error;
  };
  std::vector<Outcome> outcomes(total);
  std::mutex claim_mutex;
  std::size_t next = 0;
  const auto claim = [&]() -> std::size_t {
    std::lock_guard lock(claim_mutex);
    const std::size_t i = next < total ? next++ : total;
    if (i < total && (i % 10 == 0 || i + 1 == total)) progress(i, total);
    return i;
  };
  const auto work = [&] {
    for (std::size_t i = claim(); i < total; i = claim()) {
      const GeneratedVoice& voice = voices[i];
      const std::string_view category = layout.categories[voice.category];
      const std::string file_name = patch_file_name(voice.name);
      Outcome& out = outcomes[i];
      out.entry = lossy_utf8(category) + "/" + lossy_utf8(file_name);
      if (const int error = folder_error[voice.category]) {
        out.error = voice.name + ": could not make " + std::string(category) + "/: " + system_error_text(error);
        continue;
      }
      PatchFile record = new_patch_file(voice.name, to_json(voice.params));
      record.category = std::string(layout.title);
      record.mood = std::string(kVolumeMood);
      record.designer = std::string(kVolumeDesigner);
      record.author = std::string(kVolumeAuthor);
      record.origin = std::string(layout.origin);
      record.bank = "Users/" + std::string(layout.title) + "/" + std::string(category);
      record.slot = i;
      if (auto saved = save_patch_file(volume / category / file_name, record); !saved) {
        out.error = voice.name + ": " + saved.error();
      }
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t w = 1; w < std::min(kSaveWorkers, total); ++w) workers.emplace_back(work);
    work();
  }

  VolumeWriteResult result;
  std::set<std::string> written;  // "category/file", as the manifest holds them
  std::set<std::string> failed;   // paths this build meant to write and could not
  for (Outcome& out : outcomes) {
    if (out.error) {
      result.errors.push_back(std::move(*out.error));
      failed.insert(std::move(out.entry));
    } else {
      written.insert(std::move(out.entry));
      ++result.written;
    }
  }

  // Files an earlier build listed and this one no longer makes. A listed path that this
  // build failed to write keeps its file and stays listed, so a later build still owns it.
  std::set<std::string> listed = written;
  if (auto old = read_regular_text_file(volume / layout.manifest, kManifestCap)) {
    const int volume_fd = ::open(volume.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::string_view text = *old;
    for (;;) {
      const std::size_t end = text.find('\n');
      const std::string entry = manifest_entry(text.substr(0, end));
      if (!entry.empty() && !written.contains(entry)) {
        if (failed.contains(entry)) listed.insert(entry);
        else if (volume_fd >= 0) remove_listed_entry(volume_fd, entry);
      }
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    if (volume_fd >= 0) ::close(volume_fd);
  }

  std::string manifest;
  for (const std::string& entry : listed) {
    if (!manifest.empty()) manifest += '\n';
    manifest += entry;
  }
  // Neither write is reported: the patch files are what the caller counts.
  (void)write_file_atomic(volume / layout.manifest, manifest);
  // An older marker would vouch for a volume that is now incomplete.
  const fs::path marker = volume / layout.marker;
  if (failed.empty()) (void)write_file_atomic(marker, kVolumeMarkerText);
  else (void)::unlink(marker.c_str());
  return result;
}

}  // namespace moravox
