// The settings records of the two players as the page sends them whole (`gen_set`,
// `cls_set`) and the application keeps them. Values only, in the page's units (percent
// levels); the players convert them into their own settings blocks.
//
// Both are read with the record descriptors: an object sets the members it names and
// ignores other keys; an array gives the members in declaration order (a shorter one
// leaves the rest at their defaults, a longer one fails with "invalid length N, expected
// fewer elements in array"); null fits no member; any misfit fails with the JSON reader's
// message and keeps nothing.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

// The ambient generator. Layers, in the order of every per-layer list: pad, voice, bass,
// drone, seq, glass, metal, bell, wind, fx, revM.
struct GenDto {
  bool on = false;
  std::uint32_t seed = 12345;
  float autoMinutes = 0.0f;
  bool syncTempo = false;
  float tempoRatio = 0.5f;
  bool syncDaw = false;
  float volume = 60.0f;  // percent
  float mood = 10.0f;    // percent
  std::vector<float> mix = {110, 120, 90, 150, 10, 10, 20, 2, 40, 120, 45};
  std::vector<bool> mute = std::vector<bool>(11, false);
  std::vector<bool> norev = std::vector<bool>(11, false);
  std::uint32_t revMs = 5000;
  bool light = false;
  bool sea = true;
  std::vector<std::string> patches;  // one patch name per layer, empty for none

  bool operator==(const GenDto&) const = default;
};
const json::Record<GenDto>& json_record(std::type_identity<GenDto>);

// The classical composer. Parts, in the order of every per-part list: strings, basses,
// woodwinds, brass, piano, perc, harp, choir, mallets, cymbals.
struct ClsDto {
  bool on = false;
  std::uint32_t style = 1;
  std::uint32_t ensemble = 0;
  std::uint32_t seed = 2024;
  float autoMinutes = 0.0f;
  bool syncTempo = false;
  float tempoRatio = 1.0f;
  bool syncDaw = false;
  float volume = 70.0f;  // percent
  std::vector<float> mix = {55, 130, 70, 55, 170, 35, 160, 55, 80, 100};
  std::vector<bool> mute = std::vector<bool>(10, false);
  std::vector<bool> solo = std::vector<bool>(10, false);
  std::vector<float> pan = std::vector<float>(10, 0.5f);
  float reverb = 100.0f;  // percent
  bool reverbOn = true;
  std::vector<std::string> patches;  // one patch name per part, empty for none
  std::string soundSet;

  bool operator==(const ClsDto&) const = default;
};
const json::Record<ClsDto>& json_record(std::type_identity<ClsDto>);

// The record from the command argument's value.
json::Result<GenDto> gen_dto_from_value(const json::Json& value);
json::Result<ClsDto> cls_dto_from_value(const json::Json& value);

}  // namespace moravox
