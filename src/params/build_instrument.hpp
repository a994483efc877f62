// Building an engine instrument: a patch (`SynthParams`) becomes the engine-ready
// `EnginePatch` at one sample rate. Every word is turned into its code here, every number is
// held to its range, the effect order is completed, SoundFont presets are loaded and
// wavetables and band-limited tables are attached, so the engine parses nothing and builds
// nothing on the audio thread.
//
// The word helpers below are the builder's own families (the engine's and the effects' word
// parsers are used as they are); each answers a code for any text or "no value" where the
// builder drops the item, and none allocates.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "moravox_engine.hpp"

#include "patch/synth_params.hpp"

namespace moravox {

// ---- Words ---------------------------------------------------------------------------------
// "Folded" below: surrounding white space removed, then ASCII letters compared without case.

// Envelope loop count from `envLoop`, folded: "off" 0, "inf" 255 (for ever); otherwise an
// optional "+" and decimal digits read as an 8-bit number, kept when it lies in 2..50;
// anything else 0.
inline constexpr std::uint8_t kEnvLoopForever = 255;
std::uint8_t env_loop_count(std::string_view word);

// LFO wave code from `wave`, folded: "triangle" 1, "sawup"/"saw up" 2, "sawdown"/"saw down"
// 3, "square" 4, "pulse27"/"pulse 27%" 5, "pulse13"/"pulse 13%" 6, "s&h"/"samplehold"/
// "sample & hold" 7, "noise" 8, "random" 9, "step" 10; any other word 0 (sine).
std::uint8_t lfo_wave_code(std::string_view word);

// Oscillator modulation mode from `mode`, folded: "phase" 0, "ring" 2, "pw" 3, "sync" 4,
// "pdsq" 5, "pdsaw" 6, "pdpulse" 7; any other word 1 (frequency modulation).
inline constexpr std::uint8_t kOscModeFrequency = 1;
std::uint8_t osc_mode_code(std::string_view word);

// Plucked-string excitation from `ksExcite`, folded: "piano" 1, "metal" 2, "glass" 3, else 0.
std::uint8_t pluck_excite_code(std::string_view word);

// Digital filter kind from `kind`, folded; words longer than 15 bytes and unknown words give
// 14 ("lpStn12").
std::uint8_t digital_filter_kind_code(std::string_view word);

// The digital filter's drive sits after the filter only for "post": exactly four bytes,
// ASCII case ignored, nothing trimmed.
bool drive_is_post(std::string_view word);

// Oscillator wave from `source`, compared exactly: "saw" 2, "square" 3, "triangle" 1,
// anything else 0 (sine).
inline constexpr std::uint8_t kWaveSine = 0;
inline constexpr std::uint8_t kWaveTriangle = 1;
inline constexpr std::uint8_t kWaveSaw = 2;
inline constexpr std::uint8_t kWaveSquare = 3;
std::uint8_t osc_wave_code(std::string_view source);

// True when `source` begins with "wt:" (a wavetable reference, well formed or not).
bool is_wavetable_source(std::string_view source);
// The id of a "wt:" reference: an optional "+" and decimal digits that fit 64 bits;
// "no value" for anything else.
std::optional<std::uint64_t> parse_wavetable_ref(std::string_view source);

// A phase in degrees as the fraction of a cycle: held to 0..360, divided by 360, then only
// the fractional part (so 360 gives 0); NaN gives 0.
float phase_fraction(float degrees);

// ---- Modulation route words ----------------------------------------------------------------

// Source and destination words of a route, compared exactly, as a patch writes them:
// env<N>, lfo<N>, lfo<N>+ (N >= 1), oscenv<N> (1..10) and cc<N> (0..127) with an optional
// "+" before the digits; osc<N>InitialLevel/EnvLevel (1..10), Ratio/Feedback/Width (1..8),
// Detune (4..6), Level/Pan (9, 10), lfo<N>Rate/Level/Depth (1..5). "No value" for a word
// the matrix does not know (the route is then dropped).
std::optional<ModSourceWord> parse_route_source(std::string_view word);
std::optional<ModDestWord> parse_route_dest(std::string_view word);

// ---- Effects -------------------------------------------------------------------------------

// The processing order from a patch's effect names: known names first in list order (each
// kind once, unknown names skipped), then every missing kind inserted after its nearest
// present predecessor in the default order, or at the front (always so for the drum box).
// Always a permutation of the fifteen kinds.
std::array<std::uint8_t, kFxSlotCount> complete_fx_order(std::span<const std::string> names);

// The effect block of an instrument: every number held to its range, the words through the
// effects' parsers (unknown words give 0, the reverb type 1), the order completed, the
// effect tempo 120 and the drum tempo 0 (the renderer replaces both every block).
FxParams build_fx_params(const FxDto& fx);

// ---- SoundFont presets ---------------------------------------------------------------------

// A reference of the form "sf:<file>|<bank>:<program>".
struct SoundFontRef {
  std::string file;
  std::uint32_t bank = 0;
  std::uint32_t program = 0;
};

// The service the builder loads SoundFont presets through. The SoundFont subsystem installs
// its own (with the process-wide preset cache); until then every load fails.
class SoundFontLoader {
 public:
  virtual ~SoundFontLoader() = default;
  // The reference an oscillator source names, or "no value" when it is no reference.
  virtual std::optional<SoundFontRef> parse_ref(std::string_view source) const;
  // The loaded preset, or the error text. May read files; called with no lock held.
  virtual std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef& ref) = 0;
};

// The plain reading of "sf:<file>|<bank>:<program>": the file is everything between "sf:"
// and the last "|" (never empty), bank and program are decimal digits that fit 32 bits.
std::optional<SoundFontRef> parse_soundfont_ref_text(std::string_view source);

// The loader the builder uses unless it is given one: the installed one, else one that
// fails every load with kSoundFontUnavailable.
inline constexpr std::string_view kSoundFontUnavailable = "SoundFont loading is not available";
SoundFontLoader& current_soundfont_loader();
// Installs the process-wide loader (nullptr restores the failing one). Call it before any
// thread builds instruments; the loader must outlive every build.
void install_soundfont_loader(SoundFontLoader* loader);

// The one line that reports a preset that failed to load:
// "SoundFont " + source + ": " + error, with control characters shown as "?" so it stays
// one line whatever the texts hold.
std::string soundfont_failure_line(std::string_view source, std::string_view error);

// ---- Wavetables ----------------------------------------------------------------------------

// The loaded wavetables by id, as the wavetable cache keeps them; read only by the builder.
using WavetableMap = std::unordered_map<std::uint64_t, WavetableMipsHandle>;

// ---- The build -----------------------------------------------------------------------------

// The engine-ready instrument of a patch at `sample_rate` Hz. Never fails: unknown words
// take their fallbacks, numbers are held to their ranges, at most 32 routes are kept (the
// fixed envelope route and the first 31 entries of `mods` whose words are known). Attaches
// the tables of "wt:" sources found in `wavetables` and the band-limited tables for the rate,
// and loads "sf:" presets of oscillators 1 to 3 through the loader; a preset that fails to
// load silences its oscillator and gives one `soundfont_failure_line` to the caller; the
// forms without a list write those lines to standard error.
EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate);
EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate,
                             SoundFontLoader& soundfonts);
EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate,
                             SoundFontLoader& soundfonts, std::vector<std::string>& soundfont_failures);

// An empty heap box for one instrument, in which it travels to the audio thread as a single
// pointer. Running out of memory here ends the process.
std::unique_ptr<EnginePatch> alloc_engine_patch();

}  // namespace moravox
