/*
 * Stores one number into the patch field that a flat name such as "osc3Level" or "seqStep2_5Gate"
 * points at. set_param_value tries the numbered lists first, then the exact names, then sequencer
 * tracks, steps and tuning degrees, and ends with an error if none claims the name. Row tables tie
 * a name to a member and a conversion rule; a shared lookup finds the row, the rule adjusts the
 * number and the result is cast to the member's type. Envelopes, LFOs and oscillators must already
 * exist in the patch, while short noise, sequencer and tuning lists are filled up before the
 * write.
 */
#include "params/param_names.hpp"

#include <charconv>
#include <cmath>
#include <span>
#include <variant>

#include "moravox_engine.hpp"

namespace moravox {

namespace {

// ---- Conversion rules ---------------------------------------------------------------------
// Every clamped rule sends NaN to its lower bound; "raw" stores whatever it is given.

enum class Conv : std::uint8_t {
  Raw,         // unchanged
  Range,       // lo..hi
  AtLeast,     // max(v, lo)
  Switch,      // on when v > 0.5
  RoundRange,  // round half away from zero, then lo..hi
  RangeRound,  // lo..hi, then round
  RangeTrunc,  // lo..hi, then truncated into the integer field
  Round,       // round, no clamp
  AbsAtMost,   // |v|, at most hi
  Solo,        // v < 0 gives -1, else round then 0..9
  TuningRoot,  // round to a signed 32-bit integer, then its remainder modulo 12 in 0..11
  LowBits16,   // integer part of max(v, 0) as 32 bits (saturating), its low 16 bits
};

// A conversion with its limits. Which limits count depends on conv: Switch, for instance, reads
// neither, and AbsAtMost reads only hi.
struct Rule {
  Conv conv = Conv::Raw;
  float lo = 0.0f;
  float hi = 0.0f;
};

constexpr Rule raw{Conv::Raw};
constexpr Rule on_off{Conv::Switch};
constexpr Rule range(float lo, float hi) { return {Conv::Range, lo, hi}; }
// The 0 for hi is a filler; convert does not read it for this rule, so there is no upper limit.
constexpr Rule at_least(float lo) { return {Conv::AtLeast, lo, 0.0f}; }
constexpr Rule round_range(float lo, float hi) { return {Conv::RoundRange, lo, hi}; }
constexpr Rule range_round(float lo, float hi) { return {Conv::RangeRound, lo, hi}; }
constexpr Rule range_trunc(float lo, float hi) { return {Conv::RangeTrunc, lo, hi}; }
constexpr Rule rounded{Conv::Round};

// The shortest envelope stage the setters allow.
constexpr float kMinStageTime = 0.0001f;

// Applies a rule entirely in float; store does the cast to the field's type afterwards. Integer
// rules must therefore leave a value that survives that cast.
float convert(Rule rule, float v) {
  switch (rule.conv) {
    case Conv::Raw: return v;
    // RangeTrunc needs nothing more here: the fraction is lost when store casts to the integer
    // field, so 7.9 voices become 7.
    case Conv::Range:
    case Conv::RangeTrunc: return clamp_finite(v, rule.lo, rule.hi);
    // Written as v >= lo because a comparison with NaN is false, which sends NaN to the lower
    // limit.
    case Conv::AtLeast: return v >= rule.lo ? v : rule.lo;
    // Exactly 0.5 is off, and so is NaN.
    case Conv::Switch: return v > 0.5f ? 1.0f : 0.0f;
    // The rows use whole-number limits, for which this and RangeRound agree on ordinary numbers:
    // 4.6 within 1 to 6 gives 5 either way. With a fractional limit they could differ.
    case Conv::RoundRange: return clamp_finite(round_half_away(v), rule.lo, rule.hi);
    case Conv::RangeRound: return round_half_away(clamp_finite(v, rule.lo, rule.hi));
    case Conv::Round: return round_half_away(v);
    // The sign is dropped before limiting: with hi at 24, -12 gives 12 and -30 gives 24.
    case Conv::AbsAtMost: return clamp_finite(std::fabs(v), 0.0f, rule.hi);
    // The sign is tested before rounding, so even -0.2 gives -1 and does not round to 0. From 0
    // up, 3.4 gives 3 and 12 gives 9.
    case Conv::Solo: return v < 0.0f ? -1.0f : clamp_finite(round_half_away(v), 0.0f, 9.0f);
    case Conv::TuningRoot: {
      // In C++ the remainder takes the sign of the dividend, so negative roots need 12 added: -1
      // gives -1 and then 11, while 14 gives 2 directly.
      const std::int32_t r = round_to_int<std::int32_t>(v) % 12;
      return static_cast<float>(r < 0 ? r + 12 : r);
    }
    case Conv::LowBits16:
      // Negative numbers and NaN fail the comparison and become 0 before the cast. 70000 keeps
      // only its low 16 bits, 4464. The result is at most 65535, which a float holds exactly.
      return static_cast<float>(saturating_cast<std::uint32_t>(v > 0.0f ? v : 0.0f) & 0xFFFFu);
  }
  // Each rule returns inside the switch; this line only gives the function an ending for a value
  // outside the enumeration.
  return v;
}

// The field types a row can point at. A record field of another type needs its alternative added
// here before it can have a row.
template <class R>
using Member = std::variant<float R::*, bool R::*, std::uint8_t R::*, std::uint16_t R::*, std::int32_t R::*,
                            std::uint64_t R::*>;

// One settable field of a record R: its flat name (or, behind a list prefix, its field
// name), the member and the rule.
template <class R>
struct Row {
  std::string_view name;
  Member<R> member;
  Rule rule;
};

// Converts by the rule and then fits the result to the field's type. A bool field takes anything
// but 0 as true, so it should be paired with on_off: under a raw rule 0.2 would already switch it
// on.
template <class T>
void store(T& field, Rule rule, float v) {
  const float c = convert(rule, v);
  if constexpr (std::is_same_v<T, float>) field = c;
  else if constexpr (std::is_same_v<T, bool>) field = c != 0.0f;
  else field = saturating_cast<T>(c);
}

// A linear search for an exact, case-sensitive name; the answer points into the table itself, or
// is null. Callers spell out R because it cannot be deduced when an array is converted to a span.
template <class R>
const Row<R>* find_row(std::span<const Row<R>> rows, std::string_view name) {
  for (const Row<R>& row : rows)
    if (row.name == name) return &row;
  return nullptr;
}

// visit hands over the member pointer with its real type, so store is instantiated for exactly
// that field. It is separate from the lookup so that a bulk change can find its row once and apply
// it to many records.
template <class R>
void apply(const Row<R>& row, R& record, float v) {
  std::visit([&](auto member) { store(record.*member, row.rule, v); }, row.member);
}

// Looks the name up in the rows and stores into `record`; false when no row has the name.
template <class R>
bool set_by_rows(std::span<const Row<R>> rows, R& record, std::string_view name, float v) {
  // A miss leaves the record untouched, which is what lets callers try one table after another.
  const Row<R>* row = find_row(rows, name);
  if (!row) return false;
  apply(*row, record, v);
  return true;
}

// ---- The rows -----------------------------------------------------------------------------

using S = SynthParams;
// A name added here must not look like env, lfo, osc or noise followed by a digit: set_param_value
// hands such names to the list sections before it reads this table.
const Row<S> kTopRows[] = {
    {"fmOn", &S::fmOn, on_off},
    {"ringOn", &S::ringOn, on_off},
    {"mono", &S::mono, on_off},
    {"mpe", &S::mpe, on_off},
    {"analogOn", &S::analogOn, on_off},
    {"solo", &S::solo, {Conv::Solo}},
    {"glide", &S::glide, range(0, 5)},
    {"level", &S::level, range(0, 128)},
    {"pan", &S::pan, raw},
    {"voices", &S::voices, range_trunc(1, 16)},
    {"analog", &S::analog, range(0, 1)},
    {"modIndex", &S::modIndex, raw},
    {"algorithm", &S::algorithm, range_trunc(0, 69)},
    {"bendRange", &S::bendRange, {Conv::AbsAtMost, 0, 24}},
    {"finalGain", &S::finalGain, range(0, 2)},
    {"globalPitch", &S::globalPitch, range(-24, 24)},
    {"ringAmount", &S::ringAmount, range(0, 1)},
    {"tuningRoot", &S::tuningRoot, {Conv::TuningRoot}},
};

// Names in this and the other exact tables are written out in full, because set_exact tries the
// same name on each table in turn. A name present in two of them would reach only the first.
const Row<VcaDto> kVcaRows[] = {
    {"vcaOscsLevel", &VcaDto::oscsLevel, range(0, 128)},
    {"vcaLevel", &VcaDto::vcaLevel, range(0, 128)},
    {"vcaInitialLevel", &VcaDto::initialLevel, range(0, 128)},
    {"vcaLfo3Amount", &VcaDto::lfo3Amount, range(-64, 64)},
    {"vcaVelocityEnv", &VcaDto::velocityEnv, range(-64, 64)},
    {"vcaPolyat", &VcaDto::polyat, range(-64, 64)},
};

// The flat name and the member are not always alike: "dFilterMorph" writes morphDrive.
const Row<DFilterDto> kDFilterRows[] = {
    {"dFilterMorph", &DFilterDto::morphDrive, range(0, 128)},
    {"dFilterCutoff", &DFilterDto::cutoff, range(0, 128)},
    {"dFilterReso", &DFilterDto::reso, range(0, 128)},
    {"dFilterEnvAmt", &DFilterDto::envAmt, range(-64, 64)},
    {"dFilterLfoAmt", &DFilterDto::lfoAmt, range(-64, 64)},
    {"dFilterKeytrack", &DFilterDto::keytrack, range(-200, 200)},
    {"dFilterLevel", &DFilterDto::level, range(0, 128)},
};

const Row<AFilterDto> kAFilterRows[] = {
    {"aFilterPreDrive", &AFilterDto::preDrive, range(0, 128)},
    {"aFilterCutoff", &AFilterDto::cutoff, range(0, 128)},
    {"aFilterReso", &AFilterDto::reso, range(0, 128)},
    {"aFilterEnvAmt", &AFilterDto::envAmt, range(-64, 64)},
    {"aFilterLfoAmt", &AFilterDto::lfoAmt, range(-64, 64)},
    {"aFilterKeytrack", &AFilterDto::keytrack, range(-200, 200)},
};

const Row<ParticleDto> kParticleRows[] = {
    {"particleOn", &ParticleDto::on, on_off},
    {"particleMix", &ParticleDto::mix, range(0, 1)},
    {"particleSize", &ParticleDto::size, range(0, 1)},
    {"particleDensity", &ParticleDto::density, range(0, 1)},
    {"particleSpread", &ParticleDto::spread, range(0, 1)},
    {"particlePitch", &ParticleDto::pitch, range(0, 1)},
};

// Division truncates while length and octave range round: 3.7 gives division 3 but length 4. The
// sequencer's own division rounds, so 3.7 gives 4 there.
const Row<ArpDto> kArpRows[] = {
    {"arpGate", &ArpDto::gate, range(5, 150)},
    {"arpTempo", &ArpDto::tempo, range(30, 240)},
    {"arpSwing", &ArpDto::swing, range(25, 75)},
    {"arpRatchet", &ArpDto::ratchet, range(0, 127)},
    {"arpChance", &ArpDto::chance, range(0, 100)},
    {"arpDivision", &ArpDto::division, range_trunc(0, 17)},
    {"arpLength", &ArpDto::length, range_round(0, 32)},
    {"arpOctaveRange", &ArpDto::octaveRange, range_round(1, 6)},
    {"arpMidiTempo", &ArpDto::midiTempo, on_off},
};

// The sequencer's own fields; the names that reach tracks and steps are handled apart.
const Row<SeqDto> kSeqRows[] = {
    {"seqOn", &SeqDto::enabled, on_off},
    {"seqLatch", &SeqDto::latch, on_off},
    {"seqSwing", &SeqDto::swing, range(25, 75)},
    {"seqDivision", &SeqDto::division, round_range(0, 17)},
    {"seqMidiTempo", &SeqDto::midiTempo, on_off},
};

// A track length: rounded to a whole number of steps, 1..64.
constexpr Rule kTrackLength = round_range(1, 64);

// Behind seqStep<T>_<S>; also the bulk names seqGate, seqVelocity, seqChance.
const Row<SeqStepDto> kStepRows[] = {
    {"On", &SeqStepDto::on, on_off},
    {"Note", &SeqStepDto::note, range(-24, 24)},
    {"Velocity", &SeqStepDto::velocity, range(0, 1)},
    {"Gate", &SeqStepDto::gate, range(5, 150)},
    {"Chance", &SeqStepDto::chance, range(0, 100)},
    {"Ratchet", &SeqStepDto::ratchet, range(1, 4)},
    {"Nudge", &SeqStepDto::nudge, range(0, 50)},
    {"Mod", &SeqStepDto::modValue, range(-1, 1)},
};

// Looked up with what follows the number, as in "env2Attack". The five stage times have a lower
// limit only; attack, decay and release stop at kMinStageTime, so they cannot be set to 0, while
// delay and hold can.
const Row<EnvDto> kEnvRows[] = {
    {"Delay", &EnvDto::delay, at_least(0)},
    {"Attack", &EnvDto::attack, at_least(kMinStageTime)},
    {"Hold", &EnvDto::hold, at_least(0)},
    {"Decay", &EnvDto::decay, at_least(kMinStageTime)},
    {"Sustain", &EnvDto::sustain, range(0, 1)},
    {"Release", &EnvDto::release, at_least(kMinStageTime)},
    {"AttackCurve", &EnvDto::attackCurve, range(-64, 64)},
    {"DecayCurve", &EnvDto::decayCurve, range(-64, 64)},
    {"ReleaseCurve", &EnvDto::releaseCurve, range(-64, 64)},
    {"Quantize", &EnvDto::quantize, range(0, 128)},
    {"Level", &EnvDto::level, range(0, 128)},
    {"VelCurve", &EnvDto::velCurve, range(-64, 64)},
    {"VelEnv", &EnvDto::velEnv, range(-64, 64)},
    {"Legato", &EnvDto::legato, on_off},
    {"Reset", &EnvDto::reset, on_off},
    {"Freerun", &EnvDto::freerun, on_off},
    {"Invert", &EnvDto::invert, on_off},
};

// The own envelope of an oscillator or a noise source.
const Row<EnvDto> kSourceEnvRows[] = {
    {"EnvDelay", &EnvDto::delay, at_least(0)},
    {"EnvAttack", &EnvDto::attack, at_least(kMinStageTime)},
    {"EnvHold", &EnvDto::hold, at_least(0)},
    {"EnvDecay", &EnvDto::decay, at_least(kMinStageTime)},
    {"EnvSustain", &EnvDto::sustain, range(0, 1)},
    {"EnvRelease", &EnvDto::release, at_least(kMinStageTime)},
};

// Rate cannot be brought down to 0: "lfo1Rate" with 0 stores 0.001. Amount is kept as given.
const Row<LfoDto> kLfoRows[] = {
    {"Rate", &LfoDto::rate, range(0.001f, 200)},
    {"Amount", &LfoDto::amount, raw},
    {"Delay", &LfoDto::delay, range(0, 60)},
    {"FadeIn", &LfoDto::fadeIn, range(0, 600)},
    {"Phase", &LfoDto::phase, range(0, 360)},
    {"Level", &LfoDto::level, range(0, 1)},
    {"Quantize", &LfoDto::quantize, range(0, 32)},
    {"Smooth", &LfoDto::smooth, range(0, 1)},
    {"Div", &LfoDto::div, round_range(0, 23)},
    {"Steps", &LfoDto::steps, range(2, 64)},
    {"OneShot", &LfoDto::oneShot, on_off},
    {"Sync", &LfoDto::sync, on_off},
    {"MidiTempo", &LfoDto::midiTempo, on_off},
    {"SemiLock", &LfoDto::semiLock, on_off},
};

// Only the oscillator's plain fields. Its own envelope, the numbered operator fields and Ring are
// tried by set_osc after this table misses. Ratio and Level are stored without limits.
const Row<OscDto> kOscRows[] = {
    {"On", &OscDto::on, on_off},
    {"Octave", &OscDto::octave, round_range(-4, 4)},
    {"Tune", &OscDto::tune, range(-100, 100)},
    {"Ratio", &OscDto::ratio, raw},
    {"Level", &OscDto::level, raw},
    {"Pan", &OscDto::pan, range(0, 1)},
    {"Width", &OscDto::width, range(0, 128)},
    {"Invert", &OscDto::invert, on_off},
    {"Phase", &OscDto::phase, range(0, 360)},
    {"Feedback", &OscDto::feedback, range(0, 100)},
    {"Keytrack", &OscDto::keytrack, range(-200, 200)},
    {"InitialLevel", &OscDto::initialLevel, range(0, 128)},
    {"EnvLevel", &OscDto::envLevel, range(-128, 128)},
    {"Velocity", &OscDto::velocity, range(-64, 64)},
    {"Polyat", &OscDto::polyat, range(-64, 64)},
    {"SuperDetune", &OscDto::superDetune, range(0, 1)},
    {"SuperMix", &OscDto::superMix, range(0, 1)},
    {"KsDamping", &OscDto::ksDamping, range(0, 1)},
    {"KsBrightness", &OscDto::ksBrightness, range(0, 1)},
    {"KsDispersion", &OscDto::ksDispersion, range(0, 1)},
    {"KsDecay", &OscDto::ksDecay, range(0, 1)},
    {"KsSub", &OscDto::ksSub, on_off},
    {"Dx7Algorithm", &OscDto::dx7Algorithm, range(0, 31)},
    {"Dx7Feedback", &OscDto::dx7Feedback, range(0, 1)},
    {"Dx7Decay", &OscDto::dx7Decay, range(0, 1)},
};

// Size that an oscillator's two operator lists are brought to before one entry is written; it also
// bounds the operator number in the name.
constexpr std::size_t kDx7Operators = 6;
// What the operators the patch left out receive. Setting ratio 4 on an empty list gives 1, 1, 1,
// the new value, 1, 1.
constexpr float kDx7RatioPad = 1.0f;
constexpr float kDx7LevelPad = 0.8f;
constexpr Rule kDx7Ratio = range(0.5f, 15);
constexpr Rule kDx7Level = range(0, 1);
// The same limits as the "ringAmount" row, since both names write that one field.
constexpr Rule kRing = range(0, 1);

// Serves "noise1" and "noise2" as well as "osc9" and "osc10". Level is limited to 0..1 here,
// whereas an oscillator's Level is raw.
const Row<NoiseDto> kNoiseRows[] = {
    {"On", &NoiseDto::on, on_off},
    {"Level", &NoiseDto::level, range(0, 1)},
    {"Pan", &NoiseDto::pan, range(0, 1)},
    {"Invert", &NoiseDto::invert, on_off},
    {"InitialLevel", &NoiseDto::initialLevel, range(0, 128)},
    {"EnvLevel", &NoiseDto::envLevel, range(-128, 128)},
    {"Velocity", &NoiseDto::velocity, range(-64, 64)},
    {"Polyat", &NoiseDto::polyat, range(-64, 64)},
};

// Rows marked raw leave the limiting to build_fx_params, which clamps those fields when the patch
// is turned into rack parameters. The frequencies of the three middle bands and the high band are
// held to narrower ranges here than there. The units' own on/off flags, such as chorusOn, have no
// row, so set_param_value reports a name like "fxChorusOn" as unknown.
const Row<FxDto> kFxRows[] = {
    {"fxDrumboxVolume", &FxDto::drumboxVolume, range(0, 4)},
    {"fxDrumboxTone", &FxDto::drumboxTone, range(0, 1)},
    {"fxDrumboxDrift", &FxDto::drumboxDrift, range(0, 1.5f)},
    {"fxDrumboxButtons", &FxDto::drumboxButtons, {Conv::LowBits16}},
    {"fxDrumboxMidiTempo", &FxDto::drumboxMidiTempo, on_off},
    {"fxDrumboxMidiGm", &FxDto::drumboxMidiGm, on_off},
    {"fxChorusRate", &FxDto::chorusRate, raw},
    {"fxChorusDepth", &FxDto::chorusDepth, raw},
    {"fxChorusOffset", &FxDto::chorusOffset, raw},
    {"fxChorusFeedback", &FxDto::chorusFeedback, raw},
    {"fxChorusMix", &FxDto::chorusMix, raw},
    {"fxFlangerRate", &FxDto::flangerRate, raw},
    {"fxFlangerDepth", &FxDto::flangerDepth, raw},
    {"fxFlangerOffset", &FxDto::flangerOffset, raw},
    {"fxFlangerFeedback", &FxDto::flangerFeedback, raw},
    {"fxFlangerMix", &FxDto::flangerMix, raw},
    {"fxPhaserRate", &FxDto::phaserRate, raw},
    {"fxPhaserDepth", &FxDto::phaserDepth, raw},
    {"fxPhaserOffset", &FxDto::phaserOffset, raw},
    {"fxPhaserFeedback", &FxDto::phaserFeedback, raw},
    {"fxPhaserStages", &FxDto::phaserStages, raw},
    {"fxPhaserMix", &FxDto::phaserMix, raw},
    {"fxDistDrive", &FxDto::distDrive, raw},
    {"fxDistTone", &FxDto::distTone, raw},
    {"fxDistAsym", &FxDto::distAsym, raw},
    {"fxDistCurve", &FxDto::distCurve, raw},
    {"fxDistOutput", &FxDto::distOutput, raw},
    {"fxDistMix", &FxDto::distMix, raw},
    {"fxLofiBits", &FxDto::lofiBits, raw},
    {"fxLofiRate", &FxDto::lofiRate, raw},
    {"fxLofiTone", &FxDto::lofiTone, raw},
    {"fxLofiMix", &FxDto::lofiMix, raw},
    {"fxDelayTime", &FxDto::delayTime, raw},
    {"fxDelayFeedback", &FxDto::delayFeedback, raw},
    {"fxDelayWetTone", &FxDto::delayWetTone, raw},
    {"fxDelayFeedbackTone", &FxDto::delayFeedbackTone, raw},
    {"fxDelayTaps", &FxDto::delayTaps, raw},
    {"fxDelayMix", &FxDto::delayMix, raw},
    {"fxDelaySync", &FxDto::delaySync, on_off},
    {"fxDelayMidiTempo", &FxDto::delayMidiTempo, on_off},
    {"fxDelayDiv", &FxDto::delayDiv, round_range(0, 23)},
    {"fxDelayLeftDiv", &FxDto::delayLeftDiv, round_range(0, 23)},
    {"fxDelayRightDiv", &FxDto::delayRightDiv, round_range(0, 23)},
    {"fxDelayLeftCount", &FxDto::delayLeftCount, round_range(0, 8)},
    {"fxDelayRightCount", &FxDto::delayRightCount, round_range(0, 8)},
    {"fxDelayPanSpeed", &FxDto::delayPanSpeed, range(0, 128)},
    {"fxBbdTime", &FxDto::bbdTime, range(5, 500)},
    {"fxBbdStages", &FxDto::bbdStages, rounded},
    {"fxBbdFilter", &FxDto::bbdFilter, range(600, 10000)},
    {"fxBbdFeedback", &FxDto::bbdFeedback, range(0, 128)},
    {"fxBbdMix", &FxDto::bbdMix, range(0, 100)},
    {"fxBbdModDepth", &FxDto::bbdModDepth, range(0, 128)},
    {"fxBbdModRate", &FxDto::bbdModRate, range(0.05f, 10)},
    {"fxReverbPredelay", &FxDto::reverbPredelay, raw},
    {"fxReverbTime", &FxDto::reverbTime, raw},
    {"fxReverbSize", &FxDto::reverbSize, raw},
    {"fxReverbDiffusion", &FxDto::reverbDiffusion, raw},
    {"fxReverbDensity", &FxDto::reverbDensity, raw},
    {"fxReverbErLevel", &FxDto::reverbErLevel, raw},
    {"fxReverbModDepth", &FxDto::reverbModDepth, raw},
    {"fxReverbModRate", &FxDto::reverbModRate, raw},
    {"fxReverbWidth", &FxDto::reverbWidth, raw},
    {"fxReverbTone", &FxDto::reverbTone, raw},
    {"fxReverbHiDamp", &FxDto::reverbHiDamp, raw},
    {"fxReverbLoDamp", &FxDto::reverbLoDamp, raw},
    {"fxReverbMix", &FxDto::reverbMix, raw},
    {"fxReverbShimmerPitch", &FxDto::reverbShimmerPitch, round_range(-24, 24)},
    {"fxRotarySpeed", &FxDto::rotarySpeed, raw},
    {"fxRotaryCrossover", &FxDto::rotaryCrossover, raw},
    {"fxRotaryDepth", &FxDto::rotaryDepth, raw},
    {"fxRotaryInertia", &FxDto::rotaryInertia, raw},
    {"fxRotarySpread", &FxDto::rotarySpread, raw},
    {"fxRotaryMix", &FxDto::rotaryMix, raw},
    {"fxTremoloRate", &FxDto::tremoloRate, raw},
    {"fxTremoloDepth", &FxDto::tremoloDepth, raw},
    {"fxTremoloMix", &FxDto::tremoloMix, raw},
    {"fxVibratoRate", &FxDto::vibratoRate, raw},
    {"fxVibratoDepth", &FxDto::vibratoDepth, raw},
    {"fxVibratoMix", &FxDto::vibratoMix, raw},
    {"fxEqLowGain", &FxDto::eqLowGain, range(-24, 24)},
    {"fxEqP1Gain", &FxDto::eqP1Gain, range(-24, 24)},
    {"fxEqP2Gain", &FxDto::eqP2Gain, range(-24, 24)},
    {"fxEqP3Gain", &FxDto::eqP3Gain, range(-24, 24)},
    {"fxEqHighGain", &FxDto::eqHighGain, range(-24, 24)},
    {"fxEqLowFreq", &FxDto::eqLowFreq, range(20, 1000)},
    {"fxEqP1Freq", &FxDto::eqP1Freq, range(20, 8000)},
    {"fxEqP2Freq", &FxDto::eqP2Freq, range(100, 12000)},
    {"fxEqP3Freq", &FxDto::eqP3Freq, range(500, 16000)},
    {"fxEqHighFreq", &FxDto::eqHighFreq, range(1000, 16000)},
    {"fxEqP1Q", &FxDto::eqP1Q, range(0.1f, 10)},
    {"fxEqP2Q", &FxDto::eqP2Q, range(0.1f, 10)},
    {"fxEqP3Q", &FxDto::eqP3Q, range(0.1f, 10)},
    {"fxEqMix", &FxDto::eqMix, range(0, 100)},
    {"fxWahRate", &FxDto::wahRate, raw},
    {"fxWahDepth", &FxDto::wahDepth, raw},
    {"fxWahCutoff", &FxDto::wahCutoff, raw},
    {"fxWahQ", &FxDto::wahQ, raw},
    {"fxWahMix", &FxDto::wahMix, raw},
    {"fxAmpDrive", &FxDto::ampDrive, raw},
    {"fxAmpPedalDrive", &FxDto::ampPedalDrive, raw},
    {"fxAmpPedalTone", &FxDto::ampPedalTone, raw},
    {"fxAmpPedalLevel", &FxDto::ampPedalLevel, raw},
    {"fxAmpBass", &FxDto::ampBass, raw},
    {"fxAmpMid", &FxDto::ampMid, raw},
    {"fxAmpTreble", &FxDto::ampTreble, raw},
    {"fxAmpPresence", &FxDto::ampPresence, raw},
    {"fxAmpDepth", &FxDto::ampDepth, raw},
    {"fxAmpMaster", &FxDto::ampMaster, raw},
    {"fxAmpSag", &FxDto::ampSag, raw},
    {"fxAmpSpeaker", &FxDto::ampSpeaker, raw},
    {"fxAmpGate", &FxDto::ampGate, raw},
    {"fxAmpOut", &FxDto::ampOut, raw},
    {"fxAmpMix", &FxDto::ampMix, raw},
};

// ---- Messages -------------------------------------------------------------------------------

std::string with_number(std::string_view text, std::uint64_t n) {
  std::string out(text);
  // The largest 64-bit number has 20 digits, so the conversion cannot run out of room and its
  // error code needs no look. to_chars writes no terminator; the returned pointer marks the end.
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, n).ptr);
  return out;
}

