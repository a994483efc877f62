/*
 * Builds the plan of one movement from a seed, a style and a movement number: key, metre, tempo
 * and the ordered list of sections. Three generators feed it, one for values common to the piece,
 * one for the movement's choices and one for bar counts. The movement's key is expanded into the
 * related keys a form visits, and the form function chosen by style then appends sections from top
 * to bottom. The result depends on the order of draws, so adding, dropping or moving one changes
 * the later choices from that generator.
 */
#include "classical/plan.hpp"

#include <algorithm>

#include "dsp/seeded.hpp"

namespace moravox::classical {
namespace {

// ---- Styles and their movement types ---------------------------------------------------

constexpr Meter k24{2, 4, false};
constexpr Meter k34{3, 4, false};
constexpr Meter k44{4, 4, false};
constexpr Meter k68{2, 6, true};  // two dotted-quarter beats

constexpr Meter kOnly44[] = {k44};
constexpr Meter kOnly34[] = {k34};
constexpr Meter k34or44[] = {k34, k44};
// Holds the same metres as the list above in the other order, so the same draw can choose a
// different metre.
constexpr Meter k44or34[] = {k44, k34};
constexpr Meter k44or68[] = {k44, k68};
constexpr Meter k24to44[] = {k24, k34, k44};

// title, meters in pick order, lowest and highest tempo, fast
constexpr MovementType kMovementTypes[kStyleCount][3] = {
    {{"Allegro", kOnly44, 96, 126, true},
     {"Largo", k34or44, 52, 66, false},
     {"Vivace", k34or44, 110, 132, true}},
    {{"Allegro", kOnly44, 120, 144, true},
     {"Andante", k24to44, 66, 84, false},
     {"Menuetto", kOnly34, 112, 132, true}},
    {{"Adagio", k44or34, 54, 70, false},
     {"Andante espressivo", k44or68, 66, 80, false},
     {"Allegro appassionato", k44or68, 100, 120, true}},
    {{"Epic", kOnly44, 84, 100, true},
     {"Elegy", k44or34, 60, 74, false},
     {"Adventure", k44or68, 120, 138, true}},
};

// Indexed by style, like the rows of the movement table; the piece is minor when its first draw
// lies below the entry.
constexpr double kMinorKeyProbability[kStyleCount] = {0.45, 0.35, 0.55, 0.6};

// Indexed by the section kind's number, so the order of the names must follow the kind constants.
constexpr std::string_view kSectionKindNames[kSectionKindCount] = {
    "Theme 1",  "Transition",   "Theme 2", "Closing", "Development", "Retransition",
    "Recapitulation", "Coda",   "Ritornello", "Episode", "Trio",     "Variation",
    "Introduction",   "Build",  "Climax",  "Outro",   "Middle section",
};

// ---- Keys ------------------------------------------------------------------------------

// Pitch class of any integer: floor modulo, never negative.
constexpr std::int32_t pitch_class(std::int32_t x) {
  // The remainder takes the sign of its dividend in C++: -1 % 12 is -1, which becomes 11.
  const std::int32_t r = x % 12;
  return r < 0 ? r + 12 : r;
}

struct Key {
  std::int32_t tonic = 0;
  bool minor = false;
};

constexpr Key key_at(std::int32_t tonic, bool minor) { return {pitch_class(tonic), minor}; }

// The keys a form moves to, all relative to the movement's key.
struct FormKeys {
  Key home;
  Key second;       // D
  Key relative;     // R
  Key trio;         // T
  Key subdominant;  // SD
  Key parallel;     // par
  Key development;  // Dv

