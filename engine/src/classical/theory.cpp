/*
 * Turns roman-numeral progressions into timed chords fitted to their local key.
 * read_section_harmony gets strings of chord symbols from choose_progressions, which draws them
 * with seeds that section_streams derives from the plan, and hands them to read_progression one
 * after another. There a chord token passes through parse_chord, which builds its tones as
 * written, and fit_chord, which moves them into the local key, before it is stored as a span in
 * the composer. ReadState carries the clock and the current key from string to string. Pitch
 * classes run from 0 to 11, and -1 stands for no tone.
 */
#include "classical/theory.hpp"

#include <algorithm>
#include <cstdlib>

namespace moravox::classical {
namespace {

constexpr std::int32_t kMajorSteps[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr std::int32_t kMinorSteps[7] = {0, 2, 3, 5, 7, 8, 10};

constexpr std::int32_t steps(bool minor, std::int32_t degree) {
  return minor ? kMinorSteps[degree] : kMajorSteps[degree];
}

// ---- Qualities and scale rows ----------------------------------------------------------

constexpr std::int32_t kQMajor[] = {0, 4, 7};
constexpr std::int32_t kQMinor[] = {0, 3, 7};
constexpr std::int32_t kQDiminished[] = {0, 3, 6};
constexpr std::int32_t kQAugmented[] = {0, 4, 8};
constexpr std::int32_t kQDominant7[] = {0, 4, 7, 10};
constexpr std::int32_t kQMajor7[] = {0, 4, 7, 11};
constexpr std::int32_t kQMinor7[] = {0, 3, 7, 10};
constexpr std::int32_t kQHalfDiminished7[] = {0, 3, 6, 10};
constexpr std::int32_t kQDiminished7[] = {0, 3, 6, 9};

// Indexed directly by quality, so the order has to follow the quality constants. The empty rows
// serve qualities whose tones do not come from this table.
constexpr std::span<const std::int32_t> kQualityIntervals[kQualityCount] = {
    kQMajor, kQMinor, kQDiminished, kQAugmented, kQDominant7, kQMajor7, kQMinor7, kQHalfDiminished7, kQDiminished7,
    {},      {},      {},
};

constexpr std::int32_t kIonian[] = {0, 2, 4, 5, 7, 9, 11};
constexpr std::int32_t kDorian[] = {0, 2, 3, 5, 7, 9, 10};
constexpr std::int32_t kPhrygian[] = {0, 1, 3, 5, 7, 8, 10};
constexpr std::int32_t kLydian[] = {0, 2, 4, 6, 7, 9, 11};
constexpr std::int32_t kMixolydian[] = {0, 2, 4, 5, 7, 9, 10};
constexpr std::int32_t kAeolian[] = {0, 2, 3, 5, 7, 8, 10};
constexpr std::int32_t kLocrian[] = {0, 1, 3, 5, 6, 8, 10};
constexpr std::int32_t kHarmonicMinor[] = {0, 2, 3, 5, 7, 8, 11};
constexpr std::int32_t kMelodicMinor[] = {0, 2, 3, 5, 7, 9, 11};
constexpr std::int32_t kPhrygianDominant[] = {0, 1, 4, 5, 7, 8, 10};
constexpr std::int32_t kLydianDominant[] = {0, 2, 4, 6, 7, 9, 10};
constexpr std::int32_t kLydianAugmented[] = {0, 2, 4, 6, 8, 9, 11};
constexpr std::int32_t kAltered[] = {0, 1, 3, 4, 6, 8, 10};
constexpr std::int32_t kWholeTone[] = {0, 2, 4, 6, 8, 10};
constexpr std::int32_t kDimHalfWhole[] = {0, 1, 3, 4, 6, 7, 9, 10};
constexpr std::int32_t kDimWholeHalf[] = {0, 2, 3, 4, 6, 8, 9, 10};
constexpr std::int32_t kHungarianMinor[] = {0, 2, 3, 6, 7, 8, 11};
constexpr std::int32_t kDoubleHarmonic[] = {0, 1, 4, 5, 7, 8, 11};
constexpr std::int32_t kNeapolitanMinor[] = {0, 1, 3, 5, 7, 8, 11};
constexpr std::int32_t kNeapolitanMajor[] = {0, 1, 3, 5, 7, 9, 11};
constexpr std::int32_t kHungarianMajor[] = {0, 3, 4, 6, 7, 9, 10};
constexpr std::int32_t kPersian[] = {0, 1, 4, 5, 6, 8, 11};
constexpr std::int32_t kOriental[] = {0, 1, 4, 5, 6, 8, 10};
constexpr std::int32_t kEnigmatic[] = {0, 1, 4, 6, 8, 10, 11};
constexpr std::int32_t kMajorPentatonic[] = {0, 2, 4, 7, 9};
constexpr std::int32_t kMinorPentatonic[] = {0, 3, 5, 7, 10};
constexpr std::int32_t kHirajoshi[] = {0, 2, 3, 7, 8};
constexpr std::int32_t kMiyakoBushi[] = {0, 1, 5, 7, 8};
constexpr std::int32_t kInSen[] = {0, 1, 5, 7, 10};
constexpr std::int32_t kIwato[] = {0, 1, 5, 6, 10};
constexpr std::int32_t kEgyptian[] = {0, 2, 5, 7, 10};
constexpr std::int32_t kBlues[] = {0, 3, 5, 6, 7, 10};

// mode_candidates picks a row by a random index, so moving or inserting a row changes the notes a
// given seed produces.
constexpr ScaleRow kScaleRows[kScaleRowCount] = {
    {"Ionian", kIonian},
    {"Dorian", kDorian},
    {"Phrygian", kPhrygian},
    {"Lydian", kLydian},
    {"Mixolydian", kMixolydian},
    {"Aeolian", kAeolian},
    {"Locrian", kLocrian},
    {"Harmonic minor", kHarmonicMinor},
    {"Melodic minor", kMelodicMinor},
    {"Phrygian dominant", kPhrygianDominant},
    {"Lydian dominant", kLydianDominant},
    {"Lydian augmented", kLydianAugmented},
    {"Altered", kAltered},
    {"Whole tone", kWholeTone},
    {"Diminished (half-whole)", kDimHalfWhole},
    {"Diminished (whole-half)", kDimWholeHalf},
    {"Hungarian minor", kHungarianMinor},
    {"Double harmonic", kDoubleHarmonic},
    {"Neapolitan minor", kNeapolitanMinor},
    {"Neapolitan major", kNeapolitanMajor},
    {"Hungarian major", kHungarianMajor},
    {"Persian", kPersian},
    {"Oriental", kOriental},
    {"Enigmatic", kEnigmatic},
    {"Major pentatonic", kMajorPentatonic},
    {"Minor pentatonic", kMinorPentatonic},
    {"Hirajoshi", kHirajoshi},
    {"Miyako-bushi", kMiyakoBushi},
    {"In-sen", kInSen},
    {"Iwato", kIwato},
    {"Egyptian", kEgyptian},
    {"Blues", kBlues},
};

bool is_seventh_quality(std::uint8_t q) { return q >= kDominantSeventh && q <= kDiminishedSeventh; }

// ASCII blanks, tabs and line ends separate the tokens of a bar.
constexpr bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr char lower(char c) { return is_upper(c) ? static_cast<char>(c - 'A' + 'a') : c; }

// ---- Building chords -------------------------------------------------------------------

void set_tones(Chord& c, std::int32_t root, std::span<const std::int32_t> intervals) {
  c.tones = {-1, -1, -1, -1};
  for (std::size_t i = 0; i < intervals.size(); ++i) c.tones[i] = pc12(root + intervals[i]);
  c.tone_count = intervals.size();
  c.root = pc12(root);
}

std::uint8_t state_in(const Chord& c, const Scale& scale) {
  for (std::size_t i = 0; i < c.tone_count; ++i)
    if (!in_scale(c.tones[i], scale)) return kOutsideKey;
  return kInKey;
}

// Recognises exact spellings only and leaves c untouched when it returns false. With t at 0, Ger6
// gives 8, 0, 3, 6; N and N6 share the tones 1, 5, 8 and differ in the bass, 1 against 5.
bool special_chord(std::string_view text, std::int32_t t, Chord& c) {
  auto fill = [&](std::initializer_list<std::int32_t> offsets, std::uint8_t quality) {
    c.tones = {-1, -1, -1, -1};
    std::size_t i = 0;
    for (std::int32_t o : offsets) c.tones[i++] = pc12(t + o);
    c.tone_count = offsets.size();
    c.quality = quality;
    c.function = 1;
  };
  if (text == "It6" || text == "Fr6" || text == "Ger6") {
    if (text == "It6")
      fill({8, 0, 6}, kItalianSixth);
    else if (text == "Fr6")
      fill({8, 0, 2, 6}, kFrenchSixth);
    else
      fill({8, 0, 3, 6}, kGermanSixth);
    // Two tones lean on the dominant at t + 7: t + 6 rises to it and is entered as the leading
    // tone, t + 8 falls to it and is entered as the seventh.
    c.bass = c.root = pc12(t + 8);
    c.leading_tone = pc12(t + 6);
    c.seventh = pc12(t + 8);
    return true;
  }
  if (text == "N" || text == "N6") {
    fill({1, 5, 8}, kMajorTriad);
    c.root = pc12(t + 1);
    c.bass = text == "N" ? pc12(t + 1) : pc12(t + 5);
    c.leading_tone = -1;
    c.seventh = -1;
    return true;
  }
  return false;
}

// Intervals of a candidate chord from its first tone: the quality, or nothing when the
// shape is not one a chord can take. `keep` says how many tones the quality keeps.
std::optional<std::uint8_t> shape_quality(std::span<const std::int32_t> tones, std::size_t& keep) {
  const std::int32_t a = pc12(tones[1] - tones[0]);
  const std::int32_t b = pc12(tones[2] - tones[0]);
  if (tones.size() == 3) {
    keep = 3;
    if (a == 3 && b == 6) return kDiminishedTriad;
    if (a == 3 && b == 7) return kMinorTriad;
    if (a == 4 && b == 7) return kMajorTriad;
    if (a == 4 && b == 8) return kAugmentedTriad;
    if (a == 6 && b == 9) return kDiminishedSeventh;
    return std::nullopt;
  }
  const std::int32_t c = pc12(tones[3] - tones[0]);
  // From here a fourth tone is kept only where it completes a known seventh chord; 0, 4, 7, 9
  // comes back as a major triad with keep at 3.
  keep = 3;
  if (a == 3 && b == 6) {
    if (c == 10) {
      keep = 4;
      return kHalfDiminishedSeventh;
    }
    return kDiminishedTriad;
  }
  if (a == 3 && b == 7) {
    if (c == 10) {
      keep = 4;
      return kMinorSeventh;
    }
    return kMinorTriad;
  }
  if (a == 4 && b == 7) {
    if (c == 11) {
      keep = 4;
      return kMajorSeventh;
    }
    if (c == 10) {
      keep = 4;
      return kDominantSeventh;
    }
    return kMajorTriad;
  }
  if (a == 4 && b == 8) return kAugmentedTriad;
  if (a == 6 && b == 9) {
    keep = 4;
    return kDiminishedSeventh;
  }
  return std::nullopt;
}

std::int32_t circle_distance(std::int32_t a, std::int32_t b) {
  const std::int32_t d = pc12(a - b);
  return std::min(d, 12 - d);
}

std::int32_t degree_in(std::int32_t pitch_class, const Scale& scale) {
  for (std::int32_t i = 0; i < 7; ++i)
    if (scale[static_cast<std::size_t>(i)] == pitch_class) return i;
  return -1;
}

}  // namespace

std::span<const std::int32_t> quality_intervals(std::uint8_t quality) {
  return quality < kQualityCount ? kQualityIntervals[quality] : std::span<const std::int32_t>{};
}

const ScaleRow& scale_row(std::size_t row) { return kScaleRows[std::min(row, kScaleRowCount - 1)]; }

// Entries stand in degree order, not sorted by pitch: G major is 7, 9, 11, 0, 2, 4, 6. degree_in
// and the stacked thirds in fit_chord rely on the index being the degree.
Scale key_scale(std::int32_t tonic, bool minor) {
  Scale s{};
  for (std::int32_t i = 0; i < 7; ++i) s[static_cast<std::size_t>(i)] = pc12(tonic + steps(minor, i));
  return s;
}

bool in_scale(std::int32_t pitch_class, const Scale& scale) {
  return std::find(scale.begin(), scale.end(), pitch_class) != scale.end();
}

// Takes an accidental and a numeral off the front and leaves what follows in rest: bVII7 gives
// accidental -1, degree 6, upper case and a rest of 7. The rest is a view into the caller's text,
// which has to outlive it.
std::optional<Numeral> parse_numeral(std::string_view text) {
  Numeral n;
  std::size_t at = 0;
  if (!text.empty() && (text[0] == '#' || text[0] == 'b')) {
    n.accidental = text[0] == '#' ? 1 : -1;
    at = 1;
  }
  struct Name {
    std::string_view letters;
    std::int32_t degree;
  };
  // Longer names stand before the shorter ones they begin with; with v first, vi would match it
  // and leave a stray i in rest.
  static constexpr Name kNames[] = {{"vii", 6}, {"iii", 2}, {"vi", 5}, {"iv", 3}, {"ii", 1}, {"v", 4}, {"i", 0}};
  for (const Name& name : kNames) {
    const std::size_t len = name.letters.size();
    if (text.size() - at < len) continue;
    bool match = true;
    for (std::size_t k = 0; k < len && match; ++k) match = lower(text[at + k]) == name.letters[k];
    if (!match) continue;
    std::size_t uppers = 0;
    for (std::size_t k = 0; k < len; ++k) uppers += is_upper(text[at + k]) ? 1 : 0;
    if (uppers != 0 && uppers != len) return std::nullopt;  // mixed case
    n.degree = name.degree;
    n.upper = uppers == len;
    n.rest = text.substr(at + len);
    return n;
  }
  return std::nullopt;
}

// A chord after a slash target is built in the target's key, but its state is judged against the
// key passed in. V7/V in C major moves the key to 7, puts the root on 2 and gives 2, 6, 9, 0;
// since 6 is not in C major, the state is kOutsideKey.
Chord parse_chord(std::string_view text, std::int32_t tonic, bool minor) {
  Chord c;
  c.symbol = make_label(text);
  c.chord_tonic = pc12(tonic);
  c.chord_minor = minor ? 1 : 0;
  const Scale passed = key_scale(tonic, minor);
  // Starts from a fresh chord so that half-filled fields do not leak out; only the symbol and the
  // key go along.
  const auto fail = [&c] {
    Chord bad;
    bad.symbol = c.symbol;
    bad.chord_tonic = c.chord_tonic;
    bad.chord_minor = c.chord_minor;
    bad.state = kUnreadable;
    return bad;
  };

  if (special_chord(text, pc12(tonic), c)) {
    c.state = state_in(c, passed);
    return c;
  }

  // A secondary chord is read in the key of its target.
  std::string_view head = text;
  if (const auto slash = text.find('/'); slash != std::string_view::npos) {
    head = text.substr(0, slash);
    // The target has to be a bare numeral: V/V can be read, V/V7 cannot.
    const auto target = parse_numeral(text.substr(slash + 1));
    if (!target || !target->rest.empty()) return fail();
    c.chord_tonic = pc12(tonic + target->accidental + steps(minor, target->degree));
    c.chord_minor = target->upper ? 0 : 1;
  }

  const auto numeral = parse_numeral(head);
  if (!numeral) return fail();
  std::string_view rest = numeral->rest;
  char sign = 0;
  if (!rest.empty() && (rest[0] == '+' || rest[0] == 'h' || rest[0] == 'o')) {
    sign = rest[0];
    rest.remove_prefix(1);
  }

  struct Figure {
    std::string_view text;
    bool seventh;
    bool major_seventh;
    std::size_t inversion;
  };
  // The whole remaining text has to equal one entry, so stray characters make the symbol
  // unreadable. The last number is the index of the bass tone: 65 puts tone 1, the third, in the
  // bass.
  static constexpr Figure kFigures[] = {
      {"", false, false, 0},    {"6", false, false, 1},   {"64", false, false, 2},  {"7", true, false, 0},
      {"65", true, false, 1},   {"43", true, false, 2},   {"42", true, false, 3},   {"2", true, false, 3},
      {"M7", true, true, 0},    {"M65", true, true, 1},   {"M43", true, true, 2},   {"M42", true, true, 3},
  };
  const Figure* figure = nullptr;
  for (const Figure& f : kFigures)
    if (f.text == rest) figure = &f;
  if (figure == nullptr) return fail();
  if (sign == 'h' && !figure->seventh) return fail();

  const bool chord_minor = c.chord_minor != 0;
  // In A minor, tonic 9, VII stands on 9 + 10 = 19, pitch class 7, while viio stands on 8. The sum
  // may leave 0 to 11, as set_tones reduces it.
  std::int32_t root = c.chord_tonic + numeral->accidental + steps(chord_minor, numeral->degree);
  // In a minor key vii° and viiø stand on the leading tone, a semitone below the tonic.
  if (chord_minor && numeral->degree == 6 && (sign == 'h' || sign == 'o') && numeral->accidental == 0)
    root = c.chord_tonic - 1;

  // For a triad the sign outranks the numeral's case: viio is diminished, vii minor. Among
  // sevenths the M figures are tested first; with neither M nor a sign the case decides, so V7 is
  // dominant and ii7 minor.
  std::uint8_t quality;
  if (!figure->seventh) {
    quality = sign == '+' ? kAugmentedTriad : sign == 'o' ? kDiminishedTriad
              : numeral->upper ? kMajorTriad : kMinorTriad;
  } else if (figure->major_seventh) {
    quality = kMajorSeventh;
  } else if (sign == 'o') {
    quality = kDiminishedSeventh;
  } else if (sign == 'h') {
    quality = kHalfDiminishedSeventh;
  } else if (sign == '+') {
    quality = kDominantSeventh;
  } else {
    quality = numeral->upper ? kDominantSeventh : kMinorSeventh;
  }
  c.quality = quality;
  set_tones(c, root, quality_intervals(quality));
  c.bass = c.tones[std::min<std::size_t>(figure->inversion, c.tone_count - 1)];

  const bool on_v = numeral->degree == 4;
  const bool on_vii = numeral->degree == 6;
  // Only a V with a major third and a diminished chord on vii get a leading tone; a minor v or a
  // major VII keeps -1. In C major both V7 and viih7 give 11.
  c.leading_tone = -1;
  if (on_v && (quality == kMajorTriad || quality == kDominantSeventh)) c.leading_tone = c.tones[1];
  if (on_vii && (quality == kDiminishedTriad || quality == kHalfDiminishedSeventh || quality == kDiminishedSeventh))
    c.leading_tone = c.tones[0];
  // A major seventh is not recorded: in C major IM7 keeps -1, while V7 gives 5.
  c.seventh = figure->seventh && quality != kMajorSeventh ? c.tones[3] : -1;

  // 0 for I, iii and vi, 1 for ii and IV, 2 for V and vii. The degree is that of the numeral
  // before the slash, so V/V also gets 2.
  constexpr std::uint8_t kFunctionOfDegree[7] = {0, 1, 0, 1, 2, 0, 2};
  c.function = kFunctionOfDegree[numeral->degree];
  c.state = state_in(c, passed);
  return c;
}

// Finds the nearest scale tones above and below. A tone of the scale is its own neighbour on both
// sides, at distance 0; in C major, 6 gives upper 7, lower 5, down 1 and distance 1.
Neighbours scale_neighbours(std::int32_t pitch_class, const Scale& scale) {
  const std::int32_t pc = pc12(pitch_class);
  Neighbours n{pc, pc, 0.0f, 0};
  if (!in_scale(pc, scale)) {
    for (std::int32_t d = 1; d <= 6; ++d)
      if (in_scale(pc12(pc + d), scale)) {
        n.upper = pc12(pc + d);
        break;
      }
    for (std::int32_t d = 1; d <= 6; ++d)
      if (in_scale(pc12(pc - d), scale)) {
        n.lower = pc12(pc - d);
        break;
      }
  }
  const std::int32_t up = pc12(n.upper - pc);
  n.down = pc12(pc - n.lower);
  n.distance = static_cast<float>(std::min(up, n.down));
  return n;
}

// Writes a chord in the notation parse_chord reads: in C major, 7, 11, 2, 5 with 11 in the bass
// becomes V65. A root outside the scale has no degree to name and gives an empty label.
Label chord_label(const Chord& fitted, const Scale& scale) {
  static constexpr std::string_view kUpper[7] = {"I", "II", "III", "IV", "V", "VI", "VII"};
  static constexpr std::string_view kLower[7] = {"i", "ii", "iii", "iv", "v", "vi", "vii"};
  const std::int32_t degree = degree_in(fitted.root, scale);
  if (degree < 0 || fitted.tone_count == 0) return Label{};
  const std::uint8_t q = fitted.quality;
  const bool upper = q == kMajorTriad || q == kAugmentedTriad || q == kDominantSeventh || q == kMajorSeventh;
  char text[kLabelBytes + 8] = {};
  std::size_t len = 0;
  auto put = [&](std::string_view s) {
    for (char ch : s)
      if (len < sizeof text) text[len++] = ch;
  };
  put(upper ? kUpper[degree] : kLower[degree]);
  if (q == kDiminishedTriad || q == kDiminishedSeventh) put("o");
  if (q == kAugmentedTriad) put("+");
  if (q == kHalfDiminishedSeventh) put("h");
  const bool seventh = fitted.tone_count == 4 && is_seventh_quality(q);
  // The bass is recognised by its distance above the root, in ranges that cover the different
  // qualities: 3 or 4 is the third, 6 to 8 the fifth, 9 and up the seventh.
  const std::int32_t above = pc12(fitted.bass - fitted.root);
  if (q == kMajorSeventh && seventh) {
    if (above == 0) put("M7");
    else if (above == 3 || above == 4) put("M65");
    else if (above >= 6 && above <= 8) put("M43");
    else if (above >= 9) put("M42");
  } else if (seventh) {
    if (above == 0) put("7");
    else if (above == 3 || above == 4) put("65");
    else if (above >= 6 && above <= 8) put("43");
    else if (above >= 9) put("42");
  } else {
    if (above == 3 || above == 4) put("6");
    else if (above >= 6 && above <= 8) put("64");
  }
  return make_label(std::string_view(text, len));
}

// Moves off-key tones up or down to their scale neighbours and takes the first combination that
// forms a known chord. For 2, 6, 9, 0 in C major, moving 6 up to 7 forms none, while moving it
// down to 5 gives 2, 5, 9, 0, which with 2 in the bass is labelled ii7.
Chord fit_chord(const Chord& chord, std::int32_t tonic, bool minor) {
  if (chord.tone_count == 0) return chord;
  const Scale scale = key_scale(tonic, minor);
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(chord.tone_count, 4));
  std::array<Neighbours, 4> cand{};
  for (std::size_t i = 0; i < count; ++i) cand[i] = scale_neighbours(chord.tones[i], scale);

