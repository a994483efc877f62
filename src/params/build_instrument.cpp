#include "params/build_instrument.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <charconv>
#include <cmath>
#include <utility>

#include "fx/amp.hpp"
#include "dsp/dsp_common.hpp"
#include "fx/echo.hpp"
#include "fx/chorus.hpp"
#include "fx/rotary.hpp"
#include "fx/wah.hpp"
#include "wavetables/mip.hpp"
#include "wavetables/source_ref.hpp"
#include "fx/vintage.hpp"
#include "words.hpp"

namespace moravox {

namespace {

template <typename Code>
struct WordCode {
  std::string_view word;
  Code code;
};

template <typename Code, std::size_t N>
std::optional<Code> lookup_folded(std::string_view word, const std::array<WordCode<Code>, N>& table) {
  const std::string_view folded = trim_unicode_whitespace(word);
  for (const auto& entry : table) {
    if (equals_ascii_nocase(folded, entry.word)) return entry.code;
  }
  return std::nullopt;
}

template <typename Code, std::size_t N>
std::optional<Code> lookup_exact(std::string_view word, const std::array<WordCode<Code>, N>& table) {
  for (const auto& entry : table) {
    if (word == entry.word) return entry.code;
  }
  return std::nullopt;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// Decimal digits only (nothing else, at least one), fitting the target type.
template <typename Int>
std::optional<Int> parse_digits(std::string_view text) {
  if (!all_digits(text)) return std::nullopt;
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An optional leading "+" and then decimal digits.
template <typename Int>
std::optional<Int> parse_plus_digits(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  return parse_digits<Int>(text);
}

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

constexpr std::array<WordCode<std::uint8_t>, 3> kOscWaves = {{
    {"saw", kWaveSaw},
    {"square", kWaveSquare},
    {"triangle", kWaveTriangle},
}};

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
  if (!word.starts_with(prefix)) return std::nullopt;
  word.remove_prefix(prefix.size());
  std::size_t digits = 0;
  while (digits < word.size() && word[digits] >= '0' && word[digits] <= '9') ++digits;
  const auto number = parse_digits<std::uint64_t>(word.substr(0, digits));
  if (!number) return std::nullopt;
  const std::string_view field = word.substr(digits);
  for (const auto& dest : table) {
    if (field != dest.field) continue;
    if (*number < dest.first || *number > dest.last) return std::nullopt;
    return ModDestWord{dest.dest, *number - dest.base};
  }
  return std::nullopt;
}

// "<prefix><N>" with N >= 1 (optional "+"), answering N - 1.
std::optional<std::uint64_t> parse_source_number(std::string_view word, std::string_view prefix) {
  if (!word.starts_with(prefix)) return std::nullopt;
  const auto number = parse_plus_digits<std::uint64_t>(word.substr(prefix.size()));
  if (!number || *number == 0) return std::nullopt;
  return *number - 1;
}

// ---- SoundFont loader ----------------------------------------------------------------------

class UnavailableSoundFontLoader final : public SoundFontLoader {
 public:
  std::expected<SoundFontPresetHandle, std::string> load_preset(const SoundFontRef&) override {
    return std::unexpected(std::string(kSoundFontUnavailable));
  }
};

UnavailableSoundFontLoader& unavailable_loader() {
  static UnavailableSoundFontLoader loader;
  return loader;
}

std::atomic<SoundFontLoader*>& installed_loader() {
  static std::atomic<SoundFontLoader*> loader{nullptr};
  return loader;
}

}  // namespace

// ---- Words ---------------------------------------------------------------------------------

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

bool drive_is_post(std::string_view word) { return equals_ascii_nocase(word, "post"); }

std::uint8_t osc_wave_code(std::string_view source) {
  return lookup_exact(source, kOscWaves).value_or(kWaveSine);
}

bool is_wavetable_source(std::string_view source) { return names_wavetable(source); }

std::optional<std::uint64_t> parse_wavetable_ref(std::string_view source) { return wavetable_source_index(source); }

float phase_fraction(float degrees) {
  const float turns = clamp_finite(degrees, 0.0f, 360.0f) / 360.0f;
  return turns - std::floor(turns);
}

std::optional<ModSourceWord> parse_route_source(std::string_view word) {
  if (const auto plain = parse_plain_mod_source(word)) return ModSourceWord{*plain, 0, 0};
  if (word.starts_with("cc")) {
    const auto number = parse_plus_digits<std::uint32_t>(word.substr(2));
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

std::optional<ModDestWord> parse_route_dest(std::string_view word) {
  if (const auto plain = lookup_exact(word, kPlainModDests)) return *plain;
  if (const auto osc = parse_numbered_dest(word, "osc", kOscDests)) return osc;
  return parse_numbered_dest(word, "lfo", kLfoDests);
}

// ---- Effects -------------------------------------------------------------------------------

std::array<std::uint8_t, kFxSlotCount> complete_fx_order(std::span<const std::string> names) {
  constexpr auto kDrumbox = static_cast<std::uint8_t>(FxKind::Drumbox);
  std::array<std::uint8_t, kFxSlotCount> order{};
  std::array<bool, kFxSlotCount> present{};
  std::size_t count = 0;

  for (const std::string& name : names) {
    if (count == kFxSlotCount) break;
    const std::uint8_t kind = fx_kind_from_name(name);
    if (kind >= kFxSlotCount || present[kind]) continue;
    present[kind] = true;
    order[count++] = kind;
  }

  const auto insert_at = [&](std::size_t at, std::uint8_t kind) {
    for (std::size_t i = count; i > at; --i) order[i] = order[i - 1];
    order[at] = kind;
    present[kind] = true;
    ++count;
  };
  const auto position_of = [&](std::uint8_t kind) {
    std::size_t i = 0;
    while (order[i] != kind) ++i;
    return i;
  };

  for (std::size_t d = 0; d < kFxSlotCount; ++d) {
    const std::uint8_t kind = kDefaultFxOrder[d];
    if (present[kind]) continue;
    std::size_t at = 0;  // the front unless a predecessor is placed
    if (kind != kDrumbox) {
      for (std::size_t p = d; p-- > 0;) {
        if (present[kDefaultFxOrder[p]]) {
          at = position_of(kDefaultFxOrder[p]) + 1;
          break;
        }
      }
    }
    insert_at(at, kind);
  }
  return order;
}

namespace {

float fx_clamp(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }
std::uint8_t fx_flag(bool b) { return static_cast<std::uint8_t>(b ? 1 : 0); }

std::uint8_t fx_division(float v) {
  constexpr float kMaxDivision = static_cast<float>(kSyncDivisionCount - 1);
  return static_cast<std::uint8_t>(saturating_cast<int>(clamp_finite(round_half_away(v), 0.0f, kMaxDivision)));
}

std::uint8_t known_or(std::uint8_t code, std::uint8_t unknown, std::uint8_t fallback) {
  return code == unknown ? fallback : code;
}

// Chorus, flanger and phaser.
void set_modulation_fx(const FxDto& fx, FxParams& p) {
  p.chorusRate = fx_clamp(fx.chorusRate, 0.02f, 10.0f);
  p.chorusDepth = fx_clamp(fx.chorusDepth, 0.0f, 128.0f);
  p.chorusOffset = fx_clamp(fx.chorusOffset, -180.0f, 180.0f);
  p.chorusFeedback = fx_clamp(fx.chorusFeedback, -63.0f, 63.0f);
  p.chorusMix = fx_clamp(fx.chorusMix, 0.0f, 100.0f);

  p.flangerRate = fx_clamp(fx.flangerRate, 0.02f, 10.0f);
  p.flangerDepth = fx_clamp(fx.flangerDepth, 0.0f, 128.0f);
  p.flangerOffset = fx_clamp(fx.flangerOffset, -180.0f, 180.0f);
  p.flangerFeedback = fx_clamp(fx.flangerFeedback, -63.0f, 63.0f);
  p.flangerMix = fx_clamp(fx.flangerMix, 0.0f, 100.0f);

  p.phaserRate = fx_clamp(fx.phaserRate, 0.02f, 10.0f);
  p.phaserDepth = fx_clamp(fx.phaserDepth, 0.0f, 128.0f);
  p.phaserOffset = fx_clamp(fx.phaserOffset, -180.0f, 180.0f);
  p.phaserFeedback = fx_clamp(fx.phaserFeedback, -63.0f, 63.0f);
  p.phaserStages = fx_clamp(fx.phaserStages, 2.0f, 12.0f);
  p.phaserMix = fx_clamp(fx.phaserMix, 0.0f, 100.0f);
}

// Distortion and lo-fi.
void set_drive_fx(const FxDto& fx, FxParams& p) {
  p.distDrive = fx_clamp(fx.distDrive, 0.0f, 128.0f);
  p.distTone = fx_clamp(fx.distTone, -63.0f, 63.0f);
  p.distAsym = fx_clamp(fx.distAsym, 0.0f, 128.0f);
  p.distCurve = fx_clamp(fx.distCurve, 0.0f, 128.0f);
  p.distOutput = fx_clamp(fx.distOutput, -36.0f, 24.0f);
  p.distMix = fx_clamp(fx.distMix, 0.0f, 100.0f);

  p.lofiBits = fx_clamp(fx.lofiBits, 1.0f, 16.0f);
  p.lofiRate = fx_clamp(fx.lofiRate, 500.0f, 48000.0f);
  p.lofiTone = fx_clamp(fx.lofiTone, 500.0f, 20000.0f);
  p.lofiMix = fx_clamp(fx.lofiMix, 0.0f, 100.0f);
}

// The echo; the effect tempo starts at 120 until the engine sets its own.
void set_echo_fx(const FxDto& fx, FxParams& p) {
  p.delayTime = fx_clamp(fx.delayTime, 0.001f, 3.0f);
  p.delayFeedback = fx_clamp(fx.delayFeedback, 0.0f, 128.0f);
  p.delayWetTone = fx_clamp(fx.delayWetTone, -64.0f, 64.0f);
  p.delayFeedbackTone = fx_clamp(fx.delayFeedbackTone, 0.0f, 128.0f);
  p.delayTaps = fx_clamp(fx.delayTaps, 1.0f, 8.0f);
  p.delayMix = fx_clamp(fx.delayMix, 0.0f, 100.0f);
  p.delayPanSpeed = fx_clamp(fx.delayPanSpeed, 0.0f, 128.0f);
  p.delayLeftCount = fx_clamp(fx.delayLeftCount, 0.0f, 8.0f);
  p.delayRightCount = fx_clamp(fx.delayRightCount, 0.0f, 8.0f);
  p.effectTempo = 120.0f;
}

// The bucket-brigade delay.
void set_bbd_fx(const FxDto& fx, FxParams& p) {
  p.bbdTime = fx_clamp(fx.bbdTime, 5.0f, 500.0f);
  p.bbdStages = fx.bbdStages;  // the bucket-brigade delay limits it itself
  p.bbdFilter = fx_clamp(fx.bbdFilter, 600.0f, 10000.0f);
  p.bbdFeedback = fx_clamp(fx.bbdFeedback, 0.0f, 128.0f);
  p.bbdMix = fx_clamp(fx.bbdMix, 0.0f, 100.0f);
  p.bbdModDepth = fx_clamp(fx.bbdModDepth, 0.0f, 128.0f);
  p.bbdModRate = fx_clamp(fx.bbdModRate, 0.05f, 10.0f);
}

// The reverb.
void set_reverb_fx(const FxDto& fx, FxParams& p) {
  p.reverbPredelay = fx_clamp(fx.reverbPredelay, 0.5f, 250.0f);
  p.reverbTime = fx_clamp(fx.reverbTime, 0.12f, 90.0f);
  p.reverbSize = fx_clamp(fx.reverbSize, 0.0f, 128.0f);
  p.reverbDiffusion = fx_clamp(fx.reverbDiffusion, 0.0f, 128.0f);
  p.reverbDensity = fx_clamp(fx.reverbDensity, 0.0f, 128.0f);
  p.reverbErLevel = fx_clamp(fx.reverbErLevel, 0.0f, 128.0f);
  p.reverbModDepth = fx_clamp(fx.reverbModDepth, 0.0f, 128.0f);
  p.reverbModRate = fx_clamp(fx.reverbModRate, 0.05f, 8.0f);
  p.reverbWidth = fx_clamp(fx.reverbWidth, 0.0f, 128.0f);
  p.reverbTone = fx_clamp(fx.reverbTone, -64.0f, 64.0f);
  p.reverbHiDamp = fx_clamp(fx.reverbHiDamp, 0.0f, 128.0f);
  p.reverbLoDamp = fx_clamp(fx.reverbLoDamp, 0.0f, 128.0f);
  p.reverbMix = fx_clamp(fx.reverbMix, 0.0f, 100.0f);
  p.reverbShimmerPitch = fx_clamp(fx.reverbShimmerPitch, -24.0f, 24.0f);
}

// Rotary speaker, tremolo and vibrato.
void set_rotary_fx(const FxDto& fx, FxParams& p) {
  p.rotarySpeed = fx_clamp(fx.rotarySpeed, 0.0f, 128.0f);
  p.rotaryCrossover = fx_clamp(fx.rotaryCrossover, 100.0f, 4000.0f);
  p.rotaryDepth = fx_clamp(fx.rotaryDepth, 0.0f, 128.0f);
  p.rotaryInertia = fx_clamp(fx.rotaryInertia, 0.0f, 128.0f);
  p.rotarySpread = fx_clamp(fx.rotarySpread, 0.0f, 128.0f);
  p.rotaryMix = fx_clamp(fx.rotaryMix, 0.0f, 100.0f);

  p.tremoloRate = fx_clamp(fx.tremoloRate, 0.05f, 15.0f);
  p.tremoloDepth = fx_clamp(fx.tremoloDepth, 0.0f, 128.0f);
  p.tremoloMix = fx_clamp(fx.tremoloMix, 0.0f, 100.0f);
  p.vibratoRate = fx_clamp(fx.vibratoRate, 0.05f, 15.0f);
  p.vibratoDepth = fx_clamp(fx.vibratoDepth, 0.0f, 128.0f);
  p.vibratoMix = fx_clamp(fx.vibratoMix, 0.0f, 100.0f);
}

// The equaliser.
void set_eq_fx(const FxDto& fx, FxParams& p) {
  p.eqLowGain = fx_clamp(fx.eqLowGain, -24.0f, 24.0f);
  p.eqLowFreq = fx_clamp(fx.eqLowFreq, 20.0f, 1000.0f);
  p.eqP1Gain = fx_clamp(fx.eqP1Gain, -24.0f, 24.0f);
  p.eqP1Freq = fx_clamp(fx.eqP1Freq, 20.0f, 20000.0f);
  p.eqP1Q = fx_clamp(fx.eqP1Q, 0.1f, 10.0f);
  p.eqP2Gain = fx_clamp(fx.eqP2Gain, -24.0f, 24.0f);
  p.eqP2Freq = fx_clamp(fx.eqP2Freq, 20.0f, 20000.0f);
  p.eqP2Q = fx_clamp(fx.eqP2Q, 0.1f, 10.0f);
  p.eqP3Gain = fx_clamp(fx.eqP3Gain, -24.0f, 24.0f);
  p.eqP3Freq = fx_clamp(fx.eqP3Freq, 20.0f, 20000.0f);
  p.eqP3Q = fx_clamp(fx.eqP3Q, 0.1f, 10.0f);
  p.eqHighGain = fx_clamp(fx.eqHighGain, -24.0f, 24.0f);
  p.eqHighFreq = fx_clamp(fx.eqHighFreq, 1000.0f, 20000.0f);
  p.eqMix = fx_clamp(fx.eqMix, 0.0f, 100.0f);
}

// The wah.
void set_wah_fx(const FxDto& fx, FxParams& p) {
  p.wahRate = fx_clamp(fx.wahRate, 0.05f, 10.0f);
  p.wahDepth = fx_clamp(fx.wahDepth, 0.0f, 3.0f);
  p.wahCutoff = fx_clamp(fx.wahCutoff, 100.0f, 8000.0f);
  p.wahQ = fx_clamp(fx.wahQ, 0.5f, 10.0f);
  p.wahMix = fx_clamp(fx.wahMix, 0.0f, 100.0f);
}

// The amplifier rig.
void set_amp_fx(const FxDto& fx, FxParams& p) {
  p.ampDrive = fx_clamp(fx.ampDrive, 0.0f, 128.0f);
  p.ampPedalDrive = fx_clamp(fx.ampPedalDrive, 0.0f, 128.0f);
  p.ampPedalTone = fx_clamp(fx.ampPedalTone, -63.0f, 63.0f);
  p.ampPedalLevel = fx_clamp(fx.ampPedalLevel, -36.0f, 24.0f);
  p.ampBass = fx_clamp(fx.ampBass, -63.0f, 63.0f);
  p.ampMid = fx_clamp(fx.ampMid, -63.0f, 63.0f);
  p.ampTreble = fx_clamp(fx.ampTreble, -63.0f, 63.0f);
  p.ampPresence = fx_clamp(fx.ampPresence, -63.0f, 63.0f);
  p.ampDepth = fx_clamp(fx.ampDepth, 0.0f, 128.0f);
  p.ampMaster = fx_clamp(fx.ampMaster, 0.0f, 128.0f);
  p.ampSag = fx_clamp(fx.ampSag, 0.0f, 128.0f);
  p.ampSpeaker = fx_clamp(fx.ampSpeaker, 0.0f, 128.0f);
  p.ampGate = fx_clamp(fx.ampGate, 0.0f, 128.0f);
  p.ampOut = fx_clamp(fx.ampOut, -36.0f, 24.0f);
  p.ampMix = fx_clamp(fx.ampMix, 0.0f, 100.0f);
}

// The drum box; its tempo follows the engine.
void set_drumbox_fx(const FxDto& fx, FxParams& p) {
  p.drumboxVolume = fx_clamp(fx.drumboxVolume, 0.0f, 4.0f);
  p.drumboxTone = fx_clamp(fx.drumboxTone, 0.0f, 1.0f);
  p.drumboxDrift = fx_clamp(fx.drumboxDrift, 0.0f, 1.5f);
  p.drumTempo = 0.0f;
  p.drumboxButtons = fx.drumboxButtons;
  p.drumboxEnabled = fx_flag(fx.drumboxEnabled);
  p.drumboxMulti = fx_flag(fx.drumboxMulti);
  p.drumboxVariation = fx_flag(fx.drumboxVariation);
  p.drumboxMidiTempo = fx_flag(fx.drumboxMidiTempo);
  p.drumboxMidiGm = fx_flag(fx.drumboxMidiGm);
}

// Sync divisions, the slot order and the effect words, unknown words taking the first choice (the reverb its hall).
void set_fx_words(const FxDto& fx, FxParams& p) {
  p.delayDiv = fx_division(fx.delayDiv);
  p.delayLeftDiv = fx_division(fx.delayLeftDiv);
  p.delayRightDiv = fx_division(fx.delayRightDiv);
  p.order = complete_fx_order(fx.order);

  p.ampModel = known_or(parse_amp_model(fx.ampModel), 255, 0);
  p.ampPedal = known_or(parse_amp_pedal(fx.ampPedal), 255, 0);
  p.ampCab = known_or(parse_amp_cab(fx.ampCab), 255, 0);
  p.reverbType = known_or(parse_reverb_type(fx.reverbType), kUnknownReverbType, 1);
  p.chorusMode = known_or(parse_chorus_mode(fx.chorusMode), 255, 0);
  p.delayPan = known_or(parse_delay_pingpong(fx.delayPan), kUnknownEchoWord, 0);
  p.delayFirst = known_or(parse_echo_side(fx.delayFirst), kUnknownEchoWord, 0);
}

// The on/off switches and the other flags.
void set_fx_switches(const FxDto& fx, FxParams& p) {
  p.chorusOn = fx_flag(fx.chorusOn);
  p.flangerOn = fx_flag(fx.flangerOn);
  p.phaserOn = fx_flag(fx.phaserOn);
  p.distOn = fx_flag(fx.distOn);
  p.lofiOn = fx_flag(fx.lofiOn);
  p.delayOn = fx_flag(fx.delayOn);
  p.delaySync = fx_flag(fx.delaySync);
  p.delayMidiTempo = fx_flag(fx.delayMidiTempo);
  p.delayPattern = fx_flag(fx.delayPattern);
  p.delayPingPong = fx_flag(fx.delayPingPong);
  p.bbdOn = fx_flag(fx.bbdOn);
  p.bbdCompand = fx_flag(fx.bbdCompand);
  p.reverbOn = fx_flag(fx.reverbOn);
  p.reverbShimmerFat = fx_flag(fx.reverbShimmerFat);
  p.rotaryOn = fx_flag(fx.rotaryOn);
  p.rotaryMode = known_or(parse_rotary_mode(fx.rotaryMode), 2, 0);
  p.tremoloOn = fx_flag(fx.tremoloOn);
  p.vibratoOn = fx_flag(fx.vibratoOn);
  p.eqOn = fx_flag(fx.eqOn);
  p.wahOn = fx_flag(fx.wahOn);
  p.wahMode = known_or(parse_wah_mode(fx.wahMode), kWahModeUnknown, 0);
  p.ampOn = fx_flag(fx.ampOn);
  p.ampCascade = fx_flag(fx.ampCascade);
}

}  // namespace

// Each unit's settings clamped to the ranges the engine accepts, a step per unit group.
FxParams build_fx_params(const FxDto& fx) {
  FxParams p;
  set_modulation_fx(fx, p);
  set_drive_fx(fx, p);
  set_echo_fx(fx, p);
  set_bbd_fx(fx, p);
  set_reverb_fx(fx, p);
  set_rotary_fx(fx, p);
  set_eq_fx(fx, p);
  set_wah_fx(fx, p);
  set_amp_fx(fx, p);
  set_drumbox_fx(fx, p);
  set_fx_words(fx, p);
  set_fx_switches(fx, p);
  return p;
}

// ---- SoundFont presets ---------------------------------------------------------------------

std::optional<SoundFontRef> parse_soundfont_ref_text(std::string_view source) {
  if (!source.starts_with("sf:")) return std::nullopt;
  const std::string_view rest = source.substr(3);
  const std::size_t bar = rest.rfind('|');
  if (bar == std::string_view::npos || bar == 0) return std::nullopt;
  const std::string_view numbers = rest.substr(bar + 1);
  const std::size_t colon = numbers.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const auto bank = parse_digits<std::uint32_t>(numbers.substr(0, colon));
  const auto program = parse_digits<std::uint32_t>(numbers.substr(colon + 1));
  if (!bank || !program) return std::nullopt;
  return SoundFontRef{std::string(rest.substr(0, bar)), *bank, *program};
}

std::optional<SoundFontRef> SoundFontLoader::parse_ref(std::string_view source) const {
  return parse_soundfont_ref_text(source);
}

SoundFontLoader& current_soundfont_loader() {
  SoundFontLoader* loader = installed_loader().load(std::memory_order_acquire);
  return loader != nullptr ? *loader : unavailable_loader();
}

void install_soundfont_loader(SoundFontLoader* loader) {
  installed_loader().store(loader, std::memory_order_release);
}

std::string soundfont_failure_line(std::string_view source, std::string_view error) {
  std::string line;
  line.reserve(12 + source.size() + error.size());
  const auto append_shown = [&line](std::string_view text) {
    for (const char c : text) {
      const auto u = static_cast<unsigned char>(c);
      line.push_back(u < 0x20 || u == 0x7F ? '?' : c);
    }
  };
  line += "SoundFont ";
  append_shown(source);
  line += ": ";
  append_shown(error);
  line.push_back('\n');
  return line;
}

// ---- The build -----------------------------------------------------------------------------

namespace {

constexpr std::uint8_t kTuningRootMax = 11;
constexpr std::uint8_t kMaxPolyphony = 16;
// A patch that plays a SoundFont preset may use every voice the engine has: a sampled
// piano's held chords and their long releases need more than 16 notes at once.
constexpr std::uint8_t kMaxSoundFontPolyphony = static_cast<std::uint8_t>(kMaxVoices);
constexpr std::size_t kSoundFontSlots = 3;       // oscillators 1 to 3 may play a preset
constexpr std::size_t kFirstSuperSlot = 3;       // oscillators 4 to 6
constexpr std::size_t kPluckSlot = 6;            // oscillator 7
constexpr std::size_t kSixOpSlot = 7;            // oscillator 8
constexpr std::int32_t kFirstNoiseSoloIndex = 8;
constexpr float kMinEnvelopeTime = 0.0001f;
constexpr float kCurveLimit = 64.0f;
constexpr float kDefaultSixOpRatio = 1.0f;
constexpr float kDefaultSixOpLevel = 0.8f;
constexpr std::uint64_t kMaxStepDivision = kStepDivisionCount - 1;

float clampf(float v, float lo, float hi) { return clamp_finite(v, lo, hi); }

// "Not below": NaN counts as below.
float at_least(float v, float lo) { return v >= lo ? v : lo; }

std::uint8_t truncated_byte(float v, float lo, float hi) {
  return static_cast<std::uint8_t>(saturating_cast<int>(clampf(v, lo, hi)));
}

template <typename Code>
std::uint8_t code_or_zero(const std::optional<Code>& code) {
  return code ? static_cast<std::uint8_t>(*code) : std::uint8_t{0};
}

// The times, sustain, release and curves of an envelope record.
void fill_envelope_shape(Envelope& e, const EnvDto& dto, float sample_rate) {
  e.delay = at_least(dto.delay, 0.0f);
  e.attack = at_least(dto.attack, kMinEnvelopeTime);
  e.hold = at_least(dto.hold, 0.0f);
  e.decay = at_least(dto.decay, kMinEnvelopeTime);
  e.sustain = clampf(dto.sustain, 0.0f, 1.0f);
  e.release = at_least(dto.release, kMinEnvelopeTime);
  e.attack_curve = clampf(dto.attackCurve, -kCurveLimit, kCurveLimit);
  e.decay_curve = clampf(dto.decayCurve, -kCurveLimit, kCurveLimit);
  e.release_curve = clampf(dto.releaseCurve, -kCurveLimit, kCurveLimit);
  e.sample_rate = sample_rate;
}

// One of the five envelopes: every setting from the record.
Envelope build_envelope(const EnvDto& dto, float sample_rate) {
  Envelope e{};
  fill_envelope_shape(e, dto, sample_rate);
  e.level = clampf(dto.level / 128.0f, 0.0f, 1.0f);
  e.velocity_curve = clampf(dto.velCurve, -kCurveLimit, kCurveLimit);
  e.velocity_amount = clampf(dto.velEnv, -kCurveLimit, kCurveLimit);
  e.quantize = truncated_byte(dto.quantize, 0.0f, 128.0f);
  e.loop_count = env_loop_count(dto.envLoop);
  e.stage_loop = code_or_zero(parse_env_stage_loop(dto.stageLoop));
  e.legato = dto.legato;
  e.reset = dto.reset;
  e.freerun = dto.freerun;
  e.invert = dto.invert;
  return e;
}

// The own envelope of an oscillator or noise source: its shape only, at full level.
Envelope build_source_envelope(const EnvDto& dto, float sample_rate) {
  Envelope e{};
  fill_envelope_shape(e, dto, sample_rate);
  e.level = 1.0f;
  return e;
}

// What an envelope the patch does not list plays.
Envelope default_envelope(std::size_t index) {
  if (index == 0) return make_envelope(0.0f, 0.01f, 0.0f, 0.1f, 0.8f, 0.2f);
  if (index == 1) return make_envelope(0.0f, 0.005f, 0.0f, 0.15f, 0.0f, 0.2f);
  return make_envelope(0.0f, 0.01f, 0.0f, 0.1f, 0.5f, 0.2f);
}

LfoPatch build_lfo(const LfoDto& dto) {
  LfoPatch l{};
  const std::size_t steps = std::min(dto.stepValues.size(), l.stepValues.size());
  for (std::size_t i = 0; i < steps; ++i) l.stepValues[i] = clampf(dto.stepValues[i] / 128.0f, -1.0f, 1.0f);
  l.rate = clampf(dto.rate, 0.001f, 200.0f);
  l.amount = dto.amount;
  l.delay = clampf(dto.delay, 0.0f, 60.0f);
  l.fadeIn = clampf(dto.fadeIn, 0.0f, 600.0f);
  l.phase = phase_fraction(dto.phase);
  l.level = clampf(dto.level, 0.0f, 1.0f);
  l.smooth = clampf(dto.smooth, 0.0f, 1.0f);
  l.quantize = truncated_byte(dto.quantize, 0.0f, 32.0f);
  l.div = clampf(round_half_away(dto.div), 0.0f, static_cast<float>(kSyncDivisionCount - 1));
  l.steps = truncated_byte(dto.steps, 2.0f, 64.0f);
  l.wave = lfo_wave_code(dto.wave);
  l.dest = code_or_zero(parse_mod_dest(dto.dest));
  l.trigSync = code_or_zero(parse_lfo_trig_sync(dto.trigSync));
  l.oneShot = dto.oneShot;
  l.sync = dto.sync;
  l.midiTempo = dto.midiTempo;
  l.semiLock = dto.semiLock;
  return l;
}

bool solo_allows(std::int32_t solo, std::int32_t source) { return solo < 0 || solo == source; }

NoisePatch build_noise(const NoiseDto& dto, std::size_t index, std::int32_t solo, float sample_rate) {
  NoisePatch n{};
  n.level = clampf(dto.level, 0.0f, 1.0f);
  n.pan = clampf(dto.pan, 0.0f, 1.0f);
  n.initialLevel = clampf(dto.initialLevel, 0.0f, 128.0f);
  n.envLevel = clampf(dto.envLevel, -128.0f, 128.0f);
  n.velocity = clampf(dto.velocity, -64.0f, 64.0f);
  n.polyat = clampf(dto.polyat, -64.0f, 64.0f);
  n.kind = code_or_zero(parse_noise_color(dto.kind));
  n.envSource = code_or_zero(parse_env_source(dto.envSource));
  n.on = dto.on && solo_allows(solo, kFirstNoiseSoloIndex + static_cast<std::int32_t>(index));
  n.invert = dto.invert;
  n.env = build_source_envelope(dto.env, sample_rate);
  return n;
}

OscSource slot_kind(std::size_t slot) {
  if (slot == kSixOpSlot) return OscSource::SixOp;
  if (slot == kPluckSlot) return OscSource::Pluck;
  if (slot >= kFirstSuperSlot) return OscSource::Super;
  return OscSource::Wave;
}

void write_line(std::FILE* out, const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), out);
  std::fflush(out);
}

// Fills the slot's template, which holds the default template of its position.
void build_osc(OscPatch& o, const OscDto& dto, std::size_t slot, std::int32_t solo, const WavetableMap& wavetables,
               float sample_rate, SoundFontLoader& soundfonts) {
  o.kind = slot_kind(slot);

  bool soundfont_failed = false;
  if (slot < kSoundFontSlots) {
    if (const auto ref = soundfonts.parse_ref(dto.source)) {
      auto preset = soundfonts.load_preset(*ref);
      if (preset && *preset) {
        o.kind = OscSource::SampleZone;
        o.preset = std::move(*preset);
      } else {
        soundfont_failed = true;
        write_line(stderr, soundfont_failure_line(dto.source, preset ? std::string_view("no preset")
                                                                     : std::string_view(preset.error())));
      }
    }
  }

  if (is_wavetable_source(dto.source)) {
    const auto id = parse_wavetable_ref(dto.source);
    const auto found = id && !wavetables.empty() ? wavetables.find(*id) : wavetables.end();
    if (found != wavetables.end() && found->second) {
      o.wavetable = found->second;
      o.wave = OscWave::Sine;
    } else {
      o.wave = OscWave::Saw;
    }
  } else {
    o.wave = static_cast<OscWave>(osc_wave_code(dto.source));
  }
  o.framePosition = kDefaultWavePosition;

  switch (o.kind) {
    case OscSource::Super:
      o.superDetune = clampf(dto.superDetune, 0.0f, 1.0f);
      o.superMix = clampf(dto.superMix, 0.0f, 1.0f);
      break;
    case OscSource::Pluck:
      o.ksExcite = pluck_excite_code(dto.ksExcite);
      o.ksSub = dto.ksSub;
      o.ksDamping = clampf(dto.ksDamping, 0.0f, 1.0f);
      o.ksBrightness = clampf(dto.ksBrightness, 0.0f, 1.0f);
      o.ksDispersion = clampf(dto.ksDispersion, 0.0f, 1.0f);
      o.ksDecay = clampf(dto.ksDecay, 0.0f, 1.0f);
      break;
    case OscSource::SixOp: {
      o.dx7Algorithm = truncated_byte(dto.dx7Algorithm, 0.0f, static_cast<float>(kSixOpAlgorithmCount - 1));
      o.dx7Feedback = clampf(dto.dx7Feedback, 0.0f, 1.0f);
      const float decay = 0.05f + 1.5f * clampf(dto.dx7Decay, 0.0f, 1.0f);
      for (std::size_t i = 0; i < o.operators.size(); ++i) {
        SixOpOperatorPatch& op = o.operators[i];
        op.ratio = clampf(i < dto.dx7Ratios.size() ? dto.dx7Ratios[i] : kDefaultSixOpRatio, 0.5f, 15.0f);
        op.detune = 0.0f;
        op.level = clampf(i < dto.dx7Levels.size() ? dto.dx7Levels[i] : kDefaultSixOpLevel, 0.0f, 1.0f);
        op.attack = 0.002f;
        op.decay = decay;
        op.sustain = 0.5f;
        op.release = decay;
      }
      break;
    }
    case OscSource::Wave:
    case OscSource::SampleZone:
      break;
  }

  o.pitchMode = code_or_zero(parse_pitch_mode(dto.pitchMode));
  o.pitchValue = static_cast<float>(dto.octave) * 12.0f + dto.ratio + dto.tune / 100.0f;
  o.phase = phase_fraction(dto.phase);
  o.feedback = clampf(dto.feedback, 0.0f, 100.0f) / 100.0f;
  o.keytrack = clampf(dto.keytrack, -200.0f, 200.0f) / 100.0f;
  o.level = dto.level;
  o.pan = clampf(dto.pan, 0.0f, 1.0f) * 2.0f - 1.0f;
  o.width = clampf(clampf(dto.width, 0.0f, 128.0f) / 128.0f, 0.02f, 0.98f);
  o.initialLevel = clampf(dto.initialLevel, 0.0f, 128.0f);
  o.envLevel = clampf(dto.envLevel, -128.0f, 128.0f);
  o.velocity = clampf(dto.velocity, -64.0f, 64.0f);
  o.polyat = clampf(dto.polyat, -64.0f, 64.0f);
  o.invert = dto.invert;
  o.on = dto.on && solo_allows(solo, static_cast<std::int32_t>(slot)) && !soundfont_failed;
  o.envSource = code_or_zero(parse_env_source(dto.envSource));
  o.mode = static_cast<FmMode>(osc_mode_code(dto.mode));
  o.env = build_source_envelope(dto.env, sample_rate);
}

void build_routes(std::vector<ModRoute>& routes, const std::vector<ModDto>& mods) {
  routes.clear();
  routes.reserve(kMaxModRoutes);
  routes.push_back(kBuiltinEnvRoute);
  const std::size_t examined = std::min(mods.size(), kMaxModRoutes - 1);
  for (std::size_t i = 0; i < examined; ++i) {
    const ModDto& mod = mods[i];
    const auto source = parse_route_source(mod.source);
    if (!source) continue;
    const auto dest = parse_route_dest(mod.dest);
    if (!dest) continue;
    routes.push_back(ModRoute{dest->dest, dest->index, source->source, source->cc, source->index, mod.amount});
  }
}

ArpSettings build_arp(const ArpDto& dto) {
  ArpSettings a{};
  a.division = std::min(dto.division, kMaxStepDivision);
  a.gate = clampf(dto.gate, 5.0f, 150.0f);
  a.tempo = clampf(dto.tempo, 30.0f, 240.0f);
  a.swing = clampf(dto.swing, 25.0f, 75.0f);
  a.ratchet = clampf(dto.ratchet, 0.0f, 127.0f);
  a.chance = clampf(dto.chance, 0.0f, 100.0f);
  a.octaveRange = dto.octaveRange == 0 ? std::uint8_t{1} : std::min<std::uint8_t>(dto.octaveRange, 6);
  a.length = std::min<std::uint8_t>(dto.length, 32);
  a.mode = code_or_zero(parse_arp_mode(dto.mode));
  a.octaveMode = code_or_zero(parse_arp_octave_mode(dto.octaveMode));
  a.enabled = dto.enabled;
  a.latch = dto.latch;
  a.midiTempo = dto.midiTempo;
  return a;
}

void build_seq(SeqSettings& s, const SeqDto& dto) {
  s.division = std::min(dto.division, kMaxStepDivision);
  s.swing = clampf(dto.swing, 25.0f, 75.0f);
  const std::size_t tracks = std::min(dto.tracks.size(), s.tracks.size());
  for (std::size_t t = 0; t < tracks; ++t) {
    const SeqTrackDto& track_dto = dto.tracks[t];
    SeqTrack& track = s.tracks[t];
    const std::size_t steps = std::min(track_dto.steps.size(), track.steps.size());
    for (std::size_t i = 0; i < steps; ++i) {
      const SeqStepDto& step_dto = track_dto.steps[i];
      SeqStep& step = track.steps[i];
      step.velocity = clampf(step_dto.velocity, 0.0f, 1.0f);
      step.gate = clampf(step_dto.gate, 5.0f, 150.0f);
      step.chance = clampf(step_dto.chance, 0.0f, 100.0f);
      step.nudge = clampf(step_dto.nudge, 0.0f, 50.0f);
      step.modValue = clampf(step_dto.modValue, -1.0f, 1.0f);
      step.note = static_cast<std::int8_t>(saturating_cast<int>(clampf(step_dto.note, -24.0f, 24.0f)));
      step.ratchet = truncated_byte(step_dto.ratchet, 1.0f, 4.0f);
      step.on = step_dto.on;
    }
    const std::uint64_t length = std::min<std::uint64_t>(track_dto.length, kSeqSteps);
    track.length = static_cast<std::uint8_t>(length == 0 ? 1 : length);
    track.on = track_dto.on;
  }
  s.direction = code_or_zero(parse_seq_direction(dto.direction));
  s.enabled = dto.enabled;
  s.latch = dto.latch;
  s.midiTempo = dto.midiTempo;
}

}  // namespace

EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate) {
  return build_instrument(params, wavetables, sample_rate, current_soundfont_loader());
}

EnginePatch build_instrument(const SynthParams& params, const WavetableMap& wavetables, float sample_rate,
                             SoundFontLoader& soundfonts) {
  EnginePatch p{};
  build_routes(p.mods, params.mods);

  const OscDto default_osc_dto{};
  for (std::size_t slot = 0; slot < kOscCount; ++slot) {
    const OscDto& dto = slot < params.oscs.size() ? params.oscs[slot] : default_osc_dto;
    build_osc(p.oscs[slot], dto, slot, params.solo, wavetables, sample_rate, soundfonts);
  }

  p.particle.mix = clampf(params.particle.mix, 0.0f, 1.0f);
  p.particle.size = clampf(params.particle.size, 0.0f, 1.0f);
  p.particle.density = clampf(params.particle.density, 0.0f, 1.0f);
  p.particle.spread = clampf(params.particle.spread, 0.0f, 1.0f);
  p.particle.pitch = clampf(params.particle.pitch, 0.0f, 1.0f);
  p.particle.on = params.particle.on;

  const NoiseDto default_noise_dto{};
  for (std::size_t i = 0; i < kNoiseCount; ++i) {
    const NoiseDto& dto = i < params.noise.size() ? params.noise[i] : default_noise_dto;
    p.noise[i] = build_noise(dto, i, params.solo, sample_rate);
  }

  const DFilterDto& df = params.dfilter;
  p.dfilter.kind = digital_filter_kind_code(df.kind);
  p.dfilter.post = drive_is_post(df.drivePos);
  p.dfilter.morphDrive = clampf(df.morphDrive, 0.0f, 128.0f);
  p.dfilter.cutoff = clampf(df.cutoff, 0.0f, 128.0f);
  p.dfilter.reso = clampf(df.reso, 0.0f, 128.0f);
  p.dfilter.envAmt = clampf(df.envAmt, -64.0f, 64.0f);
  p.dfilter.lfoAmt = clampf(df.lfoAmt, -64.0f, 64.0f);
  p.dfilter.keytrack = clampf(df.keytrack, -200.0f, 200.0f);
  p.dfilter.level = clampf(df.level, 0.0f, 128.0f);
  p.dfilter.bypass = !df.on;

  p.arp = build_arp(params.arp);

  for (std::size_t i = 0; i < kEnvCount; ++i) {
    p.envs[i] = i < params.envs.size() ? build_envelope(params.envs[i], sample_rate) : default_envelope(i);
  }
  for (std::size_t i = 0; i < kLfoCount; ++i) {
    p.lfos[i] = i < params.lfos.size() ? build_lfo(params.lfos[i]) : LfoPatch{};
  }
  build_seq(p.seq, params.seq);

  const bool plays_soundfont = std::any_of(p.oscs.begin(), p.oscs.end(), [](const OscPatch& o) {
    return o.on && o.kind == OscSource::SampleZone && o.preset;
  });
  const std::uint8_t max_voices = plays_soundfont ? kMaxSoundFontPolyphony : kMaxPolyphony;
  p.voices = params.voices == 0 ? 1 : std::min(params.voices, max_voices);

  const VcaDto& vca = params.vca;
  p.vca.oscsLevel = clampf(vca.oscsLevel, 0.0f, 128.0f);
  p.vca.vcaLevel = clampf(vca.vcaLevel, 0.0f, 128.0f);
  p.vca.initialLevel = clampf(vca.initialLevel, 0.0f, 128.0f);
  p.vca.lfo3Amount = clampf(vca.lfo3Amount, -64.0f, 64.0f);
  p.vca.velocityEnv = clampf(vca.velocityEnv, -64.0f, 64.0f);
  p.vca.polyat = clampf(vca.polyat, -64.0f, 64.0f);

  const AFilterDto& af = params.afilter;
  p.afilter.preDrive = clampf(af.preDrive, 0.0f, 128.0f);
  p.afilter.cutoff = clampf(af.cutoff, 0.0f, 128.0f);
  p.afilter.reso = clampf(af.reso, 0.0f, 128.0f);
  p.afilter.envAmt = clampf(af.envAmt, -64.0f, 64.0f);
  p.afilter.lfoAmt = clampf(af.lfoAmt, -64.0f, 64.0f);
  p.afilter.keytrack = clampf(af.keytrack, -200.0f, 200.0f);
  p.afilter.model = code_or_zero(parse_filter_model(af.model));
  p.afilter.bypass = !af.on;

  p.fx = build_fx_params(params.fx);

  p.modIndex = params.fmOn ? params.modIndex : 0.0f;
  p.ringAmount = params.ringOn ? clampf(params.ringAmount, 0.0f, 1.0f) : 0.0f;
  p.level = at_least(params.level / 64.0f, 0.0f);
  p.pan = params.pan;
  p.pitchOffset = 0.0f;
  p.globalPitch = clampf(params.globalPitch, -24.0f, 24.0f);
  p.wavePosition = kDefaultWavePosition;
  p.sampleRate = sample_rate;
  p.analog = params.analogOn ? clampf(params.analog, 0.0f, 1.0f) : 0.0f;
  p.controllers = default_controller_block();
  p.bendRange = clampf(params.bendRange, 0.0f, 24.0f);
  p.tuning = resolve_tuning_table(params.tuning, params.tuningCents);
  p.tuningRoot = std::min(params.tuningRoot, kTuningRootMax);
  p.glide = clampf(params.glide, 0.0f, 5.0f);
  p.randomise = true;
  p.mono = params.mono;
  p.algorithm = params.fmOn ? params.algorithm : 0;

  // Fetched here, off the audio thread: the cache may build the tables under its lock.
  p.mipTables = get_shared_mip_tables(sample_rate);
  return p;
}

std::unique_ptr<EnginePatch> alloc_engine_patch() {
  EnginePatch* box = new (std::nothrow) EnginePatch();
  if (box == nullptr) std::abort();
  return std::unique_ptr<EnginePatch>(box);
}

}  // namespace moravox
