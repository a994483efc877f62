/*
 * Carries out the map commands on the map files and on the shared learn state. A path from a
 * caller goes through the resolvers first, which check the name, follow links and test the folder;
 * the file work then uses the canonical path they return. Loading parses the file before it takes
 * the learn lock to publish the result. Saving copies the active map out, writes it with the lock
 * released and publishes only if the generation is unchanged. Renaming and deleting work on files
 * alone and leave the learn state as it is.
 */
#include "midi/map_commands.hpp"
#include "midi/midi_settings.hpp"

#include <atomic>
#include <optional>
#include <utility>

#include "json/json_write.hpp"
#include "json/record.hpp"
#include "midi/factory_maps.hpp"
#include "midi/map_files.hpp"
#include "midi/midi_scan.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"
#include "util/system_error.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace fs = std::filesystem;

namespace {

// Atomic because one thread may set the hook while a writer on another thread reads it; null means
// no hook.
std::atomic<void (*)()> g_write_hook{nullptr};

// The path as the caller sent it, cut for the message like every echoed argument.
std::string sent_error(std::string_view path, std::string_view tail) { return echo_text(path) + std::string(tail); }

// The last component must be an ordinary name whose extension is exactly "mvmidi".
bool names_a_map_file(std::string_view path) {
  const fs::path last = fs::path(path).filename();
  const std::string name = last.native();
  if (name.empty() || name == "." || name == "..") return false;
  // "keys.mvmidi" has its last dot at 4 and passes. ".mvmidi" has it at 0 and fails,
  // "keys.mvmidi.bak" leaves "bak" and fails, and so does "keys.MVMIDI", as case counts.
  const std::size_t dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot + 1) == "mvmidi";
}

// The factory and Users folders share this parent, so one root covers both kinds of map.
fs::path map_root() { return factory_map_dir().parent_path(); }

}  // namespace

std::mutex& map_edit_mutex() {
  static std::mutex mutex;
  return mutex;
}

void set_map_write_hook(void (*hook)()) { g_write_hook.store(hook); }
void run_map_write_hook() {
  // The pointer is loaded once into a local, so a reset to null on another thread cannot fall
  // between the test and the call.
  if (auto hook = g_write_hook.load()) hook();
}

std::expected<fs::path, std::string> resolve_map_path(std::string_view path) {
  if (!names_a_map_file(path)) return std::unexpected("not a MIDI map: " + echo_text(path));
  std::error_code ec;
  // Fails for a file that does not exist, so a missing map ends here with the system's error text.
  // Links are followed, so a link inside the map folder is judged by where it leads.
  const fs::path canonical = fs::canonical(fs::path(path), ec);
  if (ec) return std::unexpected(echo_text(path) + ": " + system_error_text(ec.value()));
  const fs::path root = map_root();
  const fs::path canonical_root = fs::canonical(root, ec);
  if (ec) return std::unexpected(path_text(root) + ": " + system_error_text(ec.value()));
  // Both sides must be canonical, or a data folder reached through a link would fail the
  // comparison.
  if (!lies_inside(canonical.native(), canonical_root.native()))
    return std::unexpected(sent_error(path, " is outside the MIDI map folder"));
  return canonical;
}

std::expected<fs::path, std::string> resolve_user_map_path(std::string_view path) {
  auto canonical = resolve_map_path(path);
  if (!canonical) return canonical;
  std::error_code ec;
  const fs::path users = fs::canonical(user_map_dir(), ec);
  // Whatever lies under the map root but not in the Users folder counts as built in. A Users
  // folder that cannot be resolved gives the same answer, since no user map can then be confirmed.
  if (ec || !lies_inside(canonical->native(), users.native()))
    return std::unexpected(std::string(kFactoryMapsLockedText));
  return canonical;
}

const json::Record<MapInfo>& json_record(std::type_identity<MapInfo>) {
  static const json::Record<MapInfo> record(
      "MapInfo", json::field("name", &MapInfo::name), json::field("brand", &MapInfo::brand),
      json::field("folder", &MapInfo::folder), json::field("path", &MapInfo::path),
      json::field("owned", &MapInfo::owned), json::field("note", &MapInfo::note),
      json::field("mappings", &MapInfo::mappings), json::field("device", &MapInfo::device),
      json::field("active", &MapInfo::active));
  return record;
}

void append_map_info_json(std::string& out, const MapInfo& m) { json::record_of<MapInfo>().write(out, m); }

