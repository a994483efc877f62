/*
 * Carries the arpeggiator settings to and from JSON through a single field table. The writer, the
 * text reader and the argument reader all fetch that same record, so a change to the table reaches
 * all three together.
 */
#include "patch/arp_dto.hpp"

namespace moravox {

const json::Record<ArpDto>& json_record(std::type_identity<ArpDto>) {
  using json::field;
  // Built once, on the first call, then shared. `midiTempo` is the one field not marked required,
  // so input without it still reads.
  static const json::Record<ArpDto> record(
      "ArpDto",
      field("enabled", &ArpDto::enabled).required(),
      field("latch", &ArpDto::latch).required(),
      field("division", &ArpDto::division).required(),
      field("octaveMode", &ArpDto::octaveMode).required(),
      field("octaveRange", &ArpDto::octaveRange).required(),
      field("gate", &ArpDto::gate).required(),
      field("mode", &ArpDto::mode).required(),
      field("length", &ArpDto::length).required(),
      field("tempo", &ArpDto::tempo).required(),
      field("swing", &ArpDto::swing).required(),
      field("ratchet", &ArpDto::ratchet).required(),
      field("chance", &ArpDto::chance).required(),
      field("midiTempo", &ArpDto::midiTempo));
  return record;
}

void write_arp_json(std::string& out, const ArpDto& arp) {
  // The record writes only the object, so its key has to go out first.
  json::append_key(out, "arp");
  json::record_of<ArpDto>().write(out, arp);
}

json::Result<ArpDto> read_arp_dto(json::JsonReader& in) { return json::record_of<ArpDto>().read(in); }

json::Result<ArpDto> arp_dto_from_arg(const json::Json& value) { return json::record_of<ArpDto>().from_value(value); }

}  // namespace moravox