std::string with_text(std::string_view text, std::string_view rest) {
  std::string out(text);
  out.append(rest);
  return out;
}

// Answers a Status rather than a bare error. In the functions that answer an optional Status,
// returning this therefore means "the name is mine, and it failed", not nullopt.
json::Status fail(std::string message) { return std::unexpected(std::move(message)); }

// ---- Sections behind a list prefix ---------------------------------------------------------

void pad_dx7(std::vector<float>& list, float pad) {
  // Grows only: values already present stay, and a longer list is not cut.
  if (list.size() < kDx7Operators) list.resize(kDx7Operators, pad);
}

// "Dx7Ratio<k>" / "Dx7Level<k>" with k 1..6: the operator's 0-based index.
std::optional<std::size_t> dx7_operator(std::string_view field, std::string_view prefix) {
  // Everything after the prefix must be the number, so "Dx7Ratio3" gives index 2 and "Dx7Ratio3x"
  // gives nothing. "Dx7Ratio7" gives nothing either and ends as an unknown oscillator field.
  if (!field.starts_with(prefix)) return std::nullopt;
  const auto k = flat_name::parse_unsigned(field.substr(prefix.size()));
  if (!k || *k < 1 || *k > kDx7Operators) return std::nullopt;
  return static_cast<std::size_t>(*k - 1);
}