std::string list_midi_maps_json(Guarded<LearnState>& learn) {
  (void)install_factory_midi_maps(FactoryInstall::IfStale);
  std::optional<std::string> active;
  // Only the path is copied, and the lock ends with this statement, before the folders are read.
  // If the lock cannot be had, the list is still returned with no map marked.
  if (auto held = learn.lock()) active = (*held)->active_path;
  std::vector<MapInfo> maps = load_all_maps();
  if (active) {
    // The active path may be canonical (a loaded map) while the listing is formed from the
    // data folder, or the other way round: compare canonical forms.
    std::error_code ec;
    const fs::path wanted = fs::weakly_canonical(fs::path(*active), ec);
    for (MapInfo& m : maps) {
      // Equal text settles the match without a look at the disk, and still works when the active
      // path could not be resolved.
      if (m.path == *active) {
        m.active = true;
        continue;
      }
      if (ec) continue;
      std::error_code entry_ec;
      const fs::path entry = fs::weakly_canonical(fs::path(m.path), entry_ec);
      m.active = !entry_ec && entry == wanted;
    }
  }
  std::string out;
  json::record_of<MapInfo>().write_list(out, maps);
  return out;
}

std::expected<LearnStatus, std::string> load_midi_map(Guarded<LearnState>& learn, std::string_view path) {
  auto canonical = resolve_map_path(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  // Read and parsed before the learn lock is taken, so a bad file leaves the active map untouched
  // and the lock is not held during the read.
  auto doc = read_map_file(*canonical);
  if (!doc) return std::unexpected(sent_error(path, " is not a MIDI map"));
  auto held = learn.lock();
  if (!held) return std::unexpected(std::move(held.error()));
  set_active_map(**held, std::move(*doc), path_text(*canonical), true);
  remember_midi_map(path_text(*canonical));
  return learn_status(**held);
}

std::expected<LearnStatus, std::string> save_midi_map(Guarded<LearnState>& learn, std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty()) return std::unexpected(std::string(kMapNeedsNameText));
  // Held until the function returns, across both times the learn lock is taken, so no other holder
  // of this mutex can change the map between the copy and the publishing.
  std::lock_guard edits(map_edit_mutex());
  MapDoc copy;
  std::uint64_t generation = 0;
  {
    auto held = learn.lock();
    if (!held) return std::unexpected(std::move(held.error()));
    if (!(*held)->active_map) return std::unexpected(std::string("there is no map to save"));
    copy = *(*held)->active_map;
    // Read under the same lock as the copy, so that the number belongs to exactly this document.
    generation = (*held)->generation;
  }
  // The new name goes into the copy only; if the write fails, the active map keeps its old name
  // and state.
  copy.name = std::string(trimmed);
  copy.format = std::string(kMapFormat);
  copy.version = kMapVersion;
  run_map_write_hook();
  auto written = write_midi_map_file(user_map_dir(), copy, "");
  if (!written) return std::unexpected(std::move(written.error()));
  auto held = learn.lock();
  if (!held) return std::unexpected(std::move(held.error()));
  LearnState& s = **held;
  // A map made active meanwhile (a load, a connected device) is the newer state; the file
  // stays written.
  if (s.generation == generation) {
    // The fields are set directly instead of through set_active_map: an armed control, a capture
    // and the relative positions outlive a save, and no generation is counted.
    s.active_map = std::move(copy);
    s.active_path = std::move(*written);
    s.pinned = true;
    s.dirty = false;
    remember_midi_map(*s.active_path);
  }
  // Describes the map that is active now, which is another one than the saved map if the
  // generation had moved on.
  return learn_status(s);
}

std::expected<std::string, std::string> rename_midi_map(std::string_view path, std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  if (trimmed.empty()) return std::unexpected(std::string(kMapNeedsNameText));
  auto canonical = resolve_user_map_path(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  auto doc = read_map_file(*canonical);
  if (!doc) return std::unexpected(std::string("that file is not a MIDI map"));
  // A file system root is its own parent, so such a path names no folder to place the new file in.
  if (!canonical->has_parent_path() || canonical->parent_path() == *canonical)
    return std::unexpected(std::string("the map has no folder"));
  std::lock_guard edits(map_edit_mutex());
  run_map_write_hook();
  auto placed = place_map_file(canonical->parent_path(), std::move(*doc), trimmed, *canonical);
  if (!placed) return std::unexpected(std::move(placed.error()));
  // The new file holds the map now; the old one goes (nothing to do when it was rewritten
  // in place).
  if (placed->path != path_text(*canonical)) {
    std::error_code ec;
    // A failed removal is not reported, because the map is already stored under the new path that
    // is returned.
    fs::remove(*canonical, ec);
  }
  return placed->path;
}

std::expected<void, std::string> delete_midi_map(std::string_view path) {
  auto canonical = resolve_user_map_path(path);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  std::error_code ec;
  // remove returns false without an error when there was nothing to delete; ENOENT then gives the
  // message a cause.
  if (!fs::remove(*canonical, ec) || ec) {
    const int err = ec ? ec.value() : ENOENT;
    return std::unexpected(path_text(*canonical) + ": " + system_error_text(err));
  }
  return {};
}

}  // namespace moravox
