// An effect preset: a named snapshot of a patch's whole effects section and its particle
// layer, stored as one pretty-printed JSON file "<name>.mvfx".
//
// The record is described once (`json_record`), so the file's member order, its reading
// rules (unknown members passed over, "duplicate field", "missing field" in the order
// format, version, name, category, fx, the array form of eight values, "trailing
// characters") and its writing all follow from the one descriptor. `fx` is read through
// read_fx_dto (older effect settings brought forward, absent members from default_fx),
// `particle` through read_particle_dto.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <type_traits>

#include "json/record.hpp"
#include "patch/fx_dto.hpp"
#include "patch/particle.hpp"

namespace moravox {

inline constexpr std::string_view kFxPresetFormat = "moravox-fxpreset";
inline constexpr std::uint32_t kFxPresetVersion = 1;
// Preset files from the store are read whole; anything larger is no preset.
inline constexpr std::size_t kFxPresetFileCap = 1024 * 1024;

struct FxPreset {
  std::string format;
  std::uint32_t version = 0;
  std::string name;
  std::string category;
  std::string mood;
  std::string note;
  FxDto fx;
  ParticleDto particle;  // absent: on, mix 0, the rest 0.5

  bool operator==(const FxPreset&) const = default;
};

const json::Record<FxPreset>& json_record(std::type_identity<FxPreset>);

// A new preset of the current format and version with the standard particle block.
FxPreset make_fxpreset(std::string name, std::string category, std::string mood, std::string note, FxDto fx);

// The file text: the pretty layout (json/json_pretty.hpp), all eight members, every field
// as the record holds it, no line feed after the final "}". A float that is not finite is
// written as its finite stand-in (append_f32), so the file always reads back.
std::string fxpreset_to_json(const FxPreset& preset);

// One whole file text. Any fault refuses the whole text with the reader's message, which
// ends " at line L column C". Neither the format tag nor the version is compared.
std::expected<FxPreset, std::string> fxpreset_from_json(std::string_view text);

// Writes the preset as "<sanitize_file_name(name)>.mvfx" into the folder that the folder
// text names below `base` (resolve_fx_folder, which creates it). A name that is blank after
// trimming is refused with "an FX preset needs a name" before anything is created. The
// file is replaced atomically (write_file_atomic): a failed save leaves an older file of
// that name whole, and a link standing at the target is replaced, not written through.
// Answers the file's path as text (invalid UTF-8 shown as U+FFFD), or an error text.
std::expected<std::string, std::string> write_fxpreset_file(const std::filesystem::path& base,
                                                            const FxPreset& preset, std::string_view folder_text);

// The text of a preset file named from outside or found in a listing: regular files only,
// opened without blocking, at most 1 MiB ("<path>: the file is larger than 1 MiB"), UTF-8.
// Errors are "<path>: <system error text>" and the like.
std::expected<std::string, std::string> read_fxpreset_text(const std::filesystem::path& path);

}  // namespace moravox
