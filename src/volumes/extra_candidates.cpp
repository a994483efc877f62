// One candidate is one long function of numbered steps: the steps share the stream and
// several read what earlier ones decided (mono, the waves), and keeping them in one place
// keeps the draw order readable against the step list.
#include "volumes/extra_candidates.hpp"

#include <algorithm>
#include <limits>

#include "moravox_engine.hpp"
#include "volumes/generated_voice.hpp"

namespace moravox {

namespace {

// Indexed by category number, so the rows must stay in the same order as kEnvelopes and the kExtra
// category constants. The number is the category's quota, a share of kQuotaTotal and not a count
// of candidates.
constexpr std::array<ExtraCategoryRow, kExtraCategoryCount> kCategories = {{
    {"Pad", 110, "Dreamy", {"Ladder", "Drift", "Veil", "Carpet", "Haze", "Horizon", "Field", "Bloom"}},
    {"Keys", 80, "Warm", {"Keys", "Chords", "Bell", "Stage", "Body", "Tines", "Studio", "Body"}},
    {"Bass", 70, "Dark", {"Hook", "Floor", "Sub", "Growl", "Anchor", "Rubber", "Weight", "Line"}},
    {"Strings", 55, "Cinematic", {"Section", "Bow", "Octet", "Console", "Tremolo", "Row", "Choir", "Silk"}},
    {"SoundFX", 45, "Strange", {"Riser", "Zap", "Sweep", "Fall", "Machine", "Signal", "Swarm", "Lantern"}},
    {"Drums", 40, "Percussive", {"Thump", "Tom", "Rim", "Block", "Kick", "Snap", "Tine", "Crack"}},
    {"Lead", 40, "Bright", {"Lead", "Voice", "Blade", "Call", "Solo", "Siren", "Trail", "Cry"}},
    {"Pluck", 30, "Playful", {"Pluck", "Pin", "Drop", "Pizzicato", "Dot", "Click", "Wisp", "Seed"}},
    {"Bells", 20, "Bright", {"Bell", "Chime", "Glocke", "Carillon", "Vesper", "Prism", "Anvil", "Cascade"}},
    {"Arp", 10, "Motion", {"Cycle", "Pattern", "Ladder", "Run", "Weave", "Loop", "Steps", "Motion"}},
}};
// Must equal the sum of the quotas above (110 + 80 + 70 + 55 + 45 + 40 + 40 + 30 + 20 + 10), or
// the shares in plan_extra_categories no longer add up to one slot per step.
constexpr std::uint32_t kQuotaTotal = 500;

// These lists are indexed by a remainder of a draw or of the slot number, so adding, removing or
// reordering an entry changes what the same seed yields.
constexpr std::array<std::string_view, 4> kWaves = {"saw", "square", "triangle", "sine"};
constexpr std::array<std::string_view, 4> kAnalogModels = {"mini", "sem", "acid", "arp"};
constexpr std::array<std::string_view, 4> kLfoWaves = {"sine", "triangle", "square", "s&h"};
constexpr std::array<std::string_view, 6> kChorusModes = {"classic", "junoi", "junoii", "junoboth", "ensemble", "solina"};
constexpr std::array<std::string_view, 4> kArpModes = {"up", "updn", "order", "random"};
constexpr std::array<std::string_view, 2> kFmModes = {"freq", "phase"};
constexpr std::array<std::uint64_t, 3> kArpDivisions = {8, 9, 10};
constexpr std::array<std::string_view, 3> kAdjectives = {"Amber", "Faded", "Opal"};

// Step 4 by category: the envelope ranges (low, width), the filter envelope amount, the
// voicing and the analog cutoff's span. A sustain width of 0 with low 0 and `sustain_drawn`
// false means the fixed 0 of the drums.
struct EnvelopeRow {
  float attack_a, attack_b, decay_a, decay_b, sustain_a, sustain_b, release_a, release_b, env_a, env_b;
  bool sustain_drawn;
  bool mono;  // SoundFX draws its own
  float cutoff_high, cutoff_low;
};
constexpr std::array<EnvelopeRow, kExtraCategoryCount> kEnvelopes = {{
    {0.6f, 2.6f, 0.8f, 2.2f, 0.55f, 0.4f, 1.6f, 3.4f, 8.0f, 26.0f, true, false, 92.0f, 30.0f},          // Pad
    {0.004f, 0.026f, 0.4f, 1.2f, 0.2f, 0.4f, 0.25f, 0.85f, 20.0f, 32.0f, true, false, 108.0f, 40.0f},   // Keys
    {0.002f, 0.018f, 0.12f, 0.38f, 0.4f, 0.45f, 0.06f, 0.24f, 18.0f, 28.0f, true, true, 74.0f, 26.0f},  // Bass
    {0.12f, 0.78f, 0.6f, 1.6f, 0.6f, 0.35f, 0.6f, 1.4f, 10.0f, 20.0f, true, false, 100.0f, 44.0f},      // Strings
    {0.001f, 0.049f, 0.3f, 2.1f, 0.0f, 0.35f, 0.2f, 2.0f, 30.0f, 30.0f, true, false, 112.0f, 12.0f},    // SoundFX
    {0.001f, 0.003f, 0.09f, 0.41f, 0.0f, 0.0f, 0.04f, 0.18f, 30.0f, 30.0f, false, true, 96.0f, 20.0f},  // Drums
    {0.005f, 0.055f, 0.2f, 0.7f, 0.55f, 0.35f, 0.15f, 0.45f, 16.0f, 26.0f, true, true, 104.0f, 36.0f},  // Lead
    {0.001f, 0.007f, 0.18f, 0.52f, 0.0f, 0.2f, 0.08f, 0.32f, 24.0f, 30.0f, true, false, 104.0f, 34.0f}, // Pluck
    {0.001f, 0.009f, 1.0f, 2.0f, 0.0f, 0.15f, 1.0f, 1.6f, 10.0f, 20.0f, true, false, 116.0f, 52.0f},    // Bells
    {0.002f, 0.018f, 0.1f, 0.25f, 0.1f, 0.3f, 0.06f, 0.19f, 20.0f, 28.0f, true, true, 104.0f, 40.0f},   // Arp
}};

// The draw forms over one stream.
class Draws {
 public:
  // Keeps a reference to the caller's state, so what one candidate draws moves the stream on for
  // the next one. The state must outlive this object.
  explicit Draws(std::uint64_t& state) : state_(state) {}
  std::uint64_t raw() { return next_draw(state_); }
  float u() { return extra_unit(raw()); }
  // a + b·u: the product rounded to f32 first, then the sum.
  float range(float a, float b) {
    // With u = 0.5 the Pad attack pair 0.6, 2.6 gives 0.6 + 1.3 = 1.9. The second number is a
    // width, so it is not the upper end of the range.
    const float scaled = b * u();
    return a + scaled;
  }
  // n must not be 0, since it is the divisor.
  std::uint64_t pick(std::uint64_t n) { return raw() % n; }
  // p is a percentage: 38 hits on the remainders 0 to 37. One draw is used up whether it hits or
  // not.
  bool chance(std::uint64_t p) { return raw() % 100 < p; }
  template <class T, std::size_t N>
  T pick_from(const std::array<T, N>& list) {
    return list[static_cast<std::size_t>(pick(N))];
  }

