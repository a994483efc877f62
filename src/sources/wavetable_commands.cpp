/*
 * Turns the wavetable catalogue into a browser tree, loads one entry into an oscillator and picks
 * a random entry. An entry is named by its position in the catalogue throughout, so the index that
 * list_wavetable_groups writes into the tree of the full catalogue is the one load_wavetable
 * takes. A load makes sure the table is in the shared cache before the patch names it, then edits
 * the patch under its lock and takes a copy. The engine push and the JSON answer follow once that
 * lock is released.
 */
#include "sources/wavetable_commands.hpp"

#include <algorithm>
#include <map>
#include <tuple>

#include "json/json_write.hpp"
#include "json/record.hpp"
#include "params/push.hpp"
#include "sources/soundfont_file.hpp"
#include "wavetables/factory_gen.hpp"

namespace moravox {
namespace {

// Level given to an oscillator that stood at zero or below when a table is loaded, so that the new
// table can be heard. A level above zero is kept.
constexpr float kLoadedLevel = 0.7f;
constexpr std::uint64_t kOscillatorSlots = 8;

std::string osc_out_of_range(std::uint64_t osc) {
  return "oscillator " + std::to_string(osc) + " is out of range (1..8)";
}

// The mask keeps the index inside the eight names. shape_group uses the same numbering, so both
// arrays must keep the same order.
std::string_view shape_folder(unsigned shape) {
  static constexpr std::string_view kFolders[] = {"Saw", "Pulse", "Triangle", "Pulse", "Saw", "Triangle", "Pulse", "Shaped"};
  return kFolders[shape & 7];
}

std::string_view shape_group(unsigned shape) {
  static constexpr std::string_view kGroups[] = {"Saw",        "Square",        "Triangle",    "Pulse",
                                                 "Saw/Square", "Sine/Triangle", "Fixed Pulse", "Additive"};
  return kGroups[shape & 7];
}

// Each test is an inclusive upper bound and relies on the ones before it: 16 fails the first two
// and lands in "Additive". From 70 on everything is "Drum Kits".
std::string_view sq80_group(std::uint64_t n) {
  if (n <= 7) return "Classic";
  if (n <= 15) return "Sampled";
  if (n <= 18) return "Additive";
  if (n <= 23) return "Formants";
  if (n <= 31) return "Band Limited";
  if (n <= 48) return "More Waves";
  if (n <= 53) return "Inharmonic";
  if (n <= 64) return "Attacks";
  if (n <= 69) return "Drums";
  return "Drum Kits";
}

struct Placement {
  std::string folder;
  std::string group;
  std::string note;
};

// Chooses folder, group and note from the entry's kind; an entry without a number counts as number
// 0.
Placement place(const WavetableEntry& e) {
  const std::uint64_t number = e.number.value_or(0);
  switch (e.kind) {
    case WavetableKind::FamilyTable: {
      const std::uint32_t family = generated_family_member(number).first;
      const std::string category(wavetable_family_name(family));
      // Families are grouped under their own name inside the category folder, except that all
      // "Comb" families share one group.
      const std::string group = category == "Comb" ? category : std::string(wavetable_families()[family].name);
      return {category, group, category};
    }
    case WavetableKind::ShapeTable: {
      // The shape sits in the upper four bits: code 0x45 gives shape 4, so folder "Saw" and group
      // "Saw/Square".
      const unsigned shape = e.shape.value_or(0) >> 4;
      return {std::string(shape_folder(shape)), std::string(shape_group(shape)), std::string(shape_group(shape))};
    }
    case WavetableKind::Sq80Wave: return {"SQ-80", std::string(sq80_group(number)), "SQ-80"};
    case WavetableKind::WaveSetTable: return {"Wave", "Wave", "Waldorf"};
    case WavetableKind::PpgTable: return {"PPG", "PPG", "PPG"};
    case WavetableKind::UserFile: return {"User", user_wavetable_group(e.name), "User"};
  }
  return {"User", "Other", "User"};
}

bool trailing_junk(char c) { return (c >= '0' && c <= '9') || c == ' ' || c == '-'; }

}  // namespace

// "Bass 01_dark" is cut to "Bass 01" and then to "Bass", while "123_x" loses everything and
// becomes "Other". Without a "_" the whole name is used.
std::string user_wavetable_group(std::string_view name) {
  std::string_view head = name.substr(0, name.find('_'));
  while (!head.empty() && trailing_junk(head.back())) head.remove_suffix(1);
  const std::string out = trim_white_space(head);
  return out.empty() ? std::string("Other") : out;
}

std::vector<WavetableGroup> list_wavetable_groups(std::span<const WavetableEntry> catalogue) {
  std::vector<WavetableGroup> groups;
  // Maps origin, folder and group to an index into `groups`. An index stays right when push_back
  // moves the vector's elements, where a pointer would not.
  std::map<std::tuple<std::string, std::string, std::string>, std::size_t> position;
  for (std::size_t i = 0; i < catalogue.size(); ++i) {
    const WavetableEntry& e = catalogue[i];
    Placement p = place(e);
    std::string origin(wavetable_origin(e));
    // The key takes copies of the three texts, which is why they can still be moved into the new
    // group below.
    auto key = std::make_tuple(origin, p.folder, p.group);
    auto [it, fresh] = position.try_emplace(std::move(key), groups.size());
    if (fresh) groups.push_back({std::move(origin), std::move(p.folder), std::move(p.group), {}});
    groups[it->second].entries.push_back({i, e.name, std::move(p.note)});
  }
  // Sorting makes the indexes in `position` stale, so it must come after the last entry is placed.
  // Groups that compare equal keep the order of their first entry, and entries stay in catalogue
  // order.
  std::stable_sort(groups.begin(), groups.end(), wavetable_order_less<WavetableGroup>);
  return groups;
}

const json::Record<WavetableListEntry>& json_record(std::type_identity<WavetableListEntry>) {
  static const json::Record<WavetableListEntry> record("WavetableListEntry",
                                                       json::field("index", &WavetableListEntry::index),
                                                       json::field("name", &WavetableListEntry::name),
                                                       json::field("note", &WavetableListEntry::note));
  return record;
}

const json::Record<WavetableGroup>& json_record(std::type_identity<WavetableGroup>) {
  static const json::Record<WavetableGroup> record(
      "WavetableGroup", json::field("origin", &WavetableGroup::origin), json::field("folder", &WavetableGroup::folder),
      json::field("name", &WavetableGroup::name), json::field("entries", &WavetableGroup::entries));
  return record;
}

std::string wavetable_groups_json(const std::vector<WavetableGroup>& groups) {
  std::string out;
  json::record_of<WavetableGroup>().write_list(out, groups);
  return out;
}

std::expected<std::string, std::string> load_wavetable(AppState& state, std::uint64_t osc, std::uint64_t index) {
  // A lambda is needed because build_wavetable is overloaded and its bare name would be ambiguous
  // here.
  return load_wavetable(state, osc, index, [](std::uint64_t i) { return build_wavetable(i); });
}

std::expected<std::string, std::string> load_wavetable(AppState& state, std::uint64_t osc, std::uint64_t index,
                                                       const WavetableBuilder& build) {
  // Checked before the build so that an impossible number costs no work. The real length of the
  // list is checked later, under the lock.
  if (osc < 1 || osc > kOscillatorSlots) return std::unexpected(osc_out_of_range(osc));
  if (!state.wavetables->contains(index)) {
    auto built = build(index);  // no lock held
    if (!built) return std::unexpected(std::move(built.error()));
    std::vector<std::uint64_t> in_use;
    // These tables are spared when the cache makes room. The lock ends with this statement, before
    // the cache is locked; if it fails, the table is still stored and the next lock reports the
    // error.
    if (auto params = state.params->lock()) in_use = collect_wavetable_ids((*params)->oscs);
    in_use.push_back(index);
    state.wavetables->insert(index, std::move(built->table), in_use);
  }
  const std::vector<WavetableEntry>& catalogue = wavetable_catalogue();
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    std::vector<OscDto>& oscs = (*params)->oscs;
    if (osc > oscs.size()) return std::unexpected(osc_out_of_range(osc));
    OscDto& o = oscs[osc - 1];
    o.source = "wt:" + std::to_string(index);
    // With a caller's own builder the index may lie past the catalogue; the name is then empty.
    o.wtName = index < catalogue.size() ? catalogue[index].name : std::string();
    if (o.level <= 0.0f) o.level = kLoadedLevel;
    // Copied while still locked, so the answer shows the patch as this call left it even if
    // another thread edits it afterwards.
    copy = clone_synth_params(**params);
  }
  push_params_to_engine(state);
  auto text = write_synth_params_json(copy);
  if (!text) return std::unexpected(std::move(text.error()));
  return std::move(*text);
}

std::string random_wavetable_json(std::chrono::system_clock::time_point now) {
  const auto since = now.time_since_epoch();
  std::uint64_t s = 0;
  if (since.count() > 0) {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since);
    const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(since - secs);
    // A reading of 5 s and 3 ns gives 5 XOR 3 = 6.
    s = static_cast<std::uint64_t>(secs.count()) ^ static_cast<std::uint64_t>(nanos.count());
  }
  const std::vector<WavetableEntry>& catalogue = wavetable_catalogue();
  // The catalogue must not be empty, since its size is the divisor.
  const std::uint64_t index = splitmix64_step(s) % catalogue.size();
  const WavetableListEntry pick{index, catalogue[index].name, {}};
  // A record of its own leaves out `note`, so the answer carries just the two keys.
  static const json::Record<WavetableListEntry> kIndexAndName("WavetablePick",
                                                              json::field("index", &WavetableListEntry::index),
                                                              json::field("name", &WavetableListEntry::name));
  return kIndexAndName.to_json(pick);
}

}  // namespace moravox
