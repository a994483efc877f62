#include "fxpresets/factory_install.hpp"

#include <sys/stat.h>

#include <charconv>
#include <mutex>
#include <shared_mutex>
#include <utility>

#include "fxpresets/factory_fx.hpp"
#include "fxpresets/fx_store.hpp"
#include "fxpresets/fx_tree.hpp"
#include "util/atomic_file.hpp"
#include "util/read_file.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMarkerCap = kMiB;

std::shared_mutex& install_mutex() {
  static std::shared_mutex mutex;
  return mutex;
}

std::mutex& writer_mutex() {
  static std::mutex mutex;
  return mutex;
}

FxPresetWriter& writer_slot() {
  static FxPresetWriter writer;
  return writer;
}

FxPresetWriter current_writer() {
  std::lock_guard<std::mutex> held(writer_mutex());
  if (writer_slot()) return writer_slot();
  return [](const fs::path& base, const FxPreset& preset, std::string_view folder) {
    return write_fxpreset_file(base, preset, folder);
  };
}

bool marker_current(const fs::path& factory) {
  auto text = read_regular_text_file(factory / std::string(kFactoryFxMarker), kMarkerCap);
  return text && factory_fx_marker_is_current(*text) && is_folder(factory);
}

// The old set goes: a link standing for the folder is removed as a link, a folder with
// everything in it, never following a link inside. Anything else (a file) stays, and the
// creation below then reports it. A failure here is not reported: what remains is written
// over where a preset of the same name is written.
void remove_old_set(const fs::path& factory) {
  struct stat info {};
  if (::lstat(factory.c_str(), &info) != 0) return;
  if (S_ISLNK(info.st_mode)) {
    if (is_folder(factory)) (void)remove_entry_tree(factory.parent_path(), factory.filename().native());
    return;
  }
  if (S_ISDIR(info.st_mode)) (void)remove_entry_tree(factory.parent_path(), factory.filename().native());
}

FactoryFxResult write_set(const fs::path& factory) {
  FactoryFxResult result;
  std::vector<FxPreset> presets = factory_fx_presets();
  remove_old_set(factory);
  if (auto made = resolve_fx_folder(factory, ""); !made) {
    result.errors.push_back(std::move(made.error()));
    return result;
  }
  const FxPresetWriter write = current_writer();
  for (const FxPreset& preset : presets) {
    auto written = write(factory, preset, preset.category);
    if (written) ++result.written;
    else result.errors.push_back(std::move(written.error()));
  }
  // Without every preset the set is not current: no marker, so the next listing retries.
  if (!result.errors.empty()) return result;
  const std::string marker = std::to_string(kFactoryFxSetVersion) + "\n";
  if (auto done = write_file_atomic(factory / std::string(kFactoryFxMarker), marker); !done) {
    result.written = 0;
    result.errors.push_back(std::move(done.error()));
  }
  return result;
}

FactoryFxResult ensure_locked(const fs::path& factory) {
  if (marker_current(factory)) return {};
  return write_set(factory);
}

}  // namespace

bool factory_fx_marker_is_current(std::string_view text) {
  text = trim_unicode_whitespace(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint32_t value = 0;
  const auto [end, err] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (err != std::errc() || end != text.data() + text.size()) return false;
  return value == kFactoryFxSetVersion;
}

FactoryFxResult ensure_factory_fx() {
  std::unique_lock<std::shared_mutex> held(install_mutex());
  return ensure_locked(fx_factory_dir());
}

FactoryFxResult rebuild_factory_fx() {
  std::unique_lock<std::shared_mutex> held(install_mutex());
  const fs::path factory = fx_factory_dir();
  std::error_code ignored;
  fs::remove(factory / std::string(kFactoryFxMarker), ignored);
  return ensure_locked(factory);
}

std::shared_lock<std::shared_mutex> hold_factory_fx() { return std::shared_lock<std::shared_mutex>(install_mutex()); }

void set_factory_fx_writer(FxPresetWriter writer) {
  std::lock_guard<std::mutex> held(writer_mutex());
  writer_slot() = std::move(writer);
}

}  // namespace moravox