// Needs n to be 1 or 2, which both callers ensure; it is not checked again here. The list is
// padded first so that noise[n - 1] exists even in a patch that carries no noise entries.
json::Status set_noise_field(SynthParams& params, std::uint64_t n, std::string_view field, float v) {
  flat_name::pad_noise(params);
  NoiseDto& noise = params.noise[static_cast<std::size_t>(n - 1)];
  if (set_by_rows<NoiseDto>(kNoiseRows, noise, field, v)) return {};
  // Names such as "EnvAttack" are not in the noise table and fall to the source's own envelope.
  if (set_by_rows<EnvDto>(kSourceEnvRows, noise.env, field, v)) return {};
  return fail(with_text("unknown noise oscillator field: ", field));
}

// The index check has to pass before envs is read, because envelopes are not padded: "env7Attack"
// on a patch with three envelopes answers "no ENV 7". A bare "env2" has an empty field, which
// matches no row and is refused.
json::Status set_env(SynthParams& params, const flat_name::Indexed& at, float v) {
  if (auto s = flat_name::check_env_index(params, at.index); !s) return s;
  EnvDto& env = params.envs[static_cast<std::size_t>(at.index - 1)];
  if (set_by_rows<EnvDto>(kEnvRows, env, at.field, v)) return {};
  return fail(with_text("unknown ENV field: ", at.field));
}

