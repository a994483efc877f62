// The arpeggiator section of a patch: run and latch, note and octave order, step length,
// the patch's own tempo, gate, swing, ratchet, chance and pattern length. There is no
// default function: the member initialisers are the initial patch's values. Values only:
// nothing is clamped and no word is checked.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>

#include "json/record.hpp"

namespace moravox {

struct ArpDto {
  bool enabled = false;
  bool latch = false;
  std::uint64_t division = 10;  // index into the division table; 10 is "1/16"
  std::string octaveMode = "up";
  std::uint8_t octaveRange = 1;
  float gate = 75.0f;
  std::string mode = "up";
  std::uint8_t length = 0;
  float tempo = 120.0f;  // also the patch's own tempo
  float swing = 50.0f;
  float ratchet = 0.0f;
  float chance = 0.0f;
  bool midiTempo = false;

  bool operator==(const ArpDto&) const = default;
};

// The descriptor: 13 fields, every one but `midiTempo` required.
const json::Record<ArpDto>& json_record(std::type_identity<ArpDto>);

// Appends the patch member "arp":{...}, keys in declaration order.
void write_arp_json(std::string& out, const ArpDto& arp);

// The record from JSON text at the reader's position (object or array form).
json::Result<ArpDto> read_arp_dto(json::JsonReader& in);
// The same from a parsed value (a command argument); the value is only read.
json::Result<ArpDto> arp_dto_from_arg(const json::Json& value);

}  // namespace moravox