  // From C major the fields are G major, A minor, F major, F major, C minor and A minor. From C
  // minor the first three all become E flat major, followed by F minor, C major and F minor.
  explicit FormKeys(Key h) : home(h) {
    const std::int32_t t = h.tonic;
    const bool minor = h.minor;
    second = minor ? key_at(t + 3, false) : key_at(t + 7, false);
    relative = minor ? key_at(t + 3, false) : key_at(t + 9, true);
    trio = minor ? key_at(t + 3, false) : key_at(t + 5, false);
    subdominant = key_at(t + 5, minor);
    parallel = key_at(t, !minor);
    development = minor ? key_at(t + 5, true) : key_at(t + 9, true);
  }
};

// ---- Bar counts ------------------------------------------------------------------------

constexpr std::uint32_t bars_b(double r) {
  // Four bars is the likeliest length at 34 percent; three has 18 percent and five, six and seven
  // have 16 each. A draw of 0.6 gives five.
  if (r < 0.34) return 4;
  if (r < 0.52) return 3;
  if (r < 0.68) return 5;
  if (r < 0.84) return 6;
  return 7;
}

constexpr std::uint32_t bars_intro(double r) {
  // Introductions are not shorter than four bars, which take 52 percent of the draws.
  if (r < 0.52) return 4;
  if (r < 0.68) return 5;
  if (r < 0.84) return 6;
  return 7;
}

// floor(r * n) for a draw r in [0, 1): 0..n-1.
std::uint32_t scaled(double r, std::uint32_t n) {
  // A draw of 0.7 with n 3 gives 2. The final remainder keeps the result below n even if the
  // product were to reach n.
  return static_cast<std::uint32_t>(r * static_cast<double>(n)) % n;
}

// ---- Writing a form --------------------------------------------------------------------

// Appends the sections of a form. Each stream is drawn exactly where a form asks for a
// draw: `m()` for a structural choice, `b()`/`bi()` for a variable bar count. Arguments of
// `add` never draw more than once per stream, so the unspecified order of argument
// evaluation cannot change which draw feeds what.
class FormWriter {
 public:
  // Keeps references, so the plan and both generators must outlive the writer, and its draws
  // advance the caller's generators.
  FormWriter(MovementPlan& plan, Mulberry32& m, Mulberry32& l) : plan_(plan), m_(m), l_(l) {}

  double m() { return m_.next_f64(); }
  std::uint32_t b() { return bars_b(l_.next_f64()); }
  std::uint32_t bi() { return bars_intro(l_.next_f64()); }

  // One section: kind, bars, start → end level, key, material, variation, activity,
  // harmonic kind, texture. The target key is the section's own key unless `lead_to`
  // names another.
  PlanSection& add(std::uint8_t kind, std::uint32_t bars, float start_level, float end_level,
                   Key key, std::uint8_t material, std::uint8_t variation, std::uint8_t activity,
                   std::uint8_t harmonic_kind, std::uint8_t texture) {
    // The longest form has 21 sections; a full plan keeps writing into its last slot
    // rather than past the end.
    const std::size_t index = std::min<std::size_t>(plan_.section_count, kMaxSections - 1);
    PlanSection& s = plan_.sections[index];
    // Clears the slot first, because a full plan writes its last slot again and older flags would
    // otherwise remain.
    s = PlanSection{};
    s.bars = bars;
    s.start_level = start_level;
    s.end_level = end_level;
    s.tonic = key.tonic;
    s.minor = key.minor;
    s.target_tonic = key.tonic;
    s.target_minor = key.minor;
    s.material = material;
    s.variation = variation;
    s.activity = activity;
    s.kind = kind;
    s.harmonic_kind = harmonic_kind;
    s.texture = texture;
    // Once the plan is full this leaves the count at kMaxSections instead of raising it further.
    plan_.section_count = index + 1;
    return s;
  }

