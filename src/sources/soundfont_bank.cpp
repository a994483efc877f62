/*
 * Turns the installed SoundFont files into a list of named presets and, from that list, into patch
 * files on disk. The scan reads each file through the file cache, derives a readable name from its
 * file name and gives each preset a family; the result goes out as JSON or feeds the bank build.
 * The build makes a patch per preset, levels it when a level can be measured, and saves it under
 * the bank root by display name and category, with a darker second copy for a piano. Unreadable
 * files and failed saves become report lines, while a root folder that cannot be created ends the
 * build before the scan.
 */
#include "sources/soundfont_bank.hpp"

#include <algorithm>
#include <set>
#include <system_error>

#include "json/json_write.hpp"
#include "json/record.hpp"
#include "json/utf8.hpp"
#include "sources/soundfont_file.hpp"
#include "sources/soundfont_patch.hpp"
#include "sources/soundfont_service.hpp"
#include "sources/wavetables.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

// Indexed by program / 8, so the order is part of the meaning: program 40 gives index 5,
// "Strings".
constexpr std::array<std::string_view, 16> kGmFamilies = {
    "Piano", "Chromatic Percussion", "Organ",       "Guitar",        "Bass",   "Strings",
    "Ensemble", "Brass",            "Reed",        "Pipe",          "Synth Lead", "Synth Pad",
    "Synth Effects", "Ethnic",      "Percussive",  "Sound Effects"};

// Compared with a lower-cased name, so an entry containing a capital would never match.
constexpr std::array<std::string_view, 5> kGenericPresetNames = {"piano", "preset", "default", "instrument",
                                                                 "sound bank"};
// Used both for the folder on disk and for the bank text stored in each patch, which keeps the two
// in step.
constexpr std::string_view kBankFolder = "Soundfonts";
constexpr std::string_view kGenerating = "generating";

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

// Cuts the text at the first `mark` when it starts at byte 4 or later and a digit follows.
void cut_at_numbered_mark(std::string& text, std::string_view mark) {
  const std::size_t at = text.find(mark);
  // Only the first occurrence is looked at: "Some-Voice-V2" stays whole, because its first "-V" is
  // followed by a letter. The minimum position keeps at least four bytes of name.
  if (at == std::string::npos || at < 4) return;
  const std::size_t after = at + mark.size();
  if (after < text.size() && is_ascii_digit(text[after])) text.resize(at);
}

// Round and square brackets share one depth count, so either kind closes the other. An opening
// bracket that is never closed drops the rest of the text.
std::string without_brackets(std::string_view text) {
  std::string out;
  int depth = 0;
  for (const char c : text) {
    if (c == '(' || c == '[') {
      ++depth;
    } else if (c == ')' || c == ']') {
      // Held at zero so that a stray closing bracket is dropped without hiding the text after a
      // later pair.
      depth = std::max(depth - 1, 0);
    } else if (depth == 0) {
      out.push_back(c);
    }
  }
  return out;
}

