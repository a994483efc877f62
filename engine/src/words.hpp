// The engine value words: the string choices a patch keeps (octave modes, noise colours,
// filter kinds, LFO destinations, ...) and their parsers into the small codes the engine
// works with. A parser answers std::nullopt ("no value") for a word its family does not
// accept; what the builder stores then is the family's fallback (code 0, except
// kFilterKindFallback for the digital filter kind).
//
// Matching rules, shared with other word families of the system:
//  - exact length and ASCII case-insensitive equality (equals_ascii_nocase), nothing trimmed;
//  - the same after trim_unicode_whitespace (a word empty after trimming is unknown);
//  - filter kinds additionally refuse a trimmed word longer than 15 bytes;
//  - LFO destinations drop every white-space character anywhere and lower-case the rest.
// No parser allocates.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace moravox {

enum class ArpOctaveMode : std::uint8_t { Up, Dn, UpDn, Alt, Alt2, Random };
enum class NoiseColor : std::uint8_t { White, Pink, Brown, Grey, Blue, Violet, Velvet, Crackle };
enum class FilterKind : std::uint8_t {
  SemLpBpHp, SemLpNoHp, HpMs20, Hp3Ler, HpStn12, Bp3Ler, BpStn12, LpLdr12, LpLdr24,
  LpFat12, LpFat24, LpGate, LpMs20, Lp3Ler, LpStn12, Lp1Pole, Lp8Pole, Vowel,
};
enum class LfoDest : std::uint8_t { Off, Pitch, Cutoff, Resonance, Level, Pan, WaveScan };
enum class StageLoop : std::uint8_t { DelayAttack, DelayHold, DelayDecay };
enum class TrigSync : std::uint8_t { Poly, Single, Off };
enum class PitchMode : std::uint8_t { Semitone, Ratio, Frequency };
enum class EnvSource : std::uint8_t { Self, Env1, Env2, Env3 };
enum class FilterModel : std::uint8_t { Mini, Sem, Acid303, Arp };
enum class ArpMode : std::uint8_t {
  Up, Down, UpDn, UpAndDn, Order, RandOnce, Random, Chord, Phrase,
};
enum class SeqDirection : std::uint8_t { Forward, Backward, PingPong, Random };

inline constexpr std::uint8_t kFilterKindCount = 18;
inline constexpr std::uint8_t kLfoDestCount = 7;
// What the builder stores for a digital filter kind it does not know ("lpStn12").
inline constexpr FilterKind kFilterKindFallback = FilterKind::LpStn12;

std::optional<ArpOctaveMode> parse_arp_octave_mode(std::string_view word);
std::optional<NoiseColor> parse_noise_color(std::string_view word);
std::optional<FilterKind> parse_filter_kind(std::string_view word);
std::optional<LfoDest> parse_mod_dest(std::string_view word);
std::optional<StageLoop> parse_env_stage_loop(std::string_view word);
std::optional<TrigSync> parse_lfo_trig_sync(std::string_view word);
std::optional<PitchMode> parse_pitch_mode(std::string_view word);
std::optional<EnvSource> parse_env_source(std::string_view word);
std::optional<FilterModel> parse_filter_model(std::string_view word);
std::optional<ArpMode> parse_arp_mode(std::string_view word);
std::optional<SeqDirection> parse_seq_direction(std::string_view word);

// The filter kind's key ("lpStn12") and display name ("LP Stn12"); codes past the table
// give the fallback kind's texts.
std::string_view filter_kind_key(FilterKind kind);
std::string_view filter_kind_display_name(FilterKind kind);

// The word the text-parameter setter stores for an accepted LFO destination: "Off",
// "Pitch", "Cutoff", "Resonance", "Level", "Pan", "Wave Scan" (codes past the table: "Off").
std::string_view lfo_dest_canonical_word(LfoDest dest);

// ---- Shared matching helpers ---------------------------------------------------------------

// True when the text holds a white-space character (Unicode White_Space: tab, line feed,
// vertical tab, form feed, carriage return, space, U+0085, U+00A0, U+1680, U+2000..U+200A,
// U+2028, U+2029, U+202F, U+205F, U+3000, as UTF-8) starting at `at`: its byte length, else 0.
std::size_t unicode_whitespace_length_at(std::string_view text, std::size_t at);

// The text without leading and trailing Unicode white space.
std::string_view trim_unicode_whitespace(std::string_view text);

// Same length and equal when only A-Z are folded to a-z.
bool equals_ascii_nocase(std::string_view a, std::string_view b);

}  // namespace moravox