 private:
  MovementPlan& plan_;
  Mulberry32& m_;
  Mulberry32& l_;
};

// Changes the section already stored in the plan and returns the same reference, so it can wrap a
// call to `add`.
PlanSection& lead_to(PlanSection& s, Key target) {
  s.target_tonic = target.tonic;
  s.target_minor = target.minor;
  return s;
}
PlanSection& slowing(PlanSection& s) {
  s.ritardando = true;
  return s;
}
PlanSection& with_option(PlanSection& s) {
  s.option = true;
  return s;
}

constexpr std::uint8_t kFree = kFreeMaterial;

// Form 1: ritornello (Baroque fast movements).
void ritornello_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  // The choice is drawn in any case, but the bar count only when the introduction is written; its
  // presence therefore shifts the later bar counts of the form.
  if (f.m() < 0.35) slowing(f.add(kIntroduction, f.bi(), 0.2f, 0.35f, home, kFree, 0, 0, 13, 0));
  f.add(kRitornello, 8, 0.8f, 0.8f, home, 0, 0, 0, 8, 2);
  lead_to(f.add(kEpisode, f.b(), 0.4f, 0.45f, home, 2, 0, 0, 10, 3), k.second);
  f.add(kEpisode, 8, 0.4f, 0.5f, k.second, 2, 1, 0, 2, 3);
  f.add(kRitornello, 4, 0.8f, 0.8f, k.second, 0, 1, 0, 9, 2);
  lead_to(f.add(kEpisode, f.b(), 0.4f, 0.45f, k.second, 3, 0, 0, 10, 3), k.relative);
  f.add(kEpisode, 4, 0.45f, 0.55f, k.relative, 3, 1, 0, 4, 3);
  f.add(kRitornello, 4, 0.75f, 0.75f, k.relative, 0, 1, 0, 9, 2);
  // Remembers the key of the latest ritornello, since the optional pair below may add a stop in
  // the subdominant. The last episode has to start from where the music actually is before leading
  // home.
  Key last_ritornello = k.relative;
  if (f.m() < 0.6) {
    lead_to(f.add(kEpisode, f.b(), 0.4f, 0.45f, k.relative, 2, 2, 0, 10, 3), k.subdominant);
    f.add(kRitornello, 4, 0.75f, 0.75f, k.subdominant, 0, 1, 0, 9, 2);
    last_ritornello = k.subdominant;
  }
  lead_to(f.add(kEpisode, f.b(), 0.45f, 0.5f, last_ritornello, 3, 2, 0, 10, 3), home);
  // Free material over harmonic kind 5, in the home key and with a drawn length, prepares the
  // return of the home key. The other forms that use kind 5 do the same.
  f.add(kRetransition, f.b(), 0.5f, 0.75f, home, kFree, 0, 0, 5, 0);
  // Four times in ten the form closes with a short ritornello and a coda that fades; otherwise the
  // full eight-bar ritornello returns.
  if (f.m() >= 0.6) {
    f.add(kRitornello, 4, 0.85f, 0.9f, home, 0, 1, 0, 9, 2);
    f.add(kCoda, 4, 0.7f, 0.45f, home, kFree, 0, 0, 14, 0);
  } else {
    f.add(kRitornello, 8, 0.85f, 0.85f, home, 0, 0, 0, 8, 2);
  }
}

// Form 2: two-part form (Baroque "Largo"); draws only bar counts.
void two_part_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  f.add(kTheme1, 4, 0.3f, 0.35f, home, 0, 0, 0, 0, 3);
  f.add(kTheme1, 4, 0.35f, 0.4f, home, 0, 1, 0, 1, 3);
  // The free episode starts at home and names the second key as its target, so the second theme
  // can enter in it directly.
  lead_to(f.add(kEpisode, f.b(), 0.35f, 0.4f, home, kFree, 0, 0, 10, 0), k.second);
  f.add(kTheme2, 4, 0.35f, 0.45f, k.second, 1, 0, 0, 0, 3);
  f.add(kTheme2, 4, 0.45f, 0.4f, k.second, 1, 1, 0, 1, 3);
  f.add(kDevelopment, 4, 0.4f, 0.5f, k.relative, 0, 2, 0, 4, 0);
  f.add(kRetransition, f.b(), 0.45f, 0.35f, home, kFree, 0, 0, 5, 0);
  // The theme returns with the same material and variation numbers as at the start; only the
  // activity is raised to 1.
  f.add(kTheme1, 4, 0.3f, 0.35f, home, 0, 0, 1, 0, 3);
  f.add(kTheme1, 4, 0.35f, 0.3f, home, 0, 1, 1, 1, 3);
  f.add(kCoda, 4, 0.3f, 0.25f, home, kFree, 0, 0, 7, 0);
}

