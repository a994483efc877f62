// The particle layer section of a patch, its granular stage. Every key is optional; the
// member initialisers are both the initial patch's values and what an absent key gets.
// Values only: nothing is clamped.
#pragma once

#include <string>
#include <type_traits>

#include "json/record.hpp"

namespace moravox {

struct ParticleDto {
  bool on = true;
  float mix = 0.0f;
  float size = 0.5f;
  float density = 0.5f;
  float spread = 0.5f;
  float pitch = 0.5f;

  bool operator==(const ParticleDto&) const = default;
};

// The descriptor: six optional fields.
const json::Record<ParticleDto>& json_record(std::type_identity<ParticleDto>);

// Appends the patch member "particle":{...}, keys in declaration order.
void write_particle_json(std::string& out, const ParticleDto& particle);

// The record from JSON text at the reader's position (object or array form); also the
// effect-preset reader's reader of its `particle` member.
json::Result<ParticleDto> read_particle_dto(json::JsonReader& in);
// The same from a parsed value (a command argument); the value is only read.
json::Result<ParticleDto> particle_dto_from_arg(const json::Json& value);

}  // namespace moravox
