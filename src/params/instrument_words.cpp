// The patch's words read as the engine's codes: envelope loops, LFO waves, oscillator modes
// and waves, filter kinds, and the modulation routes' sources and destinations.
#include "params/build_instrument.hpp"

#include <array>
#include <optional>

#include "util/digits.hpp"
#include "moravox_engine.hpp"

namespace moravox {

namespace {


// One table entry. The word is a view of a string literal, which lets the tables be constexpr and
// own nothing.
template <typename Code>
struct WordCode {
  std::string_view word;
  Code code;
};

// Trims the word, then compares it without regard to ASCII case and answers the first match, so "
// Saw Up " finds "saw up". Spaces inside the word still count, which is why the tables list
// spellings with and without them.
template <typename Code, std::size_t N>
std::optional<Code> lookup_folded(std::string_view word, const std::array<WordCode<Code>, N>& table) {
  const std::string_view folded = trim_unicode_whitespace(word);
  for (const auto& entry : table) {
    if (equals_ascii_nocase(folded, entry.word)) return entry.code;
  }
  return std::nullopt;
}

// Compares the word as it stands: no trimming, and case matters, so "Cutoff" does not find
// "cutoff".
template <typename Code, std::size_t N>
std::optional<Code> lookup_exact(std::string_view word, const std::array<WordCode<Code>, N>& table) {
  for (const auto& entry : table) {
    if (word == entry.word) return entry.code;
  }
  return std::nullopt;
}

// Several spellings may share a code. Code 0 is absent because lfo_wave_code answers it for a word
// that is not listed.
constexpr std::array<WordCode<std::uint8_t>, 16> kLfoWaves = {{
    {"triangle", 1},
    {"sawup", 2},
    {"saw up", 2},
    {"sawdown", 3},
    {"saw down", 3},
    {"square", 4},
    {"pulse27", 5},
    {"pulse 27%", 5},
    {"pulse13", 6},
    {"pulse 13%", 6},
    {"s&h", 7},
    {"samplehold", 7},
    {"sample & hold", 7},
    {"noise", 8},
    {"random", 9},
    {"step", 10},
}};

// Has no entry for the frequency mode: osc_mode_code answers kOscModeFrequency for a word not
// found here.
constexpr std::array<WordCode<std::uint8_t>, 7> kOscModes = {{
    {"phase", 0},
    {"ring", 2},
    {"pw", 3},
    {"sync", 4},
    {"pdsq", 5},
    {"pdsaw", 6},
    {"pdpulse", 7},
}};

constexpr std::array<WordCode<std::uint8_t>, 3> kPluckExcites = {{
    {"piano", 1},
    {"metal", 2},
    {"glass", 3},
}};

// A source outside these three, a wavetable reference included, gets kWaveSine from osc_wave_code.
constexpr std::array<WordCode<std::uint8_t>, 3> kOscWaves = {{
    {"saw", kWaveSaw},
    {"square", kWaveSquare},
    {"triangle", kWaveTriangle},
}};

// Highest N accepted in "oscenv<N>": 1 to 10, stored as index 0 to 9.
constexpr std::uint64_t kOscEnvSources = 10;
constexpr std::uint8_t kMaxControllerNumber = 127;

// Route destinations without a number, and the two noise levels with their index.
constexpr std::array<WordCode<ModDestWord>, 26> kPlainModDests = {{
    {"pitch", {ModDest::Pitch, 0}},
    {"noise1Level", {ModDest::NoiseLevel, 0}},
    {"noise2Level", {ModDest::NoiseLevel, 1}},
    {"ring", {ModDest::Ring, 0}},
    {"allOscInitial", {ModDest::AllOscInitial, 0}},
    {"allOscRatio", {ModDest::AllOscRatio, 0}},
    {"allOscLevel", {ModDest::AllOscLevel, 0}},
    {"cutoff", {ModDest::Cutoff, 0}},
    {"dCutoff", {ModDest::Cutoff, 0}},
    {"resonance", {ModDest::DReso, 0}},
    {"dReso", {ModDest::DReso, 0}},
    {"dMorph", {ModDest::DMorph, 0}},
    {"dDrive", {ModDest::DDrive, 0}},
    {"dEnvAmt", {ModDest::DEnvAmt, 0}},
    {"dLfoAmt", {ModDest::DLfoAmt, 0}},
    {"dLevel", {ModDest::DLevel, 0}},
    {"aCutoff", {ModDest::ACutoff, 0}},
    {"aReso", {ModDest::AReso, 0}},
    {"aPreDrive", {ModDest::APreDrive, 0}},
    {"aEnvAmt", {ModDest::AEnvAmt, 0}},
    {"aLfoAmt", {ModDest::ALfoAmt, 0}},
    {"vcaLevel", {ModDest::VcaLevel, 0}},
    {"vcaLfo3", {ModDest::VcaLfo3, 0}},
    {"level", {ModDest::Level, 0}},
    {"pan", {ModDest::Pan, 0}},
    {"scan", {ModDest::Scan, 0}},
}};

// "osc<N><field>": the field, its destination code and the oscillators it exists for.
struct NumberedDest {
  std::string_view field;
  ModDest dest;
  std::uint64_t first;  // lowest N
  std::uint64_t last;   // highest N
  std::uint64_t base;   // the index is N - base
};

// A field may appear only once, since parse_numbered_dest stops at the first row with that field.
// "osc5Detune" gives index 4, while "osc3Level" gives nothing because Level exists only for 9 and
// 10; "osc9Level" gives noise index 0, the same target as "noise1Level".
constexpr std::array<NumberedDest, 8> kOscDests = {{
    {"InitialLevel", ModDest::OscInitialLevel, 1, 10, 1},
    {"EnvLevel", ModDest::OscEnvLevel, 1, 10, 1},
    {"Ratio", ModDest::OscRatio, 1, 8, 1},
    {"Feedback", ModDest::OscFeedback, 1, 8, 1},
    {"Width", ModDest::OscWidth, 1, 8, 1},
    {"Detune", ModDest::OscDetune, 4, 6, 1},
    {"Level", ModDest::NoiseLevel, 9, 10, 9},
    {"Pan", ModDest::NoisePan, 9, 10, 9},
}};

constexpr std::array<NumberedDest, 3> kLfoDests = {{
    {"Rate", ModDest::LfoRate, 1, 5, 1},
    {"Level", ModDest::LfoLevel, 1, 5, 1},
    {"Depth", ModDest::LfoDepth, 1, 5, 1},
}};

// "<prefix><digits><field>" against a table of fields.
template <std::size_t N>
std::optional<ModDestWord> parse_numbered_dest(std::string_view word, std::string_view prefix,
                                               const std::array<NumberedDest, N>& table) {
  // Cuts the word into prefix, digits and field. "osc10Pan" becomes 10 and "Pan", whose base is 9,
  // so the answer is NoisePan with index 1.
  if (!word.starts_with(prefix)) return std::nullopt;
  word.remove_prefix(prefix.size());
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  const auto number = parse_digits<std::uint64_t>(word.substr(0, digits));
  if (!number) return std::nullopt;
  const std::string_view field = word.substr(digits);
  for (const auto& dest : table) {
    if (field != dest.field) continue;
    // The range check also protects the subtraction below: no row has a base above its first, so
    // the unsigned index cannot wrap.
    if (*number < dest.first || *number > dest.last) return std::nullopt;
    return ModDestWord{dest.dest, *number - dest.base};
  }
  return std::nullopt;
}

// "<prefix><N>" with N >= 1 (optional "+"), answering N - 1.
std::optional<std::uint64_t> parse_source_number(std::string_view word, std::string_view prefix) {
  if (!word.starts_with(prefix)) return std::nullopt;
  const auto number = parse_plus_digits<std::uint64_t>(word.substr(prefix.size()));
  // Zero is refused before the subtraction, which would otherwise wrap to the largest 64-bit
  // number.
  if (!number || *number == 0) return std::nullopt;
  return *number - 1;
}

}  // namespace

// Reads a loop count where 0 means no looping. "off", an unreadable word and a number outside 2 to
// 50 all give 0, so "1" and "51" do not loop, while "8" gives 8.
std::uint8_t env_loop_count(std::string_view word) {
  constexpr std::uint8_t kMinLoops = 2;
  constexpr std::uint8_t kMaxLoops = 50;
  const std::string_view folded = trim_unicode_whitespace(word);
  if (equals_ascii_nocase(folded, "off")) return 0;
  if (equals_ascii_nocase(folded, "inf")) return kEnvLoopForever;
  const auto count = parse_plus_digits<std::uint8_t>(folded);
  if (!count || *count < kMinLoops || *count > kMaxLoops) return 0;
  return *count;
}

std::uint8_t lfo_wave_code(std::string_view word) {
  return lookup_folded(word, kLfoWaves).value_or(0);
}

std::uint8_t osc_mode_code(std::string_view word) {
  return lookup_folded(word, kOscModes).value_or(kOscModeFrequency);
}

std::uint8_t pluck_excite_code(std::string_view word) {
  return lookup_folded(word, kPluckExcites).value_or(0);
}

std::uint8_t digital_filter_kind_code(std::string_view word) {
  // The engine's parser folds the word and refuses one longer than the longest key.
  return static_cast<std::uint8_t>(parse_filter_kind(word).value_or(kFilterKindFallback));
}

// Compared without the trimming the other words get, so a padded " post" does not count.
bool drive_is_post(std::string_view word) { return equals_ascii_nocase(word, "post"); }

std::uint8_t osc_wave_code(std::string_view source) {
  return lookup_exact(source, kOscWaves).value_or(kWaveSine);
}

bool is_wavetable_source(std::string_view source) { return names_wavetable(source); }

std::optional<std::uint64_t> parse_wavetable_ref(std::string_view source) { return wavetable_source_index(source); }

// Turns degrees into a fraction of a turn that stays below 1: 90 gives 0.25, and a full 360
// becomes 1 and then wraps to 0. Angles beyond 360 are limited rather than wrapped, so 450 also
// gives 0, not 0.25.
float phase_fraction(float degrees) {
  const float turns = clamp_finite(degrees, 0.0f, 360.0f) / 360.0f;
  return turns - std::floor(turns);
}

// Tries the fixed words first and then the numbered families. Once a word carries a family's
// prefix, that family decides: a bad number there ends the search with nullopt.
std::optional<ModSourceWord> parse_route_source(std::string_view word) {
  if (const auto plain = parse_plain_mod_source(word)) return ModSourceWord{*plain, 0, 0};
  if (word.starts_with("cc")) {
    const auto number = parse_plus_digits<std::uint32_t>(word.substr(2));
    // Controller numbers are used as written, not shifted down by one like the other families, so
    // "cc0" is valid and "cc128" is not.
    if (!number || *number > kMaxControllerNumber) return std::nullopt;
    return ModSourceWord{ModSource::Cc, static_cast<std::uint8_t>(*number), 0};
  }
  if (word.starts_with("oscenv")) {
    const auto index = parse_source_number(word, "oscenv");
    if (!index || *index >= kOscEnvSources) return std::nullopt;
    return ModSourceWord{ModSource::OscEnv, 0, *index};
  }
  // The engine has kEnvCount envelopes and kLfoCount LFOs: a higher number names nothing,
  // and the route is dropped rather than read past the engine's arrays.
  if (word.starts_with("env")) {
    const auto index = parse_source_number(word, "env");
    if (!index || *index >= kEnvCount) return std::nullopt;
    return ModSourceWord{ModSource::Env, 0, *index};
  }
  if (word.starts_with("lfo")) {
    // The trailing plus picks the unipolar form and has to come off before the number is read:
    // "lfo2+" gives LfoUnipolar with index 1. A leading plus belongs to the number, so "lfo+2" is
    // the ordinary Lfo with index 1.
    if (word.size() > 3 && word.back() == '+') {
      // "lfo<N>+"; "lfo+" alone or "lfo++" hold no number.
      const auto index = parse_source_number(word.substr(0, word.size() - 1), "lfo");
      if (!index || *index >= kLfoCount) return std::nullopt;
      return ModSourceWord{ModSource::LfoUnipolar, 0, *index};
    }
    const auto index = parse_source_number(word, "lfo");
    if (!index || *index >= kLfoCount) return std::nullopt;
    return ModSourceWord{ModSource::Lfo, 0, *index};
  }
  return std::nullopt;
}

// Fixed words are tried before the numbered forms. Matching is exact, and some destinations have
// two names: "cutoff" and "dCutoff" lead to the same one.
std::optional<ModDestWord> parse_route_dest(std::string_view word) {
  if (const auto plain = lookup_exact(word, kPlainModDests)) return *plain;
  if (const auto osc = parse_numbered_dest(word, "osc", kOscDests)) return osc;
  return parse_numbered_dest(word, "lfo", kLfoDests);
}

}  // namespace moravox