// Form 3: sonata (Classical "Allegro").
void sonata_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  // With each optional section left out the form has 13 sections; with all of them it reaches 21,
  // the longest case the writer allows for.
  if (f.m() < 0.4) slowing(f.add(kIntroduction, f.bi(), 0.18f, 0.3f, home, kFree, 0, 0, 13, 0));
  f.add(kTheme1, 4, 0.35f, 0.4f, home, 0, 0, 0, 0, 0);
  f.add(kTheme1, 4, 0.4f, 0.45f, home, 0, 1, 0, 1, 0);
  // One movement in four states the theme twice, the second time with texture 2 and at higher
  // levels.
  if (f.m() < 0.25) {
    f.add(kTheme1, 4, 0.45f, 0.5f, home, 0, 0, 1, 0, 2);
    f.add(kTheme1, 4, 0.5f, 0.55f, home, 0, 1, 0, 1, 2);
  }
  lead_to(f.add(kTransition, f.b(), 0.75f, 0.8f, home, kFree, 0, 0, 3, 2), k.second);
  f.add(kTheme2, 4, 0.35f, 0.4f, k.second, 1, 0, 0, 0, 1);
  with_option(f.add(kTheme2, 4, 0.4f, 0.5f, k.second, 1, 1, 0, 1, 1));
  f.add(kClosing, 4, 0.75f, 0.85f, k.second, kFree, 0, 0, 6, 2);
  if (f.m() < 0.5) f.add(kClosing, 4, 0.55f, 0.5f, k.second, kFree, 1, 0, 6, 1);
  f.add(kDevelopment, 4, 0.55f, 0.62f, k.development, 0, 2, 0, 4, 1);
  // One to three development sections, equally likely: a draw of 0.5 gives floor(1.5) + 1 = 2.
  const std::uint32_t developments = scaled(f.m(), 3) + 1;
  if (developments >= 2) {
    // The mode of the second development section is drawn only when that section is
    // written: a draw that a branch skips is not made.
    const bool minor = home.minor ? f.m() < 0.5 : true;
    f.add(kDevelopment, 4, 0.62f, 0.72f, key_at(home.tonic + 2, minor), 0, 3, 0, 4, 2);
  }
  if (developments == 3)
    f.add(kDevelopment, 4, 0.72f, 0.6f, key_at(home.tonic + 9, true), 0, 4, 0, 4, 0);
  f.add(kRetransition, f.b(), 0.45f, 0.8f, home, kFree, 0, 0, 5, 0);
  f.add(kRecapitulation, 4, 0.4f, 0.45f, home, 0, 0, 1, 0, 0);
  if (f.m() < 0.45) f.add(kRecapitulation, 8, 0.75f, 0.85f, home, 0, 2, 0, 2, 2);
  // Material 1 was first heard in the second key; here it comes back in the home key.
  f.add(kRecapitulation, 4, 0.35f, 0.45f, home, 1, 0, 0, 0, 1);
  with_option(f.add(kRecapitulation, 4, 0.45f, 0.6f, home, 1, 1, 0, 1, 1));
  f.add(kCoda, 4, 0.8f, 0.9f, home, kFree, 0, 0, 6, 2);
  // Both endings reach 0.95. The longer one then adds a section that fades to 0.35.
  if (f.m() >= 0.5) {
    f.add(kCoda, 4, 0.9f, 0.95f, home, kFree, 0, 0, 7, 2);
    f.add(kCoda, 4, 0.6f, 0.35f, home, kFree, 1, 0, 14, 0);
  } else {
    f.add(kCoda, 4, 0.85f, 0.95f, home, kFree, 0, 0, 7, 2);
  }
}

