/*
 * Builds three catalogue families of 200 entries each by arithmetic on the entry's index, with no
 * hand-written rows. An entry function starts from a shared base recipe, fills the oscillator
 * slots, picks filter, envelope, effect and space from small tables with the index modulo the
 * table's length, and ends by composing the name and description. Cutoff and resonance come
 * instead from a salted hash of the index. Because no clock or random generator is involved,
 * changing a modulus, an offset or a salt changes the sound of existing entries. The complex
 * family also needs a list of FM layouts, which is worked out before its first entry.
 */
#include "factory/procedural_families.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "factory/recipe_slots.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace {

// The wavetable numbers rely on this size: super entries use 2000 to 2399, complex ones 2400 to
// 2799 and noisy ones 2800 to 2999. A larger family would run into the next one's range.
constexpr std::uint32_t kFamilySize = 200;

// Exact for integers up to 2^24; the values passed here are small remainders, below 1000.
float f(std::uint32_t n) { return static_cast<float>(n); }

// "{:03}" of n (n below 1000).
std::string three_digits(std::uint32_t n) {
  // Pads on the left, so 7 becomes "007" and 200 stays as it is; names of one family then sort in
  // index order.
  std::string s = std::to_string(n);
  while (s.size() < 3) s.insert(s.begin(), '0');
  return s;
}

// What every entry of the three families shares; the family rules set the rest.
Recipe family_base() {
  // Meant as the first step of an entry: the entry functions assign over it, and what they leave
  // alone keeps these values.
  Recipe r;
  r.chorus_mode = "classic";
  r.rotary_mode = "cabinet";
  r.delay_taps = 1.0f;
  r.arp_mode = "up";
  r.arp_division = 9;
  r.arp_octaves = 1;
  r.afilter_cutoff = 100.0f;
  r.base_level = 64.0f;
  r.velocity_amount = 40.0f;
  return r;
}

// Writes the kind and its three numbers together, so no value of an earlier effect stays behind
// under a new kind.
void set_effect(Recipe& r, const FamilyEffect& e) {
  r.fx_kind = e.kind;
  r.fx_a = e.a;
  r.fx_b = e.b;
  r.fx_c = e.c;
}

// The filter draw of all three families.
void set_drawn_filter(Recipe& r, std::uint32_t i, std::uint32_t salt) {
  const DrawPair d = index_draw_pair(i, salt);
  // The draw runs from 0 to 0.999, which puts the cutoff between 14 and about 123.9, evenly
  // spread.
  r.cutoff = 14.0f + 110.0f * d.u1;
  // Squaring leans the draw towards low resonance: 0.5 gives 27.5, not 55, so about half of the
  // draws stay below 27.5, while the top still comes close to 110.
  r.reso = 110.0f * d.u2 * d.u2;
}

void set_amp(Recipe& r, float attack, float decay, float sustain, float release) {
  r.amp_attack = attack;
  r.amp_decay = decay;
  r.amp_sustain = sustain;
  r.amp_release = release;
}

// The oscillator count is passed in, not taken from the recipe's slot list, because that list may
// contain empty places: a super entry has six places and counts 3.
CatalogueEntry make_entry(std::string name, std::string_view category, std::string_view mood,
                          std::string description, Recipe recipe, std::uint64_t osc_count) {
  CatalogueEntry e;
  e.name = std::move(name);
  e.category = category;
  e.mood = mood;
  e.description = std::move(description);
  e.recipe = std::move(recipe);
  e.osc_count = osc_count;
  return e;
}

