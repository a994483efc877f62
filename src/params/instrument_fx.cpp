// A patch's effect block read as the rack's parameters: the slot order and each unit's
// words, divisions and switches.
#include "params/build_instrument.hpp"

#include <algorithm>
#include <cmath>

#include "moravox_engine.hpp"

namespace moravox {

// Builds a complete slot order in two passes. The first keeps the usable names in the order given,
// the second inserts each kind that was not named next to its neighbour in kDefaultFxOrder. The
// answer holds each kind exactly once as long as kDefaultFxOrder lists each kind once, so an
// empty, partial or repetitive list still yields a full rack.
std::array<std::uint8_t, kFxSlotCount> complete_fx_order(std::span<const std::string> names) {
  constexpr auto kDrumbox = static_cast<std::uint8_t>(FxKind::Drumbox);
  std::array<std::uint8_t, kFxSlotCount> order{};
  std::array<bool, kFxSlotCount> present{};
  std::size_t count = 0;

  // Duplicates are skipped below, so count can reach kFxSlotCount only when all kinds are placed;
  // whatever names remain could add nothing.
  for (const std::string& name : names) {
    if (count == kFxSlotCount) break;
    const std::uint8_t kind = fx_kind_from_name(name);
    // The range test has to come first: present[kind] would read past the array for a code at or
    // above kFxSlotCount. A repeated name keeps its first position.
    if (kind >= kFxSlotCount || present[kind]) continue;
    present[kind] = true;
    order[count++] = kind;
  }

  // Shifts the tail one slot right, starting from its end so that no entry is overwritten before
  // it is moved, then drops the kind into the gap. With A, B placed and at = 1, B moves to slot 2
  // and the new kind takes slot 1. It writes order[count], so it needs at least one free slot.
  const auto insert_at = [&](std::size_t at, std::uint8_t kind) {
    for (std::size_t i = count; i > at; --i) order[i] = order[i - 1];
    order[at] = kind;
    present[kind] = true;
    ++count;
  };
  // The search has no end test, so the kind must already be placed; the call below checks present
  // first.
  const auto position_of = [&](std::uint8_t kind) {
    std::size_t i = 0;
    while (order[i] != kind) ++i;
    return i;
  };

  // Walks the default order from the front, so the kinds ahead of d are already placed when d is
  // handled, and each missing kind lands right behind its default predecessor. If the default
  // begins A, B, C, none of them the drum box, and the names gave C, A, then B goes behind A: C,
  // A, B.
  for (std::size_t d = 0; d < kFxSlotCount; ++d) {
    const std::uint8_t kind = kDefaultFxOrder[d];
    if (present[kind]) continue;
    std::size_t at = 0;  // the front unless a predecessor is placed
    // The drum box skips the search for a predecessor and keeps at = 0, so when it was not named
    // it goes ahead of everything placed so far.
    if (kind != kDrumbox) {
      // The index is unsigned, so it is compared with 0 before it is decremented: the loop visits
      // d - 1 down to 0 and does not run at all for d = 0.
      for (std::size_t p = d; p-- > 0;) {
        if (present[kDefaultFxOrder[p]]) {
          at = position_of(kDefaultFxOrder[p]) + 1;
          break;
        }
      }
    }
    // Inserting also marks the kind present and raises count, which the search for the next
    // missing kind relies on.
    insert_at(at, kind);
  }
  return order;
}

namespace {

float fx_clamp(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }
std::uint8_t fx_flag(bool b) { return static_cast<std::uint8_t>(b ? 1 : 0); }

// Rounds to the nearest whole division before limiting it to the last one, so 3.6 gives 4 and -2
// gives 0. The division travels as a float in the patch and becomes a small index only here.
std::uint8_t fx_division(float v) {
  constexpr float kMaxDivision = static_cast<float>(kSyncDivisionCount - 1);
  return static_cast<std::uint8_t>(saturating_cast<int>(clamp_finite(round_half_away(v), 0.0f, kMaxDivision)));
}

// Replaces a parser's own "unknown" marker with a usable code. The marker has to be the one that
// belongs to the parser called, otherwise an unknown word would reach the engine as if it were a
// code.
std::uint8_t known_or(std::uint8_t code, std::uint8_t unknown, std::uint8_t fallback) {
  return code == unknown ? fallback : code;
}

// Chorus, flanger and phaser.
void set_modulation_fx(const FxDto& fx, FxParams& p) {
  // Setting one of these by name stores the number raw (see kFxRows), so for this group the limits
  // here are the ones that apply. The same goes for the distortion, lo-fi, rotary, tremolo,
  // vibrato, wah and amplifier values.
  p.chorusRate = fx_clamp(fx.chorusRate, 0.02f, 10.0f);
  p.chorusDepth = fx_clamp(fx.chorusDepth, 0.0f, 128.0f);
  p.chorusOffset = fx_clamp(fx.chorusOffset, -180.0f, 180.0f);
  p.chorusFeedback = fx_clamp(fx.chorusFeedback, -63.0f, 63.0f);
  p.chorusMix = fx_clamp(fx.chorusMix, 0.0f, 100.0f);

  p.flangerRate = fx_clamp(fx.flangerRate, 0.02f, 10.0f);
  p.flangerDepth = fx_clamp(fx.flangerDepth, 0.0f, 128.0f);
  p.flangerOffset = fx_clamp(fx.flangerOffset, -180.0f, 180.0f);
  p.flangerFeedback = fx_clamp(fx.flangerFeedback, -63.0f, 63.0f);
  p.flangerMix = fx_clamp(fx.flangerMix, 0.0f, 100.0f);

  p.phaserRate = fx_clamp(fx.phaserRate, 0.02f, 10.0f);
  p.phaserDepth = fx_clamp(fx.phaserDepth, 0.0f, 128.0f);
  p.phaserOffset = fx_clamp(fx.phaserOffset, -180.0f, 180.0f);
  p.phaserFeedback = fx_clamp(fx.phaserFeedback, -63.0f, 63.0f);
  // Limited but not rounded: 5.5 stages go on as 5.5.
  p.phaserStages = fx_clamp(fx.phaserStages, 2.0f, 12.0f);
  p.phaserMix = fx_clamp(fx.phaserMix, 0.0f, 100.0f);
}

// Distortion and lo-fi.
void set_drive_fx(const FxDto& fx, FxParams& p) {
  p.distDrive = fx_clamp(fx.distDrive, 0.0f, 128.0f);
  p.distTone = fx_clamp(fx.distTone, -63.0f, 63.0f);
  p.distAsym = fx_clamp(fx.distAsym, 0.0f, 128.0f);
  p.distCurve = fx_clamp(fx.distCurve, 0.0f, 128.0f);
  p.distOutput = fx_clamp(fx.distOutput, -36.0f, 24.0f);
  p.distMix = fx_clamp(fx.distMix, 0.0f, 100.0f);

  p.lofiBits = fx_clamp(fx.lofiBits, 1.0f, 16.0f);
  p.lofiRate = fx_clamp(fx.lofiRate, 500.0f, 48000.0f);
  p.lofiTone = fx_clamp(fx.lofiTone, 500.0f, 20000.0f);
  p.lofiMix = fx_clamp(fx.lofiMix, 0.0f, 100.0f);
}

// The echo; the effect tempo starts at 120 until the engine sets its own.
void set_echo_fx(const FxDto& fx, FxParams& p) {
  p.delayTime = fx_clamp(fx.delayTime, 0.001f, 3.0f);
  p.delayFeedback = fx_clamp(fx.delayFeedback, 0.0f, 128.0f);
  p.delayWetTone = fx_clamp(fx.delayWetTone, -64.0f, 64.0f);
  p.delayFeedbackTone = fx_clamp(fx.delayFeedbackTone, 0.0f, 128.0f);
  p.delayTaps = fx_clamp(fx.delayTaps, 1.0f, 8.0f);
  p.delayMix = fx_clamp(fx.delayMix, 0.0f, 100.0f);
  p.delayPanSpeed = fx_clamp(fx.delayPanSpeed, 0.0f, 128.0f);
  // The by-name setter rounds these two counts, this step only limits them, so a fractional count
  // already in the patch stays fractional.
  p.delayLeftCount = fx_clamp(fx.delayLeftCount, 0.0f, 8.0f);
  p.delayRightCount = fx_clamp(fx.delayRightCount, 0.0f, 8.0f);
  p.effectTempo = 120.0f;
}

// The bucket-brigade delay.
void set_bbd_fx(const FxDto& fx, FxParams& p) {
  // These ranges equal those of the by-name setter, so they change only values that entered the
  // patch another way. A range altered in one place should be altered in the other.
  p.bbdTime = fx_clamp(fx.bbdTime, 5.0f, 500.0f);
  p.bbdStages = fx.bbdStages;  // the bucket-brigade delay limits it itself
  p.bbdFilter = fx_clamp(fx.bbdFilter, 600.0f, 10000.0f);
  p.bbdFeedback = fx_clamp(fx.bbdFeedback, 0.0f, 128.0f);
  p.bbdMix = fx_clamp(fx.bbdMix, 0.0f, 100.0f);
  p.bbdModDepth = fx_clamp(fx.bbdModDepth, 0.0f, 128.0f);
  p.bbdModRate = fx_clamp(fx.bbdModRate, 0.05f, 10.0f);
}

// The reverb.
void set_reverb_fx(const FxDto& fx, FxParams& p) {
  p.reverbPredelay = fx_clamp(fx.reverbPredelay, 0.5f, 250.0f);
  p.reverbTime = fx_clamp(fx.reverbTime, 0.12f, 90.0f);
  p.reverbSize = fx_clamp(fx.reverbSize, 0.0f, 128.0f);
  p.reverbDiffusion = fx_clamp(fx.reverbDiffusion, 0.0f, 128.0f);
  p.reverbDensity = fx_clamp(fx.reverbDensity, 0.0f, 128.0f);
  p.reverbErLevel = fx_clamp(fx.reverbErLevel, 0.0f, 128.0f);
  p.reverbModDepth = fx_clamp(fx.reverbModDepth, 0.0f, 128.0f);
  p.reverbModRate = fx_clamp(fx.reverbModRate, 0.05f, 8.0f);
  p.reverbWidth = fx_clamp(fx.reverbWidth, 0.0f, 128.0f);
  p.reverbTone = fx_clamp(fx.reverbTone, -64.0f, 64.0f);
  p.reverbHiDamp = fx_clamp(fx.reverbHiDamp, 0.0f, 128.0f);
  p.reverbLoDamp = fx_clamp(fx.reverbLoDamp, 0.0f, 128.0f);
  p.reverbMix = fx_clamp(fx.reverbMix, 0.0f, 100.0f);
  // Accepts fractions, unlike the by-name setter, which rounds to a whole number first: 7.5 in the
  // patch remains 7.5.
  p.reverbShimmerPitch = fx_clamp(fx.reverbShimmerPitch, -24.0f, 24.0f);
}

// Rotary speaker, tremolo and vibrato.
void set_rotary_fx(const FxDto& fx, FxParams& p) {
  p.rotarySpeed = fx_clamp(fx.rotarySpeed, 0.0f, 128.0f);
  p.rotaryCrossover = fx_clamp(fx.rotaryCrossover, 100.0f, 4000.0f);
  p.rotaryDepth = fx_clamp(fx.rotaryDepth, 0.0f, 128.0f);
  p.rotaryInertia = fx_clamp(fx.rotaryInertia, 0.0f, 128.0f);
  p.rotarySpread = fx_clamp(fx.rotarySpread, 0.0f, 128.0f);
  p.rotaryMix = fx_clamp(fx.rotaryMix, 0.0f, 100.0f);

  p.tremoloRate = fx_clamp(fx.tremoloRate, 0.05f, 15.0f);
  p.tremoloDepth = fx_clamp(fx.tremoloDepth, 0.0f, 128.0f);
  p.tremoloMix = fx_clamp(fx.tremoloMix, 0.0f, 100.0f);
  p.vibratoRate = fx_clamp(fx.vibratoRate, 0.05f, 15.0f);
  p.vibratoDepth = fx_clamp(fx.vibratoDepth, 0.0f, 128.0f);
  p.vibratoMix = fx_clamp(fx.vibratoMix, 0.0f, 100.0f);
}

// The equaliser.
void set_eq_fx(const FxDto& fx, FxParams& p) {
  p.eqLowGain = fx_clamp(fx.eqLowGain, -24.0f, 24.0f);
  p.eqLowFreq = fx_clamp(fx.eqLowFreq, 20.0f, 1000.0f);
  p.eqP1Gain = fx_clamp(fx.eqP1Gain, -24.0f, 24.0f);
  // The three middle bands and the high band reach 20000 here, while the by-name setter stops
  // lower, at 8000 for this one. A patch holding 15000 for it therefore keeps that value until the
  // name is set again.
  p.eqP1Freq = fx_clamp(fx.eqP1Freq, 20.0f, 20000.0f);
  p.eqP1Q = fx_clamp(fx.eqP1Q, 0.1f, 10.0f);
  p.eqP2Gain = fx_clamp(fx.eqP2Gain, -24.0f, 24.0f);
  p.eqP2Freq = fx_clamp(fx.eqP2Freq, 20.0f, 20000.0f);
  p.eqP2Q = fx_clamp(fx.eqP2Q, 0.1f, 10.0f);
  p.eqP3Gain = fx_clamp(fx.eqP3Gain, -24.0f, 24.0f);
  p.eqP3Freq = fx_clamp(fx.eqP3Freq, 20.0f, 20000.0f);
  p.eqP3Q = fx_clamp(fx.eqP3Q, 0.1f, 10.0f);
  p.eqHighGain = fx_clamp(fx.eqHighGain, -24.0f, 24.0f);
  p.eqHighFreq = fx_clamp(fx.eqHighFreq, 1000.0f, 20000.0f);
  p.eqMix = fx_clamp(fx.eqMix, 0.0f, 100.0f);
}

// The wah.
void set_wah_fx(const FxDto& fx, FxParams& p) {
  p.wahRate = fx_clamp(fx.wahRate, 0.05f, 10.0f);
  p.wahDepth = fx_clamp(fx.wahDepth, 0.0f, 3.0f);
  p.wahCutoff = fx_clamp(fx.wahCutoff, 100.0f, 8000.0f);
  p.wahQ = fx_clamp(fx.wahQ, 0.5f, 10.0f);
  p.wahMix = fx_clamp(fx.wahMix, 0.0f, 100.0f);
}

// The amplifier rig.
void set_amp_fx(const FxDto& fx, FxParams& p) {
  p.ampDrive = fx_clamp(fx.ampDrive, 0.0f, 128.0f);
  p.ampPedalDrive = fx_clamp(fx.ampPedalDrive, 0.0f, 128.0f);
  p.ampPedalTone = fx_clamp(fx.ampPedalTone, -63.0f, 63.0f);
  p.ampPedalLevel = fx_clamp(fx.ampPedalLevel, -36.0f, 24.0f);
  p.ampBass = fx_clamp(fx.ampBass, -63.0f, 63.0f);
  p.ampMid = fx_clamp(fx.ampMid, -63.0f, 63.0f);
  p.ampTreble = fx_clamp(fx.ampTreble, -63.0f, 63.0f);
  p.ampPresence = fx_clamp(fx.ampPresence, -63.0f, 63.0f);
  p.ampDepth = fx_clamp(fx.ampDepth, 0.0f, 128.0f);
  p.ampMaster = fx_clamp(fx.ampMaster, 0.0f, 128.0f);
  p.ampSag = fx_clamp(fx.ampSag, 0.0f, 128.0f);
  p.ampSpeaker = fx_clamp(fx.ampSpeaker, 0.0f, 128.0f);
  p.ampGate = fx_clamp(fx.ampGate, 0.0f, 128.0f);
  p.ampOut = fx_clamp(fx.ampOut, -36.0f, 24.0f);
  p.ampMix = fx_clamp(fx.ampMix, 0.0f, 100.0f);
}

// The drum box; its tempo follows the engine.
void set_drumbox_fx(const FxDto& fx, FxParams& p) {
  p.drumboxVolume = fx_clamp(fx.drumboxVolume, 0.0f, 4.0f);
  p.drumboxTone = fx_clamp(fx.drumboxTone, 0.0f, 1.0f);
  p.drumboxDrift = fx_clamp(fx.drumboxDrift, 0.0f, 1.5f);
  p.drumTempo = 0.0f;
  // Passed on without a numeric clamp because it is a set of bits: limiting it as a number would
  // switch other buttons on or off. The by-name setter keeps the low 16 bits.
  p.drumboxButtons = fx.drumboxButtons;
  p.drumboxEnabled = fx_flag(fx.drumboxEnabled);
  p.drumboxMulti = fx_flag(fx.drumboxMulti);
  p.drumboxVariation = fx_flag(fx.drumboxVariation);
  p.drumboxMidiTempo = fx_flag(fx.drumboxMidiTempo);
  p.drumboxMidiGm = fx_flag(fx.drumboxMidiGm);
}

// Sync divisions, the slot order and the effect words, unknown words taking the first choice (the reverb its hall).
void set_fx_words(const FxDto& fx, FxParams& p) {
  p.delayDiv = fx_division(fx.delayDiv);
  p.delayLeftDiv = fx_division(fx.delayLeftDiv);
  p.delayRightDiv = fx_division(fx.delayRightDiv);
  // Whatever list the patch holds, the rack receives a full order.
  p.order = complete_fx_order(fx.order);

  // Each parser is paired with its own marker; the two echo words further down share one.
  p.ampModel = known_or(parse_amp_model(fx.ampModel), kAmpWordUnknown, 0);
  p.ampPedal = known_or(parse_amp_pedal(fx.ampPedal), kAmpWordUnknown, 0);
  p.ampCab = known_or(parse_amp_cab(fx.ampCab), kAmpWordUnknown, 0);
  p.reverbType = known_or(parse_reverb_type(fx.reverbType), kUnknownReverbType, 1);
  p.chorusMode = known_or(parse_chorus_mode(fx.chorusMode), kChorusModeUnknown, 0);
  p.delayPan = known_or(parse_delay_pingpong(fx.delayPan), kUnknownEchoWord, 0);
  p.delayFirst = known_or(parse_echo_side(fx.delayFirst), kUnknownEchoWord, 0);
}

// The on/off switches and the other flags.
void set_fx_switches(const FxDto& fx, FxParams& p) {
  p.chorusOn = fx_flag(fx.chorusOn);
  p.flangerOn = fx_flag(fx.flangerOn);
  p.phaserOn = fx_flag(fx.phaserOn);
  p.distOn = fx_flag(fx.distOn);
  p.lofiOn = fx_flag(fx.lofiOn);
  p.delayOn = fx_flag(fx.delayOn);
  p.delaySync = fx_flag(fx.delaySync);
  p.delayMidiTempo = fx_flag(fx.delayMidiTempo);
  p.delayPattern = fx_flag(fx.delayPattern);
  p.delayPingPong = fx_flag(fx.delayPingPong);
  p.bbdOn = fx_flag(fx.bbdOn);
  p.bbdCompand = fx_flag(fx.bbdCompand);
  p.reverbOn = fx_flag(fx.reverbOn);
  p.reverbShimmerFat = fx_flag(fx.reverbShimmerFat);
  p.rotaryOn = fx_flag(fx.rotaryOn);
  // Words among the flags, read like those in set_fx_words: one that is not recognised gives code
  // 0.
  p.rotaryMode = known_or(parse_rotary_mode(fx.rotaryMode), kRotaryModeUnknown, 0);
  p.tremoloOn = fx_flag(fx.tremoloOn);
  p.vibratoOn = fx_flag(fx.vibratoOn);
  p.eqOn = fx_flag(fx.eqOn);
  p.wahOn = fx_flag(fx.wahOn);
  p.wahMode = known_or(parse_wah_mode(fx.wahMode), kWahModeUnknown, 0);
  p.ampOn = fx_flag(fx.ampOn);
  p.ampCascade = fx_flag(fx.ampCascade);
}

}  // namespace

// Each unit's settings clamped to the ranges the engine accepts, a step per unit group.
FxParams build_fx_params(const FxDto& fx) {
  // The steps write separate fields, so their order is free. A field that no step writes keeps
  // what FxParams starts with, so a new effect setting needs a line in one of them.
  FxParams p;
  set_modulation_fx(fx, p);
  set_drive_fx(fx, p);
  set_echo_fx(fx, p);
  set_bbd_fx(fx, p);
  set_reverb_fx(fx, p);
  set_rotary_fx(fx, p);
  set_eq_fx(fx, p);
  set_wah_fx(fx, p);
  set_amp_fx(fx, p);
  set_drumbox_fx(fx, p);
  set_fx_words(fx, p);
  set_fx_switches(fx, p);
  return p;
}

}  // namespace moravox
