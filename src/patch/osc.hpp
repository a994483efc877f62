// The oscillator section of a patch: one oscillator's source, pitch, mixer settings, level
// response and own envelope, plus the settings of the three special kinds (super stack,
// plucked string, six-operator FM). Every record carries all fields whatever its position
// in the list. Values only: nothing is clamped and no word is checked.
#pragma once

#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "json/record.hpp"
#include "patch/env.hpp"

namespace moravox {

// The envelope a new oscillator or noise source starts with: the envelope default with a
// faster attack and a lower sustain.
EnvDto default_source_env();

struct OscDto {
  std::string source = "sine";
  std::string wtName;
  std::int32_t octave = 0;
  float tune = 0.0f;
  float ratio = 0.0f;
  float level = 0.0f;
  bool on = true;
  float pan = 0.5f;
  std::string mode = "freq";
  float width = 64.0f;
  std::string pitchMode = "semitone";
  bool invert = false;
  float phase = 0.0f;
  float feedback = 0.0f;
  float keytrack = 100.0f;
  float initialLevel = 128.0f;
  float envLevel = 0.0f;
  std::string envSource = "self";
  float velocity = 0.0f;
  float polyat = 0.0f;
  EnvDto env = default_source_env();
  float superDetune = 0.5f;
  float superMix = 0.6f;
  float ksDamping = 0.3f;
  float ksBrightness = 0.5f;
  float ksDispersion = 0.3f;
  float ksDecay = 0.5f;
  std::string ksExcite = "guitar";
  bool ksSub = false;
  float dx7Algorithm = 0.0f;
  float dx7Feedback = 0.3f;
  std::vector<float> dx7Ratios = std::vector<float>(6, 1.0f);
  std::vector<float> dx7Levels = std::vector<float>(6, 0.8f);
  float dx7Decay = 0.5f;

  bool operator==(const OscDto&) const = default;
};

// The descriptor: 34 fields; `source`, `octave`, `tune`, `ratio` and `level` are required,
// six absent values differ from the default (the envelope default for `env`, 64.0 for
// `superDetune`, `ksBrightness`, `ksDecay`, `dx7Decay`, 0.3 for `superMix`), and
// `superSpread`/`superMangle` are read as `superDetune`/`superMix`.
const json::Record<OscDto>& json_record(std::type_identity<OscDto>);

// A new oscillator: switched on but silent (level 0), sine, with the source envelope.
OscDto default_osc();

// Appends one oscillator as a compact JSON object, keys in declaration order.
void write_osc_json(std::string& out, const OscDto& osc);
// Appends the patch member "oscs":[...] with the list in order.
void write_oscs_json(std::string& out, const std::vector<OscDto>& oscs);

// One oscillator from JSON text at the reader's position (object or array form).
json::Result<OscDto> read_osc_dto(json::JsonReader& in);
// The list from JSON text: an array of any length, nothing added or cut.
json::Result<std::vector<OscDto>> read_oscs_json(json::JsonReader& in);

// The same from a parsed value (a command argument); the value is only read.
json::Result<OscDto> osc_dto_from_arg(const json::Json& value);
json::Result<std::vector<OscDto>> oscs_from_arg(const json::Json& value);

}  // namespace moravox