 private:
  std::uint64_t& state_;
};

bool in(std::uint8_t c, std::initializer_list<std::uint8_t> set) {
  return std::find(set.begin(), set.end(), c) != set.end();
}

// The common start of all three oscillators. Oscillator 1 keeps this mode and level, while
// oscillators 2 and 3 have theirs replaced by draws in step 19.
RecipeOsc plain_osc(std::string_view wave) {
  RecipeOsc o;
  o.kind = kSlotPlain;
  o.source = wave;
  o.mode = "freq";
  o.level = 1.0f;
  return o;
}

}  // namespace

std::span<const ExtraCategoryRow, kExtraCategoryCount> extra_category_table() { return kCategories; }

// Gives each slot to the category furthest behind its share, quota · n / 500 less the slots it
// already has. At n = 1 Pad leads with 0.22; at n = 2 Pad stands at 0.44 - 1 = -0.56 and Keys wins
// with 0.32; at n = 3 Bass wins with 0.42. This spreads the categories evenly along the list, and
// it takes nothing from the random stream.
std::vector<std::uint8_t> plan_extra_categories() {
  std::vector<std::uint8_t> plan;
  plan.reserve(kExtraCandidateCount);
  std::array<std::uint32_t, kExtraCategoryCount> counts{};
  for (std::size_t n = 1; n <= kExtraCandidateCount; ++n) {
    double best = std::numeric_limits<double>::lowest();
    std::size_t winner = 0;
    for (std::size_t c = 0; c < kExtraCategoryCount; ++c) {
      const double deficit = static_cast<double>(kCategories[c].quota) * static_cast<double>(n) /
                                 static_cast<double>(kQuotaTotal) -
                             static_cast<double>(counts[c]);
      // Strictly greater, so a tie goes to the earlier row: Drums and Lead share the quota 40, and
      // at equal counts Drums comes first.
      if (deficit > best) {
        best = deficit;
        winner = c;
      }
    }
    ++counts[winner];
    plan.push_back(static_cast<std::uint8_t>(winner));
  }
  return plan;
}

// Built on the first call and kept for the life of the process, so the returned span stays valid.
// A layout qualifies when its first carrier entry is set and the second or third is empty. Step 6
// takes a remainder by the size of this list, so a change to the test changes which layout a given
// draw selects.
std::span<const std::uint8_t> usable_fm_layouts() {
  static const std::vector<std::uint8_t> layouts = [] {
    std::vector<std::uint8_t> out;
    for (std::uint32_t n = 0; n <= 143; ++n) {
      const FmLayout layout = build_fm_layout(n);
      if (layout.carriers[0] != 0 && (layout.carriers[1] == 0 || layout.carriers[2] == 0))
        out.push_back(static_cast<std::uint8_t>(n));
    }
    return out;
  }();
  return layouts;
}

// The order of the draws is part of the result. Each one advances the shared stream, so adding,
// removing or moving a draw changes the rest of this candidate and the ones after it. How many
// draws are taken varies with the category and with earlier outcomes. The slot number i sets only
// the fixed fields and the name, without touching the stream.
ExtraCandidate draw_extra_candidate(std::uint64_t& state, std::size_t i, std::uint8_t category) {
  // An unknown category number falls back to Pad, which keeps the lookups in both tables within
  // bounds.
  const std::uint8_t c = category < kExtraCategoryCount ? category : std::uint8_t{kExtraPad};
  const ExtraCategoryRow& row = kCategories[c];
  const EnvelopeRow& env = kEnvelopes[c];
  Draws d(state);
  ExtraCandidate out;
  out.category = row.name;
  out.mood = row.mood;
  Recipe& r = out.recipe;

  // 1. Waves.
  RecipeOsc o1 = plain_osc(d.pick_from(kWaves));
  RecipeOsc o2 = plain_osc(d.pick_from(kWaves));
  RecipeOsc o3 = plain_osc(d.pick_from(kWaves));

  // 2. Oscillator 2 interval.
  switch (d.pick(5)) {
    // The first four cases take a further draw for the tuning, but the default takes none, so the
    // stream position after this step depends on the case. A pair such as -6, 12 is centred on
    // zero: u = 0.5 gives no detuning.
    case 0: o2.tune = d.range(4.0f, 12.0f); break;
    case 1: o2.octave = -1; o2.tune = d.range(-6.0f, 12.0f); break;
    case 2: o2.octave = 1; o2.tune = d.range(-6.0f, 12.0f); break;
    case 3: o2.ratio = 7.0f; o2.tune = d.range(-4.0f, 8.0f); break;
    default: o2.octave = -2; break;
  }

  // 3. Oscillator 3 interval.
  switch (d.pick(3)) {
    case 0: o3.octave = -2; break;
    case 1: o3.octave = 1; o3.tune = d.range(-8.0f, 16.0f); break;
    default: o3.tune = d.range(-14.0f, 28.0f); break;
  }

  // 4. Envelope, filter envelope amount, voicing.
  r.amp_attack = d.range(env.attack_a, env.attack_b);
  r.amp_decay = d.range(env.decay_a, env.decay_b);
  // Drums take no draw at all here, which is not the same as drawing with a width of 0: that would
  // still advance the stream.
  r.amp_sustain = env.sustain_drawn ? d.range(env.sustain_a, env.sustain_b) : 0.0f;
  r.amp_release = d.range(env.release_a, env.release_b);
  r.filter_env_amount = d.range(env.env_a, env.env_b);
  // Only SoundFX spends a draw on this. The outcome is read again by steps 10, 19 and 21 through
  // poly, so it has to be settled before them.
  r.mono = c == kExtraSoundFx ? d.raw() % 2 == 0 : env.mono;
  const bool poly = !r.mono;

  // 5. The resonance draw.
  const float w = d.u();

  // 6. FM.
  if (!in(c, {kExtraPad, kExtraBells, kExtraDrums}) && d.chance(38)) {
    // Pad, Bells and Drums fail the first test, and && then skips the chance, so they do not spend
    // even that draw.
    const std::span<const std::uint8_t> layouts = usable_fm_layouts();
    const std::uint8_t algorithm = layouts[static_cast<std::size_t>(d.pick(layouts.size()))];
    r.fm_setup = RecipeFm{algorithm, d.range(0.35f, 1.55f)};
  }

  // 7. Ring modulation.
  if (c == kExtraPad) {
    if (d.chance(18)) r.ring_amount = d.range(0.06f, 0.16f);
  } else if (!in(c, {kExtraDrums, kExtraBass})) {
    if (d.chance(30)) r.ring_amount = d.range(0.12f, 0.33f);
  }

  // 8. Envelope inversion.
  if (in(c, {kExtraPad, kExtraKeys, kExtraStrings, kExtraSoundFx})) r.invert_envs = d.chance(14);

  // 9. Filter LFO.
  if (in(c, {kExtraPad, kExtraStrings})) {
    r.filter_lfo_amount = d.range(6.0f, 20.0f);
  } else if (d.chance(30)) {
    r.filter_lfo_amount = d.range(3.0f, 11.0f);
  }

  // 10. Pan LFO.
  if (poly) r.pan_lfo_amount = d.range(0.1f, 0.32f);

  // 11. Vibrato LFO.
  if (c == kExtraSoundFx) {
    if (d.chance(55)) {
      RecipeVibrato v;
      v.rate = d.range(0.25f, 5.75f);
      v.amount = d.range(0.2f, 2.0f);
      v.wave = d.pick_from(kLfoWaves);
      r.vibrato_lfo = v;
    }
  } else if (in(c, {kExtraStrings, kExtraLead})) {
    if (d.chance(40)) {
      RecipeVibrato v;
      v.rate = d.range(4.4f, 2.0f);
      v.amount = d.range(0.08f, 0.18f);
      v.wave = "sine";
      r.vibrato_lfo = v;
    }
  }

  // 12. Pitch envelope.
  if (c == kExtraSoundFx) {
    if (d.chance(60)) {
      RecipePitchEnv pe;
      // The sign has its own draw, taken before the magnitude. An odd draw with u = 0.5 gives -(12
      // + 12) = -24. Drums below have a fixed negative sign and spend no draw on it.
      const bool negative = d.raw() % 2 == 1;
      const float magnitude = d.range(12.0f, 24.0f);
      pe.amount = negative ? -magnitude : magnitude;
      pe.attack = d.range(0.02f, 1.58f);
      pe.decay = d.range(0.2f, 1.2f);
      pe.sustain = d.range(0.0f, 0.5f);
      r.pitch_env = pe;
    }
  } else if (c == kExtraDrums) {
    RecipePitchEnv pe;
    pe.amount = -d.range(12.0f, 22.0f);
    pe.attack = 0.001f;
    pe.decay = d.range(0.03f, 0.13f);
    pe.sustain = 0.0f;
    r.pitch_env = pe;
  }

  // 13. Chorus mode.
  r.chorus_mode = d.pick_from(kChorusModes);

  // 14. Modulation effect.
  if (in(c, {kExtraPad, kExtraStrings})) {
    if (d.chance(45)) {
      // What fx_a, fx_b and fx_c mean depends on fx_kind. Tremolo and Distortion set only the
      // first two, and a missed chance leaves the whole group at its defaults.
      r.fx_kind = RecipeFxKind::Chorus;
      r.fx_a = d.range(0.15f, 0.55f);
      r.fx_b = d.range(40.0f, 38.0f);
      r.fx_c = d.range(26.0f, 22.0f);
    }
  } else if (in(c, {kExtraKeys, kExtraBells})) {
    if (d.chance(22)) {
      r.fx_kind = RecipeFxKind::Tremolo;
      r.fx_a = d.range(1.4f, 3.8f);
      r.fx_b = d.range(20.0f, 35.0f);
    }
  } else if (in(c, {kExtraBass, kExtraLead})) {
    if (d.chance(26)) {
      r.fx_kind = RecipeFxKind::Distortion;
      r.fx_a = d.range(10.0f, 20.0f);
      r.fx_b = d.range(30.0f, 25.0f);
    }
  } else if (c == kExtraSoundFx) {
    if (d.chance(30)) {
      r.fx_kind = RecipeFxKind::Flanger;
      r.fx_a = d.range(0.1f, 0.5f);
      r.fx_b = d.range(50.0f, 40.0f);
      r.fx_c = d.range(30.0f, 25.0f);
    }
  }

  // 15. Reverb and echo.
  const auto echo = [&](float ta, float tb, float ma, float mb, float fa, float fb) {
    // Takes low and width pairs for time, mix and feedback and draws them in that order. The
    // categories that call it do so after their reverb draws; the others keep the default delay
    // time, mix and feedback.
    r.delay_time = d.range(ta, tb);
    r.delay_mix = d.range(ma, mb);
    r.delay_feedback = d.range(fa, fb);
  };
  switch (c) {
    case kExtraLead:
      r.reverb_type = "plate";
      r.reverb_time = d.range(1.4f, 1.2f);
      r.reverb_mix = d.range(12.0f, 12.0f);
      echo(0.22f, 0.2f, 12.0f, 12.0f, 20.0f, 18.0f);
      break;
    case kExtraDrums:
      r.reverb_type = "room";
      r.reverb_time = d.range(0.6f, 1.0f);
      r.reverb_mix = d.range(8.0f, 12.0f);
      break;
    case kExtraPad:
      // The inner chance is drawn only when the outer one hits. Nominally that makes 60 % plate,
      // 12 % moorer (30 % of 40) and 28 % hall.
      r.reverb_type = d.chance(40) ? (d.chance(30) ? "moorer" : "hall") : "plate";
      r.reverb_time = d.range(2.4f, 3.1f);
      r.reverb_mix = d.range(20.0f, 18.0f);
      break;
    case kExtraKeys:
      r.reverb_type = "room";
      r.reverb_time = d.range(1.4f, 1.2f);
      r.reverb_mix = d.range(10.0f, 10.0f);
      break;
    case kExtraBass:
      r.reverb_type = "room";
      // A fixed time, so Bass spends one draw fewer on its reverb than the categories that draw
      // theirs.
      r.reverb_time = 0.9f;
      r.reverb_mix = d.range(0.0f, 6.0f);
      break;
    case kExtraPluck:
    case kExtraArp:
      r.reverb_type = "room";
      r.reverb_time = d.range(1.0f, 1.0f);
      r.reverb_mix = d.range(10.0f, 10.0f);
      echo(0.18f, 0.18f, 10.0f, 12.0f, 18.0f, 16.0f);
      break;
    case kExtraStrings:
      r.reverb_type = d.chance(30) ? "moorer" : "hall";
      r.reverb_time = d.range(2.0f, 2.0f);
      r.reverb_mix = d.range(16.0f, 14.0f);
      break;
    case kExtraBells:
      r.reverb_type = d.chance(30) ? "moorer" : "hall";
      r.reverb_time = d.range(2.6f, 2.0f);
      r.reverb_mix = d.range(22.0f, 16.0f);
      break;
    default:  // SoundFX
      // Nested the other way round from Pad: the second chance is drawn only when the first one
      // misses. Nominally 35 % shimmer, 19.5 % moorer and 45.5 % hall. A new category without a
      // case of its own would also land in this branch.
      r.reverb_type = d.chance(35) ? "shimmer" : (d.chance(30) ? "moorer" : "hall");
      r.reverb_time = d.range(3.0f, 3.0f);
      r.reverb_mix = d.range(24.0f, 18.0f);
      echo(0.3f, 0.25f, 10.0f, 12.0f, 25.0f, 20.0f);
      break;
  }
  r.delay_taps = 1.0f;

  // 16. Particle layer. The draw is on a percent scale; the layer's mix runs 0..1, where the
  // drawn value would always clamp to a fully wet layer, so it is stored as a fraction.
  if (c == kExtraSoundFx && d.chance(22)) {
    RecipeParticle p;
    p.mix = d.range(14.0f, 20.0f) / 100.0f;
    p.size = d.range(0.12f, 0.23f);
    p.density = d.range(0.5f, 0.4f);
    p.spread = d.range(0.4f, 0.5f);
    p.pitch = 0.5f;
    r.particle_layer = p;
  }

  // 17. Modulation targets and routes.
  if (in(c, {kExtraPad, kExtraStrings, kExtraSoundFx})) {
    RecipeLfo l;
    l.dest = "aReso";
    l.rate = d.range(0.03f, 0.13f);
    l.amount = d.range(4.0f, 12.0f);
    r.lfo4 = l;
    r.routes[0] = RecipeRoute{"lfo2", "aCutoff", d.range(3.0f, 9.0f)};
  } else if (c == kExtraArp) {
    RecipeLfo l;
    l.dest = "aCutoff";
    l.rate = d.range(0.4f, 2.0f);
    l.amount = d.range(8.0f, 14.0f);
    r.lfo4 = l;
  } else if (in(c, {kExtraKeys, kExtraBass, kExtraLead})) {
    r.routes[1] = RecipeRoute{"polyat", "aReso", d.range(8.0f, 12.0f)};
  }

  // 18. Vibrato amount.
  if (in(c, {kExtraStrings, kExtraLead})) r.vibrato_depth = d.range(0.1f, 0.2f);

  // 19. Oscillators.
  o1.tune = d.range(-3.0f, 6.0f);
  o2.level = d.range(0.45f, 0.45f);
  // Drawn only when step 1 gave this oscillator a square wave. Like the pan draws below, which
  // need a polyphonic voice, it makes the stream position depend on earlier steps.
  if (o2.source == "square") o2.width = d.range(26.0f, 70.0f);
  o2.mode = d.pick_from(kFmModes);
  if (poly) o2.pan = d.range(0.34f, 0.32f);
  o3.level = d.range(0.22f, 0.4f);
  o3.mode = d.pick_from(kFmModes);
  if (poly) o3.pan = d.range(0.3f, 0.4f);
  // The oscillators are copied into the recipe here, so a later change to o1, o2 or o3 would not
  // reach it.
  r.oscs = {o1, o2, o3};

  // 20. The velocity draw.
  const float y = d.u();

  // 21. Voicing.
  if (poly) {
    r.stereo_spread = d.range(0.3f, 0.55f);
    r.voices = 12;
  } else {
    r.stereo_spread = 0.0f;
    r.voices = 1;
  }

  // 22. Arpeggiator.
  r.arp_on = c == kExtraArp;
  // Mode, division and octaves are drawn for each category, even where arp_on is false, so this
  // step takes the same three draws everywhere. The octave count comes out as 1, 2 or 3.
  r.arp_mode = d.pick_from(kArpModes);
  r.arp_division = d.pick_from(kArpDivisions);
  r.arp_octaves = static_cast<std::uint8_t>(1 + d.pick(3));

  // Fixed fields.
  r.afilter_model = kAnalogModels[i % 4];
  const float k = static_cast<float>((i / 4) % 9);
  const float step = k * 0.125f;
  const float span = env.cutoff_high - env.cutoff_low;
  // The nine steps run from cutoff_low (k = 0) to cutoff_high (k = 8) inclusive. A Pad at k = 3
  // gets 30 + 0.375 · 62 = 53.25.
  r.afilter_cutoff = env.cutoff_low + step * span;
  const float dark = 1.0f - r.afilter_cutoff * 0.0078125f;
  const float square = dark * dark;
  // The factor 0.0078125 is 1/128, so a lower cutoff gives a higher level, rising with the square.
  // The cutoff 53.25 gives dark 0.584, square 0.341 and a level of about 81.7.
  r.base_level = 64.0f + 52.0f * square;
  // The slot divisions are whole-number ones, and only the step from 0 to 7 becomes a float. The
  // result runs from 0.1 to 0.95, and step 1 gives about 0.22.
  const float drift = static_cast<float>((i / 36) % 8) / 7.0f * 0.85f + 0.1f;
  r.analog_amount = drift;
  const float reso_drift = drift * 34.0f;
  const float reso_draw = 58.0f * w;
  // w was drawn back in step 5 and has to stay there, although this is its only use. A drift of
  // 0.1 with w = 0.5 gives 3.4 + 29 = 32.4.
  r.afilter_reso = std::min(112.0f, reso_drift + reso_draw);
  r.velocity_amount = 28.0f + 32.0f * y;
  r.dfilter_kind = "lpStn12";
  r.cutoff = 128.0f;
  r.reso = 0.0f;
  r.dfilter_morph = 0.0f;
  r.analog_only = true;
  r.level_db = 0.0f;
  r.lfo_onset = 1.0f;
  r.rotary_mode = "cabinet";
  r.filter_lfo_rate = 0.0f;
  r.pan_lfo_rate = 0.0f;

  // Name and mood.
  out.name = "MV01 ";
  out.name += kAdjectives[i % 3];
  out.name += ' ';
  // Adding i / 8 shifts the noun by one after each run of eight slots, so it is not tied to i % 8
  // alone. Slot 50 as a Pad becomes "MV01 Opal Ladder": 50 % 3 = 2 and (50 + 6) % 8 = 0. Names can
  // repeat here; select_extra_candidates makes the kept ones unique.
  out.name += row.nouns[(i + i / 8) % 8];
  return out;
}

// One state, started from a fixed seed, runs through all the candidates, so the list is the same
// on each run. A candidate cannot be drawn alone or out of order, because its starting state is
// whatever the one before it left behind.
std::vector<ExtraCandidate> draw_extra_candidates() {
  const std::vector<std::uint8_t> plan = plan_extra_categories();
  std::vector<ExtraCandidate> out;
  out.reserve(plan.size());
  std::uint64_t state = kExtraSeed;
  for (std::size_t i = 0; i < plan.size(); ++i) out.push_back(draw_extra_candidate(state, i, plan[i]));
  return out;
}

}  // namespace moravox
