/*
 * Converts the single ParticleDto of a patch to and from JSON through one shared field table, with
 * readers for text and for parsed values.
 */
#include "patch/particle.hpp"

namespace moravox {

const json::Record<ParticleDto>& json_record(std::type_identity<ParticleDto>) {
  using json::field;
  static const json::Record<ParticleDto> record(
      "ParticleDto",
      field("on", &ParticleDto::on),
      field("mix", &ParticleDto::mix),
      field("size", &ParticleDto::size),
      field("density", &ParticleDto::density),
      field("spread", &ParticleDto::spread),
      field("pitch", &ParticleDto::pitch));
  return record;
}

void write_particle_json(std::string& out, const ParticleDto& particle) {
  // The key comes before the object because write() appends the record alone; the reader below
  // likewise starts at the object, after the key.
  json::append_key(out, "particle");
  json::record_of<ParticleDto>().write(out, particle);
}

json::Result<ParticleDto> read_particle_dto(json::JsonReader& in) { return json::record_of<ParticleDto>().read(in); }

json::Result<ParticleDto> particle_dto_from_arg(const json::Json& value) {
  return json::record_of<ParticleDto>().from_value(value);
}

}  // namespace moravox