// Works like set_env: the number of LFOs the patch holds sets the upper limit, and none is
// created.
json::Status set_lfo(SynthParams& params, const flat_name::Indexed& at, float v) {
  if (auto s = flat_name::check_lfo_index(params, at.index); !s) return s;
  LfoDto& lfo = params.lfos[static_cast<std::size_t>(at.index - 1)];
  if (set_by_rows<LfoDto>(kLfoRows, lfo, at.field, v)) return {};
  return fail(with_text("unknown LFO field: ", at.field));
}

// Tries the places a field can live in, from the oscillator's rows through its envelope and
// operator lists to Ring, and stops at the first that knows it.
json::Status set_osc(SynthParams& params, const flat_name::Indexed& at, float v) {
  // Numbers 9 and 10 are the two noise sources, so "osc9Level" writes noise 1. This has to come
  // before the index check, which measures the number against the oscillator list.
  if (at.index == 9 || at.index == 10) return set_noise_field(params, at.index - 8, at.field, v);
  if (auto s = flat_name::check_osc_index(params, at.index); !s) return s;
  OscDto& osc = params.oscs[static_cast<std::size_t>(at.index - 1)];
  if (set_by_rows<OscDto>(kOscRows, osc, at.field, v)) return {};
  if (set_by_rows<EnvDto>(kSourceEnvRows, osc.env, at.field, v)) return {};
  if (const auto k = dx7_operator(at.field, "Dx7Ratio")) {
    // Padding before the write keeps the index in bounds: dx7_operator answers 0 to 5, and the
    // list now has at least six entries.
    pad_dx7(osc.dx7Ratios, kDx7RatioPad);
    osc.dx7Ratios[*k] = convert(kDx7Ratio, v);
    return {};
  }
  if (const auto k = dx7_operator(at.field, "Dx7Level")) {
    pad_dx7(osc.dx7Levels, kDx7LevelPad);
    osc.dx7Levels[*k] = convert(kDx7Level, v);
    return {};
  }
  // Any oscillator present in the patch leads to the same field, so "osc1Ring" and "osc2Ring"
  // overwrite each other. The number must still name an existing oscillator.
  if (at.field == "Ring") {
    params.ringAmount = convert(kRing, v);  // the patch's ring depth, not the oscillator's
    return {};
  }
  return fail(with_text("unknown oscillator field: ", at.field));
}

