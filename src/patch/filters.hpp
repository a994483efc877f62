// The filter and amplifier sections of a patch: the digital filter (first in the chain),
// the analog-model filter (second) and the amplifier. There are no default functions: the
// member initialisers are the initial patch's values. Values only: nothing is clamped and
// no word is checked.
#pragma once

#include <string>
#include <type_traits>

#include "json/record.hpp"

namespace moravox {

struct DFilterDto {
  std::string kind = "lpStn12";
  float morphDrive = 0.0f;
  float cutoff = 128.0f;
  float reso = 0.0f;
  float envAmt = 0.0f;
  float lfoAmt = 0.0f;
  float keytrack = 0.0f;
  float level = 64.0f;
  std::string drivePos = "pre";
  bool on = true;

  bool operator==(const DFilterDto&) const = default;
};

// The model an analog-model filter read without `model` gets: "mini".
std::string default_afilter_model();

struct AFilterDto {
  std::string model = default_afilter_model();
  float preDrive = 16.0f;
  float cutoff = 128.0f;
  float reso = 0.0f;
  float envAmt = 0.0f;
  float lfoAmt = 0.0f;
  float keytrack = 100.0f;
  bool on = true;

  bool operator==(const AFilterDto&) const = default;
};

struct VcaDto {
  float oscsLevel = 128.0f;
  float vcaLevel = 128.0f;
  float initialLevel = 0.0f;
  float lfo3Amount = 0.0f;
  float velocityEnv = 64.0f;
  float polyat = 0.0f;

  bool operator==(const VcaDto&) const = default;
};

// The descriptors. DFilterDto: every key but `on` (absent: true) required. AFilterDto:
// `model` (absent: "mini") and `on` (absent: true) optional, the rest required. VcaDto:
// all six required.
const json::Record<DFilterDto>& json_record(std::type_identity<DFilterDto>);
const json::Record<AFilterDto>& json_record(std::type_identity<AFilterDto>);
const json::Record<VcaDto>& json_record(std::type_identity<VcaDto>);

// Append the patch member "dfilter", "afilter" or "vca" with the record as an object.
void write_dfilter_json(std::string& out, const DFilterDto& dfilter);
void write_afilter_json(std::string& out, const AFilterDto& afilter);
void write_vca_json(std::string& out, const VcaDto& vca);

// One record from JSON text at the reader's position (object or array form).
json::Result<DFilterDto> read_dfilter_dto(json::JsonReader& in);
json::Result<AFilterDto> read_afilter_dto(json::JsonReader& in);
json::Result<VcaDto> read_vca_dto(json::JsonReader& in);

// The same from a parsed value (a command argument); the value is only read.
json::Result<DFilterDto> dfilter_dto_from_arg(const json::Json& value);
json::Result<AFilterDto> afilter_dto_from_arg(const json::Json& value);
json::Result<VcaDto> vca_dto_from_arg(const json::Json& value);

}  // namespace moravox
