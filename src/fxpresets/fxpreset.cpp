/*
 * Converts effect presets between the FxPreset struct and JSON, and carries the text to and from
 * files. One record describes the members for both directions, with small adapters for the two
 * nested blocks. Saving checks the name, resolves the folder, then writes the text in one atomic
 * step; loading is split into fetching the text and parsing it.
 */
#include "fxpresets/fxpreset.hpp"

#include <utility>

#include "fxpresets/fx_store.hpp"
#include "json/json_pretty.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"
#include "util/read_file.hpp"
#include "util/sanitize.hpp"
#include "moravox_engine.hpp"

namespace moravox {
namespace {

// Adapts read_fx_dto to the member-reader form used in the record. `out` is assigned only on
// success, so a failed read leaves it as it was.
json::Status read_fx_member(json::JsonReader& in, FxDto& out) {
  auto fx = read_fx_dto(in);
  if (!fx) return std::unexpected(std::move(fx.error()));
  out = std::move(*fx);
  return {};
}

json::Status read_particle_member(json::JsonReader& in, ParticleDto& out) {
  auto particle = read_particle_dto(in);
  if (!particle) return std::unexpected(std::move(particle.error()));
  out = *particle;
  return {};
}

}  // namespace

// Built on the first call; a function's static is initialised once even when several threads
// arrive together.
const json::Record<FxPreset>& json_record(std::type_identity<FxPreset>) {
  // Never destroyed: a thread still writing at exit must not find it gone.
  static const json::Record<FxPreset>& record = *new json::Record<FxPreset>(
      "FxPreset",
      json::field("format", &FxPreset::format).required(),
      json::field("version", &FxPreset::version).required(),
      json::field("name", &FxPreset::name).required(),
      json::field("category", &FxPreset::category).required(),
      json::field("mood", &FxPreset::mood),
      json::field("note", &FxPreset::note),
      json::field("fx", &FxPreset::fx).required().read_text_with(read_fx_member),
      json::field("particle", &FxPreset::particle).read_text_with(read_particle_member));
  return record;
}

FxPreset make_fxpreset(std::string name, std::string category, std::string mood, std::string note, FxDto fx) {
  FxPreset preset;
  preset.format = kFxPresetFormat;
  preset.version = kFxPresetVersion;
  preset.name = std::move(name);
  preset.category = std::move(category);
  preset.mood = std::move(mood);
  preset.note = std::move(note);
  preset.fx = std::move(fx);
  preset.particle = ParticleDto{};
  return preset;
}

std::string fxpreset_to_json(const FxPreset& preset) { return json::to_pretty_json(preset); }

std::expected<FxPreset, std::string> fxpreset_from_json(std::string_view text) {
  return json::record_of<FxPreset>().parse(text);
}

std::expected<std::string, std::string> write_fxpreset_file(const std::filesystem::path& base,
                                                            const FxPreset& preset, std::string_view folder_text) {
  // Trimming serves only this test; the name is stored in the file untrimmed.
  if (trim_unicode_whitespace(preset.name).empty()) return std::unexpected(std::string("an FX preset needs a name"));
  auto folder = resolve_fx_folder(base, folder_text);
  if (!folder) return std::unexpected(std::move(folder.error()));
  // Names that clean to the same text share one file, so within a folder the later save replaces
  // the earlier preset.
  const std::filesystem::path file = *folder / (sanitize_file_name(preset.name) + ".mvfx");
  // A failure here leaves in place any folders that resolve_fx_folder has just made.
  if (auto written = write_file_atomic(file, fxpreset_to_json(preset)); !written)
    return std::unexpected(std::move(written.error()));
  return portable_path_text(file);
}

// Judges only the file and its text; faults in the JSON show up when fxpreset_from_json parses it.
std::expected<std::string, std::string> read_fxpreset_text(const std::filesystem::path& path) {
  return read_regular_text_file(path, kFxPresetFileCap);
}

}  // namespace moravox