json::Status set_noise(SynthParams& params, const flat_name::Indexed& at, float v) {
  // The patch is not consulted: the two sources count as existing, and set_noise_field creates
  // whatever is absent.
  if (auto s = flat_name::check_noise_index(at.index); !s) return s;
  return set_noise_field(params, at.index, at.field, v);
}

// ---- Sequencer tracks and steps -------------------------------------------------------------

void pad_tracks(SeqDto& seq) {
  // Never shortens the list; added tracks are default ones with whatever steps a default track
  // has, so a step write also needs pad_steps.
  if (seq.tracks.size() < kSeqTrackCount) seq.tracks.resize(kSeqTrackCount);
}

void pad_steps(SeqTrackDto& track) {
  if (track.steps.size() < kSeqStepCount) track.steps.resize(kSeqStepCount);
}

// Afterwards each track has at least kSeqStepCount steps, so a bulk value also reaches steps the
// patch had left out.
void pad_all_steps(SeqDto& seq) {
  pad_tracks(seq);
  for (SeqTrackDto& track : seq.tracks) pad_steps(track);
}

// The counts in these two texts are written out by hand and have to follow kSeqTrackCount and
// kSeqStepCount if those change.
constexpr std::string_view kTracksMessage = "sequencer tracks are 1 to 8";
constexpr std::string_view kStepsMessage = "a track has 64 steps";