std::vector<std::string> split_words(std::string_view text) {
  std::vector<std::string> words;
  std::string word;
  for (std::size_t i = 0; i < text.size();) {
    if (const std::size_t n = white_space_length_at(text, i); n > 0) {
      if (!word.empty()) words.push_back(std::move(word));
      // A moved-from string has an unspecified value, so it is cleared before the next word is
      // collected.
      word.clear();
      i += n;
    } else {
      word.push_back(text[i++]);
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

// True for words such as "v1.5" or "2", and also for an empty word, which split_words never
// produces.
bool is_version_word(std::string_view word) {
  return std::all_of(word.begin(), word.end(),
                     [](char c) { return is_ascii_digit(c) || c == '.' || c == 'V' || c == 'v'; });
}

// A space before every upper-case letter that follows a lower-case one.
std::string split_camel_case(std::string_view text) {
  // Works on code points, not bytes, so that accented letters count too. "MyGrandPiano" becomes
  // "My Grand Piano"; a run of capitals as in "GMBank" stays together.
  const std::vector<std::uint32_t> cps = utf8_code_points(text);
  std::string out;
  for (std::size_t i = 0; i < cps.size(); ++i) {
    if (i > 0 && is_upper_letter(cps[i]) && is_lower_letter(cps[i - 1])) out.push_back(' ');
    json::append_utf8(out, cps[i]);
  }
  return out;
}

std::string file_name_text(const fs::path& path) { return lossy_utf8(path.filename().native()); }

bool is_generic_name(std::string_view name) {
  if (name.empty()) return true;
  const std::string lower = unicode_lower(name);
  return std::find(kGenericPresetNames.begin(), kGenericPresetNames.end(), lower) != kGenericPresetNames.end();
}

std::string bank_text(std::string_view display_name, std::string_view category) {
  std::string out = "Users/";
  out.append(kBankFolder).append("/").append(display_name).append("/").append(category);
  return out;
}

// Gives "Strings (0-48)" for bank 0, program 48.
std::string numbered_name(const SoundFontPresetEntry& preset) {
  return preset.name + " (" + std::to_string(preset.bank) + "-" + std::to_string(preset.program) + ")";
}

// The Warm copy of a piano: the analogue filter darkens it, tracking the keys.
SynthParams warm_piano(const SynthParams& params, std::string_view patch_name) {
  SynthParams warm = clone_synth_params(params);
  warm.afilter.on = true;
  warm.afilter.cutoff = 92.0f;
  warm.afilter.reso = 0.0f;
  warm.afilter.keytrack = 60.0f;
  // The build passes the plain patch's name here, not the one ending in "Warm".
  if (!warm.oscs.empty()) warm.oscs[0].wtName = std::string(patch_name);
  return warm;
}

void append_error(BuildReport& report, std::initializer_list<std::string_view> parts) {
  std::string text;
  for (const std::string_view p : parts) {
    if (!text.empty()) text.append(": ");
    text.append(p);
  }
  report.errors.push_back(std::move(text));
}

}  // namespace

const std::array<std::string_view, 16>& gm_families() { return kGmFamilies; }

// Order matters: numbered marks go first, then bracketed text, then trailing version words.
// "GrandPiano (2019) v1.5.sf2" loses its extension, the brackets and "v1.5", and the remaining
// "GrandPiano" is split into "Grand Piano".
std::string soundfont_display_name(std::string_view file_name) {
  const fs::path component = fs::path(std::string(file_name)).filename();
  std::string text = component.empty() ? std::string() : lossy_utf8(component.stem().native());
  for (const std::string_view mark : {"-V", "-v", "_V", "_v"}) cut_at_numbered_mark(text, mark);
  cut_at_numbered_mark(text, "+");
  std::vector<std::string> words = split_words(without_brackets(text));
  const auto last_named = std::find_if(words.rbegin(), words.rend(), [](const std::string& w) { return !is_version_word(w); });
  // base() points just past the last word that is not a version, so only the words after it go. A
  // name made of version words alone, such as "808", is kept whole.
  if (last_named != words.rend()) words.erase(last_named.base(), words.end());
  std::string joined;
  for (const std::string& w : words) {
    if (!joined.empty()) joined.push_back(' ');
    joined.append(w);
  }
  std::replace(joined.begin(), joined.end(), '_', ' ');
  // Underscores are already spaces here, so a name that had them is not split at its capitals.
  if (joined.find(' ') == std::string::npos) joined = split_camel_case(joined);
  return trim_white_space(joined);
}

std::string_view soundfont_family(std::uint16_t bank, std::uint16_t program) {
  if (bank >= 120) return "Drum Kits";
  // The cap keeps a program above 127 inside the table: 130 / 8 is 16, which becomes 15.
  return kGmFamilies[std::min<std::size_t>(program / 8, 15)];
}

std::vector<SoundFontEntry> scan_soundfonts() {
  std::vector<SoundFontEntry> entries;
  for (const fs::path& path : list_soundfont_files()) {
    SoundFontEntry entry;
    entry.file = file_name_text(path);
    entry.name = soundfont_display_name(entry.file);
    auto file = soundfont_file_cache(path);
    if (!file) {
      entry.error = std::move(file.error());
      // The failed file stays in the list with its error and no presets, so it adds nothing to the
      // build's total.
      entries.push_back(std::move(entry));
      continue;
    }
    const std::vector<PresetInfo>& presets = (*file)->presets;
    // A lone preset called "Piano" or left unnamed says nothing about its file, so the file's
    // display name takes its place.
    const bool stands_for_file = presets.size() == 1 && is_generic_name(presets[0].name);
    for (const PresetInfo& p : presets) {
      entry.presets.push_back({stands_for_file ? entry.name : p.name, std::string(soundfont_family(p.bank, p.program)),
                               p.bank, p.program});
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

const json::Record<SoundFontPresetEntry>& json_record(std::type_identity<SoundFontPresetEntry>) {
  // Built once, on the first call. The quoted keys are the JSON names, independent of the members'
  // names.
  static const json::Record<SoundFontPresetEntry> record(
      "SoundFontPresetEntry", json::field("name", &SoundFontPresetEntry::name),
      json::field("bank", &SoundFontPresetEntry::bank), json::field("program", &SoundFontPresetEntry::program),
      json::field("family", &SoundFontPresetEntry::family));
  return record;
}

const json::Record<SoundFontEntry>& json_record(std::type_identity<SoundFontEntry>) {
  static const json::Record<SoundFontEntry> record(
      "SoundFontEntry", json::field("file", &SoundFontEntry::file), json::field("name", &SoundFontEntry::name),
      json::field("presets", &SoundFontEntry::presets), json::field("error", &SoundFontEntry::error));
  return record;
}

std::string soundfont_list_json(const std::vector<SoundFontEntry>& entries) {
  std::string out;
  json::record_of<SoundFontEntry>().write_list(out, entries);
  return out;
}

// The build's progress count relies on a piano having exactly one preset. Programs 0 to 7 are the
// first family in the table; otherwise the display name decides.
bool is_piano_soundfont(const SoundFontEntry& entry) {
  if (entry.presets.size() != 1) return false;
  return entry.presets[0].program <= 7 || unicode_lower(entry.name).find("piano") != std::string::npos;
}

fs::path soundfont_bank_root() { return user_bank_dir() / std::string(kBankFolder); }

// Creates the category folder when needed, and returns the first failure of folder, JSON text or
// file.
std::expected<void, std::string> save_soundfont_patch(const fs::path& category_folder, std::string_view display_name,
                                                      std::string_view category, std::string_view patch_name,
                                                      const SynthParams& params) {
  std::error_code ec;
  fs::create_directories(category_folder, ec);
  if (ec) return std::unexpected(format_path_error(category_folder, ec.value()));
  auto text = write_synth_params_json(params);
  if (!text) return std::unexpected(std::move(text.error()));
  PatchFile record = new_patch_file(std::string(patch_name), std::move(*text));
  record.category = std::string(category);
  record.mood = "Acoustic";
  record.designer = std::string(display_name);
  record.author = "Moravox";
  record.origin = "soundfont";
  record.bank = bank_text(display_name, category);
  return save_patch_file(category_folder / patch_file_name(patch_name), record);
}

std::expected<BuildReport, std::string> build_soundfont_bank(EventSink& events) {
  const fs::path root = soundfont_bank_root();
  std::error_code ec;
  fs::create_directories(root, ec);
  if (ec) return std::unexpected(format_path_error(root, ec.value()));

  const std::vector<SoundFontEntry> entries = scan_soundfonts();
  std::uint64_t total = 0;
  // A piano counts twice, for its plain and Warm patches.
  for (const SoundFontEntry& e : entries) total += e.presets.size() + (is_piano_soundfont(e) ? 1 : 0);

  BuildReport report;
  std::uint64_t done = 0;
  for (const SoundFontEntry& entry : entries) {
    if (!entry.error.empty()) {
      append_error(report, {entry.file, entry.error});
      continue;
    }
    const fs::path folder = root / clean_file_stem(entry.name);
    fs::create_directories(folder, ec);  // a failure shows in the saves below
    const bool piano = is_piano_soundfont(entry);
    // Starts empty for each file and holds lower-cased names, so "Strings" followed by "strings"
    // counts as a clash and the second gets its bank and program appended.
    std::set<std::string> used;
    for (const SoundFontPresetEntry& preset : entry.presets) {
      report_patch_progress(events, kGenerating, done, total);
      std::string name = preset.name;
      if (used.contains(unicode_lower(name))) name = numbered_name(preset);
      used.insert(unicode_lower(name));
      const std::string category = piano ? std::string("Piano") : preset.family;

      SynthParams params = soundfont_patch(entry.file, preset.bank, preset.program, name);
      // Done before either save, so the Warm copy inherits the adjusted level. Without a
      // measurement the patch is saved as built.
      if (const auto level = measure_soundfont_level(params)) normalize_soundfont_level(params, *level);
      if (auto saved = save_soundfont_patch(folder / clean_file_stem(category), entry.name, category, name, params)) {
        ++report.written;
      } else {
        append_error(report, {entry.file, name, saved.error()});
      }
      if (!piano) {
        ++done;
        continue;
      }
      // The count itself moves by two only after both saves: a piano reached at 5 reports 5, then
      // 6, and leaves 7. Failed saves advance it as well, so it still reaches the total.
      report_patch_progress(events, kGenerating, done + 1, total);
      const std::string warm_name = name + " Warm";
      if (auto saved = save_soundfont_patch(folder / "Piano", entry.name, "Piano", warm_name, warm_piano(params, name))) {
        ++report.written;
      } else {
        append_error(report, {entry.file, warm_name, saved.error()});
      }
      done += 2;
    }
  }
  // Closes the progress at its full count, even when there was nothing to build.
  report_patch_progress(events, kGenerating, total, total);
  return report;
}

}  // namespace moravox