// Form 4: minuet and trio (Classical "Menuetto").
void minuet_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  f.add(kTheme1, 4, 0.6f, 0.65f, home, 0, 0, 0, 0, 2);
  f.add(kTheme1, 4, 0.65f, 0.7f, home, 0, 1, 0, 1, 2);
  f.add(kMiddleSection, 4, 0.45f, 0.55f, k.second, 0, 2, 0, 4, 1);
  // An optional visit to the subdominant, with its own variation number so that it differs from
  // the section before.
  if (f.m() < 0.4) f.add(kMiddleSection, 4, 0.5f, 0.6f, k.subdominant, 0, 3, 0, 4, 2);
  f.add(kMiddleSection, f.b(), 0.5f, 0.7f, home, kFree, 0, 0, 5, 0);
  f.add(kTheme1, 4, 0.65f, 0.75f, home, 0, 1, 1, 1, 2);
  f.add(kTrio, 4, 0.3f, 0.35f, k.trio, 1, 0, 0, 0, 1);
  f.add(kTrio, 4, 0.35f, 0.4f, k.trio, 1, 1, 0, 1, 1);
  // One trio in four gains a second half in the parallel key, continuing the variation numbers at
  // 2 and 3.
  if (f.m() < 0.25) {
    f.add(kTrio, 4, 0.3f, 0.35f, k.parallel, 1, 2, 0, 0, 3);
    f.add(kTrio, 4, 0.35f, 0.4f, k.parallel, 1, 3, 0, 1, 3);
  }
  // The trio's last section is already in the home key and grows louder, which prepares the
  // minuet's return.
  f.add(kTrio, f.b(), 0.4f, 0.6f, home, kFree, 0, 0, 5, 0);
  f.add(kTheme1, 4, 0.6f, 0.65f, home, 0, 0, 1, 0, 2);
  f.add(kTheme1, 4, 0.65f, 0.75f, home, 0, 1, 1, 1, 2);
  f.add(kCoda, 4, 0.7f, 0.75f, home, kFree, 0, 0, 7, 2);
}

// Form 5: theme and variations (Classical, the slow movement).
void variations_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  // Two to four pairs of variations.
  const std::uint32_t pairs = scaled(f.m(), 3) + 2;
  f.add(kTheme1, 4, 0.3f, 0.35f, home, 0, 0, 0, 0, 0);
  f.add(kTheme1, 4, 0.35f, 0.4f, home, 0, 1, 0, 1, 0);
  for (std::uint32_t pair = 0; pair < pairs; ++pair) {
    // The first pair takes texture 1, the last 3 and those between 0: two pairs give 1, 3 and four
    // give 1, 0, 0, 3.
    const std::uint8_t texture = pair == 0 ? 1 : (pair + 1 == pairs ? 3 : 0);
    const std::uint8_t activity = pair == 0 ? 1 : 2;
    // The levels climb in 32-bit steps: k × 0.05 + 0.35 and so on.
    const float step = static_cast<float>(pair) * 0.05f;
    // Each pair rises by 0.05 over the previous one. The fourth goes from 0.50 to 0.55 and then
    // from 0.55 to 0.60.
    f.add(kVariation, 4, step + 0.35f, step + 0.4f, home, 0, 0, activity, 0, texture);
    f.add(kVariation, 4, step + 0.4f, step + 0.45f, home, 0, 1, 1, 1, texture);
  }
  // The contrasting section is in the parallel key or the second key with equal chance, and both
  // of its halves share it.
  const Key middle = f.m() >= 0.5 ? k.parallel : k.second;
  f.add(kMiddleSection, 4, 0.35f, 0.45f, middle, 1, 0, 0, 0, 3);
  f.add(kMiddleSection, 4, 0.45f, 0.55f, middle, 1, 1, 0, 1, 1);
  f.add(kRetransition, f.b(), 0.5f, 0.35f, home, kFree, 0, 0, 5, 0);
  f.add(kVariation, 4, 0.45f, 0.55f, home, 0, 0, 2, 0, 2);
  with_option(f.add(kVariation, 4, 0.55f, 0.5f, home, 0, 1, 2, 1, 2));
  f.add(kCoda, 4, 0.35f, 0.2f, home, kFree, 0, 0, 7, 0);
  if (f.m() < 0.5) f.add(kCoda, 4, 0.2f, 0.1f, home, kFree, 1, 0, 14, 0);
}

