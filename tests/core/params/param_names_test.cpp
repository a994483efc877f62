/*
 * Checks set_param_value by setting one flat name at a time on a copy of a patch and comparing
 * JSON snapshots taken before and after. A table row turns into concrete names and pointers
 * through targets, and its Rule goes through expected_number and expected_value to give the JSON
 * the snapshot must show. The diff of the two snapshots then proves that no other path moved.
 * Names that reach into the sequencer, the operator lists or the tuning degrees have tests of
 * their own, because setting them can also lengthen lists. The last test covers refused names: the
 * exact message, and the padding a refused call still leaves behind. Each probe starts from a
 * fresh copy, so no result depends on the one before it.
 */
#include "params/param_names.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "json/json_write.hpp"
#include "params/patch_value.hpp"
#include "params/patchdiff.hpp"

namespace moravox {
namespace {

using json::Json;

// ---- The rule of every row of the setter table, computed independently -------------------
// Evaluated here in double precision, independently of the setter's own conversions. Every
// clamped rule sends NaN to its lower bound.

enum class Kind { Raw, Switch, Range, AtLeast, RoundRange, RangeRound, RangeTrunc, Round, AbsAtMost, Solo, TuningRoot, LowBits16 };

// How one setter turns the float it is given into the stored number. What lo and hi mean depends
// on kind, and kinds that need no limits leave them at 0. The helpers below are the short way to
// write a rule in a table row.
struct Rule {
  Kind kind;
  double lo = 0;
  double hi = 0;
};

// No conversion at all, so an infinity or NaN goes into the field as it is; expected_value then
// expects null for a float field.
Rule raw() { return {Kind::Raw}; }
Rule sw() { return {Kind::Switch}; }
Rule rng(double lo, double hi) { return {Kind::Range, lo, hi}; }
Rule at_least(double lo) { return {Kind::AtLeast, lo}; }
// Rounds first and clamps second, where rng_round does the reverse. With whole-number bounds, as
// in every row here, both orders give the same result: 40 in 0 to 17 is 17 either way.
Rule round_rng(double lo, double hi) { return {Kind::RoundRange, lo, hi}; }
Rule rng_round(double lo, double hi) { return {Kind::RangeRound, lo, hi}; }
// Drops the fraction after clamping, so 2.7 becomes 2, where the two rounding rules give 3. Mixing
// them up shows only on probes with a fraction of a half or more.
Rule rng_trunc(double lo, double hi) { return {Kind::RangeTrunc, lo, hi}; }
Rule rounded() { return {Kind::Round}; }
Rule abs_at_most(double hi) { return {Kind::AbsAtMost, 0, hi}; }
// Carries no bounds, because the limits -1, 0 and 9 are written out in expected_number.
Rule solo() { return {Kind::Solo}; }
Rule tuning_root() { return {Kind::TuningRoot}; }
Rule low_bits16() { return {Kind::LowBits16}; }

// The bounds as the 32-bit field holds them (0.001 is not exact in binary).
double bound(double b) { return static_cast<float>(b); }

// The NaN test has to be explicit: both comparisons are false for NaN, so without it NaN would
// fall through and be returned as the value.
double clamp(double v, double lo, double hi) {
  if (std::isnan(v) || v < lo) return lo;
  return v > hi ? hi : v;
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. Infinities and NaN pass through
// unchanged, which leaves it to a following clamp, if the rule has one, to bring them into range.
double round_away(double v) { return std::isfinite(v) ? std::round(v) : v; }

// Computes the number a field should hold after value is set under rule r. The work is done in
// double, which holds every float exactly, so only the bounds need bringing to float precision
// first. The result is still a plain number; expected_value gives it the JSON kind of the field.
double expected_number(Rule r, float value) {
  const double v = value;
  const double lo = bound(r.lo);
  const double hi = bound(r.hi);
  switch (r.kind) {
    case Kind::Raw: return v;
    // The comparison is strict: 0.5 is off and 0.51 is on. NaN compares false and so counts as
    // off.
    case Kind::Switch: return v > 0.5 ? 1 : 0;
    case Kind::Range: return clamp(v, lo, hi);
    // There is no upper limit, so positive infinity comes back as it is, while negative infinity
    // and NaN give lo.
    case Kind::AtLeast: return std::isnan(v) || v < lo ? lo : v;
    case Kind::RoundRange: return clamp(round_away(v), lo, hi);
    case Kind::RangeRound: return std::round(clamp(v, lo, hi));
    case Kind::RangeTrunc: return std::trunc(clamp(v, lo, hi));
    case Kind::Round: return round_away(v);
    // The sign is dropped before the limit applies. With a limit of 24, -7 gives 7 and -30 gives
    // 24.
    case Kind::AbsAtMost: return clamp(std::fabs(v), 0, hi);
    // The sign is tested before rounding, so -0.2 gives -1 although it would round to zero. From
    // zero up the value is rounded and held to 0 to 9: 3.6 gives 4 and 12 gives 9. NaN is not
    // below zero, so it reaches the clamp and gives 0.
    case Kind::Solo: return v < 0 ? -1 : clamp(round_away(v), 0, 9);
    case Kind::TuningRoot: {
      // The value is held to the 32-bit signed range before the cast, because casting an infinity
      // to an integer is undefined. Positive infinity becomes 2147483647, which leaves 7 after the
      // division by 12.
      const double r32 = std::isnan(v) ? 0 : clamp(std::round(v), -2147483648.0, 2147483647.0);
      const auto i = static_cast<std::int64_t>(r32);
      // The remainder in C++ takes the sign of the dividend, so 12 is added and the remainder
      // taken again to land in 0 to 11. For -1 that is -1, then 11, then 11; for 23.5, rounded to
      // 24, it is 0, then 12, then 0.
      return static_cast<double>(((i % 12) + 12) % 12);
    }
    case Kind::LowBits16: {
      // Negative input and NaN count as 0, and large input stops at the greatest 32-bit unsigned
      // value, so the cast below is always defined. Positive infinity therefore ends as 65535.
      const double whole = std::isnan(v) || v < 0 ? 0 : std::trunc(std::min(v, 4294967295.0));
      // Keeps the lower sixteen bits by remainder, not by clamping: 65537 gives 1, and 300 stays
      // 300.
      return static_cast<double>(static_cast<std::uint64_t>(whole) % 65536);
    }
  }
  // Every Kind returns inside the switch; this line only gives the function a result for a value
  // outside the enumerators.
  return v;
}

// The value the snapshot must show, in the kind of the field as it was before.
Json expected_value(const Json& before, Rule r, float v) {
  // The kind is read from the snapshot taken before the call, so a setter that changed a field
  // from a whole number to a float would not match. The casts below rely on the rule suiting the
  // field: a rule that yields -1 for an unsigned field would make the conversion undefined.
  const double e = expected_number(r, v);
  if (before.is_boolean()) return Json(e != 0);
  // Asked before the general integer question, so that an unsigned field gets an unsigned
  // expectation and not a signed one.
  if (before.is_number_unsigned()) return Json(static_cast<std::uint64_t>(e));
  if (before.is_number_integer()) return Json(static_cast<std::int64_t>(e));
  const float f = static_cast<float>(e);
  // A float that is not finite is expected as null. This happens for raw rows on the infinities
  // and NaN, and for at_least rows on positive infinity.
  if (!std::isfinite(f)) return Json(nullptr);
  // Narrowed to float and widened again, so that the number compared is one a float field can
  // really hold.
  return Json(static_cast<double>(f));
}

const float kProbes[] = {
    -std::numeric_limits<float>::infinity(), -1e9f, -300.0f, -100.5f, -64.5f, -24.5f, -2.5f, -1.0f, -0.2f,
    -0.0f, 0.0f, 0.00005f, 0.3f, 0.5f, 0.51f, 1.0f, 1.5f, 2.5f, 2.7f, 3.6f, 12.4f, 16.9f, 23.5f, 40.0f, 63.5f,
    100.0f, 150.0f, 199.5f, 300.0f, 65537.0f, 1e9f, std::numeric_limits<float>::infinity(),
    std::numeric_limits<float>::quiet_NaN()};

// ---- The setter table: every flat name, where it lands and its rule ----------------------

enum class Section { Exact, Env, Lfo, Osc, Noise };

// One setter, which may stand for several names. The Env row "Attack" with path "/envs/{i}/attack"
// stands for env1Attack to env5Attack, landing in list entries 0 to 4.
struct SetterRow {
  Section section;
  const char* name;  // the flat name, or the field behind the section prefix
  const char* path;  // JSON Pointer into the snapshot; {i} is the list index
  Rule rule;
};

// The bounds are written by hand and not read from the setter, so a limit changed there must be
// changed here as well. Similar names can have different rules: arpDivision truncates and
// seqDivision rounds, so 2.7 gives 2 and 3. Only names listed here are tried by the row test, so a
// new parameter goes unchecked until it has a row.
const SetterRow kRows[] = {
    {Section::Exact, "fmOn", "/fmOn", sw()},
    {Section::Exact, "ringOn", "/ringOn", sw()},
    {Section::Exact, "mono", "/mono", sw()},
    {Section::Exact, "mpe", "/mpe", sw()},
    {Section::Exact, "analogOn", "/analogOn", sw()},
    {Section::Exact, "solo", "/solo", solo()},
    {Section::Exact, "glide", "/glide", rng(0, 5)},
    {Section::Exact, "level", "/level", rng(0, 128)},
    {Section::Exact, "pan", "/pan", raw()},
    {Section::Exact, "voices", "/voices", rng_trunc(1, 16)},
    {Section::Exact, "analog", "/analog", rng(0, 1)},
    {Section::Exact, "modIndex", "/modIndex", raw()},
    {Section::Exact, "algorithm", "/algorithm", rng_trunc(0, 69)},
    {Section::Exact, "bendRange", "/bendRange", abs_at_most(24)},
    {Section::Exact, "finalGain", "/finalGain", rng(0, 2)},
    {Section::Exact, "globalPitch", "/globalPitch", rng(-24, 24)},
    {Section::Exact, "ringAmount", "/ringAmount", rng(0, 1)},
    {Section::Exact, "tuningRoot", "/tuningRoot", tuning_root()},
    {Section::Exact, "vcaOscsLevel", "/vca/oscsLevel", rng(0, 128)},
    {Section::Exact, "vcaLevel", "/vca/vcaLevel", rng(0, 128)},
    {Section::Exact, "vcaInitialLevel", "/vca/initialLevel", rng(0, 128)},
    {Section::Exact, "vcaLfo3Amount", "/vca/lfo3Amount", rng(-64, 64)},
    {Section::Exact, "vcaVelocityEnv", "/vca/velocityEnv", rng(-64, 64)},
    {Section::Exact, "vcaPolyat", "/vca/polyat", rng(-64, 64)},
    {Section::Exact, "dFilterMorph", "/dfilter/morphDrive", rng(0, 128)},
    {Section::Exact, "dFilterCutoff", "/dfilter/cutoff", rng(0, 128)},
    {Section::Exact, "dFilterReso", "/dfilter/reso", rng(0, 128)},
    {Section::Exact, "dFilterEnvAmt", "/dfilter/envAmt", rng(-64, 64)},
    {Section::Exact, "dFilterLfoAmt", "/dfilter/lfoAmt", rng(-64, 64)},
    {Section::Exact, "dFilterKeytrack", "/dfilter/keytrack", rng(-200, 200)},
    {Section::Exact, "dFilterLevel", "/dfilter/level", rng(0, 128)},
    {Section::Exact, "aFilterPreDrive", "/afilter/preDrive", rng(0, 128)},
    {Section::Exact, "aFilterCutoff", "/afilter/cutoff", rng(0, 128)},
    {Section::Exact, "aFilterReso", "/afilter/reso", rng(0, 128)},
    {Section::Exact, "aFilterEnvAmt", "/afilter/envAmt", rng(-64, 64)},
    {Section::Exact, "aFilterLfoAmt", "/afilter/lfoAmt", rng(-64, 64)},
    {Section::Exact, "aFilterKeytrack", "/afilter/keytrack", rng(-200, 200)},
    {Section::Exact, "particleOn", "/particle/on", sw()},
    {Section::Exact, "particleMix", "/particle/mix", rng(0, 1)},
    {Section::Exact, "particleSize", "/particle/size", rng(0, 1)},
    {Section::Exact, "particleDensity", "/particle/density", rng(0, 1)},
    {Section::Exact, "particleSpread", "/particle/spread", rng(0, 1)},
    {Section::Exact, "particlePitch", "/particle/pitch", rng(0, 1)},
    {Section::Exact, "arpGate", "/arp/gate", rng(5, 150)},
    {Section::Exact, "arpTempo", "/arp/tempo", rng(30, 240)},
    {Section::Exact, "arpSwing", "/arp/swing", rng(25, 75)},
    {Section::Exact, "arpRatchet", "/arp/ratchet", rng(0, 127)},
    {Section::Exact, "arpChance", "/arp/chance", rng(0, 100)},
    {Section::Exact, "arpDivision", "/arp/division", rng_trunc(0, 17)},
    {Section::Exact, "arpLength", "/arp/length", rng_round(0, 32)},
    {Section::Exact, "arpOctaveRange", "/arp/octaveRange", rng_round(1, 6)},
    {Section::Exact, "arpMidiTempo", "/arp/midiTempo", sw()},
    {Section::Exact, "seqOn", "/seq/enabled", sw()},
    {Section::Exact, "seqLatch", "/seq/latch", sw()},
    {Section::Exact, "seqSwing", "/seq/swing", rng(25, 75)},
    {Section::Exact, "seqDivision", "/seq/division", round_rng(0, 17)},
    {Section::Exact, "seqMidiTempo", "/seq/midiTempo", sw()},
    {Section::Env, "Delay", "/envs/{i}/delay", at_least(0)},
    {Section::Env, "Attack", "/envs/{i}/attack", at_least(0.0001)},
    {Section::Env, "Hold", "/envs/{i}/hold", at_least(0)},
    {Section::Env, "Decay", "/envs/{i}/decay", at_least(0.0001)},
    {Section::Env, "Sustain", "/envs/{i}/sustain", rng(0, 1)},
    {Section::Env, "Release", "/envs/{i}/release", at_least(0.0001)},
    {Section::Env, "AttackCurve", "/envs/{i}/attackCurve", rng(-64, 64)},
    {Section::Env, "DecayCurve", "/envs/{i}/decayCurve", rng(-64, 64)},
    {Section::Env, "ReleaseCurve", "/envs/{i}/releaseCurve", rng(-64, 64)},
    {Section::Env, "Quantize", "/envs/{i}/quantize", rng(0, 128)},
    {Section::Env, "Level", "/envs/{i}/level", rng(0, 128)},
    {Section::Env, "VelCurve", "/envs/{i}/velCurve", rng(-64, 64)},
    {Section::Env, "VelEnv", "/envs/{i}/velEnv", rng(-64, 64)},
    {Section::Env, "Legato", "/envs/{i}/legato", sw()},
    {Section::Env, "Reset", "/envs/{i}/reset", sw()},
    {Section::Env, "Freerun", "/envs/{i}/freerun", sw()},
    {Section::Env, "Invert", "/envs/{i}/invert", sw()},
    {Section::Lfo, "Rate", "/lfos/{i}/rate", rng(0.001, 200)},
    {Section::Lfo, "Amount", "/lfos/{i}/amount", raw()},
    {Section::Lfo, "Delay", "/lfos/{i}/delay", rng(0, 60)},
    {Section::Lfo, "FadeIn", "/lfos/{i}/fadeIn", rng(0, 600)},
    {Section::Lfo, "Phase", "/lfos/{i}/phase", rng(0, 360)},
    {Section::Lfo, "Level", "/lfos/{i}/level", rng(0, 1)},
    {Section::Lfo, "Quantize", "/lfos/{i}/quantize", rng(0, 32)},
    {Section::Lfo, "Smooth", "/lfos/{i}/smooth", rng(0, 1)},
    {Section::Lfo, "Div", "/lfos/{i}/div", round_rng(0, 23)},
    {Section::Lfo, "Steps", "/lfos/{i}/steps", rng(2, 64)},
    {Section::Lfo, "OneShot", "/lfos/{i}/oneShot", sw()},
    {Section::Lfo, "Sync", "/lfos/{i}/sync", sw()},
    {Section::Lfo, "MidiTempo", "/lfos/{i}/midiTempo", sw()},
    {Section::Lfo, "SemiLock", "/lfos/{i}/semiLock", sw()},
    {Section::Osc, "On", "/oscs/{i}/on", sw()},
    {Section::Osc, "Octave", "/oscs/{i}/octave", round_rng(-4, 4)},
    {Section::Osc, "Tune", "/oscs/{i}/tune", rng(-100, 100)},
    {Section::Osc, "Ratio", "/oscs/{i}/ratio", raw()},
    {Section::Osc, "Level", "/oscs/{i}/level", raw()},
    {Section::Osc, "Pan", "/oscs/{i}/pan", rng(0, 1)},
    {Section::Osc, "Width", "/oscs/{i}/width", rng(0, 128)},
    {Section::Osc, "Invert", "/oscs/{i}/invert", sw()},
    {Section::Osc, "Phase", "/oscs/{i}/phase", rng(0, 360)},
    {Section::Osc, "Feedback", "/oscs/{i}/feedback", rng(0, 100)},
    {Section::Osc, "Keytrack", "/oscs/{i}/keytrack", rng(-200, 200)},
    {Section::Osc, "InitialLevel", "/oscs/{i}/initialLevel", rng(0, 128)},
    {Section::Osc, "EnvLevel", "/oscs/{i}/envLevel", rng(-128, 128)},
    {Section::Osc, "Velocity", "/oscs/{i}/velocity", rng(-64, 64)},
    {Section::Osc, "Polyat", "/oscs/{i}/polyat", rng(-64, 64)},
    {Section::Osc, "EnvDelay", "/oscs/{i}/env/delay", at_least(0)},
    {Section::Osc, "EnvAttack", "/oscs/{i}/env/attack", at_least(0.0001)},
    {Section::Osc, "EnvHold", "/oscs/{i}/env/hold", at_least(0)},
    {Section::Osc, "EnvDecay", "/oscs/{i}/env/decay", at_least(0.0001)},
    {Section::Osc, "EnvSustain", "/oscs/{i}/env/sustain", rng(0, 1)},
    {Section::Osc, "EnvRelease", "/oscs/{i}/env/release", at_least(0.0001)},
    {Section::Osc, "SuperDetune", "/oscs/{i}/superDetune", rng(0, 1)},
    {Section::Osc, "SuperMix", "/oscs/{i}/superMix", rng(0, 1)},
    {Section::Osc, "KsDamping", "/oscs/{i}/ksDamping", rng(0, 1)},
    {Section::Osc, "KsBrightness", "/oscs/{i}/ksBrightness", rng(0, 1)},
    {Section::Osc, "KsDispersion", "/oscs/{i}/ksDispersion", rng(0, 1)},
    {Section::Osc, "KsDecay", "/oscs/{i}/ksDecay", rng(0, 1)},
    {Section::Osc, "KsSub", "/oscs/{i}/ksSub", sw()},
    {Section::Osc, "Dx7Algorithm", "/oscs/{i}/dx7Algorithm", rng(0, 31)},
    {Section::Osc, "Dx7Feedback", "/oscs/{i}/dx7Feedback", rng(0, 1)},
    {Section::Osc, "Dx7Decay", "/oscs/{i}/dx7Decay", rng(0, 1)},
    {Section::Osc, "Ring", "/ringAmount", rng(0, 1)},
    {Section::Noise, "On", "/noise/{i}/on", sw()},
    {Section::Noise, "Level", "/noise/{i}/level", rng(0, 1)},
    {Section::Noise, "Pan", "/noise/{i}/pan", rng(0, 1)},
    {Section::Noise, "Invert", "/noise/{i}/invert", sw()},
    {Section::Noise, "InitialLevel", "/noise/{i}/initialLevel", rng(0, 128)},
    {Section::Noise, "EnvLevel", "/noise/{i}/envLevel", rng(-128, 128)},
    {Section::Noise, "Velocity", "/noise/{i}/velocity", rng(-64, 64)},
    {Section::Noise, "Polyat", "/noise/{i}/polyat", rng(-64, 64)},
    {Section::Noise, "EnvDelay", "/noise/{i}/env/delay", at_least(0)},
    {Section::Noise, "EnvAttack", "/noise/{i}/env/attack", at_least(0.0001)},
    {Section::Noise, "EnvHold", "/noise/{i}/env/hold", at_least(0)},
    {Section::Noise, "EnvDecay", "/noise/{i}/env/decay", at_least(0.0001)},
    {Section::Noise, "EnvSustain", "/noise/{i}/env/sustain", rng(0, 1)},
    {Section::Noise, "EnvRelease", "/noise/{i}/env/release", at_least(0.0001)},
    {Section::Exact, "fxDrumboxVolume", "/fx/drumboxVolume", rng(0, 4)},
    {Section::Exact, "fxDrumboxTone", "/fx/drumboxTone", rng(0, 1)},
    {Section::Exact, "fxDrumboxDrift", "/fx/drumboxDrift", rng(0, 1.5)},
    {Section::Exact, "fxDrumboxButtons", "/fx/drumboxButtons", low_bits16()},
    {Section::Exact, "fxDrumboxMidiTempo", "/fx/drumboxMidiTempo", sw()},
    {Section::Exact, "fxDrumboxMidiGm", "/fx/drumboxMidiGm", sw()},
    {Section::Exact, "fxChorusRate", "/fx/chorusRate", raw()},
    {Section::Exact, "fxChorusDepth", "/fx/chorusDepth", raw()},
    {Section::Exact, "fxChorusOffset", "/fx/chorusOffset", raw()},
    {Section::Exact, "fxChorusFeedback", "/fx/chorusFeedback", raw()},
    {Section::Exact, "fxChorusMix", "/fx/chorusMix", raw()},
    {Section::Exact, "fxFlangerRate", "/fx/flangerRate", raw()},
    {Section::Exact, "fxFlangerDepth", "/fx/flangerDepth", raw()},
    {Section::Exact, "fxFlangerOffset", "/fx/flangerOffset", raw()},
    {Section::Exact, "fxFlangerFeedback", "/fx/flangerFeedback", raw()},
    {Section::Exact, "fxFlangerMix", "/fx/flangerMix", raw()},
    {Section::Exact, "fxPhaserRate", "/fx/phaserRate", raw()},
    {Section::Exact, "fxPhaserDepth", "/fx/phaserDepth", raw()},
    {Section::Exact, "fxPhaserOffset", "/fx/phaserOffset", raw()},
    {Section::Exact, "fxPhaserFeedback", "/fx/phaserFeedback", raw()},
    {Section::Exact, "fxPhaserStages", "/fx/phaserStages", raw()},
    {Section::Exact, "fxPhaserMix", "/fx/phaserMix", raw()},
    {Section::Exact, "fxDistDrive", "/fx/distDrive", raw()},
    {Section::Exact, "fxDistTone", "/fx/distTone", raw()},
    {Section::Exact, "fxDistAsym", "/fx/distAsym", raw()},
    {Section::Exact, "fxDistCurve", "/fx/distCurve", raw()},
    {Section::Exact, "fxDistOutput", "/fx/distOutput", raw()},
    {Section::Exact, "fxDistMix", "/fx/distMix", raw()},
    {Section::Exact, "fxLofiBits", "/fx/lofiBits", raw()},
    {Section::Exact, "fxLofiRate", "/fx/lofiRate", raw()},
    {Section::Exact, "fxLofiTone", "/fx/lofiTone", raw()},
    {Section::Exact, "fxLofiMix", "/fx/lofiMix", raw()},
    {Section::Exact, "fxDelayTime", "/fx/delayTime", raw()},
    {Section::Exact, "fxDelayFeedback", "/fx/delayFeedback", raw()},
    {Section::Exact, "fxDelayWetTone", "/fx/delayWetTone", raw()},
    {Section::Exact, "fxDelayFeedbackTone", "/fx/delayFeedbackTone", raw()},
    {Section::Exact, "fxDelayTaps", "/fx/delayTaps", raw()},
    {Section::Exact, "fxDelayMix", "/fx/delayMix", raw()},
    {Section::Exact, "fxDelaySync", "/fx/delaySync", sw()},
    {Section::Exact, "fxDelayMidiTempo", "/fx/delayMidiTempo", sw()},
    {Section::Exact, "fxDelayDiv", "/fx/delayDiv", round_rng(0, 23)},
    {Section::Exact, "fxDelayLeftDiv", "/fx/delayLeftDiv", round_rng(0, 23)},
    {Section::Exact, "fxDelayRightDiv", "/fx/delayRightDiv", round_rng(0, 23)},
    {Section::Exact, "fxDelayLeftCount", "/fx/delayLeftCount", round_rng(0, 8)},
    {Section::Exact, "fxDelayRightCount", "/fx/delayRightCount", round_rng(0, 8)},
    {Section::Exact, "fxDelayPanSpeed", "/fx/delayPanSpeed", rng(0, 128)},
    {Section::Exact, "fxBbdTime", "/fx/bbdTime", rng(5, 500)},
    {Section::Exact, "fxBbdStages", "/fx/bbdStages", rounded()},
    {Section::Exact, "fxBbdFilter", "/fx/bbdFilter", rng(600, 10000)},
    {Section::Exact, "fxBbdFeedback", "/fx/bbdFeedback", rng(0, 128)},
    {Section::Exact, "fxBbdMix", "/fx/bbdMix", rng(0, 100)},
    {Section::Exact, "fxBbdModDepth", "/fx/bbdModDepth", rng(0, 128)},
    {Section::Exact, "fxBbdModRate", "/fx/bbdModRate", rng(0.05, 10)},
    {Section::Exact, "fxReverbPredelay", "/fx/reverbPredelay", raw()},
    {Section::Exact, "fxReverbTime", "/fx/reverbTime", raw()},
    {Section::Exact, "fxReverbSize", "/fx/reverbSize", raw()},
    {Section::Exact, "fxReverbDiffusion", "/fx/reverbDiffusion", raw()},
    {Section::Exact, "fxReverbDensity", "/fx/reverbDensity", raw()},
    {Section::Exact, "fxReverbErLevel", "/fx/reverbErLevel", raw()},
    {Section::Exact, "fxReverbModDepth", "/fx/reverbModDepth", raw()},
    {Section::Exact, "fxReverbModRate", "/fx/reverbModRate", raw()},
    {Section::Exact, "fxReverbWidth", "/fx/reverbWidth", raw()},
    {Section::Exact, "fxReverbTone", "/fx/reverbTone", raw()},
    {Section::Exact, "fxReverbHiDamp", "/fx/reverbHiDamp", raw()},
    {Section::Exact, "fxReverbLoDamp", "/fx/reverbLoDamp", raw()},
    {Section::Exact, "fxReverbMix", "/fx/reverbMix", raw()},
    {Section::Exact, "fxReverbShimmerPitch", "/fx/reverbShimmerPitch", round_rng(-24, 24)},
    {Section::Exact, "fxRotarySpeed", "/fx/rotarySpeed", raw()},
    {Section::Exact, "fxRotaryCrossover", "/fx/rotaryCrossover", raw()},
    {Section::Exact, "fxRotaryDepth", "/fx/rotaryDepth", raw()},
    {Section::Exact, "fxRotaryInertia", "/fx/rotaryInertia", raw()},
    {Section::Exact, "fxRotarySpread", "/fx/rotarySpread", raw()},
    {Section::Exact, "fxRotaryMix", "/fx/rotaryMix", raw()},
    {Section::Exact, "fxTremoloRate", "/fx/tremoloRate", raw()},
    {Section::Exact, "fxTremoloDepth", "/fx/tremoloDepth", raw()},
    {Section::Exact, "fxTremoloMix", "/fx/tremoloMix", raw()},
    {Section::Exact, "fxVibratoRate", "/fx/vibratoRate", raw()},
    {Section::Exact, "fxVibratoDepth", "/fx/vibratoDepth", raw()},
    {Section::Exact, "fxVibratoMix", "/fx/vibratoMix", raw()},
    {Section::Exact, "fxEqLowGain", "/fx/eqLowGain", rng(-24, 24)},
    {Section::Exact, "fxEqP1Gain", "/fx/eqP1Gain", rng(-24, 24)},
    {Section::Exact, "fxEqP2Gain", "/fx/eqP2Gain", rng(-24, 24)},
    {Section::Exact, "fxEqP3Gain", "/fx/eqP3Gain", rng(-24, 24)},
    {Section::Exact, "fxEqHighGain", "/fx/eqHighGain", rng(-24, 24)},
    {Section::Exact, "fxEqLowFreq", "/fx/eqLowFreq", rng(20, 1000)},
    {Section::Exact, "fxEqP1Freq", "/fx/eqP1Freq", rng(20, 8000)},
    {Section::Exact, "fxEqP2Freq", "/fx/eqP2Freq", rng(100, 12000)},
    {Section::Exact, "fxEqP3Freq", "/fx/eqP3Freq", rng(500, 16000)},
    {Section::Exact, "fxEqHighFreq", "/fx/eqHighFreq", rng(1000, 16000)},
    {Section::Exact, "fxEqP1Q", "/fx/eqP1Q", rng(0.1, 10)},
    {Section::Exact, "fxEqP2Q", "/fx/eqP2Q", rng(0.1, 10)},
    {Section::Exact, "fxEqP3Q", "/fx/eqP3Q", rng(0.1, 10)},
    {Section::Exact, "fxEqMix", "/fx/eqMix", rng(0, 100)},
    {Section::Exact, "fxWahRate", "/fx/wahRate", raw()},
    {Section::Exact, "fxWahDepth", "/fx/wahDepth", raw()},
    {Section::Exact, "fxWahCutoff", "/fx/wahCutoff", raw()},
    {Section::Exact, "fxWahQ", "/fx/wahQ", raw()},
    {Section::Exact, "fxWahMix", "/fx/wahMix", raw()},
    {Section::Exact, "fxAmpDrive", "/fx/ampDrive", raw()},
    {Section::Exact, "fxAmpPedalDrive", "/fx/ampPedalDrive", raw()},
    {Section::Exact, "fxAmpPedalTone", "/fx/ampPedalTone", raw()},
    {Section::Exact, "fxAmpPedalLevel", "/fx/ampPedalLevel", raw()},
    {Section::Exact, "fxAmpBass", "/fx/ampBass", raw()},
    {Section::Exact, "fxAmpMid", "/fx/ampMid", raw()},
    {Section::Exact, "fxAmpTreble", "/fx/ampTreble", raw()},
    {Section::Exact, "fxAmpPresence", "/fx/ampPresence", raw()},
    {Section::Exact, "fxAmpDepth", "/fx/ampDepth", raw()},
    {Section::Exact, "fxAmpMaster", "/fx/ampMaster", raw()},
    {Section::Exact, "fxAmpSag", "/fx/ampSag", raw()},
    {Section::Exact, "fxAmpSpeaker", "/fx/ampSpeaker", raw()},
    {Section::Exact, "fxAmpGate", "/fx/ampGate", raw()},
    {Section::Exact, "fxAmpOut", "/fx/ampOut", raw()},
    {Section::Exact, "fxAmpMix", "/fx/ampMix", raw()},
};

// Fills in only the first "{i}", which is three characters long. A path without one comes back
// unchanged, and that is how the "Ring" row works: osc1Ring to osc8Ring all point at the single
// "/ringAmount".
std::string replace_index(std::string path, std::size_t i) {
  const auto at = path.find("{i}");
  if (at != std::string::npos) path.replace(at, 3, std::to_string(i));
  return path;
}

// One concrete name to set and the one pointer that may change. Entries built without the third
// value, those of the Exact rows and of osc9 and osc10, keep the default and get the full set of
// probes.
struct Target {
  std::string name;
  std::string path;
  bool all_probes = true;  // list entries between the first and the last get a few probes
};

// A short set that still reaches both ends of a clamp, both sides of the switch threshold and a
// half to round, which keeps the number of snapshots down.
const float kFewProbes[] = {-1e9f, 0.5f, 0.51f, 2.5f, 1e9f};

// Every flat name a row stands for, with the path it must change.
std::vector<Target> targets(const SetterRow& row) {
  std::vector<Target> out;
  // Names count from 1 and list indices from 0, hence i + 1 in the name and i in the path. The
  // first and last entries get all the probes, since an index that is off by one shows up there.
  const auto add = [&](const std::string& prefix, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i)
      out.push_back({prefix + std::to_string(i + 1) + row.name, replace_index(row.path, i), i == 0 || i + 1 == count});
  };
  switch (row.section) {
    case Section::Exact: out.push_back({row.name, row.path}); break;
    case Section::Env: add("env", 5); break;
    case Section::Lfo: add("lfo", 5); break;
    case Section::Osc: add("osc", 8); break;
    case Section::Noise:
      add("noise", 2);
      // The noise sources have a second set of names that carries on from the eight oscillators,
      // so one noise row yields four targets. noise1Level and osc9Level both lead to
      // "/noise/0/level", and noise2Level and osc10Level to "/noise/1/level".
      for (std::size_t i = 0; i < 2; ++i) out.push_back({"osc" + std::to_string(i + 9) + row.name, replace_index(row.path, i)});
      break;
  }
  return out;
}

// The initial patch with a one-track, one-step sequence, so that snapshots stay small; the
// sequencer names are checked on the full patch further down.
SynthParams small_patch() {
  SynthParams p = init_patch();
  // Cutting the tracks is harmless for the rows, because none of them has a path below
  // "/seq/tracks".
  p.seq.tracks.resize(1);
  p.seq.tracks[0].steps.resize(1);
  return p;
}

// For each name and probe, checks the field against its rule and then the whole patch for side
// effects. The initial patch must already hold five envelopes, five LFOs, eight oscillators and
// two noise sources; otherwise a target path would not exist, or padding would appear in the diff.
TEST(SetParamValue, EveryRowSetsItsFieldWithItsRuleAndNothingElse) {
  const SynthParams base = small_patch();
  const Json base_value = synth_params_to_value(base);
  std::size_t names = 0;
  for (const SetterRow& row : kRows) {
    for (const Target& t : targets(row)) {
      ++names;
      const Json::json_pointer pointer(t.path);
      // Stops the test at a mistyped path, before the lookups below rely on it.
      ASSERT_TRUE(base_value.contains(pointer)) << t.name << " " << t.path;
      const Json& before = base_value.at(pointer);
      // The two arrays have different lengths and so different types; the spans give both branches
      // of the conditional one common type.
      for (float v : t.all_probes ? std::span<const float>(kProbes) : std::span<const float>(kFewProbes)) {
        SynthParams p = base;
        auto s = set_param_value(p, t.name, v);
        ASSERT_TRUE(s.has_value()) << t.name << ": " << s.error();
        const Json after = synth_params_to_value(p);
        const Json want = expected_value(before, row.rule, v);
        EXPECT_TRUE(json::strict_equal(after.at(pointer), want))
            << t.name << " = " << v << ": got " << json::write_json(after.at(pointer)) << ", want "
            << json::write_json(want);
        // An empty diff passes, which is needed when the probe leaves the field at the value it
        // had. The comparison above catches a setter that did nothing when it should have acted.
        for (const ParamChange& c : diff_params(base_value, after)) EXPECT_EQ(c.path, t.path) << t.name << " = " << v;
      }
    }
  }
  // Guards against the loops running over too little, since an emptied table would pass without a
  // single check. The list sections alone give 467 names: 85 for envelopes, 70 for LFOs, 256 for
  // oscillators and 56 for noise.
  EXPECT_GT(names, 400u);
}

// Covers the names that carry a track and step number, then the names that write to all steps at
// once. The first part uses the full initial patch, which must already have eight tracks of 64
// steps: the pointers are looked up in the untouched snapshot, and any padding would show in the
// diff.
TEST(SetParamValue, SequencerTracksAndStepsByPatternAndInBulk) {
  const SynthParams base = init_patch();
  struct Case {
    std::string name;
    std::string path;
    Rule rule;
  };
  std::vector<Case> cases;
  const struct {
    const char* field;
    const char* key;
    Rule rule;
  } kSteps[] = {{"On", "on", sw()},           {"Note", "note", rng(-24, 24)},   {"Velocity", "velocity", rng(0, 1)},
                {"Gate", "gate", rng(5, 150)}, {"Chance", "chance", rng(0, 100)}, {"Ratchet", "ratchet", rng(1, 4)},
                {"Nudge", "nudge", rng(0, 50)}, {"Mod", "modValue", rng(-1, 1)}};
  // The first, a middle and the last track, and below it the same for steps, catch shifted indices
  // without trying all 512 steps. Track 5, step 33, field Gate becomes seqStep5_33Gate and
  // "/seq/tracks/4/steps/32/gate".
  for (int t : {1, 5, 8}) {
    const std::string track = "/seq/tracks/" + std::to_string(t - 1);
    cases.push_back({"seqTrack" + std::to_string(t) + "On", track + "/on", sw()});
    cases.push_back({"seqTrack" + std::to_string(t) + "Length", track + "/length", round_rng(1, 64)});
    for (int s : {1, 33, 64})
      for (const auto& f : kSteps)
        cases.push_back({"seqStep" + std::to_string(t) + "_" + std::to_string(s) + f.field,
                         track + "/steps/" + std::to_string(s - 1) + "/" + f.key, f.rule});
  }
  const Json base_value = synth_params_to_value(base);
  for (const Case& c : cases) {
    const Json::json_pointer pointer(c.path);
    // Reaches below and above every range used here and includes the switch threshold. For the
    // track length, 3.6 must give 4 and 200 must give 64.
    for (float v : {-30.0f, -1.0f, 0.0f, 0.5f, 0.51f, 2.5f, 3.6f, 40.0f, 100.0f, 200.0f}) {
      SynthParams p = base;
      ASSERT_TRUE(set_param_value(p, c.name, v).has_value()) << c.name;
      const Json after = synth_params_to_value(p);
      EXPECT_TRUE(json::strict_equal(after.at(pointer), expected_value(base_value.at(pointer), c.rule, v)))
          << c.name << " = " << v << ": " << json::write_json(after.at(pointer));
      for (const ParamChange& ch : diff_params(base_value, after)) EXPECT_EQ(ch.path, c.path) << c.name;
    }
  }

  // The bulk names reach every step of every track, more than eight included, and pad
  // every track to 64 steps first.
  const struct {
    const char* name;
    const char* key;
    Rule rule;
  } kBulk[] = {{"seqGate", "gate", rng(5, 150)}, {"seqVelocity", "velocity", rng(0, 1)}, {"seqChance", "chance", rng(0, 100)}};
  for (const auto& b : kBulk) {
    for (float v : {-5.0f, 0.7f, 42.0f, 500.0f}) {
      SynthParams p = base;
      // Three shapes are set up at once: a ninth track that must be reached too, a track of 3
      // steps that must grow to 64, and one of 70 steps that must keep its extra ones and have
      // them written as well.
      p.seq.tracks.resize(9);
      p.seq.tracks[2].steps.resize(3);
      p.seq.tracks[4].steps.resize(70);
      ASSERT_TRUE(set_param_value(p, b.name, v).has_value());
      const float want = static_cast<float>(expected_number(b.rule, v));
      ASSERT_EQ(p.seq.tracks.size(), 9u);
      for (const SeqTrackDto& track : p.seq.tracks) {
        // The long track is recognised by its address, so the loop has to go over references; a
        // copy of the track would never match.
        ASSERT_EQ(track.steps.size(), &track == &p.seq.tracks[4] ? 70u : 64u);
        for (const SeqStepDto& step : track.steps) {
          // The key is compared with a std::string so that the characters count and not the
          // pointers.
          const float got = b.key == std::string("gate") ? step.gate : b.key == std::string("velocity") ? step.velocity : step.chance;
          ASSERT_EQ(got, want) << b.name << " = " << v;
        }
      }
    }
  }
  // Each pair is an input and the length it must give. The value is rounded and held to 1 to 64,
  // so 16.5 gives 17, 7.4 gives 7, and 0 and -3 both give 1.
  for (const auto& [v, want] : {std::pair{0.0f, 1u}, {-3.0f, 1u}, {100.0f, 64u}, {16.5f, 17u}, {7.4f, 7u}}) {
    SynthParams p = base;
    p.seq.tracks.resize(3);
    p.seq.tracks[1].steps.resize(10);
    ASSERT_TRUE(set_param_value(p, "seqLength", v).has_value());
    // Unlike the single-track names, this one writes to every track; it also pads the list from 3
    // to 8 tracks, and each track, the one cut to 10 steps included, to 64 steps.
    ASSERT_EQ(p.seq.tracks.size(), 8u);
    for (const SeqTrackDto& track : p.seq.tracks) {
      EXPECT_EQ(track.length, want) << v;
      EXPECT_EQ(track.steps.size(), 64u);
    }
  }
}

// Operator names write into lists that may be shorter than six. The list is first filled up,
// ratios with 1 and levels with 0.8, and then the one entry is set within its limits.
TEST(SetParamValue, Dx7OperatorsPadTheirListsFirst) {
  SynthParams p = init_patch();
  p.oscs[0].dx7Ratios.clear();
  p.oscs[0].dx7Levels = {0.1f, 0.2f};
  ASSERT_TRUE(set_param_value(p, "osc1Dx7Ratio3", 20.0f).has_value());
  // The empty list grows to six ones, and the third takes 20 held to the upper limit of 15.
  EXPECT_EQ(p.oscs[0].dx7Ratios, (std::vector<float>{1, 1, 15, 1, 1, 1}));
  // A plus sign before the operator number is accepted, and 0.1 is raised to the lower limit of
  // 0.5.
  ASSERT_TRUE(set_param_value(p, "osc1Dx7Ratio+1", 0.1f).has_value());
  EXPECT_EQ(p.oscs[0].dx7Ratios[0], 0.5f);
  ASSERT_TRUE(set_param_value(p, "osc1Dx7Level6", -1.0f).has_value());
  // The two levels already present are kept, the gap is filled with 0.8, and -1 is held to 0 in
  // the sixth place.
  EXPECT_EQ(p.oscs[0].dx7Levels, (std::vector<float>{0.1f, 0.2f, 0.8f, 0.8f, 0.8f, 0.0f}));
  p.oscs[1].dx7Ratios.assign(8, 2.0f);  // a longer list is kept
  ASSERT_TRUE(set_param_value(p, "osc2Dx7Ratio6", 7.25f).has_value());
  EXPECT_EQ(p.oscs[1].dx7Ratios, (std::vector<float>{2, 2, 2, 2, 2, 7.25f, 2, 2}));

  SynthParams q = init_patch();
  q.oscs[0].dx7Ratios.clear();
  for (const char* name : {"osc1Dx7Ratio7", "osc1Dx7Ratio0", "osc1Dx7Ratio", "osc1Dx7Ratio-1", "osc1Dx7Ratio1x"}) {
    auto s = set_param_value(q, name, 2.0f);
    ASSERT_FALSE(s.has_value()) << name;
    // Adding 4 skips the "osc1" at the front of the name, because the message quotes only the
    // field part, such as "Dx7Ratio7".
    EXPECT_EQ(s.error(), std::string("unknown oscillator field: ") + (name + 4));
    // The operator number is judged before any padding, so a refused name leaves the empty list
    // empty.
    EXPECT_TRUE(q.oscs[0].dx7Ratios.empty()) << name;
  }
}

// Spells out results as plain numbers, without expected_number, so a mistake shared by that
// function and the setter would still show here. The calls build on the same patch, but each
// expectation concerns the field just set.
TEST(SetParamValue, EdgeCasesOfTheRules) {
  SynthParams p = init_patch();
  const auto set = [&](const char* name, float v) {
    auto s = set_param_value(p, name, v);
    EXPECT_TRUE(s.has_value()) << name << ": " << (s ? "" : s.error());
  };
  set("solo", -0.2f);
  EXPECT_EQ(p.solo, -1);
  set("solo", 3.6f);
  EXPECT_EQ(p.solo, 4);
  set("solo", 12.0f);
  EXPECT_EQ(p.solo, 9);
  set("arpDivision", 2.7f);
  EXPECT_EQ(p.arp.division, 2u);
  set("seqDivision", 2.7f);
  EXPECT_EQ(p.seq.division, 3u);
  set("arpDivision", 40.0f);
  set("seqDivision", 40.0f);
  EXPECT_EQ(p.arp.division, 17u);
  EXPECT_EQ(p.seq.division, 17u);
  set("tuningRoot", -1.0f);
  EXPECT_EQ(p.tuningRoot, 11);
  set("tuningRoot", 12.4f);
  EXPECT_EQ(p.tuningRoot, 0);
  set("tuningRoot", 23.5f);
  EXPECT_EQ(p.tuningRoot, 0);
  set("bendRange", -30.0f);
  EXPECT_EQ(p.bendRange, 24.0f);
  set("bendRange", -7.0f);
  EXPECT_EQ(p.bendRange, 7.0f);
  set("voices", 0.0f);
  EXPECT_EQ(p.voices, 1);
  set("voices", 16.9f);
  EXPECT_EQ(p.voices, 16);
  set("tuningCent12", 150.0f);
  EXPECT_EQ(p.tuningCents.size(), 12u);
  // Degree 12 is the last entry, index 11, and 150 is held to the limit of 100.
  EXPECT_EQ(p.tuningCents[11], 100.0f);
  set("osc3Ring", 0.25f);
  // The oscillator number has no effect on where this lands: the ring amount belongs to the patch
  // as a whole.
  EXPECT_EQ(p.ringAmount, 0.25f);
  set("osc3Level", 5.0f);
  EXPECT_EQ(p.oscs[2].level, 5.0f);
  set("env1Attack", 0.0f);
  EXPECT_EQ(p.envs[0].attack, 0.0001f);
  set("env1Sustain", 1.5f);
  EXPECT_EQ(p.envs[0].sustain, 1.0f);
  set("fxDrumboxButtons", 65537.0f);
  EXPECT_EQ(p.fx.drumboxButtons, 1);
  set("mono", 0.5f);
  EXPECT_FALSE(p.mono);
  set("mono", 0.51f);
  EXPECT_TRUE(p.mono);
  set("seqStep+2_3On", 1.0f);
  // The track number may carry a plus sign. The step number may not: seqStep1_+3On is among the
  // refusals below.
  EXPECT_TRUE(p.seq.tracks[1].steps[2].on);

  // The noise sources answer to osc9/osc10 whatever the number of oscillators, and a short
  // noise list is padded to two first.
  SynthParams few = init_patch();
  few.oscs.resize(3);
  few.noise.clear();
  ASSERT_TRUE(set_param_value(few, "osc9Level", 5.0f).has_value());
  ASSERT_EQ(few.noise.size(), 2u);
  // The same field name follows the noise rule here, so 5 is held to 1, while osc3Level above
  // keeps 5 because oscillator levels are raw.
  EXPECT_EQ(few.noise[0].level, 1.0f);
  EXPECT_EQ(few.noise[1], default_noise());
  EXPECT_EQ(few.oscs.size(), 3u);

  // The custom degrees are made exactly twelve long.
  SynthParams cents = init_patch();
  cents.tuningCents = {5.0f, 6.0f};
  ASSERT_TRUE(set_param_value(cents, "tuningCent+3", -101.0f).has_value());
  EXPECT_EQ(cents.tuningCents, (std::vector<float>{5, 6, -100, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  cents.tuningCents.assign(15, 1.0f);
  ASSERT_TRUE(set_param_value(cents, "tuningCent1", 2.0f).has_value());
  // The list is cut as well as padded: fifteen entries become twelve, whereas the operator lists
  // keep their extra entries.
  EXPECT_EQ(cents.tuningCents, (std::vector<float>{2, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}));
}

// ---- Refusals ---------------------------------------------------------------------------------

// A patch with short lists, so that the padding a failed call leaves is visible.
SynthParams short_lists_patch() {
  // The lengths decide which numbers the refusals below can use: with 3 envelopes, 4 LFOs and 6
  // oscillators, env4, lfo5 and osc7 are the first out of range. Changing a length here means
  // changing those cases too.
  SynthParams p = init_patch();
  p.noise.resize(1);
  p.seq.tracks.resize(2);
  p.seq.tracks[1].steps.resize(3);
  p.envs.resize(3);
  p.lfos.resize(4);
  p.oscs.resize(6);
  return p;
}

// Each name must fail with its exact text, and the patch must then equal the base plus only the
// padding named by the case. A number out of range is refused before any list is touched, while an
// unknown field on a valid noise source, track or step is noticed only after the lists have been
// filled.
TEST(SetParamValue, RefusalsWithTheirTextsAndThePaddingTheyLeave) {
  enum Pad { None, Noise, Tracks, TrackSteps };
  struct Case {
    const char* name;
    const char* message;
    // What the refused call has already lengthened: nothing, the noise list, the track list, or
    // the track list together with the steps of the named track.
    Pad pad;
  };
  // Number size and check order matter in places. 18446744073709551615 is the largest 64-bit
  // number and is reported as an envelope that does not exist; one more does not fit, and the
  // whole name is unknown. In seqStep0_0On both numbers are wrong and the track is reported. A
  // name that ends after its number gives an unknown field with empty text for seqTrack2, but an
  // unknown parameter for seqStep1_3.
  const Case cases[] = {
      {"envelope", "unknown parameter: envelope", None},
      {"oscX", "unknown parameter: oscX", None},
      {"Level", "unknown parameter: Level", None},
      {"LEVEL", "unknown parameter: LEVEL", None},
      {"env18446744073709551616Attack", "unknown parameter: env18446744073709551616Attack", None},
      {"env0Attack", "ENV numbers start at 1", None},
      {"env4Attack", "no ENV 4", None},
      {"env18446744073709551615Attack", "no ENV 18446744073709551615", None},
      {"env1Bogus", "unknown ENV field: Bogus", None},
      {"env1", "unknown ENV field: ", None},
      {"env1attack", "unknown ENV field: attack", None},
      {"env1EnvLoop", "unknown ENV field: EnvLoop", None},
      {"lfo0Rate", "LFO numbers start at 1", None},
      {"lfo5Rate", "no LFO 5", None},
      {"lfo1Wave", "unknown LFO field: Wave", None},
      {"osc0Level", "oscillator numbers start at 1", None},
      {"osc7Level", "no oscillator 7", None},
      {"osc11Level", "no oscillator 11", None},
      {"osc1Mode", "unknown oscillator field: Mode", None},
      {"osc1", "unknown oscillator field: ", None},
      {"osc1Dx7Ratio7", "unknown oscillator field: Dx7Ratio7", None},
      {"noise3Level", "noise oscillators are 1 and 2", None},
      {"noise0Level", "noise oscillators are 1 and 2", None},
      {"noiseLevel", "unknown parameter: noiseLevel", None},
      {"noise1Kind", "unknown noise oscillator field: Kind", Noise},
      {"osc9Kind", "unknown noise oscillator field: Kind", Noise},
      {"osc10Ring", "unknown noise oscillator field: Ring", Noise},
      {"osc10", "unknown noise oscillator field: ", Noise},
      {"seqTrack9On", "sequencer tracks are 1 to 8", None},
      {"seqTrack0On", "sequencer tracks are 1 to 8", None},
      {"seqTrackOn", "unknown parameter: seqTrackOn", None},
      {"seqTrack2Gate", "unknown sequencer track field: Gate", Tracks},
      {"seqTrack2", "unknown sequencer track field: ", Tracks},
      {"seqStep9_1On", "sequencer tracks are 1 to 8", None},
      {"seqStep1_65On", "a track has 64 steps", None},
      {"seqStep0_0On", "sequencer tracks are 1 to 8", None},
      {"seqStep1_0On", "a track has 64 steps", None},
      {"seqStep1_3", "unknown parameter: seqStep1_3", None},
      {"seqStep1On", "unknown parameter: seqStep1On", None},
      {"seqStep_3On", "unknown parameter: seqStep_3On", None},
      {"seqStepX_3On", "unknown parameter: seqStepX_3On", None},
      {"seqStep1_+3On", "unknown parameter: seqStep1_+3On", None},
      {"seqStep-1_3On", "unknown parameter: seqStep-1_3On", None},
      {"seqStep2_3Bogus", "unknown sequencer step field: Bogus", TrackSteps},
      {"seqStep2_3_On", "unknown sequencer step field: _On", TrackSteps},
      {"tuningCent13", "tuning degrees are 1-12", None},
      {"tuningCent0", "tuning degrees are 1-12", None},
      {"tuningCents3", "unknown parameter: tuningCents3", None},
      {"tuningCent", "unknown parameter: tuningCent", None},
      {"tuningCent+", "unknown parameter: tuningCent+", None},
      {"tuningCent 3", "unknown parameter: tuningCent 3", None},
      {"fxBogus", "unknown parameter: fxBogus", None},
      {"fxChorusOn", "unknown parameter: fxChorusOn", None},
      {"fxOrder", "unknown parameter: fxOrder", None},
      {"dFilterOn", "unknown parameter: dFilterOn", None},
      {"arpOn", "unknown parameter: arpOn", None},
      {"ampIrPath", "unknown parameter: ampIrPath", None},
      {"fxreverbMix", "unknown parameter: fxreverbMix", None},
      {"", "unknown parameter: ", None},
  };
  const SynthParams base = short_lists_patch();
  const Json base_value = synth_params_to_value(base);
  for (const Case& c : cases) {
    SynthParams p = base;
    // One value serves all cases, because it is the name that gets refused and not the number.
    auto s = set_param_value(p, c.name, 100.0f);
    ASSERT_FALSE(s.has_value()) << c.name;
    EXPECT_EQ(s.error(), c.message) << c.name;
    SynthParams expected = base;
    // The second noise source must be the default one, so it is passed to resize explicitly
    // instead of relying on a plain value-initialised entry.
    if (c.pad == Noise) expected.noise.resize(2, default_noise());
    if (c.pad == Tracks || c.pad == TrackSteps) expected.seq.tracks.resize(8);
    // Only the named track, number 2 in every such case, has its steps filled up from 3 to 64.
    // Tracks added by the line above keep the steps they are created with.
    if (c.pad == TrackSteps) expected.seq.tracks[1].steps.resize(64);
    // Compares whole snapshots, so padding in the wrong list fails just as a changed value does.
    // On a mismatch the diff runs from the expected patch to the actual one.
    EXPECT_TRUE(json::strict_equal(synth_params_to_value(p), synth_params_to_value(expected)))
        << c.name << ": " << write_param_changes_json(diff_params(synth_params_to_value(expected), synth_params_to_value(p)));
  }
}

}  // namespace
}  // namespace moravox
