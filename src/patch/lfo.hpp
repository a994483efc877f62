// The LFO section of a patch: one low-frequency oscillator's speed or tempo division, wave,
// own destination with its depth, start behaviour, output shaping and the step pattern of
// its "Step" wave. Values only: nothing is clamped and no word is checked.
#pragma once

#include <string>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

struct LfoDto {
  float rate = 4.0f;
  std::string wave = "Sine";
  std::string dest = "off";
  float amount = 0.0f;
  float delay = 0.0f;
  float fadeIn = 0.0f;
  float phase = 0.0f;
  float level = 1.0f;
  std::string trigSync = "poly";
  bool oneShot = false;
  float quantize = 0.0f;
  float smooth = 0.0f;
  bool sync = false;
  float div = 10.0f;  // index into the note-value table; 10 is an eighth note
  bool midiTempo = false;
  float steps = 8.0f;
  bool semiLock = false;
  std::vector<float> stepValues;

  bool operator==(const LfoDto&) const = default;
};

// The descriptor: 18 fields; `rate`, `wave`, `dest` and `amount` are required, every other
// absent key takes the default.
const json::Record<LfoDto>& json_record(std::type_identity<LfoDto>);

// A new LFO: 4 Hz sine, no destination.
LfoDto default_lfo();

// Appends one LFO as a compact JSON object, keys in declaration order.
void write_lfo_json(std::string& out, const LfoDto& lfo);
// Appends the patch member "lfos":[...] with the list in order.
void write_lfos_json(std::string& out, const std::vector<LfoDto>& lfos);

// The list from JSON text at the reader's position: an array of any length, nothing added
// or cut; each element in object or array form.
json::Result<std::vector<LfoDto>> read_lfos_json(json::JsonReader& in);
// The same from a parsed value (a command argument); the value is only read.
json::Result<std::vector<LfoDto>> lfos_from_arg(const json::Json& value);

}  // namespace moravox
