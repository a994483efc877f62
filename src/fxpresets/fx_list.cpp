/*
 * Builds the preset and folder lists from what is on disk, and hands out one preset's text on
 * request. A listing runs in two stages: a single-threaded walk gathers candidate files with their
 * folder labels, then the files are read and parsed, possibly on several threads, into slots that
 * match the walk's order. Files that cannot be read or are not presets drop out silently, so one
 * bad file never fails a listing. The full listing first brings the factory set up to date, then
 * holds the installation lock shared until its entries are built.
 */
#include "fxpresets/fx_list.hpp"

#include <algorithm>
#include <atomic>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#include "fxpresets/factory_install.hpp"
#include "fxpresets/fx_store.hpp"
#include "fxpresets/fxpreset.hpp"
#include "json/json_write.hpp"
#include "json/record.hpp"
#include "util/path_components.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Above this many files the parsing is shared among a few threads.
constexpr std::size_t kParallelFrom = 64;
// Counts the calling thread, so at most three helpers are started.
constexpr unsigned kMaxParseThreads = 4;

// A file the scan found, before it is read.
struct Candidate {
  fs::path path;
  std::string label;
  bool owned = false;
};

// With an empty prefix the base folder reads "Unsorted" and a sub-folder "Pads" reads "Pads". With
// the prefix "Users/" they read "Users" and "Users/Pads", the slash being dropped when nothing
// follows it.
std::string folder_label(const fs::path& folder, const fs::path& base, std::string_view prefix) {
  const std::string text = relative_folder_text(folder.lexically_relative(base).native());
  if (prefix.empty()) return text.empty() ? std::string("Unsorted") : text;
  if (text.empty()) {
    std::string_view bare = prefix;
    if (bare.ends_with('/')) bare.remove_suffix(1);
    return std::string(bare);
  }
  return std::string(prefix) + text;
}

// Walks depth first in the order of the sorted names, appending to `out`. A folder already in
// `visited` is skipped, which ends link loops and keeps a folder reached twice from adding its
// files twice.
void collect(const fs::path& folder, const fs::path& base, bool owned, std::string_view prefix,
             VisitedFolders& visited, std::vector<Candidate>& out) {
  if (!visited.enter(folder)) return;
  std::string label;
  bool labelled = false;
  for (const std::string& name : sorted_entry_names(folder)) {
    fs::path path = folder / name;
    if (is_folder(path)) {
      collect(path, base, owned, prefix, visited, out);
      continue;
    }
    if (!has_fx_preset_extension(name)) continue;
    // The label is worked out at the first preset, so folders without any cost nothing, and is
    // then shared by the rest.
    if (!labelled) {
      label = folder_label(folder, base, prefix);
      labelled = true;
    }
    out.push_back(Candidate{std::move(path), label, owned});
  }
}

void add_uses(const FxPreset& preset, std::vector<std::string>& uses) {
  const FxDto& fx = preset.fx;
  // The order here is the order of the words in the entry. A particle block that is on but mixed
  // at 0.001 or less is not counted as used.
  const std::pair<bool, const char*> words[] = {
      {fx.chorusOn, "chorus"}, {fx.flangerOn, "flanger"}, {fx.phaserOn, "phaser"}, {fx.distOn, "dist"},
      {fx.lofiOn, "lofi"},     {fx.wahOn, "wah"},         {fx.rotaryOn, "rotary"}, {fx.tremoloOn, "tremolo"},
      {fx.vibratoOn, "vibrato"}, {fx.eqOn, "eq"},         {fx.delayOn, "delay"},   {fx.bbdOn, "bbd"},
      {fx.reverbOn, "reverb"}, {fx.ampOn, "rig"},
      {preset.particle.on && preset.particle.mix > 0.001f, "particle"},
  };
  for (const auto& [on, word] : words) {
    if (on) uses.emplace_back(word);
  }
}

// The entry for one candidate, or nothing when it cannot be read or is no preset of ours.
std::optional<FxPresetEntry> read_entry(const Candidate& c) {
  auto text = read_fxpreset_text(c.path);
  if (!text) return std::nullopt;
  auto preset = fxpreset_from_json(*text);
  // Valid JSON with another format tag is dropped here; the version is not looked at.
  if (!preset || preset->format != kFxPresetFormat) return std::nullopt;
  FxPresetEntry entry;
  entry.name = std::move(preset->name);
  entry.folder = c.label;
  entry.path = portable_path_text(c.path);
  entry.owned = c.owned;
  entry.mood = std::move(preset->mood);
  entry.note = std::move(preset->note);
  add_uses(*preset, entry.uses);
  return entry;
}

