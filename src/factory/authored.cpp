// The expansion runs as one sequence of steps over one patch, each step seeing what the ones
// before it wrote; it is kept in one function per step so that each reads as one rule.
#include "factory/authored.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "factory/recipe_slots.hpp"
#include "moravox_engine.hpp"
#include "params/patch_repair.hpp"
#include "util/fnv1a.hpp"

namespace moravox {

namespace {

// Recipe slots past the eighth are not copied, and the patch is padded to at least this many
// oscillators, so a slot index is in range for both.
constexpr std::size_t kPatchOscs = 8;
constexpr std::uint8_t kMaxFmAlgorithm = 143;
constexpr std::uint64_t kMaxArpDivision = 17;
constexpr std::uint8_t kMaxArpOctaves = 6;
constexpr std::uint8_t kMaxRecipeVoices = 16;
constexpr std::uint8_t kMinSlowVoices = 12;
constexpr float kFull = 128.0f;

// A NaN comes out as NaN: both comparisons are false, and std::max and std::min then return their
// first argument.
float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

bool lfo_present(const std::optional<RecipeLfo>& lfo) { return lfo && !lfo->dest.empty(); }

// The level sums of step 3, worked out once.
struct SlotLevels {
  float g = 1.0f;     // slot gain
  float top = 0.0f;   // loudest counted level M
  float r = 1.0f;     // bus ratio
  // The oscillators end up this much above their plain levels once the bus has taken its share, so
  // set_noise scales by it too.
  float r_cap = 1.0f; // r' = min(r, 1.6)
};

// Modulator slots and slots at zero or below stay out of the bus sums and keep their plain level.
// The modulator test is given the position counted from 1.
bool counted_slot(const Recipe& recipe, std::size_t index) {
  const RecipeOsc& slot = recipe.oscs[index];
  return !slot.empty() && slot.level > 0.0f && !is_fm_modulator_slot(recipe, index + 1);
}

float plain_level(const SlotLevels& lv, float level) { return clampf(lv.g * level, 0.0f, 1.0f); }

// Puts a counted slot in the upper half of the range: the loudest gets 1.0, one at a quarter of
// its level 0.625. It divides by lv.top, so top must be known first; a counted slot has a level
// above 0, which keeps top positive.
float shaped_level(const SlotLevels& lv, float level) { return 0.5f + 0.5f * std::min(level / lv.top, 1.0f); }

// The order matters: g comes first, then top, then the two sums that use them. Slots at 0.8 and
// 0.4 give sum 1.2, g 0.833 and top 0.8; shaped is 1.0 + 0.75 = 1.75, plain is 0.667 + 0.333 =
// 1.0, so r is 1.75 and r_cap 1.6.
SlotLevels slot_levels(const Recipe& recipe) {
  SlotLevels lv;
  float sum = 0.0f;
  for (const RecipeOsc& slot : recipe.oscs)
    if (!slot.empty()) sum += std::max(slot.level, 0.0f);
  // Pulls the sum of the levels toward 1 within limits: a sum of 0.5 would need a gain of 2 and
  // gets 1.45. Modulator slots are part of this sum, though not of the two below. A sum near zero
  // leaves the gain at 1.
  lv.g = sum > 0.01f ? clampf(1.0f / sum, 0.55f, 1.45f) : 1.0f;
  for (std::size_t i = 0; i < recipe.oscs.size(); ++i)
    if (counted_slot(recipe, i)) lv.top = std::max(lv.top, recipe.oscs[i].level);
  float shaped = 0.0f, plain = 0.0f;
  for (std::size_t i = 0; i < recipe.oscs.size(); ++i) {
    if (!counted_slot(recipe, i)) continue;
    shaped += shaped_level(lv, recipe.oscs[i].level);
    plain += plain_level(lv, recipe.oscs[i].level);
  }
  // With no counted slot both sums are 0; a ratio of 1 avoids the division and leaves bus and
  // noise unscaled.
  lv.r = plain > 0.0001f ? shaped / plain : 1.0f;
  lv.r_cap = std::min(lv.r, 1.6f);
  return lv;
}

void set_oscillators(SynthParams& p, const Recipe& recipe, const SlotLevels& lv) {
  const std::vector<FactoryWavetable>& tables = factory_wavetable_list();
  const std::size_t n = std::min(recipe.oscs.size(), kPatchOscs);
  for (std::size_t i = 0; i < n; ++i) {
    const RecipeOsc& slot = recipe.oscs[i];
    // The silent oscillator of step 1 stays in place, so later slots keep their index. FM routing
    // counts by position and would shift if gaps were closed.
    if (slot.empty()) continue;
    OscDto o = default_osc();
    o.source = std::string(slot.source);
    o.mode = std::string(slot.mode);
    o.octave = slot.octave;
    o.tune = slot.tune;
    o.ratio = slot.ratio;
    o.width = slot.width;
    o.pan = slot.pan;
    o.on = true;
    o.level = counted_slot(recipe, i) ? shaped_level(lv, slot.level) : plain_level(lv, slot.level);
    // Slots whose source is a factory wavetable also carry the table's name; an index past the
    // list gives an empty name instead of a read out of bounds.
    if (const auto index = factory_wavetable_index(slot.source))
      o.wtName = *index < tables.size() ? tables[static_cast<std::size_t>(*index)].name : std::string();
    // The slot's own fields are copied just for the kind that uses them; for other kinds the
    // values of default_osc stand.
    switch (slot.kind) {
      case kSlotSuper:
        o.superDetune = slot.super_detune;
        o.superMix = slot.super_mix;
        break;
      case kSlotPluck:
        o.ksExcite = std::string(slot.ks_excite);
        o.ksDamping = slot.ks_damping;
        o.ksBrightness = slot.ks_brightness;
        o.ksDecay = slot.ks_decay;
        o.ksDispersion = slot.ks_dispersion;
        break;
      case kSlotFm6:
        o.dx7Algorithm = static_cast<float>(slot.dx7_algorithm);
        o.dx7Feedback = slot.dx7_feedback;
        o.dx7Decay = slot.dx7_decay;
        o.dx7Ratios.assign(slot.dx7_ratios.begin(), slot.dx7_ratios.end());
        o.dx7Levels.assign(slot.dx7_levels.begin(), slot.dx7_levels.end());
        break;
      default: break;
    }
    p.oscs[i] = std::move(o);
  }
}

void set_noise(SynthParams& p, const Recipe& recipe, const SlotLevels& lv) {
  // Both elements are assigned by index below, so a shorter list is replaced first.
  if (p.noise.size() < 2) p.noise = make_noise_pair(default_noise());
  const std::optional<RecipeNoise>* groups[2] = {&recipe.noise1, &recipe.noise2};
  for (std::size_t k = 0; k < 2; ++k) {
    const std::optional<RecipeNoise>& group = *groups[k];
    // A missing group, or one without a kind, leaves the noise source of the initial patch as it
    // was.
    if (!group || group->kind.empty()) continue;
    NoiseDto nz = default_noise();
    nz.kind = std::string(group->kind);
    // Judged on the recipe's own level, before scaling, so the bus ratio cannot switch a source on
    // or off.
    nz.on = group->level > 0.001f;
    nz.level = clampf(group->level * lv.r_cap, 0.0f, 1.0f);
    nz.pan = clampf(group->pan, 0.0f, 1.0f);
    const float d = recipe.noise_decay[k];
    // A positive decay gives the noise its own envelope: a near-instant rise to full, then a fall
    // to zero with no sustain. The release is half the decay but at least 0.005, so 0.2 gives 0.1
    // and 0.004 gives 0.005.
    if (d > 0.0f) {
      nz.envSource = "self";
      nz.initialLevel = 0.0f;
      nz.envLevel = kFull;
      nz.env.delay = 0.0f;
      nz.env.attack = 0.0005f;
      nz.env.hold = 0.0f;
      nz.env.decay = d;
      nz.env.sustain = 0.0f;
      nz.env.release = std::max(d * 0.5f, 0.005f);
    }
    p.noise[k] = std::move(nz);
  }
}

// Moves centred oscillators apart in pairs, right then left, around the loudest one, which stays
// put. It reads the levels and pans that set_oscillators wrote, so it must run after it.
void spread_pans(SynthParams& p, float s) {
  // Written as a negation so that a NaN spread also returns here.
  if (!(s > 0.0f)) return;
  const auto audible = [](const OscDto& o) { return o.on && o.level > 0.01f; };
  // The list's size stands for "none found yet". The comparison below is strict, so the first of
  // equally loud oscillators becomes the anchor.
  std::size_t anchor = p.oscs.size();
  for (std::size_t i = 0; i < p.oscs.size(); ++i)
    if (audible(p.oscs[i]) && (anchor == p.oscs.size() || p.oscs[i].level > p.oscs[anchor].level)) anchor = i;
  std::size_t k = 0;
  for (std::size_t i = 0; i < p.oscs.size(); ++i) {
    OscDto& o = p.oscs[i];
    // A pan the recipe placed off centre is kept, and such an oscillator does not advance k, so
    // the pairs stay even.
    if (!audible(o) || i == anchor || !(std::fabs(o.pan - 0.5f) <= 0.001f)) continue;
    // k / 2 is integer division, so both halves of a pair share one offset. With s = 1 the first
    // pair lands at 0.62 and 0.38, the second at 0.67 and 0.33. The factor starts at 0.6, so even
    // a tiny positive s moves the first pair by 0.072.
    const float offset = std::min((static_cast<float>(k / 2) * 0.05f + 0.12f) * (0.4f * s + 0.6f), 0.3f);
    o.pan = k % 2 == 0 ? clampf(0.5f + offset, 0.2f, 0.8f) : clampf(0.5f - offset, 0.2f, 0.8f);
    ++k;
  }
}

// The colour factor of the loudness compensation.
float colour_factor(std::string_view kind) {
  std::string lower(kind);
  // Folds ASCII letters by hand, so the result does not depend on the process locale.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "vowel") return 1.75f;
  if (lower.size() >= 2 && lower.starts_with("bp")) return 1.45f;
  return 1.0f;
}

// The first effect's mix in percent, from the same field set_first_effect copies it from: fx_c for
// chorus, rotary and flanger, fx_b for distortion. Tremolo and phaser give 0 and so get no
// loudness trim.
float first_effect_mix(const Recipe& recipe) {
  switch (recipe.fx_kind) {
    case RecipeFxKind::Chorus:
    case RecipeFxKind::Rotary:
    case RecipeFxKind::Flanger: return recipe.fx_c;
    case RecipeFxKind::Distortion: return recipe.fx_b;
    default: return 0.0f;
  }
}

void set_loudness(SynthParams& p, const Recipe& recipe) {
  const float c = colour_factor(recipe.dfilter_kind);
  const float u = clampf(recipe.cutoff / 128.0f, 0.0f, 1.0f);
  // The boost grows with the square of how far the filter is closed: nothing at cutoff 128, 45
  // percent at 0.
  const float dark = (1.0f + 0.45f * ((1.0f - u) * (1.0f - u))) * c;
  const float w = clampf(first_effect_mix(recipe) / 100.0f, 0.0f, 0.9f);
  // Makes up for the dry signal the effect's mix takes away. The upper limit of 2.2 is reached at
  // a mix of about 54.5 percent; wetter settings get no more.
  const float trim = clampf(1.0f / std::max(1.0f - w, 0.35f), 1.0f, 2.2f);
  const float y = dark * trim * recipe.base_level * std::pow(10.0f, recipe.level_db / 20.0f);
  // The level carries y up to 128 and finalGain the excess up to twice that, so y above 256 is
  // cut. The level never goes below 8.
  p.level = clampf(y, 8.0f, kFull);
  p.finalGain = clampf(y / kFull, 1.0f, 2.0f);
}

// Overwrites the loop, curve, velocity and flag settings, so the envelopes built here differ in
// just the four arguments.
EnvDto plain_env(float attack, float decay, float sustain, float release) {
  EnvDto e = default_env();
  e.envLoop = "off";
  e.stageLoop = "delayAttack";
  e.delay = 0.0f;
  e.hold = 0.0f;
  e.attackCurve = e.decayCurve = e.releaseCurve = 0.0f;
  e.quantize = 0.0f;
  e.velCurve = e.velEnv = 0.0f;
  e.legato = e.reset = e.freerun = e.invert = false;
  e.level = kFull;
  e.attack = attack;
  e.decay = decay;
  e.sustain = sustain;
  e.release = release;
  return e;
}

void set_envelopes(SynthParams& p, const Recipe& recipe) {
  const EnvDto amp = plain_env(recipe.amp_attack, recipe.amp_decay, recipe.amp_sustain, recipe.amp_release);
  EnvDto filter;
  if (const auto& f = recipe.filter_env) {
    filter = plain_env(std::max(f->attack, 0.001f), std::max(f->decay, 0.01f), clampf(f->sustain, 0.0f, 1.0f),
                       std::max(f->release, 0.01f));
  } else {
    // Without an envelope of its own the filter follows the amplifier, somewhat faster and lower:
    // attack 1, decay 1, sustain 0.5 and release 1 become 0.9, 0.7, 0.3 and 0.8.
    filter = plain_env(std::max(0.9f * recipe.amp_attack, 0.001f), std::max(0.7f * recipe.amp_decay, 0.01f),
                       clampf(0.6f * recipe.amp_sustain, 0.0f, 1.0f), std::max(0.8f * recipe.amp_release, 0.01f));
  }
  p.envs = {amp, filter, amp, amp, amp};
  if (const auto& pe = recipe.pitch_env) {
    p.envs[2] = plain_env(std::max(pe->attack, 0.001f), std::max(pe->decay, 0.001f), clampf(pe->sustain, 0.0f, 1.0f),
                          20.0f);
    // Route names count from 1, so "env3" is envs[2]. Without this route the third envelope is a
    // copy of the amplifier's.
    p.mods.push_back(new_mod_dto("env3", "pitch", pe->amount));
  }
  // Set after the copies were made, so just the amplifier and filter envelopes turn over, not the
  // spare copies.
  if (recipe.invert_envs) p.envs[0].invert = p.envs[1].invert = true;
}

// The five LFOs have fixed roles: vibrato, filter, pan, then the recipe's two extra ones. Each
// starts with no destination and amount 0; its effect comes from a route appended to p.mods, which
// must therefore already hold the fixed routes.
void set_lfos(SynthParams& p, const Recipe& recipe, bool tremolo, float spread, std::string_view cutoff_dest) {
  LfoDto base = default_lfo();
  base.wave = "Sine";
  base.dest = "off";
  base.rate = 4.0f;
  base.amount = 0.0f;
  p.lfos.assign(5, base);

  // An explicit vibrato LFO wins over the plain depth. The depth alone gives a vibrato that fades
  // in after a short wait, with the amount held to 0.4.
  if (const auto& v = recipe.vibrato_lfo) {
    LfoDto& l = p.lfos[0];
    l.rate = clampf(v->rate, 0.05f, 80.0f);
    l.wave = std::string(v->wave);
    l.delay = l.fadeIn = 0.0f;
    l.level = 1.0f;
    p.mods.push_back(new_mod_dto("lfo1", "pitch", v->amount));
  } else if (recipe.vibrato_depth > 0.0f) {
    LfoDto& l = p.lfos[0];
    l.rate = 5.4f;
    l.delay = 0.18f;
    l.fadeIn = 0.6f;
    l.level = 0.7f;
    p.mods.push_back(new_mod_dto("lfo1", "pitch", std::min(recipe.vibrato_depth, 0.4f)));
  }

  if (recipe.filter_lfo_amount > 0.0f) {
    p.lfos[1].rate = recipe.filter_lfo_rate > 0.0f ? recipe.filter_lfo_rate : 0.07f;
    p.mods.push_back(new_mod_dto("lfo2", cutoff_dest, recipe.filter_lfo_amount));
  }

  // A positive amount is used as given. Exactly 0 asks for the automatic choice: slow, polyphonic
  // recipes with some spread get 0.22. A negative amount matches neither branch and keeps the pan
  // still.
  float a = 0.0f;
  if (recipe.pan_lfo_amount > 0.0f) {
    a = recipe.pan_lfo_amount;
  } else if (recipe.pan_lfo_amount == 0.0f && recipe.amp_attack >= 1.2f && !recipe.mono) {
    a = spread > 0.0f ? 0.22f : 0.0f;
  }
  // Clears an explicit amount as well as the automatic one, so tremolo and pan LFO never run
  // together.
  if (tremolo) a = 0.0f;
  if (a > 0.0f) {
    p.lfos[2].rate = recipe.pan_lfo_rate > 0.0f ? recipe.pan_lfo_rate : 0.11f;
    p.mods.push_back(new_mod_dto("lfo3", "pan", a));
  }

  const std::optional<RecipeLfo>* extra[2] = {&recipe.lfo4, &recipe.lfo5};
  static constexpr std::string_view kExtraNames[2] = {"lfo4", "lfo5"};
  for (std::size_t k = 0; k < 2; ++k) {
    if (!lfo_present(*extra[k])) continue;
    LfoDto& l = p.lfos[3 + k];
    l.wave = "Triangle";
    l.rate = clampf((*extra[k])->rate, 0.001f, 20.0f);
    p.mods.push_back(new_mod_dto(kExtraNames[k], (*extra[k])->dest, (*extra[k])->amount));
  }

  // Must come after the LFOs are set up, because it only raises values: an onset of 0.1 leaves the
  // plain vibrato's delay at 0.18 but lifts its fade-in from 0.6 to 0.8.
  if (recipe.lfo_onset > 0.0f) {
    for (LfoDto& l : p.lfos) {
      l.delay = std::max(l.delay, recipe.lfo_onset);
      l.fadeIn = std::max(l.fadeIn, 0.8f);
    }
  }
}

void add_performance_routes(SynthParams& p, const Recipe& recipe, bool tremolo, std::string_view cutoff_dest,
                            std::string_view reso_dest) {
  for (const auto& route : recipe.routes)
    if (route && !route->source.empty()) p.mods.push_back(new_mod_dto(route->source, route->dest, route->amount));
  p.mods.push_back(new_mod_dto("velocity", cutoff_dest, 12.0f));
  // With both filters in use, aftertouch also opens the analog one. When the analog filter is
  // alone, cutoff_dest is already "aCutoff", and a second route would add to the first.
  const bool analog_too = !recipe.afilter_model.empty() && !recipe.analog_only;
  for (const std::string_view source : {std::string_view("polyat"), std::string_view("monoat")}) {
    p.mods.push_back(new_mod_dto(source, cutoff_dest, 22.0f));
    p.mods.push_back(new_mod_dto(source, reso_dest, 14.0f));
    if (analog_too) p.mods.push_back(new_mod_dto(source, "aCutoff", 18.0f));
  }
  add_modwheel_route(p, tremolo, cutoff_dest);
}

// fx_a, fx_b and fx_c change meaning with the kind, for instance rate, depth and mix for the
// chorus but drive and mix for the distortion. The phaser ignores them and uses fixed settings. A
// dry recipe still gets this effect, unlike the echo and the second effect.
void set_first_effect(FxDto& fx, const Recipe& recipe) {
  switch (recipe.fx_kind) {
    case RecipeFxKind::Chorus:
      fx.chorusOn = true;
      fx.chorusMode = std::string(recipe.chorus_mode);
      fx.chorusRate = recipe.fx_a;
      fx.chorusDepth = recipe.fx_b;
      fx.chorusMix = recipe.fx_c;
      fx.chorusFeedback = 6.0f;
      break;
    case RecipeFxKind::Rotary:
      fx.rotaryOn = true;
      fx.rotaryMode = std::string(recipe.rotary_mode);
      fx.rotarySpeed = recipe.fx_a;
      fx.rotaryDepth = recipe.fx_b;
      fx.rotaryMix = recipe.fx_c;
      fx.rotarySpread = 78.0f;
      break;
    case RecipeFxKind::Tremolo:
      fx.tremoloOn = true;
      fx.tremoloRate = recipe.fx_a;
      fx.tremoloDepth = recipe.fx_b;
      fx.tremoloMix = 100.0f;
      break;
    case RecipeFxKind::Flanger:
      fx.flangerOn = true;
      fx.flangerRate = recipe.fx_a;
      fx.flangerDepth = recipe.fx_b;
      fx.flangerMix = recipe.fx_c;
      fx.flangerFeedback = 28.0f;
      break;
    case RecipeFxKind::Distortion:
      fx.distOn = true;
      fx.distDrive = recipe.fx_a;
      fx.distMix = recipe.fx_b;
      fx.distTone = 4.0f;
      fx.distCurve = 36.0f;
      fx.distOutput = -2.0f;
      break;
    case RecipeFxKind::Phaser:
      fx.phaserOn = true;
      fx.phaserRate = 0.25f;
      fx.phaserDepth = 90.0f;
      fx.phaserOffset = 90.0f;
      fx.phaserFeedback = 34.0f;
      fx.phaserStages = 6.0f;
      fx.phaserMix = 45.0f;
      break;
    default: break;  // none, and no other kind exists
  }
}

void set_reverb_and_echo(FxDto& fx, const Recipe& recipe) {
  // The settings below are written even when the reverb is off, so switching it on later finds the
  // recipe's values.
  fx.reverbOn = !recipe.dry && !recipe.no_reverb;
  fx.reverbType = std::string(recipe.reverb_type);
  fx.reverbTime = recipe.reverb_time;
  // Grows with the reverb time and stops at 16: a time of 4 gives 78, 16 or more gives 102.
  fx.reverbSize = std::min(recipe.reverb_time, 16.0f) * 2.0f + 70.0f;
  fx.reverbPredelay = 20.0f;
  fx.reverbDiffusion = 70.0f;
  fx.reverbWidth = 100.0f;
  fx.reverbHiDamp = 60.0f;
  fx.reverbLoDamp = 30.0f;
  fx.reverbMix = recipe.reverb_mix;
  // no_reverb does not touch the echo; just dry or a time of zero or less holds it back.
  if (recipe.delay_time > 0.0f && !recipe.dry) {
    fx.delayOn = true;
    fx.delayTime = recipe.delay_time;
    fx.delayMix = recipe.delay_mix;
    fx.delayFeedback = recipe.delay_feedback;
    // The tap count is a float in the patch but must be whole: 2.6 becomes 3.
    fx.delayTaps = std::round(clampf(recipe.delay_taps, 1.0f, 4.0f));
    fx.delayPan = "bounce";
  }
}

// The meaning of each element of q depends on the kind, so the limits belong to the kind as well.
void set_second_effect(FxDto& fx, const Recipe& recipe) {
  if (recipe.dry) return;
  const std::array<float, 5>& q = recipe.fx2_params;
  switch (recipe.fx2_kind) {
    case RecipeFx2Kind::Wah:
      fx.wahOn = true;
      // One number picks both mode and rate: above 0 the wah sweeps by itself at that rate,
      // otherwise it is manual with rate 0.
      fx.wahMode = q[0] > 0.0f ? "auto" : "manual";
      fx.wahRate = std::max(q[0], 0.0f);
      fx.wahDepth = clampf(q[1], 0.0f, 4.0f);
      fx.wahCutoff = clampf(q[2], 200.0f, 4000.0f);
      fx.wahQ = clampf(q[3], 0.5f, 10.0f);
      fx.wahMix = clampf(q[4], 0.0f, 100.0f);
      break;
    case RecipeFx2Kind::Lofi:
      fx.lofiOn = true;
      fx.lofiBits = clampf(q[0], 1.0f, 16.0f);
      fx.lofiRate = clampf(q[1], 500.0f, 48000.0f);
      fx.lofiTone = clampf(q[2], 500.0f, 20000.0f);
      fx.lofiMix = clampf(q[3], 0.0f, 100.0f);
      break;
    case RecipeFx2Kind::Vibrato:
      fx.vibratoOn = true;
      fx.vibratoRate = q[0];
      fx.vibratoDepth = clampf(q[1], 0.0f, 128.0f);
      fx.vibratoMix = 100.0f;
      break;
    case RecipeFx2Kind::Equaliser:
      fx.eqOn = true;
      fx.eqLowGain = clampf(q[0], -24.0f, 24.0f);
      fx.eqLowFreq = 120.0f;
      // Bands 1 and 3 stay flat; the recipe shapes the low shelf, band 2 and the high end.
      fx.eqP1Gain = 0.0f;
      fx.eqP2Gain = clampf(q[1], -24.0f, 24.0f);
      fx.eqP2Freq = clampf(q[2], 100.0f, 8000.0f);
      fx.eqP2Q = 0.9f;
      fx.eqP3Gain = 0.0f;
      fx.eqHighGain = clampf(q[3], -24.0f, 24.0f);
      fx.eqHighFreq = 6000.0f;
      fx.eqMix = 100.0f;
      break;
    default: break;
  }
}

struct SeqRows {
  std::size_t n;
  std::array<float, 8> a;
  std::array<float, 8> b;
};

// Row a always plays, even when it holds nothing but zeros, as "pulse" and "repeat" rely on. Row b
// plays when it has a note other than 0. An unknown word gets the four-step row at the end.
SeqRows seq_rows(std::string_view word) {
  if (word == "bass") return {8, {0, 0, 12, 0, 7, 0, 12, 0}, {}};
  if (word == "rise") return {8, {0, 2, 4, 7, 9, 7, 4, 2}, {12, 0, 12, 0, 12, 0, 12, 0}};
  if (word == "pulse") return {8, {}, {0, 0, 7, 0, 0, 0, 7, 0}};
  if (word == "chord") return {8, {0, 4, 7, 12, 7, 4, 0, -5}, {}};
  if (word == "repeat") return {8, {}, {}};
  if (word == "glitch") return {8, {0, 1, 0, 6, 0, -1, 13, 0}, {0, 0, 12, 0, 0, 0, 0, 12}};
  return {4, {0, 7, 12, 7}, {}};
}

void fill_track(SeqTrackDto& track, std::size_t n, const std::array<float, 8>& notes, float velocity, float gate) {
  track.on = true;
  track.length = n;
  // Bounded by both counts, so a track with fewer steps than n is not overrun. Steps past n keep
  // their values but lie beyond the track's length.
  for (std::size_t k = 0; k < n && k < track.steps.size(); ++k) {
    SeqStepDto& s = track.steps[k];
    s.note = notes[k];
    s.velocity = velocity;
    s.gate = gate;
    s.chance = 100.0f;
    s.ratchet = 1.0f;
    s.nudge = 0.0f;
    s.modValue = 0.0f;
    s.on = true;
  }
}

void set_sequencer(SynthParams& p, std::string_view word) {
  p.seq = default_seq();
  p.seq.enabled = true;
  // Fills up missing tracks, switched off and with a full set of steps, so that fill_track has
  // steps to write to.
  while (p.seq.tracks.size() < kSeqTrackCount) {
    SeqTrackDto track;
    track.steps.assign(kSeqStepCount, SeqStepDto{});
    track.length = 16;
    track.on = false;
    p.seq.tracks.push_back(std::move(track));
  }
  const SeqRows rows = seq_rows(word);
  fill_track(p.seq.tracks[0], rows.n, rows.a, 0.85f, 55.0f);
  // Looks at the first n entries alone. A row of zeros means no second part, so its track is not
  // filled.
  const bool b_sounds = std::any_of(rows.b.begin(), rows.b.begin() + static_cast<std::ptrdiff_t>(rows.n),
                                    [](float v) { return v != 0.0f; });
  if (b_sounds) fill_track(p.seq.tracks[1], rows.n, rows.b, 0.6f, 40.0f);
  // Takes the timing from the arpeggiator settings, whether or not it is enabled, so the
  // arpeggiator step must run first.
  p.seq.division = p.arp.division;
  p.seq.swing = p.arp.swing;
}

// An unknown amplifier word counts as the first word of its list.
std::uint8_t known_or_first(std::uint8_t value) { return value == kAmpWordUnknown ? 0 : value; }

void set_amp_rig(FxDto& fx, const RecipeAmpRig& rig) {
  fx.ampOn = true;
  // Parsing the word and turning it back into a name stores a name from the list rather than the
  // recipe's own text.
  fx.ampPedal = std::string(amp_pedal_name(known_or_first(parse_amp_pedal(rig.pedal))));
  fx.ampModel = std::string(amp_model_name(known_or_first(parse_amp_model(rig.amp))));
  fx.ampCab = std::string(amp_cab_name(known_or_first(parse_amp_cab(rig.cabinet))));
  fx.ampDrive = clampf(rig.drive, 0.0f, 128.0f);
  fx.ampBass = clampf(rig.bass, -63.0f, 63.0f);
  fx.ampMid = clampf(rig.mid, -63.0f, 63.0f);
  fx.ampTreble = clampf(rig.treble, -63.0f, 63.0f);
  fx.ampPresence = clampf(rig.presence, -63.0f, 63.0f);
  fx.ampDepth = clampf(rig.depth, 0.0f, 128.0f);
  fx.ampMaster = clampf(rig.master, 0.0f, 128.0f);
  fx.ampSag = clampf(rig.sag, 0.0f, 128.0f);
  fx.ampSpeaker = clampf(rig.speaker, 0.0f, 128.0f);
  fx.ampGate = clampf(rig.gate, 0.0f, 128.0f);
  fx.ampPedalDrive = clampf(rig.pedal_drive, 0.0f, 128.0f);
  fx.ampPedalTone = clampf(rig.pedal_tone, -63.0f, 63.0f);
  fx.ampMix = 100.0f;
}

// Hashes the bit pattern, low byte first on every machine: 1.0 goes in as 00 00 80 3F. Because
// bits count and not values, 0.0 and -0.0 hash differently.
void add_float_bytes(Fnv1a64& h, float v) {
  const auto bits = std::bit_cast<std::uint32_t>(v);
  for (int shift = 0; shift < 32; shift += 8) h.add_byte(static_cast<std::uint8_t>(bits >> shift));
}

}  // namespace

// The fields and their order fix which recipes get the tremolo. Adding, dropping or moving one
// would change that choice across the whole bank.
std::uint64_t recipe_tremolo_hash(const Recipe& recipe) {
  Fnv1a64 h;
  h.add(recipe.dfilter_kind);
  h.add(recipe.afilter_model);
  for (const float v : {recipe.cutoff, recipe.reso, recipe.filter_env_amount, recipe.amp_attack, recipe.amp_decay,
                        recipe.amp_sustain, recipe.amp_release, recipe.vibrato_depth, recipe.filter_lfo_amount,
                        recipe.pan_lfo_amount, recipe.base_level, recipe.level_db, recipe.afilter_cutoff}) {
    add_float_bytes(h, v);
  }
  return h.value();
}

bool recipe_takes_tremolo(const Recipe& recipe) {
  if (recipe.pan_lfo_amount > 0.0f && (lfo_present(recipe.lfo4) || lfo_present(recipe.lfo5))) return false;
  // Remainders 60 to 99 take it, about 40 in 100 recipes. Editing a hashed field such as the
  // cutoff can flip the choice.
  return recipe_tremolo_hash(recipe) % 100 >= 60;
}

SynthParams expand_authored_patch(const Recipe& recipe) {
  // 1. The initial patch with every oscillator off.
  SynthParams p = init_patch();
  // An index the recipe leaves empty must stay silent, whatever the initial patch plays there.
  for (OscDto& o : p.oscs) {
    o.on = false;
    o.level = 0.0f;
  }
  while (p.oscs.size() < kPatchOscs) {
    p.oscs.push_back(default_osc());
    p.oscs.back().on = false;
  }

  // 2. The tremolo choice.
  const bool tremolo = recipe_takes_tremolo(recipe);

  // 3. Slot levels and the oscillator bus.
  const SlotLevels lv = slot_levels(recipe);
  // Takes back what the shaped levels add beyond a factor of 1.6: r = 1.75 gives 128 * 1.6 / 1.75,
  // about 117. With r at 1.6 or less the ratio is 1 and the bus stays at 128.
  const float bus = recipe.oscs.empty() ? kFull : kFull * clampf(lv.r_cap / lv.r, 0.05f, 1.0f);

  // 4.-6. Oscillators, noise, stereo spread.
  set_oscillators(p, recipe, lv);
  set_noise(p, recipe, lv);
  const float spread = recipe.stereo_spread.value_or(1.0f);
  spread_pans(p, spread);

  // 7. Filters.
  p.dfilter.kind = std::string(recipe.dfilter_kind);
  p.dfilter.cutoff = recipe.cutoff;
  // Below 48 the cutoff follows the keyboard fully, so high notes are not swallowed by a nearly
  // closed filter.
  if (recipe.cutoff < 48.0f) p.dfilter.keytrack = 100.0f;
  p.dfilter.reso = recipe.reso;
  p.dfilter.envAmt = recipe.filter_env_amount;
  p.dfilter.level = 64.0f;
  p.dfilter.morphDrive = recipe.dfilter_morph;
  p.dfilter.on = !recipe.analog_only;
  const bool analog = !recipe.afilter_model.empty();
  p.afilter.on = analog;
  p.afilter.model = analog ? std::string(recipe.afilter_model) : std::string("mini");
  p.afilter.cutoff = recipe.afilter_cutoff;
  p.afilter.reso = recipe.afilter_reso > 0.0f ? recipe.afilter_reso : 10.0f;
  p.afilter.keytrack = 100.0f;
  p.afilter.envAmt = analog ? recipe.filter_env_amount : 0.0f;
  // Routes must aim at the filter that is switched on; with analog_only the digital one is off and
  // a route to it would do nothing audible.
  const std::string_view cutoff_dest = recipe.analog_only ? "aCutoff" : "cutoff";
  const std::string_view reso_dest = recipe.analog_only ? "aReso" : "dReso";

  // 8. The two fixed routes.
  p.mods = {new_mod_dto("env1", "level", 1.0f), new_mod_dto("pitchbend", "pitch", 1.0f)};

  // 9. Loudness.
  set_loudness(p, recipe);

  // 10. Amplifier, voices and FM.
  p.vca.vcaLevel = kFull;
  p.vca.initialLevel = 0.0f;
  p.vca.velocityEnv = clampf(recipe.velocity_amount, 0.0f, 64.0f);
  p.vca.oscsLevel = bus;
  p.mono = recipe.mono;
  // A positive glide is used as given. Otherwise a mono recipe with sustain of at least 0.25 gets
  // a short 0.04, and the rest get none.
  p.glide = recipe.glide > 0.0f ? recipe.glide : (recipe.mono && recipe.amp_sustain >= 0.25f ? 0.04f : 0.0f);
  // Long releases overlap, so polyphonic recipes get at least 12 voices here: 6 becomes 12 with a
  // release of 1.5 but stays 6 with 0.5.
  if (recipe.amp_release >= 1.0f && !recipe.mono) {
    p.voices = std::clamp(recipe.voices, kMinSlowVoices, kMaxRecipeVoices);
  } else {
    p.voices = std::max<std::uint8_t>(std::min(recipe.voices, kMaxRecipeVoices), 1);
  }
  p.pan = 0.5f;
  p.fmOn = false;
  p.algorithm = 0;
  p.modIndex = 0.0f;
  if (const auto& fm = recipe.fm_setup) {
    p.algorithm = std::min(fm->algorithm, kMaxFmAlgorithm);
    p.modIndex = fm->index;
    p.fmOn = true;
    // Runs once algorithm, index and switch are set and the oscillators are filled in, since it
    // works on the whole patch.
    fix_fm_algorithm(p);
  }

  // 11.-13. Envelopes, LFOs and the remaining routes.
  set_envelopes(p, recipe);
  // These append to p.mods, which step 8 assigned afresh; run any earlier, their routes would be
  // lost.
  set_lfos(p, recipe, tremolo, spread, cutoff_dest);
  add_performance_routes(p, recipe, tremolo, cutoff_dest, reso_dest);

  // 14. Analog drift and ring.
  p.analog = clampf(recipe.analog_amount, 0.0f, 1.0f);
  p.ringAmount = recipe.ring_amount;
  p.ringOn = recipe.ring_amount > 0.001f;

  // 15.-17. Effects.
  set_first_effect(p.fx, recipe);
  set_reverb_and_echo(p.fx, recipe);
  set_second_effect(p.fx, recipe);

  // 18. Particle layer.
  if (const auto& layer = recipe.particle_layer) {
    p.particle.on = true;
    p.particle.mix = layer->mix;
    p.particle.size = layer->size;
    p.particle.density = layer->density;
    p.particle.spread = layer->spread;
    p.particle.pitch = layer->pitch;
  } else {
    p.particle.on = false;
    p.particle.mix = 0.0f;
  }

  // 19. Arpeggiator.
  if (recipe.arp_on) {
    p.arp.enabled = true;
    p.arp.mode = std::string(recipe.arp_mode);
    p.arp.division = std::min(recipe.arp_division, kMaxArpDivision);
    p.arp.gate = 55.0f;
    // 0 octaves counts as 1, and more than 6 is cut to 6.
    p.arp.octaveRange = recipe.arp_octaves == 0 ? 1 : std::min(recipe.arp_octaves, kMaxArpOctaves);
  }

  // 20. Step sequencer.
  if (!recipe.seq_pattern.empty()) set_sequencer(p, recipe.seq_pattern);

  // 21. Amplifier rig.
  if (recipe.amp_rig && !recipe.amp_rig->pedal.empty()) set_amp_rig(p.fx, *recipe.amp_rig);

  return p;
}

}  // namespace moravox
