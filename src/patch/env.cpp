/*
 * Carries envelopes to and from JSON, singly or as a list, through one shared field table. Text
 * and already parsed values take separate entry points but end in the same record, so both accept
 * the same keys.
 */
#include "patch/env.hpp"

namespace moravox {

const json::Record<EnvDto>& json_record(std::type_identity<EnvDto>) {
  using json::field;
  // No field is marked required, so an empty object reads as the default envelope.
  static const json::Record<EnvDto> record(
      "EnvDto",
      field("delay", &EnvDto::delay),
      field("attack", &EnvDto::attack),
      field("hold", &EnvDto::hold),
      field("decay", &EnvDto::decay),
      field("sustain", &EnvDto::sustain),
      field("release", &EnvDto::release),
      field("attackCurve", &EnvDto::attackCurve),
      field("decayCurve", &EnvDto::decayCurve),
      field("releaseCurve", &EnvDto::releaseCurve),
      field("quantize", &EnvDto::quantize),
      field("legato", &EnvDto::legato),
      field("reset", &EnvDto::reset),
      field("freerun", &EnvDto::freerun),
      field("invert", &EnvDto::invert),
      field("envLoop", &EnvDto::envLoop),
      field("stageLoop", &EnvDto::stageLoop),
      field("level", &EnvDto::level),
      field("velCurve", &EnvDto::velCurve),
      field("velEnv", &EnvDto::velEnv));
  return record;
}

// The values come from the member initialisers, so a default is changed there and nowhere else.
EnvDto default_env() { return EnvDto{}; }

// Writes no key: the caller supplies one where the envelope is a named member, while list members
// have none.
void write_env_dto_json(std::string& out, const EnvDto& env) { json::record_of<EnvDto>().write(out, env); }

void write_envs_json(std::string& out, const std::vector<EnvDto>& envs) {
  json::append_key(out, "envs");
  json::record_of<EnvDto>().write_list(out, envs);
}

json::Result<EnvDto> read_env_dto(json::JsonReader& in) { return json::record_of<EnvDto>().read(in); }

json::Result<std::vector<EnvDto>> read_envs_json(json::JsonReader& in) {
  // The list length is not checked here, so a caller that needs a certain count must see to it.
  return json::record_of<EnvDto>().read_list(in);
}

json::Result<EnvDto> env_dto_from_arg(const json::Json& value) { return json::record_of<EnvDto>().from_value(value); }

json::Result<std::vector<EnvDto>> envs_from_arg(const json::Json& value) {
  return json::record_of<EnvDto>().list_from_value(value);
}

}  // namespace moravox
