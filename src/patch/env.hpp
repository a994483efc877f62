// The envelope section of a patch: one envelope generator's settings. It serves as the
// members of the patch's `envs` list and as the own envelope (`env`) of every oscillator
// and noise source. Values only: nothing is clamped and no word is checked.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

struct EnvDto {
  float delay = 0.0f;
  float attack = 0.01f;
  float hold = 0.0f;
  float decay = 0.1f;
  float sustain = 0.8f;
  float release = 0.2f;
  float attackCurve = 0.0f;
  float decayCurve = 0.0f;
  float releaseCurve = 0.0f;
  float quantize = 0.0f;
  bool legato = false;
  bool reset = false;
  bool freerun = false;
  bool invert = false;
  std::string envLoop = "off";
  std::string stageLoop = "delayAttack";
  float level = 128.0f;
  float velCurve = 0.0f;
  float velEnv = 0.0f;

  bool operator==(const EnvDto&) const = default;
};

// The descriptor: 19 fields, every key optional with the defaults above.
const json::Record<EnvDto>& json_record(std::type_identity<EnvDto>);

// The envelope default (attack 0.01 s, sustain 0.8, level 128).
EnvDto default_env();

// Appends one envelope as a compact JSON object, keys in declaration order.
void write_env_dto_json(std::string& out, const EnvDto& env);
// Appends the patch member "envs":[...] with the list in order.
void write_envs_json(std::string& out, const std::vector<EnvDto>& envs);

// One envelope from JSON text at the reader's position (object or array form).
json::Result<EnvDto> read_env_dto(json::JsonReader& in);
// The envelope list from JSON text: an array of any length, nothing added or cut.
json::Result<std::vector<EnvDto>> read_envs_json(json::JsonReader& in);

// The same from a parsed value (a command argument); the value is only read.
json::Result<EnvDto> env_dto_from_arg(const json::Json& value);
json::Result<std::vector<EnvDto>> envs_from_arg(const json::Json& value);

}  // namespace moravox