// Reads every candidate, on a few threads when there are many; the results keep the order
// of the candidates.
std::vector<std::optional<FxPresetEntry>> read_entries(const std::vector<Candidate>& candidates) {
  // Sized before any thread starts and never resized: each index is written by one thread alone,
  // so the slots need no lock.
  std::vector<std::optional<FxPresetEntry>> read(candidates.size());
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  // 63 files stay on the calling thread; 64 files on a two-core machine use two threads, on eight
  // cores four.
  const unsigned threads =
      candidates.size() < kParallelFrom ? 1u : std::min({kMaxParseThreads, hardware, unsigned(candidates.size())});
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    // Each fetch_add claims one index, so a slow file holds up only the thread reading it.
    for (std::size_t i = next.fetch_add(1); i < candidates.size(); i = next.fetch_add(1))
      read[i] = read_entry(candidates[i]);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t) {
    try {
      helpers.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no thread to be had: the ones started and this one share the work
    }
  }
  work();
  // The helpers use `read`, `next` and `candidates` by reference, so they must all end before this
  // returns.
  for (std::thread& t : helpers) t.join();
  return read;
}

// `folder` has been entered already; each sub-folder is listed and walked the first time
// it is met, so a loop or a second link to a folder adds it once.
void scan_folders_in(const fs::path& folder, const fs::path& relative, VisitedFolders& visited,
                     std::vector<std::string>& out) {
  for (const std::string& name : sorted_entry_names(folder)) {
    const fs::path path = folder / name;
    // A parent goes into the list before its sub-folders.
    if (!is_folder(path) || !visited.enter(path)) continue;
    const fs::path sub = relative / name;
    out.push_back(relative_folder_text(sub.native()));
    scan_folders_in(path, sub, visited, out);
  }
}

}  // namespace

void scan_fx_presets(const fs::path& folder, const fs::path& base, bool owned, std::string_view label_prefix,
                     std::vector<FxPresetEntry>& out) {
  VisitedFolders visited;
  std::vector<Candidate> candidates;
  collect(folder, base, owned, label_prefix, visited, candidates);
  for (auto& entry : read_entries(candidates)) {
    if (entry) out.push_back(std::move(*entry));
  }
}

void scan_fx_folders(const fs::path& folder, const fs::path& relative, std::vector<std::string>& out) {
  VisitedFolders visited;
  // Entering the starting folder first keeps a link back to it from being listed as its own
  // sub-folder.
  if (visited.enter(folder)) scan_folders_in(folder, relative, visited, out);
}

// The installation takes the same lock exclusively and lets it go before returning. It must
// therefore run before the shared hold below; calling it under that hold would deadlock.
std::vector<FxPresetEntry> list_fxpresets() {
  (void)ensure_factory_fx();  // a failed installation only makes the list shorter
  const fs::path factory = fx_factory_dir();
  const fs::path users = fx_users_dir();
  // One walk for both trees, so their files are parsed together; no installation starts
  // while the factory files are being read.
  const auto held = hold_factory_fx();
  std::vector<Candidate> candidates;
  {
    // Each tree gets its own visited set, so a folder linked into both is listed under both.
    VisitedFolders visited;
    collect(factory, factory, false, "", visited, candidates);
  }
  {
    VisitedFolders visited;
    collect(users, users, true, "Users/", visited, candidates);
  }
  std::vector<FxPresetEntry> entries;
  entries.reserve(candidates.size());
  for (auto& entry : read_entries(candidates)) {
    if (entry) entries.push_back(std::move(*entry));
  }
  // Names compare byte by byte, so "Zed" comes before "amp". Entries equal in folder and name keep
  // the order of the walk.
  std::stable_sort(entries.begin(), entries.end(), [](const FxPresetEntry& a, const FxPresetEntry& b) {
    if (a.folder != b.folder) return a.folder < b.folder;
    return a.name < b.name;
  });
  return entries;
}

std::vector<std::string> list_fx_folders() {
  std::vector<std::string> folders;
  scan_fx_folders(fx_users_dir(), fs::path(), folders);
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Only a path that passes the store's check is read, and in its canonical form. The text is
// returned unparsed, so a malformed preset is not refused here.
std::expected<std::string, std::string> load_fxpreset(std::string_view path_text) {
  auto canonical = check_fx_preset_path(path_text);
  if (!canonical) return std::unexpected(std::move(canonical.error()));
  return read_fxpreset_text(*canonical);
}

const json::Record<FxPresetEntry>& json_record(std::type_identity<FxPresetEntry>) {
  static const json::Record<FxPresetEntry> record(
      "FxPresetEntry", json::field("name", &FxPresetEntry::name), json::field("folder", &FxPresetEntry::folder),
      json::field("path", &FxPresetEntry::path), json::field("owned", &FxPresetEntry::owned),
      json::field("mood", &FxPresetEntry::mood), json::field("note", &FxPresetEntry::note),
      json::field("uses", &FxPresetEntry::uses));
  return record;
}

std::string fx_preset_list_json(const std::vector<FxPresetEntry>& entries) {
  std::string out;
  json::record_of<FxPresetEntry>().write_list(out, entries);
  return out;
}

std::string fx_folder_list_json(const std::vector<std::string>& folders) {
  std::string out;
  json::Codec<std::vector<std::string>>::write(out, folders);
  return out;
}

}  // namespace moravox
