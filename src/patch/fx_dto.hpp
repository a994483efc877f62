// The effects section of a patch: the drum box, the fourteen effect units of the rack and
// the order in which the rack runs its fifteen slots. It is the `fx` member of a patch and
// of every effect-preset file. Values only: nothing is clamped and no word is checked; the
// instrument builder turns the words into engine codes (the field names match `FxParams`).
//
// Reading always goes through the same three steps: the effects value is taken as a whole
// generic JSON value (in text a repeated key keeps its last value), older effect settings
// in it are rewritten (`migrate_legacy_fx`), and the record is built from the result
// (`fx_dto_from_json`). `read_fx_dto` and `fx_dto_from_arg` are those steps; so is the JSON
// codec declared below, which a record holding an `FxDto` field (the patch) picks up by
// itself. Do not read stored settings with `json::record_of<FxDto>().read/parse/from_value`:
// those read the bare record and skip the rewriting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

// The rack's default slot order, the drum box first: "drumbox", "chorus", ... "reverb".
std::vector<std::string> default_fx_order();

struct FxDto {
  // The rack's processing order, one effect name per slot, kept exactly as read (any
  // length, repeats and unknown names included).
  std::vector<std::string> order = default_fx_order();

  // Drum box
  bool drumboxEnabled = false;
  std::uint16_t drumboxButtons = 32;
  bool drumboxMulti = false;
  bool drumboxVariation = false;
  float drumboxVolume = 1.0f;
  float drumboxTone = 0.5f;
  float drumboxDrift = 1.0f;
  bool drumboxMidiTempo = false;
  bool drumboxMidiGm = false;

  // Chorus
  bool chorusOn = false;
  std::string chorusMode = "classic";
  float chorusRate = 0.5f;
  float chorusDepth = 64.0f;
  float chorusOffset = 180.0f;
  float chorusFeedback = 0.0f;
  float chorusMix = 50.0f;

  // Flanger
  bool flangerOn = false;
  float flangerRate = 0.25f;
  float flangerDepth = 72.0f;
  float flangerOffset = 90.0f;
  float flangerFeedback = 30.0f;
  float flangerMix = 50.0f;

  // Phaser
  bool phaserOn = false;
  float phaserRate = 0.3f;
  float phaserDepth = 80.0f;
  float phaserOffset = 90.0f;
  float phaserFeedback = 30.0f;
  float phaserStages = 6.0f;
  float phaserMix = 50.0f;

  // Distortion
  bool distOn = false;
  float distDrive = 32.0f;
  float distTone = 0.0f;
  float distAsym = 0.0f;
  float distCurve = 24.0f;
  float distOutput = 0.0f;
  float distMix = 100.0f;

  // Lo-fi
  bool lofiOn = false;
  float lofiBits = 8.0f;
  float lofiRate = 11025.0f;
  float lofiTone = 6000.0f;
  float lofiMix = 100.0f;

  // Echo
  bool delayOn = false;
  float delayTime = 0.35f;
  bool delaySync = false;
  float delayDiv = 10.0f;
  bool delayMidiTempo = false;
  float delayFeedback = 64.0f;
  float delayWetTone = 0.0f;
  float delayFeedbackTone = 64.0f;
  float delayTaps = 3.0f;
  float delayMix = 30.0f;
  std::string delayPan = "off";
  float delayPanSpeed = 0.0f;
  bool delayPattern = false;
  float delayLeftCount = 1.0f;
  float delayRightCount = 1.0f;
  bool delayPingPong = false;
  float delayLeftDiv = 10.0f;
  float delayRightDiv = 10.0f;
  std::string delayFirst = "left";

  // Bucket-brigade delay
  bool bbdOn = false;
  float bbdTime = 160.0f;
  float bbdStages = 4096.0f;
  float bbdFilter = 3000.0f;
  bool bbdCompand = true;
  float bbdFeedback = 48.0f;
  float bbdMix = 30.0f;
  float bbdModDepth = 16.0f;
  float bbdModRate = 0.55f;

  // Reverb
  bool reverbOn = false;
  std::string reverbType = "hall";
  float reverbPredelay = 20.0f;
  float reverbTime = 2.0f;
  float reverbSize = 64.0f;
  float reverbDiffusion = 64.0f;
  float reverbDensity = 64.0f;
  float reverbErLevel = 64.0f;
  float reverbModDepth = 32.0f;
  float reverbModRate = 0.6f;
  float reverbWidth = 96.0f;
  float reverbTone = 0.0f;
  float reverbHiDamp = 64.0f;
  float reverbLoDamp = 32.0f;
  float reverbMix = 25.0f;
  float reverbShimmerPitch = 12.0f;
  bool reverbShimmerFat = false;