// Complex: all eight slots, every slot kind, FM on a layout that mixes carriers and modulators
// among slots 1 to 3.
CatalogueEntry complex_entry(std::uint32_t i, const std::vector<std::uint8_t>& layouts) {
  static constexpr std::array<std::string_view, 4> kMoods = {"Bright", "Dark", "Evolving", "Aggressive"};
  static constexpr std::array<std::string_view, 4> kExcites = {"guitar", "piano", "metal", "glass"};
  static constexpr std::array<float, 5> kOpRatio = {2.0f, 3.5f, 2.76f, 1.414f, 5.4f};
  static constexpr std::array<std::string_view, 5> kFilters = {"lpLdr24", "lpFat12", "lpStn12", "lp3Ler",
                                                               "lpMs20"};
  static constexpr std::array<float, 4> kEnvAmounts = {24.0f, -20.0f, 34.0f, 0.0f};
  // Read with i % 4, like the moods, string types, envelope amounts and reverbs, so these choices
  // move together. Index 2 is "Evolving", with the slowest attack of 2.5, a metal string and the
  // shimmer reverb. Reordering one table breaks that pairing.
  static constexpr std::array<std::array<float, 4>, 4> kAmp = {{
      {0.01f, 0.5f, 0.7f, 0.3f},
      {0.4f, 1.4f, 0.85f, 1.2f},
      {2.5f, 3.0f, 0.9f, 4.0f},
      {0.002f, 0.25f, 0.0f, 0.12f},
  }};
  static constexpr std::array<std::string_view, 4> kReverbs = {"hall", "plate", "shimmer", "chamber"};

  // Slot 1 takes the even numbers and slot 5 the odd ones: index 3 asks for 2406 and 2407, so the
  // two requests never share a number.
  const std::string_view table = pick_factory_wavetable(2400 + 2 * std::uint64_t(i));
  const std::string label = factory_wavetable_label(table);
  // Needs a non-empty list, since the remainder by 0 is undefined; build_complex_family checks
  // this before the first call.
  const std::uint8_t layout = layouts[i % layouts.size()];

  Recipe r = family_base();
  RecipeOsc s2 = plain_slot("saw", 0, 7.0f, 0.4f);
  // One entry in three, starting with the first, uses phase mode on slot 2.
  if (i % 3 == 0) s2.mode = "phase";
  RecipeOsc s3 = plain_slot("square", -1, -6.0f, 0.3f);
  s3.width = 48.0f;
  // List order is slot order: three plain slots, three super slots, the string as slot 7 and the
  // six-operator voice as slot 8. The FM layout chosen above concerns the first three.
  r.oscs = {
      plain_slot(table, 0, 0.0f, 0.55f),
      s2,
      s3,
      super_slot("saw", 0, 0.0f, 0.45f, 0.45f, 0.45f),
      super_slot(pick_factory_wavetable(2401 + 2 * std::uint64_t(i)), 1, 5.0f, 0.25f, 0.6f, 0.4f),
      super_slot("triangle", 1, -3.0f, 0.2f, 0.3f, 0.3f),
      pluck_slot(kExcites[i % 4], 0, 0.0f, 0.35f, 0.35f + 0.1f * f(i % 4), 0.6f, i % 4 == 2 ? 0.92f : 0.55f,
                 0.2f + 0.15f * f(i % 3)),
      fm6_slot(static_cast<std::uint8_t>(i % 32), 0, 0.0f, 0.3f, 0.05f + 0.08f * f(i % 5),
               0.4f + 0.1f * f(i % 4), {1.0f, kOpRatio[i % 5], 1.0f, 2.0f, 1.0f, 1.0f},
               {0.8f, 0.3f + 0.12f * f(i % 3), 0.4f, 0.2f, 0.15f, 0.1f}),
  };
  // The second value steps through seven settings, from 1.4 to 3.5.
  r.fm_setup = RecipeFm{layout, 1.4f + 0.35f * f(i % 7)};
  set_effect(r, family_effect(i));
  r.dfilter_kind = kFilters[i % 5];
  set_drawn_filter(r, i, kComplexDrawSalt);
  // A quarter of the entries get a negative amount and another quarter get 0.
  r.filter_env_amount = kEnvAmounts[i % 4];
  const auto& amp = kAmp[i % 4];
  set_amp(r, amp[0], amp[1], amp[2], amp[3]);
  r.reverb_type = kReverbs[i % 4];
  r.reverb_time = 3.0f + f(i % 6);
  r.reverb_mix = 26.0f + f(i % 20);
  r.delay_time = 0.24f + 0.09f * f(i % 5);
  r.delay_mix = 18.0f + f(i % 12);
  r.delay_feedback = 24.0f + f(i % 18);
  // The extras run on different cycles (5, 3 and 4), so they meet in changing combinations; the
  // first entry, at index 0, has vibrato, filter LFO and ring at once.
  r.vibrato_depth = i % 5 == 0 ? 0.12f : 0.0f;
  r.filter_lfo_amount = i % 3 == 0 ? 18.0f : 0.0f;
  r.pan_lfo_amount = 0.3f;
  r.ring_amount = i % 4 == 0 ? 0.12f : 0.0f;
  r.analog_amount = 0.15f + 0.06f * f(i % 5);
  r.voices = i % 2 == 0 ? 6 : 8;

  std::string name = "Complex " + three_digits(i + 1) + " " + label;
  // Layouts are stored from 0 but shown from 1, so layout 4 reads as algorithm 5.
  std::string description = "All eight oscillators, the " + label + " table on OSC 1, FM algorithm " +
                            std::to_string(unsigned(layout) + 1) + ", and three effects in series.";
  return make_entry(std::move(name), "Complex", kMoods[i % 4], std::move(description), std::move(r), 8);
}

