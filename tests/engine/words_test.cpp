/*
 * Pins the words that the engine's parsers accept and the numeric code each word stands for. The
 * parsers return optionals of different enum types; a small template adapter turns them into plain
 * functions returning int, so a single table can drive them all. That table is read twice, once to
 * compare codes and once to confirm that parsing leaves the heap alone. The remaining tests go the
 * other way, from codes to key, display and canonical words, and check the white space and case
 * helpers directly.
 */
#include "words.hpp"

#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <optional>
#include <string>

namespace moravox {
namespace {

// Every parser answers a byte: the code, or 255 for "no value".
constexpr int kNone = 255;

// An empty optional becomes 255, which no table row uses as a real code, so a rejected word cannot
// be confused with code 0.
template <typename Code>
int code_of(std::optional<Code> c) {
  return c ? static_cast<int>(*c) : kNone;
}

using Parser = int (*)(std::string_view);

// The parser is a template argument, so each instantiation is an ordinary function with the Parser
// signature, whatever enum the wrapped parser returns.
template <auto Fn>
int as_byte(std::string_view w) {
  return code_of(Fn(w));
}

// The word is held as a std::string, so the table owns its bytes and parse receives a view of them
// without a copy.
struct Case {
  const char* family;
  Parser parse;
  std::string word;
  int code;
};

// Codes belong to a family, not to a word: "random" is 5 for octave, 6 for arp and 3 for seq, and
// "dn" is valid for octave but not for arp. White space rules differ too. The dest parser turns
// "cut off" into "cutoff", code 2, while the kind parser trims the ends alone, so the inner space
// in "LP Stn12" makes it unknown. Rows with kNone matter as much as the others, since they fix
// what must stay rejected.
const Case kCases[] = {
    // ArpOctaveMode: exact length, ASCII case folding, nothing trimmed.
    {"octave", as_byte<parse_arp_octave_mode>, "updn", 2},
    {"octave", as_byte<parse_arp_octave_mode>, "UPDN", 2},
    {"octave", as_byte<parse_arp_octave_mode>, "UpDn", 2},
    {"octave", as_byte<parse_arp_octave_mode>, " updn", kNone},
    {"octave", as_byte<parse_arp_octave_mode>, "updn ", kNone},
    {"octave", as_byte<parse_arp_octave_mode>, "Dn", 1},
    {"octave", as_byte<parse_arp_octave_mode>, "up", 0},
    {"octave", as_byte<parse_arp_octave_mode>, "alt2", 4},
    {"octave", as_byte<parse_arp_octave_mode>, "random", 5},
    {"octave", as_byte<parse_arp_octave_mode>, "", kNone},
    // NoiseColor.
    {"noise", as_byte<parse_noise_color>, "white", 0},
    {"noise", as_byte<parse_noise_color>, "Grey", 3},
    {"noise", as_byte<parse_noise_color>, "CRACKLE", 7},
    {"noise", as_byte<parse_noise_color>, "gray", kNone},
    {"noise", as_byte<parse_noise_color>, "pink\n", kNone},
    // FilterKind: trimmed, case folded, at most 15 bytes.
    {"kind", as_byte<parse_filter_kind>, "lpStn12", 14},
    {"kind", as_byte<parse_filter_kind>, "LPSTN12", 14},
    {"kind", as_byte<parse_filter_kind>, " lpStn12 ", 14},
    {"kind", as_byte<parse_filter_kind>, "\u00a0lpstn12\u2003", 14},
    {"kind", as_byte<parse_filter_kind>, "lpStn12x", kNone},
    {"kind", as_byte<parse_filter_kind>, "semLpBpHp", 0},
    {"kind", as_byte<parse_filter_kind>, "vowel", 17},
    {"kind", as_byte<parse_filter_kind>, "lp8pole", 16},
    {"kind", as_byte<parse_filter_kind>, "semLpBpHpsemLpB", kNone},   // 15 bytes, unknown word
    {"kind", as_byte<parse_filter_kind>, "semLpBpHpsemLpBp", kNone},  // 16 bytes
    {"kind", as_byte<parse_filter_kind>, "   ", kNone},
    {"kind", as_byte<parse_filter_kind>, "LP Stn12", kNone},  // the display name is not a key
    // LfoDest: every white space dropped, lower-cased, the empty word is "off".
    {"dest", as_byte<parse_mod_dest>, "Wave Scan", 6},
    {"dest", as_byte<parse_mod_dest>, "wave scan", 6},
    {"dest", as_byte<parse_mod_dest>, "WAVESCAN", 6},
    {"dest", as_byte<parse_mod_dest>, "scan", 6},
    {"dest", as_byte<parse_mod_dest>, "Resonance", 3},
    {"dest", as_byte<parse_mod_dest>, "reso", 3},
    {"dest", as_byte<parse_mod_dest>, "", 0},
    {"dest", as_byte<parse_mod_dest>, "   ", 0},
    {"dest", as_byte<parse_mod_dest>, "\t\u3000", 0},
    {"dest", as_byte<parse_mod_dest>, "off", 0},
    {"dest", as_byte<parse_mod_dest>, "cut off", 2},
    {"dest", as_byte<parse_mod_dest>, " P i t c h ", 1},
    {"dest", as_byte<parse_mod_dest>, "VCA", 4},
    {"dest", as_byte<parse_mod_dest>, "gain", 4},
    {"dest", as_byte<parse_mod_dest>, "Level", 4},
    {"dest", as_byte<parse_mod_dest>, "pan", 5},
    {"dest", as_byte<parse_mod_dest>, "filter", kNone},
    {"dest", as_byte<parse_mod_dest>, "p\u00e4n", kNone},
    {"dest", as_byte<parse_mod_dest>, "resonanceresonance", kNone},
    // StageLoop, TrigSync, PitchMode, EnvSource.
    {"stage", as_byte<parse_env_stage_loop>, "delayAttack", 0},
    {"stage", as_byte<parse_env_stage_loop>, "DELAYHOLD", 1},
    {"stage", as_byte<parse_env_stage_loop>, "delaydecay", 2},
    {"stage", as_byte<parse_env_stage_loop>, "attack", kNone},
    {"trig", as_byte<parse_lfo_trig_sync>, "SINGLE", 1},
    {"trig", as_byte<parse_lfo_trig_sync>, "poly", 0},
    {"trig", as_byte<parse_lfo_trig_sync>, "Off", 2},
    {"trig", as_byte<parse_lfo_trig_sync>, "", kNone},
    {"pitch", as_byte<parse_pitch_mode>, "Semitone", 0},
    {"pitch", as_byte<parse_pitch_mode>, "ratio", 1},
    {"pitch", as_byte<parse_pitch_mode>, "FREQUENCY", 2},
    {"pitch", as_byte<parse_pitch_mode>, "freq", kNone},
    {"env", as_byte<parse_env_source>, "Env3", 3},
    {"env", as_byte<parse_env_source>, "self", 0},
    {"env", as_byte<parse_env_source>, "env4", kNone},
    {"env", as_byte<parse_env_source>, "env", kNone},
    // FilterModel: trimmed, case folded.
    {"model", as_byte<parse_filter_model>, "TB303", 2},
    {"model", as_byte<parse_filter_model>, " acid", 2},
    {"model", as_byte<parse_filter_model>, "303", 2},
    {"model", as_byte<parse_filter_model>, "Arp2600", 3},
    {"model", as_byte<parse_filter_model>, "arp", 3},
    {"model", as_byte<parse_filter_model>, "moog ", 0},
    {"model", as_byte<parse_filter_model>, "MiniMoog", 0},
    {"model", as_byte<parse_filter_model>, "Oberheim", 1},
    {"model", as_byte<parse_filter_model>, "sem", 1},
    {"model", as_byte<parse_filter_model>, "ms20", kNone},
    {"model", as_byte<parse_filter_model>, " ", kNone},
    // ArpMode.
    {"arp", as_byte<parse_arp_mode>, "Random", 6},
    {"arp", as_byte<parse_arp_mode>, "RandOnce", 5},
    {"arp", as_byte<parse_arp_mode>, "upanddn", 3},
    {"arp", as_byte<parse_arp_mode>, "phrase", 8},
    {"arp", as_byte<parse_arp_mode>, "dn", kNone},
    {"arp", as_byte<parse_arp_mode>, " up", kNone},
    // SeqDirection: trimmed, case folded.
    {"seq", as_byte<parse_seq_direction>, "Ping-Pong", 2},
    {"seq", as_byte<parse_seq_direction>, " pendulum ", 2},
    {"seq", as_byte<parse_seq_direction>, "PINGPONG", 2},
    {"seq", as_byte<parse_seq_direction>, "Reverse", 1},
    {"seq", as_byte<parse_seq_direction>, "back", 1},
    {"seq", as_byte<parse_seq_direction>, "fwd", 0},
    {"seq", as_byte<parse_seq_direction>, "Forward", 0},
    {"seq", as_byte<parse_seq_direction>, "random", 3},
    {"seq", as_byte<parse_seq_direction>, "pingpong1", kNone},
    {"seq", as_byte<parse_seq_direction>, "", kNone},
};

TEST(EngineWords, ParseTable) {
  for (const Case& c : kCases) {
    // A failing row does not end the loop. The word is printed in quotes so that leading and
    // trailing blanks show up in the message.
    EXPECT_EQ(c.parse(c.word), c.code) << c.family << " \"" << c.word << '"';
  }
}

// Runs the whole table, rejected words included, so the failure paths must be free of allocations
// as well.
TEST(EngineWords, ParsersAllocateNothing) {
  std::size_t allocations = 0;
  int sum = 0;
  {
    moravox::test::AllocationScope scope;
    // The table was built before the scope opened, and passing a std::string as a string_view
    // allocates nothing, so a count above 0 comes from a parser.
    for (const Case& c : kCases) sum += c.parse(c.word);
    // Read while the scope is alive, and kept outside it so that the test macros run after
    // counting ends.
    allocations = scope.count();
  }
  EXPECT_EQ(allocations, 0u);
  EXPECT_GT(sum, 0);
}

TEST(EngineWords, FilterKindNamesAndFallback) {
  EXPECT_EQ(kFilterKindFallback, FilterKind::LpStn12);
  // The number is pinned next to the name, so reordering the enum fails here even though the name
  // still matches.
  EXPECT_EQ(static_cast<int>(kFilterKindFallback), 14);
  // A key is the word the parser takes; the display name is a separate label.
  EXPECT_EQ(filter_kind_key(FilterKind::HpMs20), "hpMs20");
  EXPECT_EQ(filter_kind_display_name(FilterKind::HpMs20), "HP MS20");
  EXPECT_EQ(filter_kind_display_name(FilterKind::SemLpNoHp), "SEM LP-NO-HP");
  EXPECT_EQ(filter_kind_display_name(FilterKind::Vowel), "Vowel");
  // 200 is no valid kind, and its key is that of the fallback, code 14.
  EXPECT_EQ(filter_kind_key(static_cast<FilterKind>(200)), "lpStn12");
  // Every key parses back to its own code.
  for (std::uint8_t i = 0; i < kFilterKindCount; ++i) {
    const auto kind = static_cast<FilterKind>(i);
    // Comparing the optional with the kind also fails when it is empty, so a key the parser
    // rejects is caught. The index is widened to int because a uint8_t would print as a character.
    EXPECT_EQ(parse_filter_kind(filter_kind_key(kind)), kind) << int{i};
  }
  // Unknown words fall back as the builder stores them.
  EXPECT_EQ(parse_filter_kind("nope").value_or(kFilterKindFallback), FilterKind::LpStn12);
  EXPECT_EQ(parse_env_stage_loop("nope").value_or(StageLoop{}), StageLoop::DelayAttack);
}

TEST(EngineWords, LfoDestCanonicalWordsParseBack) {
  // Indexed by code, so the order must follow LfoDest, and a new destination needs its word added
  // here.
  const char* expected[] = {"Off", "Pitch", "Cutoff", "Resonance", "Level", "Pan", "Wave Scan"};
  for (std::uint8_t i = 0; i < kLfoDestCount; ++i) {
    const auto dest = static_cast<LfoDest>(i);
    EXPECT_EQ(lfo_dest_canonical_word(dest), expected[i]);
    // "Wave Scan" survives the round trip because the parser drops the space and folds the case
    // before matching.
    EXPECT_EQ(parse_mod_dest(lfo_dest_canonical_word(dest)), dest);
  }
  // An out-of-range code gets the word of code 0.
  EXPECT_EQ(lfo_dest_canonical_word(static_cast<LfoDest>(99)), "Off");
}

TEST(EngineWords, WhiteSpaceTrimming) {
  // Inner blanks stay, as "a b" shows. White space outside ASCII takes several bytes in UTF-8, so
  // trimming must remove whole sequences: E2 80 alone is the start of characters such as U+2003
  // (E2 80 83), but without its last byte it is not white space.
  struct Trim {
    std::string in;
    std::string out;
  } cases[] = {
      {"  a b  ", "a b"},
      {"\t\n\v\f\r x \r", "x"},
      {"\u0085\u00a0\u1680\u2000\u200a\u2028\u2029\u202f\u205f\u3000x\u3000\u2009", "x"},
      {"\u200bx", "\u200bx"},  // zero-width space is not white space
      {"\u00e9", "\u00e9"},
      {"   ", ""},
      {"", ""},
      {"\xe2\x80", "\xe2\x80"},  // a cut-off sequence is left alone
  };
  for (const auto& c : cases) EXPECT_EQ(trim_unicode_whitespace(c.in), c.out) << c.in;
  EXPECT_TRUE(equals_ascii_nocase("LpStn12", "lpstn12"));
  // The two letters differ in their second UTF-8 byte, 89 against A9, and bytes outside ASCII are
  // compared as they are.
  EXPECT_FALSE(equals_ascii_nocase("\u00c9", "\u00e9"));  // only A-Z fold
  // A prefix is not a match; the lengths must agree.
  EXPECT_FALSE(equals_ascii_nocase("ab", "abc"));
  // '[' is 5B and '{' is 7B, the same distance of 20 hex as between 'A' and 'a'. A fold that
  // reached one character past 'Z' would make them equal.
  EXPECT_FALSE(equals_ascii_nocase("[", "{"));  // '[' is not 'A' + 26
}

}  // namespace
}  // namespace moravox
