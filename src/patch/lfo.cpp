/*
 * Converts LfoDto to and from JSON, with one field table behind all four conversions. The two
 * writers append to a caller's string, while the two list readers take either a JsonReader or an
 * already parsed value and return a Result. Because they share the table, a change to a key or to
 * its required mark applies in every direction.
 */
#include "patch/lfo.hpp"

namespace moravox {

const json::Record<LfoDto>& json_record(std::type_identity<LfoDto>) {
  using json::field;
  // Built on the first call and shared afterwards. Entry order is the order of written keys and of
  // values in the array form, so moving an entry changes how array-form input is understood.
  static const json::Record<LfoDto> record(
      "LfoDto",
      field("rate", &LfoDto::rate).required(),
      field("wave", &LfoDto::wave).required(),
      field("dest", &LfoDto::dest).required(),
      field("amount", &LfoDto::amount).required(),
      field("delay", &LfoDto::delay),
      field("fadeIn", &LfoDto::fadeIn),
      field("phase", &LfoDto::phase),
      field("level", &LfoDto::level),
      field("trigSync", &LfoDto::trigSync),
      field("oneShot", &LfoDto::oneShot),
      field("quantize", &LfoDto::quantize),
      field("smooth", &LfoDto::smooth),
      field("sync", &LfoDto::sync),
      field("div", &LfoDto::div),
      field("midiTempo", &LfoDto::midiTempo),
      field("steps", &LfoDto::steps),
      field("semiLock", &LfoDto::semiLock),
      field("stepValues", &LfoDto::stepValues).keep(json::kPatchListKeep));
  return record;
}

LfoDto default_lfo() { return LfoDto{}; }

void write_lfo_json(std::string& out, const LfoDto& lfo) { json::record_of<LfoDto>().write(out, lfo); }

void write_lfos_json(std::string& out, const std::vector<LfoDto>& lfos) {
  json::append_key(out, "lfos");
  json::record_of<LfoDto>().write_list(out, lfos);
}

json::Result<std::vector<LfoDto>> read_lfos_json(json::JsonReader& in) {
  return json::record_of<LfoDto>().read_list(in);
}

json::Result<std::vector<LfoDto>> lfos_from_arg(const json::Json& value) {
  return json::record_of<LfoDto>().list_from_value(value);
}

}  // namespace moravox