// Form 6: romantic arch (every Romantic movement).
void arch_form(FormWriter& f, const FormKeys& k) {
  const Key home = k.home;
  const std::int32_t t = home.tonic;
  // Drawn before the introduction is decided, although the key is first used later. From C major
  // the second theme may be in A flat major, E major or A minor; from C minor in A flat, E flat or
  // E major.
  const std::uint32_t d = scaled(f.m(), 3);
  const Key second_theme =
      home.minor ? (d == 0 ? key_at(t + 8, false) : d == 1 ? key_at(t + 3, false) : key_at(t + 4, false))
                 : (d == 0 ? key_at(t + 8, false) : d == 1 ? key_at(t + 4, false) : key_at(t + 9, true));
  if (f.m() < 0.45) slowing(f.add(kIntroduction, f.bi(), 0.15f, 0.28f, home, kFree, 0, 0, 13, 3));
  f.add(kTheme1, 4, 0.3f, 0.4f, home, 0, 0, 0, 0, 3);
  f.add(kTheme1, 4, 0.4f, 0.4f, home, 0, 1, 0, 1, 3);
  with_option(f.add(kTheme1, 4, 0.45f, 0.55f, home, 0, 0, 0, 0, 0));
  with_option(f.add(kTheme1, 4, 0.55f, 0.5f, home, 0, 1, 0, 1, 0));
  if (f.m() < 0.4) f.add(kTheme1, 4, 0.5f, 0.6f, home, 0, 2, 1, 0, 1);
  f.add(kTheme2, 4, 0.35f, 0.45f, second_theme, 1, 0, 0, 0, 1);
  f.add(kTheme2, 4, 0.45f, 0.5f, second_theme, 1, 1, 0, 1, 1);
  // The build keeps the second theme's key and material; the later build in the home key then
  // leads to the climax on the first theme.
  f.add(kBuild, 4, 0.5f, 0.7f, second_theme, 1, 2, 0, 12, 0);
  if (f.m() < 0.5) f.add(kBuild, 4, 0.65f, 0.8f, second_theme, 1, 3, 0, 12, 2);
  f.add(kBuild, f.b(), 0.7f, 0.85f, home, kFree, 0, 0, 5, 2);
  with_option(f.add(kClimax, 8, 0.85f, 0.95f, home, 0, 2, 0, 2, 2));
  f.add(kRecapitulation, 4, 0.75f, 0.55f, home, 0, 1, 1, 1, 0);
  f.add(kCoda, 4, 0.45f, 0.3f, home, kFree, 0, 0, 7, 0);
  // The two closing codas are drawn independently, so the form may end with either, both or
  // neither.
  if (f.m() < 0.55) f.add(kCoda, 4, 0.3f, 0.15f, home, kFree, 1, 0, 7, 0);
  if (f.m() < 0.4) f.add(kCoda, 4, 0.15f, 0.08f, home, kFree, 2, 0, 14, 3);
}

