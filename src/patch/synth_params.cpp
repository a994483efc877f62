#include "patch/synth_params.hpp"

#include <cmath>
#include <limits>
#include <utility>

namespace moravox {

// ---- The route record and the patch descriptor -------------------------------------------

const json::Record<ModDto>& json_record(std::type_identity<ModDto>) {
  using json::field;
  static const json::Record<ModDto> record(
      "ModDto",
      field("source", &ModDto::source).required(),
      field("dest", &ModDto::dest).required(),
      field("amount", &ModDto::amount).required());
  return record;
}

// Every key is optional. Five of them (`solo`, `fmOn`, `ringOn`, `mpe`, `globalPitch`) have
// fixed absent values of their own; they are the initial patch's values, so the base
// covers them too.
const json::Record<SynthParams>& json_record(std::type_identity<SynthParams>) {
  using json::field;
  static const json::Record<SynthParams> record(
      "SynthParams", &init_patch,
      field("mods", &SynthParams::mods),
      field("oscs", &SynthParams::oscs),
      field("noise", &SynthParams::noise),
      field("solo", &SynthParams::solo),
      field("algorithm", &SynthParams::algorithm),
      field("modIndex", &SynthParams::modIndex),
      field("ringAmount", &SynthParams::ringAmount),
      field("fmOn", &SynthParams::fmOn),
      field("ringOn", &SynthParams::ringOn),
      field("voices", &SynthParams::voices),
      field("mono", &SynthParams::mono),
      field("glide", &SynthParams::glide),
      field("midiChannel", &SynthParams::midiChannel),
      field("mpe", &SynthParams::mpe),
      field("bendRange", &SynthParams::bendRange),
      field("globalPitch", &SynthParams::globalPitch),
      field("tuning", &SynthParams::tuning),
      field("tuningRoot", &SynthParams::tuningRoot),
      field("tuningCents", &SynthParams::tuningCents),
      field("level", &SynthParams::level),
      field("pan", &SynthParams::pan),
      field("analog", &SynthParams::analog),
      field("analogOn", &SynthParams::analogOn),
      field("dfilter", &SynthParams::dfilter),
      field("afilter", &SynthParams::afilter),
      field("vca", &SynthParams::vca),
      field("fx", &SynthParams::fx),
      field("particle", &SynthParams::particle),
      field("finalGain", &SynthParams::finalGain),
      field("arp", &SynthParams::arp),
      field("seq", &SynthParams::seq),
      field("lfos", &SynthParams::lfos),
      field("envs", &SynthParams::envs));
  return record;
}

// ---- The initial patch -----------------------------------------------------------------

namespace patch_init {

std::vector<ModDto> initial_mods() {
  return {
      {"env2", "cutoff", 40.0f},  {"modwheel", "lfo1Rate", 8.0f}, {"pitchbend", "pitch", 1.0f},
      {"polyat", "cutoff", 32.0f}, {"mpex", "cutoff", 32.0f},      {"mpey", "cutoff", 32.0f},
  };
}

std::vector<OscDto> initial_oscs() {
  constexpr std::size_t kOscillators = 8;
  std::vector<OscDto> oscs(kOscillators, default_osc());
  oscs[0].source = "saw";
  oscs[0].level = 1.0f;
  oscs[1].octave = 1;
  oscs[1].level = 0.5f;
  for (std::size_t i = 2; i < kOscillators; ++i) oscs[i].on = false;
  return oscs;
}

std::vector<NoiseDto> initial_noise() { return make_noise_pair(default_noise()); }

std::vector<LfoDto> initial_lfos() {
  std::vector<LfoDto> lfos(5, default_lfo());
  lfos[0].dest = "cutoff";
  lfos[0].amount = 800.0f;
  return lfos;
}

std::vector<EnvDto> initial_envs() {
  std::vector<EnvDto> envs(5, default_env());
  envs[1].attack = 0.005f;
  envs[1].decay = 0.15f;
  envs[1].sustain = 0.0f;
  return envs;
}

}  // namespace patch_init

SynthParams init_patch() { return SynthParams{}; }

SynthParams clone_synth_params(const SynthParams& params) { return params; }
OscDto clone_osc_dto(const OscDto& osc) { return osc; }
NoiseDto clone_noise_dto(const NoiseDto& noise) { return noise; }
LfoDto clone_lfo_dto(const LfoDto& lfo) { return lfo; }
SeqDto clone_seq_dto(const SeqDto& seq) { return seq; }

std::vector<NoiseDto> make_noise_pair(NoiseDto noise) {
  std::vector<NoiseDto> pair;
  pair.reserve(2);
  pair.push_back(noise);
  pair.push_back(std::move(noise));
  return pair;
}

// ---- Routes ------------------------------------------------------------------------------

json::Result<std::vector<ModDto>> read_mods_json(json::JsonReader& in) { return json::record_of<ModDto>().read_list(in); }

json::Result<std::vector<ModDto>> mod_dto_from_arg(const json::Json& value) {
  return json::record_of<ModDto>().list_from_value(value);
}

// ---- Writing -----------------------------------------------------------------------------

namespace {

// Every float of the patch, sections and lists included, handed to `f` as float&. Keep in
// step with the section records: the test that writes a patch whose every float is an
// infinity fails when a float is missing here.
template <class F>
void each_float(std::vector<float>& list, F& f) {
  for (float& v : list) f(v);
}

template <class F>
void each_float(EnvDto& x, F& f) {
  f(x.delay); f(x.attack); f(x.hold); f(x.decay); f(x.sustain); f(x.release); f(x.attackCurve);
  f(x.decayCurve); f(x.releaseCurve); f(x.quantize); f(x.level); f(x.velCurve); f(x.velEnv);
}

template <class F>
void each_float(OscDto& x, F& f) {
  f(x.tune); f(x.ratio); f(x.level); f(x.pan); f(x.width); f(x.phase); f(x.feedback);
  f(x.keytrack); f(x.initialLevel); f(x.envLevel); f(x.velocity); f(x.polyat); f(x.superDetune);
  f(x.superMix); f(x.ksDamping); f(x.ksBrightness); f(x.ksDispersion); f(x.ksDecay);
  f(x.dx7Algorithm); f(x.dx7Feedback); f(x.dx7Decay);
  each_float(x.env, f);
  each_float(x.dx7Ratios, f);
  each_float(x.dx7Levels, f);
}

template <class F>
void each_float(NoiseDto& x, F& f) {
  f(x.level); f(x.pan); f(x.initialLevel); f(x.envLevel); f(x.velocity); f(x.polyat);
  each_float(x.env, f);
}

template <class F>
void each_float(LfoDto& x, F& f) {
  f(x.rate); f(x.amount); f(x.delay); f(x.fadeIn); f(x.phase); f(x.level); f(x.quantize);
  f(x.smooth); f(x.div); f(x.steps);
  each_float(x.stepValues, f);
}

template <class F>
void each_float(ArpDto& x, F& f) {
  f(x.gate); f(x.tempo); f(x.swing); f(x.ratchet); f(x.chance);
}

template <class F>
void each_float(DFilterDto& x, F& f) {
  f(x.morphDrive); f(x.cutoff); f(x.reso); f(x.envAmt); f(x.lfoAmt); f(x.keytrack); f(x.level);
}

template <class F>
void each_float(AFilterDto& x, F& f) {
  f(x.preDrive); f(x.cutoff); f(x.reso); f(x.envAmt); f(x.lfoAmt); f(x.keytrack);
}

template <class F>
void each_float(VcaDto& x, F& f) {
  f(x.oscsLevel); f(x.vcaLevel); f(x.initialLevel); f(x.lfo3Amount); f(x.velocityEnv); f(x.polyat);
}

template <class F>
void each_float(ParticleDto& x, F& f) {
  f(x.mix); f(x.size); f(x.density); f(x.spread); f(x.pitch);
}

template <class F>
void each_float(SeqStepDto& x, F& f) {
  f(x.note); f(x.velocity); f(x.gate); f(x.chance); f(x.ratchet); f(x.nudge); f(x.modValue);
}

template <class F>
void each_float(SeqDto& x, F& f) {
  f(x.swing);
  for (SeqTrackDto& t : x.tracks)
    for (SeqStepDto& s : t.steps) each_float(s, f);
}

template <class F>
void each_float(FxDto& x, F& f) {
  f(x.drumboxVolume); f(x.drumboxTone); f(x.drumboxDrift); f(x.chorusRate); f(x.chorusDepth);
  f(x.chorusOffset); f(x.chorusFeedback); f(x.chorusMix); f(x.flangerRate); f(x.flangerDepth);
  f(x.flangerOffset); f(x.flangerFeedback); f(x.flangerMix); f(x.phaserRate); f(x.phaserDepth);
  f(x.phaserOffset); f(x.phaserFeedback); f(x.phaserStages); f(x.phaserMix); f(x.distDrive);
  f(x.distTone); f(x.distAsym); f(x.distCurve); f(x.distOutput); f(x.distMix); f(x.lofiBits);
  f(x.lofiRate); f(x.lofiTone); f(x.lofiMix); f(x.delayTime); f(x.delayDiv); f(x.delayFeedback);
  f(x.delayWetTone); f(x.delayFeedbackTone); f(x.delayTaps); f(x.delayMix); f(x.delayPanSpeed);
  f(x.delayLeftCount); f(x.delayRightCount); f(x.delayLeftDiv); f(x.delayRightDiv); f(x.bbdTime);
  f(x.bbdStages); f(x.bbdFilter); f(x.bbdFeedback); f(x.bbdMix); f(x.bbdModDepth); f(x.bbdModRate);
  f(x.reverbPredelay); f(x.reverbTime); f(x.reverbSize); f(x.reverbDiffusion); f(x.reverbDensity);
  f(x.reverbErLevel); f(x.reverbModDepth); f(x.reverbModRate); f(x.reverbWidth); f(x.reverbTone);
  f(x.reverbHiDamp); f(x.reverbLoDamp); f(x.reverbMix); f(x.reverbShimmerPitch); f(x.rotarySpeed);
  f(x.rotaryCrossover); f(x.rotaryDepth); f(x.rotaryInertia); f(x.rotarySpread); f(x.rotaryMix);
  f(x.tremoloRate); f(x.tremoloDepth); f(x.tremoloMix); f(x.vibratoRate); f(x.vibratoDepth);
  f(x.vibratoMix); f(x.eqLowGain); f(x.eqLowFreq); f(x.eqP1Gain); f(x.eqP1Freq); f(x.eqP1Q);
  f(x.eqP2Gain); f(x.eqP2Freq); f(x.eqP2Q); f(x.eqP3Gain); f(x.eqP3Freq); f(x.eqP3Q);
  f(x.eqHighGain); f(x.eqHighFreq); f(x.eqMix); f(x.wahRate); f(x.wahDepth); f(x.wahCutoff);
  f(x.wahQ); f(x.wahMix); f(x.ampDrive); f(x.ampPedalDrive); f(x.ampPedalTone); f(x.ampPedalLevel);
  f(x.ampBass); f(x.ampMid); f(x.ampTreble); f(x.ampPresence); f(x.ampDepth); f(x.ampMaster);
  f(x.ampSag); f(x.ampSpeaker); f(x.ampGate); f(x.ampOut); f(x.ampMix);
}

template <class F>
void each_float(SynthParams& p, F& f) {
  for (ModDto& m : p.mods) f(m.amount);
  for (OscDto& o : p.oscs) each_float(o, f);
  for (NoiseDto& n : p.noise) each_float(n, f);
  f(p.modIndex); f(p.ringAmount); f(p.glide); f(p.bendRange); f(p.globalPitch);
  each_float(p.tuningCents, f);
  f(p.level); f(p.pan); f(p.analog);
  each_float(p.dfilter, f);
  each_float(p.afilter, f);
  each_float(p.vca, f);
  each_float(p.fx, f);
  each_float(p.particle, f);
  f(p.finalGain);
  each_float(p.arp, f);
  each_float(p.seq, f);
  for (LfoDto& l : p.lfos) each_float(l, f);
  for (EnvDto& e : p.envs) each_float(e, f);
}

// What a float that is not finite is written as: an infinity as the largest float of its
// sign, which reads back as itself; NaN, which has no sign worth keeping, as zero.
float finite_stand_in(float v) {
  if (std::isnan(v)) return 0.0f;
  if (std::isinf(v)) return std::copysign(std::numeric_limits<float>::max(), v);
  return v;
}

// Replaces every bare null of a compact text (outside strings) by 0.0. Only the float
// writers of the sections put null into a patch text, so this is the last line of defence
// for a float that `each_float` does not know yet.
void replace_bare_nulls(std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      out.push_back(c);
      if (c == '\\' && i + 1 < text.size()) out.push_back(text[++i]);
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '"') in_string = true;
    if (c == 'n' && text.compare(i, 4, "null") == 0) {
      out.append("0.0");
      i += 3;
      continue;
    }
    out.push_back(c);
  }
  text = std::move(out);
}

}  // namespace

json::Result<std::string> write_synth_params_json(const SynthParams& params) {
  const auto& record = json::record_of<SynthParams>();
  std::string out;
  out.reserve(128);
  record.write(out, params);
  // The text holds "null" only for a non-finite float or inside a text: rare enough to
  // check by a plain search and then do the work on a copy.
  if (out.find("null") == std::string::npos) return out;
  SynthParams finite = params;
  bool changed = false;
  auto make_finite = [&](float& v) {
    if (std::isfinite(v)) return;
    v = finite_stand_in(v);
    changed = true;
  };
  each_float(finite, make_finite);
  if (changed) {
    out.clear();
    record.write(out, finite);
  }
  replace_bare_nulls(out);
  return out;
}

std::string params_to_json_text(const SynthParams& params) {
  auto text = write_synth_params_json(params);
  if (!text) return "{}";
  return std::move(*text);
}

// ---- Reading -----------------------------------------------------------------------------

json::Result<SynthParams> read_synth_params_json(std::string_view text) {
  return json::record_of<SynthParams>().parse(text);
}

json::Result<SynthParams> synth_params_from_arg(const json::Json& value) {
  return json::record_of<SynthParams>().from_value(value);
}

}  // namespace moravox