// The bulk names: every step of every track, or every track's length.
bool set_seq_bulk(SeqDto& seq, std::string_view name, float v) {
  if (name == "seqLength") {
    // Padding comes first so that a patch without tracks still gets the length on all of them.
    pad_all_steps(seq);
    for (SeqTrackDto& track : seq.tracks) store(track.length, kTrackLength, v);
    return true;
  }
  // Translates the bulk name into the field name used by kStepRows, so a bulk change and a single
  // step share one rule and its limits. A name that is none of these returns before anything is
  // padded.
  std::string_view field;
  if (name == "seqGate") field = "Gate";
  else if (name == "seqVelocity") field = "Velocity";
  else if (name == "seqChance") field = "Chance";
  else return false;
  // The pointer is used below without a null test, because the three fields chosen above are all
  // in kStepRows. Renaming one of those rows means changing the name here too.
  const Row<SeqStepDto>* row = find_row<SeqStepDto>(kStepRows, field);
  pad_all_steps(seq);
  for (SeqTrackDto& track : seq.tracks)
    for (SeqStepDto& step : track.steps) apply(*row, step, v);
  return true;
}

// seqTrack<T><Field>; nullopt when the name is not a track name.
std::optional<json::Status> set_seq_track(SeqDto& seq, std::string_view name, float v) {
  const auto at = flat_name::split_indexed(name, "seqTrack");
  if (!at) return std::nullopt;
  // The number is checked before the padding, so a track out of range leaves the sequencer as it
  // was.
  if (at->index < 1 || at->index > kSeqTrackCount) return fail(std::string(kTracksMessage));
  pad_tracks(seq);
  SeqTrackDto& track = seq.tracks[static_cast<std::size_t>(at->index - 1)];
  if (at->field == "On") {
    store(track.on, on_off, v);
    return json::Status{};
  }
  if (at->field == "Length") {
    store(track.length, kTrackLength, v);
    return json::Status{};
  }
  return fail(with_text("unknown sequencer track field: ", at->field));
}