  // Rotary speaker
  bool rotaryOn = false;
  std::string rotaryMode = "cabinet";
  float rotarySpeed = 64.0f;
  float rotaryCrossover = 800.0f;
  float rotaryDepth = 64.0f;
  float rotaryInertia = 40.0f;
  float rotarySpread = 64.0f;
  float rotaryMix = 80.0f;

  // Tremolo
  bool tremoloOn = false;
  float tremoloRate = 5.0f;
  float tremoloDepth = 64.0f;
  float tremoloMix = 100.0f;

  // Vibrato
  bool vibratoOn = false;
  float vibratoRate = 5.0f;
  float vibratoDepth = 64.0f;
  float vibratoMix = 100.0f;

  // Equaliser
  bool eqOn = false;
  float eqLowGain = 0.0f;
  float eqLowFreq = 120.0f;
  float eqP1Gain = 0.0f;
  float eqP1Freq = 320.0f;
  float eqP1Q = 1.0f;
  float eqP2Gain = 0.0f;
  float eqP2Freq = 1200.0f;
  float eqP2Q = 1.0f;
  float eqP3Gain = 0.0f;
  float eqP3Freq = 3200.0f;
  float eqP3Q = 1.0f;
  float eqHighGain = 0.0f;
  float eqHighFreq = 8000.0f;
  float eqMix = 100.0f;

  // Wah
  bool wahOn = false;
  std::string wahMode = "auto";
  float wahRate = 1.5f;
  float wahDepth = 0.8f;
  float wahCutoff = 1000.0f;
  float wahQ = 5.0f;
  float wahMix = 100.0f;

  // Amplifier rig
  bool ampOn = false;
  std::string ampPedal = "off";
  std::string ampModel = "tweed";
  std::string ampCab = "v30";
  std::string ampIrPath;
  float ampDrive = 64.0f;
  float ampPedalDrive = 40.0f;
  float ampPedalTone = 0.0f;
  float ampPedalLevel = 0.0f;
  float ampBass = 0.0f;
  float ampMid = 0.0f;
  float ampTreble = 0.0f;
  float ampPresence = 0.0f;
  float ampDepth = 40.0f;
  float ampMaster = 96.0f;
  float ampSag = 64.0f;
  float ampSpeaker = 40.0f;
  float ampGate = 0.0f;
  float ampOut = 0.0f;
  float ampMix = 100.0f;
  bool ampCascade = true;

  bool operator==(const FxDto&) const = default;
};

// The descriptor: the 146 fields in key order, every key optional with the defaults above.
const json::Record<FxDto>& json_record(std::type_identity<FxDto>);

// The defaults: every unit off, `bbdCompand` and `ampCascade` on, `drumboxButtons` 32, the
// default order.
FxDto default_fx();

// Appends the patch member "fx":{...}: all 146 keys in declaration order, compact.
void write_fx_dto(std::string& out, const FxDto& fx);

// The entries. Each takes the effects value as a whole, rewrites older settings in it and
// builds the record; a failure returns the reader's message and no partial record.
// From JSON text at the reader's position (exactly one value; errors carry the position).
json::Result<FxDto> read_fx_dto(json::JsonReader& in);
// From an already parsed value (a command argument); the argument itself is not changed.
json::Result<FxDto> fx_dto_from_arg(const json::Json& value);

// The record from an effects value after the rewriting: an object by `fx_dto_from_object`,
// an array by `fx_dto_from_array`, anything else "invalid type: ..., expected struct FxDto";
// an array of more than 146 elements fails with "invalid length <n>, expected fewer
// elements in array" once the first 146 have been read.
json::Result<FxDto> fx_dto_from_json(json::Json value);
// The object form: keys in ascending byte order, unknown keys passed over, the first
// failure ends the read, absent keys take their `default_fx` values.
json::Result<FxDto> fx_dto_from_object(const json::Json& object);
// The array form: element n is the n-th field; missing tail fields take `default_fx`.
json::Result<FxDto> fx_dto_from_array(const json::Json& array);

}  // namespace moravox

namespace moravox::json {

// An `FxDto` inside another record (the patch's `fx`) is read by the entries above, so the
// rewriting of older settings and the last-value rule for repeated keys hold there too.
template <>
struct Codec<FxDto> {
  static std::string_view expected() { return record_of<FxDto>().expected(); }
  static void write(std::string& out, const FxDto& v) { record_of<FxDto>().write(out, v); }
  static Json to_value(const FxDto& v) { return record_of<FxDto>().to_value(v); }
  static Status read_text(JsonReader& in, FxDto& out);
  static Status read_value(const Json& v, FxDto& out);
};

}  // namespace moravox::json