// Noisy: two coloured noise sources over four tone oscillators.
CatalogueEntry noisy_entry(std::uint32_t i) {
  static constexpr std::array<std::string_view, 4> kMoods = {"Cold", "Dark", "Evolving", "Aggressive"};
  static constexpr std::array<std::string_view, 4> kFilters = {"lpLdr24", "lpMs20", "lpFat24", "semLpBpHp"};
  static constexpr std::array<float, 4> kEnvAmounts = {30.0f, -24.0f, 0.0f, 18.0f};
  static constexpr std::array<std::string_view, 4> kReverbs = {"hall", "shimmer", "plate", "chamber"};

  const std::string_view one = NOISE_COLOURS[i % 8];
  // Never the same place in the table as the first colour: that would need 2i + 1 to be a multiple
  // of 8, and it is odd. Index 5 gives places 5 and 0.
  const std::string_view two = NOISE_COLOURS[(3 * i + 1) % 8];

  Recipe r = family_base();
  r.oscs = {
      plain_slot(pick_factory_wavetable(2800 + std::uint64_t(i)), 0, 0.0f, 0.45f),
      plain_slot("saw", -1, 5.0f, 0.35f),
      plain_slot("triangle", 1, -4.0f, 0.2f),
      super_slot("saw", 0, 0.0f, 0.3f, 0.5f, 0.4f),
  };
  // The last values of the two noises, 0.32 and 0.68, lie equally far from 0.5; the description's
  // "other channel" rests on that pair.
  r.noise1 = RecipeNoise{one, 0.28f + 0.06f * f(i % 5), 0.32f};
  r.noise2 = RecipeNoise{two, 0.18f + 0.05f * f(i % 4), 0.68f};
  // Shares its i % 3 test with the slow envelope below, so the entries with particles are the ones
  // that fade in over 1.8.
  if (i % 3 == 0) r.particle_layer = RecipeParticle{0.35f, 0.6f, 0.6f, 0.9f, 0.5f};
  // The offset of 2 puts this family out of step with the complex one: index 0 gets the phaser
  // here and the chorus there.
  set_effect(r, family_effect(i + 2));
  r.dfilter_kind = kFilters[i % 4];
  set_drawn_filter(r, i, kNoisyDrawSalt);
  r.filter_env_amount = kEnvAmounts[i % 4];
  if (i % 3 == 0)
    set_amp(r, 1.8f, 3.0f, 0.85f, 4.0f);
  else
    set_amp(r, 0.004f, 0.4f, 0.2f, 0.3f);
  r.reverb_type = kReverbs[i % 4];
  r.reverb_time = 4.0f + f(i % 8);
  r.reverb_mix = 30.0f + f(i % 18);
  r.delay_time = 0.3f + 0.08f * f(i % 6);
  r.delay_mix = 20.0f + f(i % 14);
  r.delay_feedback = 28.0f + f(i % 16);
  r.filter_lfo_amount = i % 2 == 0 ? 22.0f : 0.0f;
  r.pan_lfo_amount = 0.4f;
  r.ring_amount = i % 5 == 0 ? 0.2f : 0.0f;
  r.analog_amount = 0.2f + 0.08f * f(i % 3);
  // Cycles through 4, 6 and 8. The slow entries with particles are the ones that get 4.
  r.voices = static_cast<std::uint8_t>(4 + 2 * (i % 3));

  std::string word(one);
  // Capitalises by ASCII arithmetic, which holds only for a non-empty word that starts with a
  // lower-case letter, as in p to P.
  word[0] = static_cast<char>(word[0] - 'a' + 'A');
  std::string name = "Noisy " + three_digits(i + 1) + " " + word;
  std::string description = std::string(one) + " noise through the filter with " + std::string(two) +
                            " in the other channel, over three tone oscillators.";
  return make_entry(std::move(name), "Noisy", kMoods[i % 4], std::move(description), std::move(r), 4);
}

