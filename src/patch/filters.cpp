/*
 * Carries the two filter sections and the amplifier section to and from JSON. Each struct has its
 * own field table, and its writer, text reader and argument reader all go through that table. The
 * three sections share no state and may be read or written in any order.
 */
#include "patch/filters.hpp"

namespace moravox {

// Serves both as the member initialiser and as the value for a missing key, so a fresh record and
// one read without `model` agree.
std::string default_afilter_model() { return "mini"; }

const json::Record<DFilterDto>& json_record(std::type_identity<DFilterDto>) {
  using json::field;
  // Only `on` may be left out, and it then reads as true: a section without the switch counts as
  // switched on, while one without `cutoff` is refused.
  static const json::Record<DFilterDto> record(
      "DFilterDto",
      field("kind", &DFilterDto::kind).required(),
      field("morphDrive", &DFilterDto::morphDrive).required(),
      field("cutoff", &DFilterDto::cutoff).required(),
      field("reso", &DFilterDto::reso).required(),
      field("envAmt", &DFilterDto::envAmt).required(),
      field("lfoAmt", &DFilterDto::lfoAmt).required(),
      field("keytrack", &DFilterDto::keytrack).required(),
      field("level", &DFilterDto::level).required(),
      field("drivePos", &DFilterDto::drivePos).required(),
      field("on", &DFilterDto::on).absent(true));
  return record;
}

const json::Record<AFilterDto>& json_record(std::type_identity<AFilterDto>) {
  using json::field;
  // The default model is fetched once, when this static is built on the first call.
  static const json::Record<AFilterDto> record(
      "AFilterDto",
      field("model", &AFilterDto::model).absent(default_afilter_model()),
      field("preDrive", &AFilterDto::preDrive).required(),
      field("cutoff", &AFilterDto::cutoff).required(),
      field("reso", &AFilterDto::reso).required(),
      field("envAmt", &AFilterDto::envAmt).required(),
      field("lfoAmt", &AFilterDto::lfoAmt).required(),
      field("keytrack", &AFilterDto::keytrack).required(),
      field("on", &AFilterDto::on).absent(true));
  return record;
}

const json::Record<VcaDto>& json_record(std::type_identity<VcaDto>) {
  using json::field;
  // Nothing here has a value for a missing key. A further field marked required would make patches
  // saved without it unreadable; giving it an absent value keeps them loading.
  static const json::Record<VcaDto> record(
      "VcaDto",
      field("oscsLevel", &VcaDto::oscsLevel).required(),
      field("vcaLevel", &VcaDto::vcaLevel).required(),
      field("initialLevel", &VcaDto::initialLevel).required(),
      field("lfo3Amount", &VcaDto::lfo3Amount).required(),
      field("velocityEnv", &VcaDto::velocityEnv).required(),
      field("polyat", &VcaDto::polyat).required());
  return record;
}

void write_dfilter_json(std::string& out, const DFilterDto& dfilter) {
  // Key first, then the object, both appended to whatever `out` already holds; the braces of the
  // enclosing patch are the caller's.
  json::append_key(out, "dfilter");
  json::record_of<DFilterDto>().write(out, dfilter);
}

void write_afilter_json(std::string& out, const AFilterDto& afilter) {
  json::append_key(out, "afilter");
  json::record_of<AFilterDto>().write(out, afilter);
}

void write_vca_json(std::string& out, const VcaDto& vca) {
  json::append_key(out, "vca");
  json::record_of<VcaDto>().write(out, vca);
}

// The type argument alone selects the table, through the type_identity tag that tells the
// json_record overloads apart.
json::Result<DFilterDto> read_dfilter_dto(json::JsonReader& in) { return json::record_of<DFilterDto>().read(in); }
json::Result<AFilterDto> read_afilter_dto(json::JsonReader& in) { return json::record_of<AFilterDto>().read(in); }
json::Result<VcaDto> read_vca_dto(json::JsonReader& in) { return json::record_of<VcaDto>().read(in); }

json::Result<DFilterDto> dfilter_dto_from_arg(const json::Json& value) {
  return json::record_of<DFilterDto>().from_value(value);
}
json::Result<AFilterDto> afilter_dto_from_arg(const json::Json& value) {
  return json::record_of<AFilterDto>().from_value(value);
}
json::Result<VcaDto> vca_dto_from_arg(const json::Json& value) { return json::record_of<VcaDto>().from_value(value); }

}  // namespace moravox