  // Copied first because state, function, chord_tonic and chord_minor are not worked out again.
  // The state still tells that the chord as written left the key, which read_progression stores as
  // chromatic.
  Chord out = chord;
  bool found = false;
  // Bit i of e sends tone i to its lower neighbour. Zero comes first, so moving every off-key tone
  // up is preferred, and a plain triad already in the key keeps its tones.
  for (std::uint32_t e = 0; e < (1u << count) && !found; ++e) {
    std::array<std::int32_t, 4> t{-1, -1, -1, -1};
    for (std::size_t i = 0; i < count; ++i) t[i] = ((e >> i) & 1u) ? cand[i].lower : cand[i].upper;
    bool distinct = true;
    for (std::size_t i = 0; i < count && distinct; ++i)
      for (std::size_t j = i + 1; j < count && distinct; ++j) distinct = t[i] != t[j];
    // Two tones can meet on one scale tone, as when 1 moves up to 2 beside a 2 that stays; such a
    // combination is passed over.
    if (!distinct || count < 3) continue;
    std::size_t keep = 0;
    const auto quality = shape_quality(std::span<const std::int32_t>(t.data(), count), keep);
    if (!quality) continue;
    found = true;
    out.quality = *quality;
    out.tones = {-1, -1, -1, -1};
    for (std::size_t i = 0; i < keep; ++i) out.tones[i] = t[i];
    out.tone_count = keep;
  }
  if (!found) {
    // The chord the scale itself builds on the degree of the root's upper candidate.
    const std::int32_t degree = std::max(0, degree_in(scale_neighbours(chord.root, scale).upper, scale));
    std::array<std::int32_t, 4> t{-1, -1, -1, -1};
    const std::size_t n = count >= 4 ? 4 : 3;
    // Takes every second degree. It6 in C major, 8, 0, 6, finds no fit above; its root 8 moves up
    // to 9, degree 5, and degrees 5, 0 and 2 give 9, 0, 4.
    for (std::size_t i = 0; i < n; ++i) t[i] = scale[static_cast<std::size_t>((degree + 2 * static_cast<std::int32_t>(i)) % 7)];
    std::size_t keep = n;
    const auto quality = shape_quality(std::span<const std::int32_t>(t.data(), n), keep);
    out.quality = quality.value_or(kMajorTriad);
    out.tones = {-1, -1, -1, -1};
    for (std::size_t i = 0; i < keep; ++i) out.tones[i] = t[i];
    out.tone_count = keep;
  }
  out.root = out.tones[0];

