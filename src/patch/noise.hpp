// The noise section of a patch: one noise source's colour, mixer settings, level response
// and own envelope. Values only: nothing is clamped and no word is checked.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "json/record.hpp"
#include "patch/env.hpp"
#include "patch/osc.hpp"

namespace moravox {

struct NoiseDto {
  bool on = false;
  std::string kind = "white";
  float level = 0.0f;
  float pan = 0.5f;
  bool invert = false;
  float initialLevel = 128.0f;
  float envLevel = 0.0f;
  std::string envSource = "self";
  float velocity = 0.0f;
  float polyat = 0.0f;
  // A source read without `env` keeps this; a given `env` fills its own missing keys
  // from the envelope default instead.
  EnvDto env = default_source_env();

  bool operator==(const NoiseDto&) const = default;
};

// The descriptor: 11 fields, every key optional with the noise default's value.
const json::Record<NoiseDto>& json_record(std::type_identity<NoiseDto>);

// A new noise source: off and silent, white, with the source envelope.
NoiseDto default_noise();

// Appends one noise source as a compact JSON object, keys in declaration order.
void write_noise_dto_json(std::string& out, const NoiseDto& noise);
// Appends the patch member "noise":[...] with the list in order.
void write_noise_json(std::string& out, const std::vector<NoiseDto>& noise);

// One noise source from JSON text at the reader's position (object or array form).
json::Result<NoiseDto> read_noise_dto(json::JsonReader& in);
// The list from JSON text: an array of any length, nothing added or cut.
json::Result<std::vector<NoiseDto>> read_noise_json(json::JsonReader& in);

// The same from a parsed value (a command argument); the value is only read.
json::Result<NoiseDto> noise_dto_from_arg(const json::Json& value);
json::Result<std::vector<NoiseDto>> noise_from_arg(const json::Json& value);

}  // namespace moravox