// Form 7: cinematic (every Cinematic movement); the "Elegy" (kind 1) differs as marked.
void cinematic_form(FormWriter& f, const FormKeys& k, std::uint64_t kind) {
  const Key home = k.home;
  const bool elegy = kind == 1;
  const std::uint32_t intro_bars = f.bi();
  // The key of the climax lies two or three semitones above home, in the same mode.
  const Key lift = key_at(home.tonic + (f.m() >= 0.5 ? 3 : 2), home.minor);
  f.add(kIntroduction, intro_bars, 0.15f, 0.3f, home, kFree, 0, 0, 13, 4);
  // For the elegy the test stops before its draw, so no number is used up and the later choices
  // take earlier draws than in the other kinds.
  if (!elegy && f.m() < 0.45) f.add(kIntroduction, f.bi(), 0.2f, 0.32f, home, kFree, 1, 0, 13, 0);
  f.add(kTheme1, 4, 0.3f, 0.35f, home, 0, 0, 0, 11, 3);
  f.add(kTheme1, 4, 0.35f, 0.4f, home, 0, 1, 0, 11, 3);
  const std::uint8_t theme_texture = elegy ? 0 : 1;
  with_option(f.add(kTheme1, 4, 0.45f, 0.55f, home, 0, 0, 0, 11, theme_texture));
  with_option(f.add(kTheme1, 4, 0.55f, 0.6f, home, 0, 1, 0, 11, theme_texture));
  if (f.m() < 0.4) {
    f.add(kMiddleSection, 4, 0.35f, 0.4f, k.relative, 2, 0, 0, 11, 0);
    f.add(kMiddleSection, 4, 0.4f, 0.45f, k.relative, 2, 1, 0, 11, 0);
  }
  f.add(kBuild, 4, 0.55f, 0.7f, home, 1, 0, 0, 12, 0);
  f.add(kBuild, 4, 0.7f, 0.88f, home, 1, 1, 0, 12, 2);
  if (f.m() < 0.5) f.add(kBuild, 4, 0.8f, 0.92f, home, 1, 2, 0, 12, 2);
  with_option(f.add(kClimax, 4, 0.9f, 0.95f, lift, 0, 0, 0, 11, 2));
  with_option(f.add(kClimax, 4, 0.95f, 1.0f, lift, 0, 1, 0, 11, 2));
  // Half of the movements return home for the outro; the others remain in the raised key of the
  // climax to the end.
  if (f.m() >= 0.5) {
    f.add(kOutro, 4, 0.55f, 0.3f, home, kFree, 0, 0, 14, 0);
    f.add(kOutro, 4, 0.3f, 0.12f, home, kFree, 1, 0, 14, 3);
  } else {
    f.add(kOutro, 4, 0.6f, 0.35f, lift, kFree, 0, 0, 14, 0);
    f.add(kOutro, 4, 0.35f, 0.15f, lift, kFree, 1, 0, 14, 4);
  }
}

// The movement's key: movement 0 stays home, any other walks a weighted list.
Key movement_key(Key home, std::uint32_t movement, Mulberry32& m) {
  // Returning early makes no draw, so the first movement's metre and tempo come from draws one
  // place earlier than those of later movements.
  if (movement == 0) return home;
  const std::int32_t maj = home.minor ? 0 : 1;
  // From C major the choices are C major, F major, A minor and G major. From C minor they are C
  // minor, E flat major, A flat major and F minor.
  const Key entries[4] = {
      home,
      key_at(home.tonic + 2 * maj + 3, false),
      key_at(home.tonic + (home.minor ? 8 : 9), !home.minor),
      key_at(home.tonic + 2 * maj + 5, home.minor),
  };
  constexpr double kMajorWeights[4] = {2.0, 1.5, 1.5, 1.0};
  constexpr double kMinorWeights[4] = {2.0, 2.0, 1.0, 1.0};
  const double* weights = home.minor ? kMinorWeights : kMajorWeights;
  double total = 0.0;
  for (int i = 0; i < 4; ++i) total += weights[i];
  // Walks the weights, which total 6. In major a draw of 0.5 gives 3; taking off 2 leaves 1, which
  // is below 1.5, so the second entry is chosen.
  double r = m.next_f64() * total;
  for (int i = 0; i < 4; ++i) {
    if (r < weights[i]) return entries[i];
    r -= weights[i];
  }
  // Reached only if rounding leaves a remainder after the last weight.
  return entries[3];
}

}  // namespace

std::string_view section_kind_name(std::uint8_t kind) {
  // An unknown kind gives an empty name instead of reading past the table.
  return kind < kSectionKindCount ? kSectionKindNames[kind] : std::string_view{};
}

const MovementType& movement_type(std::uint8_t style, std::size_t kind) {
  // Style and kind are both limited to the table, so larger numbers read the last row or column.
  return kMovementTypes[std::min<std::size_t>(style, kStyleCount - 1)][std::min<std::size_t>(kind, 2)];
}

double minor_key_probability(std::uint8_t style) {
  return kMinorKeyProbability[std::min<std::size_t>(style, kStyleCount - 1)];
}

