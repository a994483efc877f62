// The effects section of a patch: the drum box, the fourteen effect units of the rack and
// the order in which the rack runs its fifteen slots. It is the `fx` member of a patch and
// of every effect-preset file. Values only: nothing is clamped and no word is checked; the
// instrument builder turns the words into engine codes (the field names match `FxParams`,
// whose defaults, `kFxDefaults`, are the numbers' and switches' defaults here too).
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

#include "fx/fx_params.hpp"
#include "json/record.hpp"

namespace moravox {

// The rack's default slot order, the drum box first: "drumbox", "chorus", ... "reverb".
std::vector<std::string> default_fx_order();

struct FxDto {
  // The rack's processing order, one effect name per slot, kept exactly as read (any
  // length, repeats and unknown names included).
  std::vector<std::string> order = default_fx_order();

  // Drum box
  bool drumboxEnabled = kFxDefaults.drumboxEnabled != 0;
  std::uint16_t drumboxButtons = kFxDefaults.drumboxButtons;
  bool drumboxMulti = kFxDefaults.drumboxMulti != 0;
  bool drumboxVariation = kFxDefaults.drumboxVariation != 0;
  float drumboxVolume = kFxDefaults.drumboxVolume;
  float drumboxTone = kFxDefaults.drumboxTone;
  float drumboxDrift = kFxDefaults.drumboxDrift;
  bool drumboxMidiTempo = kFxDefaults.drumboxMidiTempo != 0;
  bool drumboxMidiGm = kFxDefaults.drumboxMidiGm != 0;

  // Chorus
  bool chorusOn = kFxDefaults.chorusOn != 0;
  std::string chorusMode = "classic";
  float chorusRate = kFxDefaults.chorusRate;
  float chorusDepth = kFxDefaults.chorusDepth;
  float chorusOffset = kFxDefaults.chorusOffset;
  float chorusFeedback = kFxDefaults.chorusFeedback;
  float chorusMix = kFxDefaults.chorusMix;

  // Flanger
  bool flangerOn = kFxDefaults.flangerOn != 0;
  float flangerRate = kFxDefaults.flangerRate;
  float flangerDepth = kFxDefaults.flangerDepth;
  float flangerOffset = kFxDefaults.flangerOffset;
  float flangerFeedback = kFxDefaults.flangerFeedback;
  float flangerMix = kFxDefaults.flangerMix;

  // Phaser
  bool phaserOn = kFxDefaults.phaserOn != 0;
  float phaserRate = kFxDefaults.phaserRate;
  float phaserDepth = kFxDefaults.phaserDepth;
  float phaserOffset = kFxDefaults.phaserOffset;
  float phaserFeedback = kFxDefaults.phaserFeedback;
  float phaserStages = kFxDefaults.phaserStages;
  float phaserMix = kFxDefaults.phaserMix;

  // Distortion
  bool distOn = kFxDefaults.distOn != 0;
  float distDrive = kFxDefaults.distDrive;
  float distTone = kFxDefaults.distTone;
  float distAsym = kFxDefaults.distAsym;
  float distCurve = kFxDefaults.distCurve;
  float distOutput = kFxDefaults.distOutput;
  float distMix = kFxDefaults.distMix;

  // Lo-fi
  bool lofiOn = kFxDefaults.lofiOn != 0;
  float lofiBits = kFxDefaults.lofiBits;
  float lofiRate = kFxDefaults.lofiRate;
  float lofiTone = kFxDefaults.lofiTone;
  float lofiMix = kFxDefaults.lofiMix;

  // Echo
  bool delayOn = kFxDefaults.delayOn != 0;
  float delayTime = kFxDefaults.delayTime;
  bool delaySync = kFxDefaults.delaySync != 0;
  float delayDiv = kFxDefaults.delayDiv;
  bool delayMidiTempo = kFxDefaults.delayMidiTempo != 0;
  float delayFeedback = kFxDefaults.delayFeedback;
  float delayWetTone = kFxDefaults.delayWetTone;
  float delayFeedbackTone = kFxDefaults.delayFeedbackTone;
  float delayTaps = kFxDefaults.delayTaps;
  float delayMix = kFxDefaults.delayMix;
  std::string delayPan = "off";
  float delayPanSpeed = kFxDefaults.delayPanSpeed;
  bool delayPattern = kFxDefaults.delayPattern != 0;
  float delayLeftCount = kFxDefaults.delayLeftCount;
  float delayRightCount = kFxDefaults.delayRightCount;
  bool delayPingPong = kFxDefaults.delayPingPong != 0;
  float delayLeftDiv = kFxDefaults.delayLeftDiv;
  float delayRightDiv = kFxDefaults.delayRightDiv;
  std::string delayFirst = "left";

  // Bucket-brigade delay
  bool bbdOn = kFxDefaults.bbdOn != 0;
  float bbdTime = kFxDefaults.bbdTime;
  float bbdStages = kFxDefaults.bbdStages;
  float bbdFilter = kFxDefaults.bbdFilter;
  bool bbdCompand = kFxDefaults.bbdCompand != 0;
  float bbdFeedback = kFxDefaults.bbdFeedback;
  float bbdMix = kFxDefaults.bbdMix;
  float bbdModDepth = kFxDefaults.bbdModDepth;
  float bbdModRate = kFxDefaults.bbdModRate;