// Super: three detuned super oscillators in slots 4 to 6 over factory wavetables.
CatalogueEntry super_entry(std::uint32_t i) {
  static constexpr std::array<std::string_view, 4> kMoods = {"Bright", "Warm", "Evolving", "Aggressive"};
  static constexpr std::array<std::string_view, 4> kFilters = {"lpStn12", "lpFat24", "lpLdr12", "lp3Ler"};
  static constexpr std::array<float, 4> kEnvAmounts = {22.0f, 0.0f, 30.0f, 12.0f};

  // Ten is even, so the row's parity equals that of i: odd rows give both the centre wave and the
  // name, even rows only the name, with a saw in the centre.
  const SuperWavetable& row = SUPER_WAVETABLES[i % 10];
  const bool odd = i % 2 == 1;
  const std::string_view upper = pick_factory_wavetable(2000 + 2 * std::uint64_t(i));
  const std::string_view lower = pick_factory_wavetable(2001 + 2 * std::uint64_t(i));

  Recipe r = family_base();
  // The three blank slots push the super oscillators to slots 4 to 6; dropping them would move the
  // stack to slots 1 to 3.
  r.oscs = {
      RecipeOsc{},
      RecipeOsc{},
      RecipeOsc{},
      super_slot(odd ? row.source : std::string_view("saw"), 0, 0.0f, 0.62f, 0.55f + 0.08f * f(i % 5),
                 0.5f + 0.1f * f(i % 4)),
      super_slot(upper, i % 3 == 0 ? 1 : 0, 5.0f, 0.3f, 0.3f, 0.35f),
      super_slot(lower, -1, -5.0f, 0.24f, 0.22f, 0.3f),
  };
  // The remaining two thirds never set an effect and keep whatever a fresh Recipe holds.
  if (i % 3 == 0) set_effect(r, FamilyEffect{RecipeFxKind::Chorus, 0.3f, 36.0f, 30.0f});
  r.dfilter_kind = kFilters[i % 4];
  set_drawn_filter(r, i, kSuperDrawSalt);
  r.filter_env_amount = kEnvAmounts[i % 4];
  if (i % 4 == 0)
    set_amp(r, 0.5f, 1.6f, 0.9f, 2.6f);
  else
    set_amp(r, 0.01f, 0.5f, 0.85f, 0.4f);
  r.reverb_type = "plate";
  r.reverb_time = 2.6f + f(i % 4);
  r.reverb_mix = 24.0f;
  r.delay_time = 0.31f;
  r.delay_mix = 18.0f;
  r.delay_feedback = 26.0f;
  r.vibrato_depth = i % 6 == 0 ? 0.14f : 0.0f;
  r.pan_lfo_amount = 0.5f;
  r.analog_amount = 0.1f + 0.07f * f(i % 4);
  // The same test as the slow envelope above: entries with the 2.6 release get 8 voices, the rest
  // 6.
  r.voices = i % 4 == 0 ? 8 : 6;

  std::string name = "Super " + three_digits(i + 1) + " " + std::string(row.name);
  const std::string centre = odd ? std::string(row.name) : std::string("a classic wave");
  std::string description = "A three-oscillator Super stack: " + centre + " in the centre, " +
                            factory_wavetable_label(upper) + " and " + factory_wavetable_label(lower) +
                            " beside it, an octave apart.";
  return make_entry(std::move(name), "Super", kMoods[i % 4], std::move(description), std::move(r), 3);
}

}  // namespace

