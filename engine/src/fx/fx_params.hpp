// The effect parameter block of an engine patch and its defaults: the one home of every
// effect default, which the patch's effect settings take too. Kept apart from the rack so
// that the patch model can read the defaults without the units.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "fx/amp.hpp"
#include "fx/equaliser.hpp"

namespace moravox {

inline constexpr std::size_t kFxSlotCount = 15;

// The default slot order; also the order in which the instrument builder appends kinds
// that a patch's order list leaves out.
inline constexpr std::array<std::uint8_t, kFxSlotCount> kDefaultFxOrder = {
    14, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};

// The effect parameter block of an engine patch: read, never written, by the rack. Field
// names are the keys of the effect settings they come from; the instrument builder has
// already held every number to its range (the units hold them again). The defaults are
// those of a fresh patch's effect settings, every unit switched off.
struct FxParams {
  float chorusRate = 0.5f;
  float chorusDepth = 64.0f;
  float chorusOffset = 180.0f;
  float chorusFeedback = 0.0f;
  float chorusMix = 50.0f;
  float flangerRate = 0.25f;
  float flangerDepth = 72.0f;
  float flangerOffset = 90.0f;
  float flangerFeedback = 30.0f;
  float flangerMix = 50.0f;
  float phaserRate = 0.3f;
  float phaserDepth = 80.0f;
  float phaserOffset = 90.0f;
  float phaserFeedback = 30.0f;
  float phaserStages = 6.0f;
  float phaserMix = 50.0f;
  float distDrive = 32.0f;
  float distTone = 0.0f;  // carried for the settings and the page; the distortion ignores it
  float distAsym = 0.0f;
  float distCurve = 24.0f;
  float distOutput = 0.0f;
  float distMix = 100.0f;
  float lofiBits = 8.0f;
  float lofiRate = 11025.0f;
  float lofiTone = 6000.0f;
  float lofiMix = 100.0f;
  float delayTime = 0.35f;  // replaced each block by the synced time while delaySync is on
  float delayFeedback = 64.0f;
  float delayWetTone = 0.0f;
  float delayFeedbackTone = 64.0f;
  float delayTaps = 3.0f;
  float delayMix = 30.0f;
  float delayPanSpeed = 0.0f;
  float delayLeftCount = 1.0f;
  float delayRightCount = 1.0f;
  float effectTempo = 120.0f;  // beats per minute, set each block by the caller
  float bbdTime = 160.0f;
  float bbdStages = 4096.0f;  // copied unclamped; the bucket-brigade delay limits it
  float bbdFilter = 3000.0f;
  float bbdFeedback = 48.0f;
  float bbdMix = 30.0f;
  float bbdModDepth = 16.0f;
  float bbdModRate = 0.55f;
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
  float rotarySpeed = 64.0f;
  float rotaryCrossover = 800.0f;
  float rotaryDepth = 64.0f;
  float rotaryInertia = 40.0f;
  float rotarySpread = 64.0f;
  float rotaryMix = 80.0f;
  float tremoloRate = 5.0f;
  float tremoloDepth = 64.0f;
  float tremoloMix = 100.0f;
  float vibratoRate = 5.0f;
  float vibratoDepth = 64.0f;
  float vibratoMix = 100.0f;
  // The equaliser's and the amplifier rig's defaults have their home with the units.
  float eqLowGain = kEqualiserDefaults.eqLowGain;
  float eqLowFreq = kEqualiserDefaults.eqLowFreq;
  float eqP1Gain = kEqualiserDefaults.eqP1Gain;
  float eqP1Freq = kEqualiserDefaults.eqP1Freq;
  float eqP1Q = kEqualiserDefaults.eqP1Q;
  float eqP2Gain = kEqualiserDefaults.eqP2Gain;
  float eqP2Freq = kEqualiserDefaults.eqP2Freq;
  float eqP2Q = kEqualiserDefaults.eqP2Q;
  float eqP3Gain = kEqualiserDefaults.eqP3Gain;
  float eqP3Freq = kEqualiserDefaults.eqP3Freq;
  float eqP3Q = kEqualiserDefaults.eqP3Q;
  float eqHighGain = kEqualiserDefaults.eqHighGain;
  float eqHighFreq = kEqualiserDefaults.eqHighFreq;
  float eqMix = kEqualiserDefaults.eqMix;
  float wahRate = 1.5f;
  float wahDepth = 0.8f;
  float wahCutoff = 1000.0f;
  float wahQ = 5.0f;
  float wahMix = 100.0f;
  float ampDrive = kAmpDefaults.ampDrive;
  float ampPedalDrive = kAmpDefaults.ampPedalDrive;
  float ampPedalTone = kAmpDefaults.ampPedalTone;
  float ampPedalLevel = kAmpDefaults.ampPedalLevel;
  float ampBass = kAmpDefaults.ampBass;
  float ampMid = kAmpDefaults.ampMid;
  float ampTreble = kAmpDefaults.ampTreble;
  float ampPresence = kAmpDefaults.ampPresence;
  float ampDepth = kAmpDefaults.ampDepth;
  float ampMaster = kAmpDefaults.ampMaster;
  float ampSag = kAmpDefaults.ampSag;
  float ampSpeaker = kAmpDefaults.ampSpeaker;
  float ampGate = kAmpDefaults.ampGate;
  float ampOut = kAmpDefaults.ampOut;
  float ampMix = 100.0f;
  float drumboxVolume = 1.0f;
  float drumboxTone = 0.5f;
  float drumboxDrift = 1.0f;
  float drumTempo = 0.0f;  // beats per minute for the drum box, set each block by the caller
  std::uint16_t drumboxButtons = 32;  // bit n = rhythm button n
  std::uint8_t drumboxEnabled = 0;
  std::uint8_t drumboxMulti = 0;
  std::uint8_t drumboxVariation = 0;
  std::uint8_t drumboxMidiTempo = 0;
  std::uint8_t drumboxMidiGm = 0;
  std::uint8_t delayDiv = 10;
  std::uint8_t delayLeftDiv = 10;
  std::uint8_t delayRightDiv = 10;
  std::array<std::uint8_t, kFxSlotCount> order = kDefaultFxOrder;  // slot 1 first
  std::uint8_t ampModel = kAmpDefaults.model;
  std::uint8_t ampPedal = kAmpDefaults.pedal;
  std::uint8_t ampCab = kAmpDefaults.cabinet;
  std::uint8_t reverbType = 1;  // "hall"
  std::uint8_t chorusMode = 0;  // "classic"
  std::uint8_t delayPan = 0;    // "off"
  std::uint8_t delayFirst = 0;  // "left"
  std::uint8_t chorusOn = 0;
  std::uint8_t flangerOn = 0;
  std::uint8_t phaserOn = 0;
  std::uint8_t distOn = 0;
  std::uint8_t lofiOn = 0;
  std::uint8_t delayOn = 0;
  std::uint8_t delaySync = 0;
  std::uint8_t delayMidiTempo = 0;
  std::uint8_t delayPattern = 0;
  std::uint8_t delayPingPong = 0;
  std::uint8_t bbdOn = 0;
  std::uint8_t bbdCompand = 1;
  std::uint8_t reverbOn = 0;
  std::uint8_t reverbShimmerFat = 0;
  std::uint8_t rotaryOn = 0;
  std::uint8_t rotaryMode = 0;  // "cabinet"
  std::uint8_t tremoloOn = 0;
  std::uint8_t vibratoOn = 0;
  std::uint8_t eqOn = 0;
  std::uint8_t wahOn = 0;
  std::uint8_t wahMode = 0;  // "auto"
  std::uint8_t ampOn = 0;
  std::uint8_t ampCascade = kAmpDefaults.ampCascade ? 1 : 0;
};

// A fresh patch's effect parameters, every unit switched off.
inline constexpr FxParams kFxDefaults{};

}  // namespace moravox
