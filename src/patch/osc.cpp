/*
 * Converts OscDto to and from JSON through one field table, and supplies the envelope that new
 * oscillators and noise sources start with. There are two sets of defaults: default_osc() uses the
 * member initialisers, while reading a record uses those initialisers except where the table gives
 * an absent value. The writers and both kinds of reader go through the same table.
 */
#include "patch/osc.hpp"

namespace moravox {

EnvDto default_source_env() {
  // Only attack and sustain are overridden, so a change to any other part of default_env() carries
  // over to sources as well.
  EnvDto env = default_env();
  env.attack = 0.005f;
  env.sustain = 0.7f;
  return env;
}

const json::Record<OscDto>& json_record(std::type_identity<OscDto>) {
  using json::field;
  // An oscillator read without a key gets these where they differ from default_osc. The
  // 64.0 values lie outside the page's 0..1 range; they are kept as read.
  constexpr float kAbsentWide = 64.0f;
  // An oscillator read without `superMix` gets 0.3, while default_osc() gives 0.6; without
  // `ksBrightness` it gets 64.0 rather than 0.5. A missing `env` becomes default_env(), not
  // default_source_env(). Making these values agree with the initialisers would change how records
  // lacking the keys are read. An alias is a second name accepted on reading; writing uses the
  // main key.
  static const json::Record<OscDto> record(
      "OscDto",
      field("source", &OscDto::source).required(),
      field("wtName", &OscDto::wtName),
      field("octave", &OscDto::octave).required(),
      field("tune", &OscDto::tune).required(),
      field("ratio", &OscDto::ratio).required(),
      field("level", &OscDto::level).required(),
      field("on", &OscDto::on),
      field("pan", &OscDto::pan),
      field("mode", &OscDto::mode),
      field("width", &OscDto::width),
      field("pitchMode", &OscDto::pitchMode),
      field("invert", &OscDto::invert),
      field("phase", &OscDto::phase),
      field("feedback", &OscDto::feedback),
      field("keytrack", &OscDto::keytrack),
      field("initialLevel", &OscDto::initialLevel),
      field("envLevel", &OscDto::envLevel),
      field("envSource", &OscDto::envSource),
      field("velocity", &OscDto::velocity),
      field("polyat", &OscDto::polyat),
      field("env", &OscDto::env).absent(default_env()),
      field("superDetune", &OscDto::superDetune).absent(kAbsentWide).alias("superSpread"),
      field("superMix", &OscDto::superMix).absent(0.3f).alias("superMangle"),
      field("ksDamping", &OscDto::ksDamping),
      field("ksBrightness", &OscDto::ksBrightness).absent(kAbsentWide),
      field("ksDispersion", &OscDto::ksDispersion),
      field("ksDecay", &OscDto::ksDecay).absent(kAbsentWide),
      field("ksExcite", &OscDto::ksExcite),
      field("ksSub", &OscDto::ksSub),
      field("dx7Algorithm", &OscDto::dx7Algorithm),
      field("dx7Feedback", &OscDto::dx7Feedback),
      field("dx7Ratios", &OscDto::dx7Ratios).keep(json::kPatchListKeep),
      field("dx7Levels", &OscDto::dx7Levels).keep(json::kPatchListKeep),
      field("dx7Decay", &OscDto::dx7Decay).absent(kAbsentWide));
  return record;
}

// Takes none of the table's absent values, so this is not what a record holding just the required
// keys reads as.
OscDto default_osc() { return OscDto{}; }

void write_osc_json(std::string& out, const OscDto& osc) { json::record_of<OscDto>().write(out, osc); }

void write_oscs_json(std::string& out, const std::vector<OscDto>& oscs) {
  json::append_key(out, "oscs");
  json::record_of<OscDto>().write_list(out, oscs);
}

json::Result<OscDto> read_osc_dto(json::JsonReader& in) { return json::record_of<OscDto>().read(in); }

json::Result<std::vector<OscDto>> read_oscs_json(json::JsonReader& in) {
  return json::record_of<OscDto>().read_list(in);
}

json::Result<OscDto> osc_dto_from_arg(const json::Json& value) { return json::record_of<OscDto>().from_value(value); }

json::Result<std::vector<OscDto>> oscs_from_arg(const json::Json& value) {
  return json::record_of<OscDto>().list_from_value(value);
}

}  // namespace moravox