// seqStep<T>_<S><Field>; nullopt when the name is not a step name.
std::optional<json::Status> set_seq_step(SeqDto& seq, std::string_view name, float v) {
  constexpr std::string_view kPrefix = "seqStep";
  // Takes the name apart from the left: "seqStep2_5Gate" loses its prefix, "2" before the
  // underscore is the track, and "_5Gate" splits into step 5 and field "Gate".
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const std::string_view rest = name.substr(kPrefix.size());
  const std::size_t underscore = rest.find('_');
  // A name of the wrong shape answers nullopt, here and in the next tests, so it finally counts as
  // an unknown parameter. Only a well-formed name can earn the track, step or field messages
  // below.
  if (underscore == std::string_view::npos) return std::nullopt;
  const auto t = flat_name::parse_unsigned(rest.substr(0, underscore));
  if (!t) return std::nullopt;
  // The underscore is left in the text on purpose, since it serves as the prefix split_indexed
  // expects.
  const auto s = flat_name::split_indexed(rest.substr(underscore), "_");
  if (!s || s->field.empty()) return std::nullopt;
  if (*t < 1 || *t > kSeqTrackCount) return fail(std::string(kTracksMessage));
  if (s->index < 1 || s->index > kSeqStepCount) return fail(std::string(kStepsMessage));
  pad_tracks(seq);
  SeqTrackDto& track = seq.tracks[static_cast<std::size_t>(*t - 1)];
  // Only the addressed track gets its steps filled up; the others keep their lists.
  pad_steps(track);
  SeqStepDto& step = track.steps[static_cast<std::size_t>(s->index - 1)];
  if (set_by_rows<SeqStepDto>(kStepRows, step, s->field, v)) return json::Status{};
  return fail(with_text("unknown sequencer step field: ", s->field));
}

