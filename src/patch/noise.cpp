/*
 * Converts NoiseDto to and from JSON, singly or as a list, through one shared field table. Writers
 * append to the caller's string; readers accept text or a parsed value and return a Result. No key
 * is required, so an empty object reads as default_noise().
 */
#include "patch/noise.hpp"

namespace moravox {

const json::Record<NoiseDto>& json_record(std::type_identity<NoiseDto>) {
  using json::field;
  // Entry order fixes both the written key order and the positions in the array form. Here `env`
  // has no absent value of its own, so a source without that key keeps attack 0.005 and sustain
  // 0.7 from default_source_env(), unlike an oscillator.
  static const json::Record<NoiseDto> record(
      "NoiseDto",
      field("on", &NoiseDto::on),
      field("kind", &NoiseDto::kind),
      field("level", &NoiseDto::level),
      field("pan", &NoiseDto::pan),
      field("invert", &NoiseDto::invert),
      field("initialLevel", &NoiseDto::initialLevel),
      field("envLevel", &NoiseDto::envLevel),
      field("envSource", &NoiseDto::envSource),
      field("velocity", &NoiseDto::velocity),
      field("polyat", &NoiseDto::polyat),
      field("env", &NoiseDto::env));
  return record;
}

NoiseDto default_noise() { return NoiseDto{}; }

void write_noise_dto_json(std::string& out, const NoiseDto& noise) { json::record_of<NoiseDto>().write(out, noise); }

void write_noise_json(std::string& out, const std::vector<NoiseDto>& noise) {
  json::append_key(out, "noise");
  json::record_of<NoiseDto>().write_list(out, noise);
}

json::Result<NoiseDto> read_noise_dto(json::JsonReader& in) { return json::record_of<NoiseDto>().read(in); }

json::Result<std::vector<NoiseDto>> read_noise_json(json::JsonReader& in) {
  return json::record_of<NoiseDto>().read_list(in);
}

json::Result<NoiseDto> noise_dto_from_arg(const json::Json& value) {
  return json::record_of<NoiseDto>().from_value(value);
}

json::Result<std::vector<NoiseDto>> noise_from_arg(const json::Json& value) {
  return json::record_of<NoiseDto>().list_from_value(value);
}

}  // namespace moravox