// Gives two repeatable numbers from 0 to 0.999 for an index. The salt lets the same index draw
// differently in each family.
DrawPair index_draw_pair(std::uint32_t i, std::uint32_t salt) {
  // The product wraps modulo 2^32 by design. The multiplier is odd, so different indices still
  // give different words before mixing.
  const std::uint32_t x = mix32((i * 0x9E3779B9u) ^ salt);
  // Takes two separate groups of three decimal digits from the hash: x = 1234567 gives 0.567 and
  // 0.234.
  return {f(x % 1000) / 1000.0f, f((x / 1000) % 1000) / 1000.0f};
}

// The remainder by 6 picks the kind and a second remainder varies one of its numbers. For j = 10
// the kind is 4, distortion, and its first value is 10 + 2 * 10 = 30.
FamilyEffect family_effect(std::uint32_t j) {
  switch (j % 6) {
    case 0:
      return {RecipeFxKind::Chorus, 0.18f + 0.04f * f(j % 5), 30.0f, 26.0f};
    case 1:
      return {RecipeFxKind::Flanger, 0.12f + 0.03f * f(j % 7), 40.0f, 22.0f};
    case 2:
      return {RecipeFxKind::Phaser, 0.0f, 0.0f, 0.0f};
    case 3:
      // 6 and 9 share the factor 3, so j % 9 is only 0, 3 or 6 in this case and the first value is
      // 30, 48 or 66.
      return {RecipeFxKind::Rotary, 30.0f + 6.0f * f(j % 9), 38.0f, 32.0f};
    case 4:
      return {RecipeFxKind::Distortion, 10.0f + 2.0f * f(j % 11), 24.0f, 0.0f};
    default:
      return {RecipeFxKind::Tremolo, 0.4f + 0.3f * f(j % 5), 24.0f, 0.0f};
  }
}

// Lists, in ascending order, the layouts in which one or two of the first three oscillators are
// carriers. With none of them a carrier the count is 0, and with three there is no modulator among
// them; both are left out. The order matters, because complex entries index this list by position.
std::vector<std::uint8_t> carrier_mix_layouts() {
  std::vector<std::uint8_t> out;
  for (std::uint32_t n = 0; n < kFmLayoutCount; ++n) {
    const FmLayout layout = build_fm_layout(n);
    const unsigned heard = unsigned(layout.carriers[0]) + layout.carriers[1] + layout.carriers[2];
    if (heard >= 1 && heard <= 2) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

// Works out the layout list once and lends it to each entry. The emptiness check has to come
// before the loop, as the entries take a remainder by the list's size.
std::vector<CatalogueEntry> build_complex_family() {
  const std::vector<std::uint8_t> layouts = carrier_mix_layouts();
  if (layouts.empty()) {
    // The engine's built-in layouts always hold some; none is broken built-in data.
    std::fputs("moravox: no FM layout mixes carriers and modulators among oscillators 1 to 3\n", stderr);
    std::abort();
  }
  std::vector<CatalogueEntry> out;
  out.reserve(kFamilySize);
  for (std::uint32_t i = 0; i < kFamilySize; ++i) out.push_back(complex_entry(i, layouts));
  return out;
}

std::vector<CatalogueEntry> build_noisy_family() {
  std::vector<CatalogueEntry> out;
  out.reserve(kFamilySize);
  for (std::uint32_t i = 0; i < kFamilySize; ++i) out.push_back(noisy_entry(i));
  return out;
}

std::vector<CatalogueEntry> build_super_family() {
  std::vector<CatalogueEntry> out;
  out.reserve(kFamilySize);
  for (std::uint32_t i = 0; i < kFamilySize; ++i) out.push_back(super_entry(i));
  return out;
}

}  // namespace moravox
