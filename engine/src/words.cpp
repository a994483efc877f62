/*
 * Turns patch words into enum codes and some codes back into text. Most parsers hand a small word
 * table to one of two matchers, exact or trimmed, while filter kinds and LFO destinations have
 * their own search because they limit the length. All comparison folds ASCII letters only, and
 * white space is recognised directly from UTF-8 bytes. The two constant name arrays are indexed by
 * enum value, so their order and the enums' order must change together.
 */
#include "words.hpp"

#include <array>
#include <initializer_list>
#include <utility>

namespace moravox {

namespace {

// Refers to the braced list at the call and does not own it, so a table may be passed on during
// the call but must not be stored.
template <typename Code>
using WordTable = std::initializer_list<std::pair<std::string_view, Code>>;

// Rule A: the first key equal to the word under ASCII case folding.
template <typename Code>
std::optional<Code> match_exact_nocase(std::string_view word, WordTable<Code> table) {
  // A word that rule B trimmed down to nothing also ends here.
  if (word.empty()) return std::nullopt;
  for (const auto& [key, code] : table) {
    if (equals_ascii_nocase(word, key)) return code;
  }
  return std::nullopt;
}

// Rule B: as rule A after trimming white space.
template <typename Code>
std::optional<Code> match_trimmed_nocase(std::string_view word, WordTable<Code> table) {
  return match_exact_nocase(trim_unicode_whitespace(word), table);
}

// Independent of the locale: 'A' (65) becomes 'a' (97), and bytes of multi-byte characters pass
// unchanged.
constexpr char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// Both views point at string literals, so the texts handed out by the lookup functions stay valid
// for the life of the program.
struct FilterKindName {
  std::string_view key;
  std::string_view display;
};

// In FilterKind order, because parse_filter_kind casts the position to the code: entry 14,
// "lpStn12", is FilterKind::LpStn12. An entry inserted here without the same change to the enum
// shifts the codes after it.
constexpr std::array<FilterKindName, kFilterKindCount> kFilterKinds = {{
    {"semLpBpHp", "SEM LP-BP-HP"}, {"semLpNoHp", "SEM LP-NO-HP"}, {"hpMs20", "HP MS20"},
    {"hp3Ler", "HP 3-Ler"},        {"hpStn12", "HP Stn12"},       {"bp3Ler", "BP 3-Ler"},
    {"bpStn12", "BP Stn12"},       {"lpLdr12", "LP Ldr12"},       {"lpLdr24", "LP Ldr24"},
    {"lpFat12", "LP Fat12"},       {"lpFat24", "LP Fat24"},       {"lpGate", "LP Gate"},
    {"lpMs20", "LP MS20"},         {"lp3Ler", "LP 3-Ler"},        {"lpStn12", "LP Stn12"},
    {"lp1Pole", "LP 1Pole"},       {"lp8Pole", "LP 8Pole"},       {"vowel", "Vowel"},
}};
// The longest key has 9 bytes, so the limit refuses no word that could match. A key longer than 15
// bytes would need a larger limit.
constexpr std::size_t kMaxFilterKindWordBytes = 15;

// Indexed by LfoDest code. Each of these words is accepted again by parse_mod_dest; "Wave Scan"
// becomes "wavescan" there.
constexpr std::array<std::string_view, kLfoDestCount> kLfoDestCanonical = {
    "Off", "Pitch", "Cutoff", "Resonance", "Level", "Pan", "Wave Scan"};

// The longest LFO destination word ("resonance"); anything longer after dropping white
// space cannot match.
constexpr std::size_t kMaxLfoDestWordBytes = 9;

}  // namespace

// Reports a character only if all its bytes lie inside the text, so a sequence cut off at the end
// counts as no white space.
std::size_t unicode_whitespace_length_at(std::string_view text, std::size_t at) {
  if (at >= text.size()) return 0;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const std::size_t left = text.size() - at;
  const unsigned char b0 = byte(0);
  if ((b0 >= 0x09 && b0 <= 0x0D) || b0 == 0x20) return 1;
  if (b0 == 0xC2 && left >= 2 && (byte(1) == 0x85 || byte(1) == 0xA0)) return 2;
  // The one- and two-byte forms are settled by now; this guards the reads of bytes 1 and 2 below.
  if (left < 3) return 0;
  const unsigned char b1 = byte(1);
  const unsigned char b2 = byte(2);
  if (b0 == 0xE1 && b1 == 0x9A && b2 == 0x80) return 3;  // U+1680
  if (b0 == 0xE2 && b1 == 0x80 &&
      ((b2 >= 0x80 && b2 <= 0x8A) || b2 == 0xA8 || b2 == 0xA9 || b2 == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (b0 == 0xE2 && b1 == 0x81 && b2 == 0x9F) return 3;  // U+205F
  if (b0 == 0xE3 && b1 == 0x80 && b2 == 0x80) return 3;  // U+3000
  return 0;
}

std::string_view trim_unicode_whitespace(std::string_view text) {
  while (const std::size_t n = unicode_whitespace_length_at(text, 0)) text.remove_prefix(n);
  // Where the last character starts is unknown, so tails of 1 to 3 bytes are tried. The match must
  // fill the tail exactly: for a text ending in C2 A0 the lone A0 fails and the two-byte tail is
  // cut, while in " x" the space matches 1 byte of a 2-byte tail and stays. Each round removes
  // something or returns, so the loop ends.
  for (;;) {
    std::size_t cut = 0;
    for (std::size_t len = 1; len <= 3 && len <= text.size(); ++len) {
      if (unicode_whitespace_length_at(text, text.size() - len) == len) {
        cut = len;
        break;
      }
    }
    if (cut == 0) return text;
    text.remove_suffix(cut);
  }
}

bool equals_ascii_nocase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

std::optional<ArpOctaveMode> parse_arp_octave_mode(std::string_view word) {
  using M = ArpOctaveMode;
  // The code type is written out because it cannot be deduced from a braced list.
  return match_exact_nocase<M>(word, {{"up", M::Up},
                                      {"dn", M::Dn},
                                      {"updn", M::UpDn},
                                      {"alt", M::Alt},
                                      {"alt2", M::Alt2},
                                      {"random", M::Random}});
}

// Only the spelling "grey" is accepted; "gray" gives no value.
std::optional<NoiseColor> parse_noise_color(std::string_view word) {
  using C = NoiseColor;
  return match_exact_nocase<C>(word, {{"white", C::White},
                                      {"pink", C::Pink},
                                      {"brown", C::Brown},
                                      {"grey", C::Grey},
                                      {"blue", C::Blue},
                                      {"violet", C::Violet},
                                      {"velvet", C::Velvet},
                                      {"crackle", C::Crackle}});
}

// The length limit applies after trimming, so surrounding white space does not count towards it.
std::optional<FilterKind> parse_filter_kind(std::string_view word) {
  const std::string_view trimmed = trim_unicode_whitespace(word);
  if (trimmed.empty() || trimmed.size() > kMaxFilterKindWordBytes) return std::nullopt;
  for (std::size_t i = 0; i < kFilterKinds.size(); ++i) {
    if (equals_ascii_nocase(trimmed, kFilterKinds[i].key)) return static_cast<FilterKind>(i);
  }
  return std::nullopt;
}

std::optional<LfoDest> parse_mod_dest(std::string_view word) {
  // Drop every white-space character and lower-case the rest. Full Unicode lower-casing can
  // turn only one non-ASCII character into ASCII (the Kelvin sign into 'k'), and no
  // destination word holds a 'k', so a word with any non-ASCII byte left is unknown and
  // ASCII folding is exact for the rest.
  std::array<char, kMaxLfoDestWordBytes> buffer{};
  std::size_t used = 0;
  // No step in the loop header: each path moves i itself, by the whole white-space character or by
  // one byte.
  for (std::size_t i = 0; i < word.size();) {
    if (const std::size_t ws = unicode_whitespace_length_at(word, i)) {
      i += ws;
      continue;
    }
    const char c = word[i++];
    // Fullness is tested only on a byte that is to be stored, so "resonance" followed by spaces
    // still fits, while a tenth letter ends the parse.
    if (static_cast<unsigned char>(c) >= 0x80 || used == buffer.size()) return std::nullopt;
    buffer[used++] = ascii_lower(c);
  }
  const std::string_view w(buffer.data(), used);
  using D = LfoDest;
  // Compared with plain equality against the folded word, so a key must be lower case, without
  // spaces and no longer than the buffer, or it can never match. Several words share a code:
  // "gain", "level" and "vca" all give Level.
  constexpr std::pair<std::string_view, D> kWords[] = {
      {"", D::Off},           {"off", D::Off},       {"pitch", D::Pitch},
      {"cutoff", D::Cutoff},  {"reso", D::Resonance}, {"resonance", D::Resonance},
      {"gain", D::Level},     {"level", D::Level},   {"vca", D::Level},
      {"pan", D::Pan},        {"wave", D::WaveScan}, {"scan", D::WaveScan},
      {"wavescan", D::WaveScan},
  };
  for (const auto& [key, code] : kWords) {
    if (w == key) return code;
  }
  return std::nullopt;
}

std::optional<StageLoop> parse_env_stage_loop(std::string_view word) {
  using S = StageLoop;
  // Keys may hold capitals, since the comparison folds both sides.
  return match_exact_nocase<S>(
      word, {{"delayAttack", S::DelayAttack}, {"delayHold", S::DelayHold}, {"delayDecay", S::DelayDecay}});
}

std::optional<TrigSync> parse_lfo_trig_sync(std::string_view word) {
  using T = TrigSync;
  // "off" is a real value here with its own code, distinct from the empty answer for an unknown
  // word.
  return match_exact_nocase<T>(word, {{"poly", T::Poly}, {"single", T::Single}, {"off", T::Off}});
}

std::optional<PitchMode> parse_pitch_mode(std::string_view word) {
  using P = PitchMode;
  return match_exact_nocase<P>(
      word, {{"semitone", P::Semitone}, {"ratio", P::Ratio}, {"frequency", P::Frequency}});
}

std::optional<EnvSource> parse_env_source(std::string_view word) {
  using E = EnvSource;
  return match_exact_nocase<E>(
      word, {{"self", E::Self}, {"env1", E::Env1}, {"env2", E::Env2}, {"env3", E::Env3}});
}

std::optional<FilterModel> parse_filter_model(std::string_view word) {
  using F = FilterModel;
  // Aliases share a code, and white space around the word is ignored: " 303 " and "acid" both give
  // Acid303.
  return match_trimmed_nocase<F>(word, {{"mini", F::Mini},
                                        {"moog", F::Mini},
                                        {"minimoog", F::Mini},
                                        {"sem", F::Sem},
                                        {"oberheim", F::Sem},
                                        {"303", F::Acid303},
                                        {"acid", F::Acid303},
                                        {"tb303", F::Acid303},
                                        {"arp", F::Arp},
                                        {"arp2600", F::Arp}});
}

std::optional<ArpMode> parse_arp_mode(std::string_view word) {
  using A = ArpMode;
  // "updn" and "upanddn" are separate modes. The short "dn" of the octave modes is not accepted
  // here; this family spells it "down".
  return match_exact_nocase<A>(word, {{"up", A::Up},
                                      {"down", A::Down},
                                      {"updn", A::UpDn},
                                      {"upanddn", A::UpAndDn},
                                      {"order", A::Order},
                                      {"randonce", A::RandOnce},
                                      {"random", A::Random},
                                      {"chord", A::Chord},
                                      {"phrase", A::Phrase}});
}

std::optional<SeqDirection> parse_seq_direction(std::string_view word) {
  using S = SeqDirection;
  // Both spellings of ping-pong are listed because hyphens are compared like any other character.
  // "ping pong" is refused, as trimming touches only the ends.
  return match_trimmed_nocase<S>(word, {{"fwd", S::Forward},
                                        {"forward", S::Forward},
                                        {"back", S::Backward},
                                        {"backward", S::Backward},
                                        {"reverse", S::Backward},
                                        {"pingpong", S::PingPong},
                                        {"ping-pong", S::PingPong},
                                        {"pendulum", S::PingPong},
                                        {"random", S::Random}});
}

std::string_view filter_kind_key(FilterKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  // The index is checked because an enum can carry any value of its byte: code 200 gives entry 14,
  // "lpStn12".
  return kFilterKinds[i < kFilterKinds.size() ? i : static_cast<std::size_t>(kFilterKindFallback)].key;
}

std::string_view filter_kind_display_name(FilterKind kind) {
  const auto i = static_cast<std::size_t>(kind);
  return kFilterKinds[i < kFilterKinds.size() ? i : static_cast<std::size_t>(kFilterKindFallback)]
      .display;
}

std::string_view lfo_dest_canonical_word(LfoDest dest) {
  const auto i = static_cast<std::size_t>(dest);
  // Codes of 7 and above fall back to entry 0.
  return kLfoDestCanonical[i < kLfoDestCanonical.size() ? i : 0];
}

}  // namespace moravox