  // Reverb
  bool reverbOn = kFxDefaults.reverbOn != 0;
  std::string reverbType = "hall";
  float reverbPredelay = kFxDefaults.reverbPredelay;
  float reverbTime = kFxDefaults.reverbTime;
  float reverbSize = kFxDefaults.reverbSize;
  float reverbDiffusion = kFxDefaults.reverbDiffusion;
  float reverbDensity = kFxDefaults.reverbDensity;
  float reverbErLevel = kFxDefaults.reverbErLevel;
  float reverbModDepth = kFxDefaults.reverbModDepth;
  float reverbModRate = kFxDefaults.reverbModRate;
  float reverbWidth = kFxDefaults.reverbWidth;
  float reverbTone = kFxDefaults.reverbTone;
  float reverbHiDamp = kFxDefaults.reverbHiDamp;
  float reverbLoDamp = kFxDefaults.reverbLoDamp;
  float reverbMix = kFxDefaults.reverbMix;
  float reverbShimmerPitch = kFxDefaults.reverbShimmerPitch;
  bool reverbShimmerFat = kFxDefaults.reverbShimmerFat != 0;

  // Rotary speaker
  bool rotaryOn = kFxDefaults.rotaryOn != 0;
  std::string rotaryMode = "cabinet";
  float rotarySpeed = kFxDefaults.rotarySpeed;
  float rotaryCrossover = kFxDefaults.rotaryCrossover;
  float rotaryDepth = kFxDefaults.rotaryDepth;
  float rotaryInertia = kFxDefaults.rotaryInertia;
  float rotarySpread = kFxDefaults.rotarySpread;
  float rotaryMix = kFxDefaults.rotaryMix;

  // Tremolo
  bool tremoloOn = kFxDefaults.tremoloOn != 0;
  float tremoloRate = kFxDefaults.tremoloRate;
  float tremoloDepth = kFxDefaults.tremoloDepth;
  float tremoloMix = kFxDefaults.tremoloMix;

  // Vibrato
  bool vibratoOn = kFxDefaults.vibratoOn != 0;
  float vibratoRate = kFxDefaults.vibratoRate;
  float vibratoDepth = kFxDefaults.vibratoDepth;
  float vibratoMix = kFxDefaults.vibratoMix;

  // Equaliser
  bool eqOn = kFxDefaults.eqOn != 0;
  float eqLowGain = kFxDefaults.eqLowGain;
  float eqLowFreq = kFxDefaults.eqLowFreq;
  float eqP1Gain = kFxDefaults.eqP1Gain;
  float eqP1Freq = kFxDefaults.eqP1Freq;
  float eqP1Q = kFxDefaults.eqP1Q;
  float eqP2Gain = kFxDefaults.eqP2Gain;
  float eqP2Freq = kFxDefaults.eqP2Freq;
  float eqP2Q = kFxDefaults.eqP2Q;
  float eqP3Gain = kFxDefaults.eqP3Gain;
  float eqP3Freq = kFxDefaults.eqP3Freq;
  float eqP3Q = kFxDefaults.eqP3Q;
  float eqHighGain = kFxDefaults.eqHighGain;
  float eqHighFreq = kFxDefaults.eqHighFreq;
  float eqMix = kFxDefaults.eqMix;

  // Wah
  bool wahOn = kFxDefaults.wahOn != 0;
  std::string wahMode = "auto";
  float wahRate = kFxDefaults.wahRate;
  float wahDepth = kFxDefaults.wahDepth;
  float wahCutoff = kFxDefaults.wahCutoff;
  float wahQ = kFxDefaults.wahQ;
  float wahMix = kFxDefaults.wahMix;

  // Amplifier rig
  bool ampOn = kFxDefaults.ampOn != 0;
  std::string ampPedal = "off";
  std::string ampModel = "tweed";
  std::string ampCab = "v30";
  std::string ampIrPath;
  float ampDrive = kFxDefaults.ampDrive;
  float ampPedalDrive = kFxDefaults.ampPedalDrive;
  float ampPedalTone = kFxDefaults.ampPedalTone;
  float ampPedalLevel = kFxDefaults.ampPedalLevel;
  float ampBass = kFxDefaults.ampBass;
  float ampMid = kFxDefaults.ampMid;
  float ampTreble = kFxDefaults.ampTreble;
  float ampPresence = kFxDefaults.ampPresence;
  float ampDepth = kFxDefaults.ampDepth;
  float ampMaster = kFxDefaults.ampMaster;
  float ampSag = kFxDefaults.ampSag;
  float ampSpeaker = kFxDefaults.ampSpeaker;
  float ampGate = kFxDefaults.ampGate;
  float ampOut = kFxDefaults.ampOut;
  float ampMix = kFxDefaults.ampMix;
  bool ampCascade = kFxDefaults.ampCascade != 0;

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
