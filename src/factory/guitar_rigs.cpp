// The rig template and the walk over the rig families: every rig is the template over its
// family, then the adjustments its row carries.
#include "factory/guitar_rigs.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "factory/guitar_rigs_rows.hpp"

namespace moravox {
namespace {

using namespace guitar_rigs;

// The slow vibrato arm of the lead and slide rigs and the slow breath of the swells' tone.
constexpr RecipeLfo kLeadArmLfo{"pitch", 5.4f, 0.16f};
constexpr RecipeLfo kSlideArmLfo{"pitch", 5.4f, 0.14f};
constexpr RecipeLfo kToneBreathLfo{"cutoff", 0.13f, 6.0f};
constexpr RecipeParticle kGrainCloudLayer{.mix = 0.45f, .size = 0.7f, .density = 0.55f, .spread = 1.0f, .pitch = 0.5f};
constexpr RecipeParticle kGrainGlitchLayer{.mix = 0.5f, .size = 0.15f, .density = 0.85f, .spread = 1.0f, .pitch = 0.7f};

// The DX7 tine an octave-pedal rig sets beside its string in the eighth slot.
RecipeOsc tine_slot() {
  RecipeOsc tine = fm6_slot(0, 0, 0.0f, 0.4f, 0.06f, 0.5f, {1, 2, 1, 2, 1, 2}, {1, 0.4f, 0, 0, 0, 0});
  return tine;
}

constexpr std::size_t kStringSlot = 6;  // slot 7, counted from 0

void apply_adjustments(InstrumentDef& def, std::uint32_t adjust) {
  Recipe& r = def.recipe;
  if (adjust & kPitchArm) r.lfo4 = kLeadArmLfo;
  if (adjust & kSlideArm) r.lfo4 = kSlideArmLfo;
  if (adjust & kToneBreath) r.lfo5 = kToneBreathLfo;
  if (adjust & kGrainCloud) r.particle_layer = kGrainCloudLayer;
  if (adjust & kGrainGlitch) r.particle_layer = kGrainGlitchLayer;
  if (adjust & kOctaveDown) r.oscs[kStringSlot].octave = -1;
  if (adjust & kTine) r.oscs.push_back(tine_slot());
  if (adjust & kOwnEnvelope) {
    for (const OwnEnvelope& own : own_envelopes()) {
      if (own.rig != def.name) continue;
      r.amp_attack = own.attack;
      r.amp_decay = own.decay;
      r.amp_sustain = own.sustain;
      r.amp_release = own.release;
      if (own.gate) r.amp_rig->gate = *own.gate;
    }
  }
}

}  // namespace

InstrumentDef make_guitar_rig(const RigFamily& family, const GuitarRig& rig) {
  Recipe r;
  r.oscs.assign(6, RecipeOsc{});
  r.oscs.push_back(pluck_slot(family.ks_excite, 0, 0.0f, 0.92f, family.ks_damping, family.ks_brightness,
                              family.ks_decay, family.ks_dispersion));

  r.dfilter_kind = family.dfilter_kind;
  r.cutoff = family.cutoff;
  r.filter_env_amount = family.filter_env_amount;
  r.amp_attack = family.amp_attack;
  r.amp_decay = family.amp_decay;
  r.amp_sustain = family.amp_sustain;
  r.amp_release = family.amp_release;
  r.amp_rig = RecipeAmpRig{.pedal = rig.pedal,
                           .amp = rig.amp,
                           .cabinet = rig.cabinet,
                           .drive = rig.drive,
                           .bass = family.bass,
                           .mid = family.mid,
                           .treble = family.treble,
                           .presence = family.presence,
                           .depth = 40,
                           .master = 96,
                           .sag = family.sag,
                           .speaker = 40,
                           .gate = family.gate,
                           .pedal_drive = family.pedal_drive,
                           .pedal_tone = 0};

  r.fx2_kind = rig.fx2_kind;
  r.fx2_params = rig.fx2_params;
  r.fx_kind = rig.fx_kind;
  r.fx_a = rig.fx_a;
  r.fx_b = rig.fx_b;
  r.fx_c = rig.fx_c;
  r.reverb_type = rig.reverb_type;
  r.reverb_time = rig.reverb_time;
  r.reverb_mix = rig.reverb_mix;
  // Only the reverb goes: a dry rig keeps its echo and its second effect.
  r.no_reverb = !(rig.reverb_mix > 0.0f);
  r.delay_time = rig.delay_time;
  r.delay_mix = rig.delay_mix;
  r.delay_feedback = rig.delay_feedback;
  r.delay_taps = rig.delay_taps;

  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.reso = 8;
  r.afilter_cutoff = 100;
  r.base_level = 64;
  r.velocity_amount = 80;
  r.voices = 8;

  return {.recipe = std::move(r),
          .name = rig.name,
          .category = "Electric Guitar",
          .mood = family.mood,
          .description = family.note};
}

std::vector<InstrumentDef> build_guitar_rigs() {
  std::vector<InstrumentDef> rigs;
  rigs.reserve(kGuitarRigCount);
  for (const RigFamilySheet& sheet : rig_families()) {
    for (const RigRow& row : sheet.rigs) {
      InstrumentDef def = make_guitar_rig(sheet.family, row.rig);
      apply_adjustments(def, row.adjust);
      rigs.push_back(std::move(def));
    }
  }
  // A broken built-in table, not a condition of the run: stop with both counts.
  if (rigs.size() != kGuitarRigCount) {
    const std::string message = "moravox: the electric guitar collection must ship exactly " +
                                std::to_string(kGuitarRigCount) + " (it holds " + std::to_string(rigs.size()) +
                                ", expected " + std::to_string(kGuitarRigCount) + ")\n";
    std::fputs(message.c_str(), stderr);
    std::abort();
  }
  return rigs;
}

}  // namespace moravox
