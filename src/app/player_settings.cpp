/*
 * Ties the JSON member names of the two players' settings to struct members, with one descriptor
 * per record type. The readers at the end fetch a descriptor through record_of and let it build
 * the record from the page's value.
 */
#include "app/player_settings.hpp"

namespace moravox {

const json::Record<GenDto>& json_record(std::type_identity<GenDto>) {
  // The list must keep the struct's declaration order, because an array is read by position:
  // [true, 7] sets on and seed and leaves autoMinutes at 0.
  static const json::Record<GenDto> record(
      "GenDto",
      json::field("on", &GenDto::on),
      json::field("seed", &GenDto::seed),
      json::field("autoMinutes", &GenDto::autoMinutes),
      json::field("syncTempo", &GenDto::syncTempo),
      json::field("tempoRatio", &GenDto::tempoRatio),
      json::field("syncDaw", &GenDto::syncDaw),
      json::field("volume", &GenDto::volume),
      json::field("mood", &GenDto::mood),
      json::field("mix", &GenDto::mix),
      json::field("mute", &GenDto::mute),
      json::field("norev", &GenDto::norev),
      json::field("revMs", &GenDto::revMs),
      json::field("light", &GenDto::light),
      json::field("sea", &GenDto::sea),
      json::field("patches", &GenDto::patches));
  return record;
}

const json::Record<ClsDto>& json_record(std::type_identity<ClsDto>) {
  // Here style stands second, so the array [true, 7] sets style, not seed as in the other record.
  static const json::Record<ClsDto> record(
      "ClsDto",
      json::field("on", &ClsDto::on),
      json::field("style", &ClsDto::style),
      json::field("ensemble", &ClsDto::ensemble),
      json::field("seed", &ClsDto::seed),
      json::field("autoMinutes", &ClsDto::autoMinutes),
      json::field("syncTempo", &ClsDto::syncTempo),
      json::field("tempoRatio", &ClsDto::tempoRatio),
      json::field("syncDaw", &ClsDto::syncDaw),
      json::field("volume", &ClsDto::volume),
      json::field("mix", &ClsDto::mix),
      json::field("mute", &ClsDto::mute),
      json::field("solo", &ClsDto::solo),
      json::field("pan", &ClsDto::pan),
      json::field("reverb", &ClsDto::reverb),
      json::field("reverbOn", &ClsDto::reverbOn),
      json::field("patches", &ClsDto::patches),
      json::field("soundSet", &ClsDto::soundSet));
  return record;
}

// The descriptor is given names and member pointers but no ranges or list lengths, so code using
// mix must not count on eleven entries.
json::Result<GenDto> gen_dto_from_value(const json::Json& value) { return json::record_of<GenDto>().from_value(value); }
json::Result<ClsDto> cls_dto_from_value(const json::Json& value) { return json::record_of<ClsDto>().from_value(value); }

}  // namespace moravox