double movement_tempo(const MovementType& type, const Meter& meter, double character, double draw) {
  // Character counts for three quarters and the draw for one. In a range of 96 to 126, a character
  // of 0.5 and a draw of 0.9 give 0.6 of the way, or 114.
  double tempo = (character * 0.75 + draw * 0.25) * (type.highest_tempo - type.lowest_tempo) + type.lowest_tempo;
  // Fast compound metres are slowed because their beats are longer: 120 becomes 93.6, while 96 and
  // below stay as they are.
  if (meter.compound && tempo > 96.0) tempo *= 0.78;
  return tempo;
}

MovementPlan plan_movement(std::uint32_t seed, std::uint8_t style, std::uint32_t movement) {
  // A style beyond the table is a caller error; it is read as the last style rather than
  // past the table's end.
  style = std::min<std::uint8_t>(style, kStyleCount - 1);

  MovementPlan plan{};
  plan.seed = seed;
  plan.movement = movement;
  plan.style = style;
  plan.ensemble = 0;

  // The first and third generators depend on the seed alone, so each movement of a piece starts
  // them from the same state. Only the second one takes in the movement number.
  Mulberry32 p(mix(seed ^ 0x15270DB9u));
  Mulberry32 m(mix(seed ^ mix(movement * 0x9E3779B9u + 0x6FF97C15u)));
  Mulberry32 l(mix(seed ^ 0x4BEDD1B8u));

  // Piece values, shared by all movements of a seed.
  const double p1 = p.next_f64();
  plan.character = p.next_f64();
  // The clamp keeps the tonic a valid pitch class, 0 to 11.
  const std::int32_t home_tonic =
      std::clamp(static_cast<std::int32_t>(p.next_f64() * 12.0), std::int32_t{0}, std::int32_t{11});
  const Key piece_key{home_tonic, p1 < kMinorKeyProbability[style]};

  // Movement type: fast and slow movements alternate.
  const bool want_fast = (plan.character > 0.35) != ((movement & 1u) != 0);
  std::size_t candidates[3];
  std::uint32_t count = 0;
  for (std::size_t kind = 0; kind < 3; ++kind)
    if (kMovementTypes[style][kind].fast == want_fast) candidates[count++] = kind;
  // One draw is made on either path, so the draws for key, metre and tempo keep their places. With
  // no matching type, any of the three may be taken.
  plan.movement_kind = count > 0 ? candidates[scaled(m.next_f64(), count)] : scaled(m.next_f64(), 3);
  const MovementType& type = kMovementTypes[style][plan.movement_kind];

  const Key home = movement_key(piece_key, movement, m);
  plan.tonic = home.tonic;
  plan.minor = home.minor;

  const Meter& meter = pick(m, type.meters);
  plan.beats_per_bar = meter.beats_per_bar;
  plan.sixteenths_per_beat = meter.sixteenths_per_beat;
  plan.compound = meter.compound;
  plan.tempo = movement_tempo(type, meter, plan.character, m.next_f64());

  // The form continues the same movement generator, so it must be written after the key, metre and
  // tempo have been drawn.
  FormWriter writer(plan, m, l);
  const FormKeys keys(home);
  switch (style) {
    case kBaroque:
      if (plan.movement_kind == 1)
        two_part_form(writer, keys);
      else
        ritornello_form(writer, keys);
      break;
    case kClassical:
      // The form is chosen by title, so renaming an entry in the movement table would send it to
      // the variations.
      if (type.title == "Menuetto")
        minuet_form(writer, keys);
      else if (type.title == "Allegro")
        sonata_form(writer, keys);
      else
        variations_form(writer, keys);
      break;
    case kRomantic:
      arch_form(writer, keys);
      break;
    default:
      cinematic_form(writer, keys, plan.movement_kind);
      break;
  }

  // Each form adds at least one section, so the index is valid. The flags go on whichever section
  // came last, since optional sections make that vary; the held ending is also what allows the
  // final timpani stroke.
  PlanSection& last = plan.sections[plan.section_count - 1];
  last.ritardando = true;
  last.held_ending = true;
  return plan;
}

}  // namespace moravox::classical