  // The bass: the fitted tone at the old bass's upper candidate, else the nearest one.
  const std::int32_t bass_target = scale_neighbours(chord.bass, scale).upper;
  std::int32_t bass = out.tones[0];
  // Above the largest circle distance, 6, so the first tone is accepted; the strict comparison
  // then leaves ties to the earlier tone.
  std::int32_t best = 13;
  for (std::size_t i = 0; i < out.tone_count; ++i) {
    const std::int32_t d = circle_distance(out.tones[i], bass_target);
    if (d < best) {
      best = d;
      bass = out.tones[i];
    }
  }
  out.bass = bass;
  // Carries a marked tone over only if its upper neighbour is among the fitted tones. When V7/V in
  // C major becomes ii7, the leading tone 6 looks for 7, finds none and turns into -1, while the
  // seventh 0 stays.
  const auto fitted_tone = [&out, &scale](std::int32_t pc) {
    if (pc < 0) return -1;
    const std::int32_t up = scale_neighbours(pc, scale).upper;
    for (std::size_t i = 0; i < out.tone_count; ++i)
      if (out.tones[i] == up) return up;
    return -1;
  };
  out.leading_tone = fitted_tone(chord.leading_tone);
  out.seventh = fitted_tone(chord.seventh);
  // Comes last because chord_label reads the new root, bass, quality and tone count.
  out.symbol = chord_label(out, scale);
  return out;
}

// Collects, in rising order, the keys that lie both in the key's scale and in a randomly drawn
// scale row placed on a random degree. In C major, degree 1 with the minor pentatonic has its root
// on 2 and allows pitch classes 2, 5, 7, 9 and 0. Attempts overwrite out from the start, so only
// its first pool.count entries count.
ModePool mode_candidates(std::int32_t tonic, bool minor, std::int32_t low, std::int32_t high, std::size_t wanted,
                         Mulberry32& rng, std::span<std::int32_t, kMaxModeCandidates> out) {
  const Scale scale = key_scale(tonic, minor);
  ModePool pool;
  for (int attempt = 0; attempt < 12; ++attempt) {
    // An attempt uses two draws in this order, so where rng stands afterwards depends on how many
    // attempts were needed.
    const double rd = rng.next_f64();
    const double rr = rng.next_f64();
    const std::int32_t degree = std::min(static_cast<std::int32_t>(rd * 7.0), 6);
    const std::size_t row = std::min(static_cast<std::size_t>(rr * 32.0), kScaleRowCount - 1);
    pool.degree = degree;
    const std::int32_t root = pc12(tonic + steps(minor, degree));
    const auto intervals = kScaleRows[row].intervals;
    std::size_t n = 0;
    for (std::int32_t key = low; key <= high && n < kMaxModeCandidates; ++key) {
      const std::int32_t above = pc12(key - root);
      if (std::find(intervals.begin(), intervals.end(), above) != intervals.end() && in_scale(pc12(key), scale))
        out[n++] = key;
    }
    if (n >= wanted) {
      pool.count = n;
      return pool;
    }
  }
  // No attempt gave enough keys, so the plain scale is used. It can still yield fewer than wanted,
  // and pool.degree keeps the degree of the last attempt.
  std::size_t n = 0;
  for (std::int32_t key = low; key <= high && n < kMaxModeCandidates; ++key)
    if (in_scale(pc12(key), scale)) out[n++] = key;
  pool.count = n;
  return pool;
}

// Lengths are in sixteenths, and places past the chord count are filler. A bar of 12 with two
// chords splits into 8 and 4 in simple time but 6 and 6 in compound time.
std::array<std::int32_t, 4> chord_durations(std::size_t chords, std::int64_t bar_length, bool compound) {
  const auto b = static_cast<std::int32_t>(std::clamp<std::int64_t>(bar_length, 0, 1 << 20));
  if (chords <= 1) return {b, b, b, b};
  const std::size_t n = std::min<std::size_t>(chords, 4);
  if (b == 8) {
    if (n == 2) return {4, 4, 4, 4};
    if (n == 3) return {4, 2, 2, 2};
    return {2, 2, 2, 2};
  }
  if (b == 12 && !compound) {
    if (n == 2) return {8, 4, 4, 4};
    if (n == 3) return {4, 4, 4, 4};
    return {4, 4, 2, 2};
  }
  if (b == 12) {
    if (n == 2) return {6, 6, 6, 6};
    if (n == 3) return {6, 3, 3, 3};
    return {3, 3, 3, 3};
  }
  if (b == 16) {
    if (n == 2) return {8, 8, 8, 8};
    if (n == 3) return {8, 4, 4, 4};
    return {4, 4, 4, 4};
  }
  const std::int32_t each = std::max<std::int32_t>(1, b / static_cast<std::int32_t>(chords));
  return {each, each, each, each};
}

// The seeds form a tree: movement feeds section and writer, and section feeds progression and
// texture. Sections of the same material share the section seed and the draws made from it, while
// the writer seed depends on the section's index. Changing a constant changes the music of
// existing plan seeds; the products wrap in 32 bits, which unsigned arithmetic defines.
SectionStreams section_streams(const MovementPlan& plan, std::size_t section_index) {
  SectionStreams s;
  const std::uint32_t i = static_cast<std::uint32_t>(section_index);
  const std::uint32_t mv = plan.movement;
  const std::uint32_t st = plan.style;
  s.movement = mix(mix((mv * 0x1EEFu + st) * 0x9E3779B9u + 0x7F4A7C15u) ^ plan.seed);
  const PlanSection& sec = plan.sections[std::min<std::size_t>(section_index, kMaxSections - 1)];
  // 8-bit fields widen to 32 bits before any product: uint8_t alone would promote to int.
  const std::uint32_t material = sec.material;
  const std::uint32_t v =
      material != kFreeMaterial ? material * 0x28B7BD67u + 0xD2CED024u : i * 0x9E3779B9u + 0x87FDF6BDu;
  s.section = mix(mix(v) ^ s.movement);
  const std::uint32_t kind = sec.harmonic_kind;
  const std::uint32_t variation = sec.variation;
  s.progression = mix(mix((kind * 17u + variation) * 0x9E3779B9u + 0x4CF60859u) ^ s.section);
  const std::uint32_t texture = sec.texture;
  s.texture = mix(mix(texture * 0x9E3779B9u + 0xCD99CBFDu) ^ s.section);
  s.writer = mix(mix(i * 0x9E3779B9u + 0xAACBE15Du) ^ s.movement);
  return s;
}

Progressions choose_progressions(const MovementPlan& plan, std::size_t section_index) {
  Progressions out;
  const PlanSection& sec = plan.sections[std::min<std::size_t>(section_index, kMaxSections - 1)];
  const SectionStreams streams = section_streams(plan, section_index);
  Mulberry32 p(streams.progression);
  const std::uint8_t style = plan.style;
  const bool first_minor = sec.minor;
  const bool second_minor = sec.target_minor;

  // A pick with the draw r: min(floor(r × n), n − 1); an empty list gives nothing.
  const auto take = [&out](std::span<const std::string_view> list, double r) {
    // The caller has already made the draw, so an empty list still uses it up and later picks keep
    // theirs. Five entries with r = 0.5 give index 2.
    if (list.empty() || out.count >= out.strings.size()) return;
    std::size_t index = static_cast<std::size_t>(r * static_cast<double>(list.size()));
    index = std::min(index, list.size() - 1);
    out.strings[out.count++] = list[index];
  };
  const auto first = [&](std::size_t list) { return progression_list(style, first_minor, list); };
  // Read at fixed places of the section stream, so sections sharing material get the same two
  // values. The draws from p also depend on the harmonic kind and the variation.
  const double s0 = Mulberry32::draw_f64_at(streams.section, 0);
  const double s1 = Mulberry32::draw_f64_at(streams.section, 1);

  switch (sec.harmonic_kind) {
    case 0: take(first(0), s0); take(first(3), p.next_f64()); break;
    case 1: take(first(0), s0); take(first(4), p.next_f64()); break;
    case 2:
      take(first(0), s0);
      take(first(1), p.next_f64());
      take(first(2), p.next_f64());
      take(first(4), p.next_f64());
      break;
    case 3:
    case 10:
      take(first(5), p.next_f64());
      // Strings from this index on belong to the target key; read_section_harmony switches when it
      // reaches it.
      out.second_from = out.count;
      take(progression_list(style, second_minor, sec.harmonic_kind == 3 ? 3 : 4), p.next_f64());
      break;
    case 4: take(first(6), p.next_f64()); break;
    case 5: take(first(7), p.next_f64()); break;
    case 6: take(first(8), p.next_f64()); break;
    case 7: take(first(9), p.next_f64()); break;
    case 8:
      take(first(10), s1);
      take(first(11), p.next_f64());
      take(first(4), p.next_f64());
      break;
    case 9: take(first(10), s1); take(first(4), p.next_f64()); break;
    case 11: take(first(12), s1); break;
    case 12: take(first(13), p.next_f64()); break;
    case 13: take(first(15), p.next_f64()); break;
    case 14: take(first(14), p.next_f64()); break;
    default: break;
  }
  // About one time in three a second draw picks a direction, which read_progression uses to move
  // the first chord change of a bar. The state is saved afterwards, so it reflects either number
  // of draws.
  if (p.next_f64() < 0.34) out.shift = p.next_f64() >= 0.5 ? 1 : -1;
  out.progression_state = p.state();
  return out;
}

// Works bar by bar, counting the tokens before reading them, because a chord's length depends on
// how many share the bar. Key and clock live in state, so a key change holds across bars.
void read_progression(Composer& composer, std::string_view text, ReadState& state) {
  const std::int64_t bar_length = bar_sixteenths(composer.plan);
  const bool compound = composer.plan.compound;
  while (true) {
    const std::size_t bar_end = std::min(text.find('|'), text.size());
    const std::string_view bar = text.substr(0, bar_end);

    // Tokens of the bar, split at white space (at most as many as the bar has characters).
    std::array<std::string_view, 64> tokens{};
    std::size_t token_count = 0;
    std::size_t chords = 0;
    for (std::size_t at = 0; at < bar.size();) {
      while (at < bar.size() && is_space(bar[at])) ++at;
      std::size_t end = at;
      while (end < bar.size() && !is_space(bar[end])) ++end;
      if (end > at && token_count < tokens.size()) {
        tokens[token_count++] = bar.substr(at, end - at);
        if (bar[at] != '@') ++chords;
      }
      at = end;
    }

    std::array<std::int32_t, 4> durations = chord_durations(chords, bar_length, compound);
    if (state.shift != 0 && chords >= 2 && chords <= 4) {
      const std::int32_t a = durations[0];
      const std::int32_t b = durations[1];
      // The border between the first two chords moves by half the shorter one: 8 and 8 become 12
      // and 4, or 4 and 12. Their sum stays the same, and a move that would use up the shrinking
      // chord is not made.
      const std::int32_t d = std::max(1, std::min(a, b) / 2);
      if (state.shift > 0 && d < b) {
        durations[0] = a + d;
        durations[1] = b - d;
      } else if (state.shift < 0 && d < a) {
        durations[0] = a - d;
        durations[1] = b + d;
      }
    }

    std::size_t chord_index = 0;
    for (std::size_t k = 0; k < token_count; ++k) {
      const std::string_view token = tokens[k];
      if (token[0] == '@') {
        if (token == "@>") continue;
        const Chord key = parse_chord(token.substr(1), state.home_tonic, state.home_minor);
        if (key.state != kUnreadable) {
          state.local_tonic = key.root;
          state.local_minor = key.quality == kMinorTriad || key.quality == kDiminishedTriad;
        }
        continue;
      }
      const std::int64_t ticks =
          static_cast<std::int64_t>(durations[std::min<std::size_t>(chord_index, 3)]) * kTicksPerSixteenth;
      ++chord_index;
      if (token == "-") {
        // A hold lengthens the previous span, even one from an earlier bar or string. Before the
        // first span only the clock moves.
        if (composer.span_count > 0) composer.spans[composer.span_count - 1].length += ticks;
        state.tick += ticks;
        continue;
      }
      Chord chord = parse_chord(token, state.local_tonic, state.local_minor);
      // An unreadable symbol becomes the local tonic chord, so its share of the bar is still
      // filled.
      if (chord.state == kUnreadable) chord = parse_chord(state.local_minor ? "i" : "I", state.local_tonic, state.local_minor);
      // With the spans full the chord is dropped but the clock still advances, so the section's
      // returned length includes it.
      if (composer.span_count < kMaxSpans) {
        const Chord fitted = fit_chord(chord, state.local_tonic, state.local_minor);
        ChordSpan& span = composer.spans[composer.span_count++];
        span = ChordSpan{};
        span.local_tonic = state.local_tonic;
        span.local_minor = state.local_minor ? 1 : 0;
        span.tones = fitted.tones;
        span.tone_count = fitted.tone_count;
        span.bass = fitted.bass;
        span.root = fitted.root;
        span.leading_tone = fitted.leading_tone;
        span.seventh = fitted.seventh;
        span.chord_tonic = fitted.chord_tonic;
        span.chord_minor = fitted.chord_minor;
        span.label = fitted.symbol;
        span.quality = fitted.quality;
        span.function = fitted.function;
        // fitted still has the state parse_chord found, so a chord written outside the key is
        // flagged although its tones now lie inside.
        span.chromatic = fitted.state == kOutsideKey ? 1 : 0;
        span.start = state.tick;
        span.length = ticks;
      }
      state.tick += ticks;
    }

    // A closing bar line leads to one more round on empty text, which holds no tokens and adds no
    // time.
    if (bar_end >= text.size()) break;
    text.remove_prefix(bar_end + 1);
  }
}

std::int64_t read_section_harmony(Composer& composer, std::size_t section_index) {
  const MovementPlan& plan = composer.plan;
  const std::size_t index =
      plan.section_count == 0 ? 0 : std::min<std::size_t>(section_index, plan.section_count - 1);
  const PlanSection& sec = plan.sections[index];
  const Progressions chosen = choose_progressions(plan, index);
  // The spans hold one section at a time; the chords of the previous call are overwritten.
  composer.span_count = 0;
  ReadState state;
  state.home_tonic = sec.tonic;
  state.home_minor = sec.minor;
  state.local_tonic = sec.tonic;
  state.local_minor = sec.minor;
  state.shift = chosen.shift;
  for (std::size_t i = 0; i < chosen.count; ++i) {
    // Only the local key moves to the target. Home stays the section's own key, and @ marks go on
    // being read from it.
    if (i == chosen.second_from) {
      state.local_tonic = sec.target_tonic;
      state.local_minor = sec.target_minor;
    }
    read_progression(composer, chosen.strings[i], state);
  }
  return state.tick;
}

}  // namespace moravox::classical