// tuningCent<D>; nullopt when the name is not a degree name.
std::optional<json::Status> set_tuning_cent(SynthParams& params, std::string_view name, float v) {
  constexpr std::string_view kPrefix = "tuningCent";
  if (!name.starts_with(kPrefix)) return std::nullopt;
  const auto d = flat_name::parse_unsigned(name.substr(kPrefix.size()));
  if (!d) return std::nullopt;
  if (*d < 1 || *d > kTuningDegrees) return fail("tuning degrees are 1-12");
  // Brings the list to exactly kTuningDegrees entries: absent degrees start at 0, and entries
  // beyond the last degree are cut off.
  params.tuningCents.resize(kTuningDegrees, 0.0f);
  // Degrees count from 1 in the name, so "tuningCent3" with 150 stores 100 at index 2.
  params.tuningCents[static_cast<std::size_t>(*d - 1)] = convert(range(-100, 100), v);
  return json::Status{};
}

bool set_exact(SynthParams& params, std::string_view name, float v) {
  // The chain stops at the first table that knows the name, so later ones are not consulted. The
  // result says only whether the name was found; these writes cannot fail.
  return set_by_rows<SynthParams>(kTopRows, params, name, v) ||
         set_by_rows<VcaDto>(kVcaRows, params.vca, name, v) ||
         set_by_rows<DFilterDto>(kDFilterRows, params.dfilter, name, v) ||
         set_by_rows<AFilterDto>(kAFilterRows, params.afilter, name, v) ||
         set_by_rows<ParticleDto>(kParticleRows, params.particle, name, v) ||
         set_by_rows<ArpDto>(kArpRows, params.arp, name, v) ||
         set_by_rows<SeqDto>(kSeqRows, params.seq, name, v) || set_seq_bulk(params.seq, name, v) ||
         set_by_rows<FxDto>(kFxRows, params.fx, name, v);
}

}  // namespace

// ---- Shared grammar pieces ------------------------------------------------------------------

namespace flat_name {

// Splits "osc12Level" into 12 and "Level". At least one digit must follow the prefix, which keeps
// a word that merely begins with the same letters from being claimed by a list. The field may come
// out empty, and no plus sign is accepted, unlike in parse_unsigned.
std::optional<Indexed> split_indexed(std::string_view name, std::string_view prefix) {
  if (!name.starts_with(prefix)) return std::nullopt;
  const std::string_view rest = name.substr(prefix.size());
  std::size_t digits = 0;
  while (digits < rest.size() && rest[digits] >= '0' && rest[digits] <= '9') ++digits;
  if (digits == 0) return std::nullopt;
  Indexed out;
  const auto [end, ec] = std::from_chars(rest.data(), rest.data() + digits, out.index);
  // A number too large for 64 bits makes the whole name unrecognised instead of giving a wrapped
  // index.
  if (ec != std::errc{} || end != rest.data() + digits) return std::nullopt;
  out.field = rest.substr(digits);
  return out;
}

// The whole text must be the number, with at most one leading plus: "+5" gives 5, while "5x",
// "++5" and an empty text give nothing.
std::optional<std::uint64_t> parse_unsigned(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  // The empty test comes first because front() may not be called on an empty view, and a lone "+"
  // is empty by now.
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Numbers count from 1, so n equal to the list's size is the last valid one. Zero is refused
// because set_env subtracts 1 from the unsigned number.
json::Status check_env_index(const SynthParams& params, std::uint64_t n) {
  if (n == 0) return fail("ENV numbers start at 1");
  if (n > params.envs.size()) return fail(with_number("no ENV ", n));
  return {};
}

json::Status check_lfo_index(const SynthParams& params, std::uint64_t n) {
  if (n == 0) return fail("LFO numbers start at 1");
  if (n > params.lfos.size()) return fail(with_number("no LFO ", n));
  return {};
}

// Measures against the oscillator list alone; set_osc takes out 9 and 10, the noise sources,
// before calling this.
json::Status check_osc_index(const SynthParams& params, std::uint64_t n) {
  if (n == 0) return fail("oscillator numbers start at 1");
  if (n > params.oscs.size()) return fail(with_number("no oscillator ", n));
  return {};
}

json::Status check_noise_index(std::uint64_t n) {
  if (n != 1 && n != 2) return fail("noise oscillators are 1 and 2");
  return {};
}

void pad_noise(SynthParams& params) {
  // An entry already there is kept, and the ones added come from default_noise() rather than a
  // bare NoiseDto.
  if (params.noise.size() < 2) params.noise.resize(2, default_noise());
}

std::string unknown_parameter(std::string_view name) { return with_text("unknown parameter: ", name); }

}  // namespace flat_name

// The order matters: a name that splits as a numbered list belongs to that list for good, and its
// error is final. "osc3Tune" with 150 reaches oscs[2] and stores 100. A name that nothing claims
// leaves the patch unchanged.
json::Status set_param_value(SynthParams& params, std::string_view name, float value) {
  if (const auto at = flat_name::split_indexed(name, "env")) return set_env(params, *at, value);
  if (const auto at = flat_name::split_indexed(name, "lfo")) return set_lfo(params, *at, value);
  if (const auto at = flat_name::split_indexed(name, "osc")) return set_osc(params, *at, value);
  if (const auto at = flat_name::split_indexed(name, "noise")) return set_noise(params, *at, value);
  if (set_exact(params, name, value)) return {};
  // The test asks whether the optional holds anything, that is whether the name belonged to this
  // section, and not whether the write succeeded. An error inside it is returned as it stands, so
  // the later sections are not tried.
  if (auto s = set_seq_track(params.seq, name, value)) return *s;
  if (auto s = set_seq_step(params.seq, name, value)) return *s;
  if (auto s = set_tuning_cent(params, name, value)) return *s;
  return fail(flat_name::unknown_parameter(name));
}

}  // namespace moravox
