#include "params/build_instrument.hpp"

#include <atomic>
#include <charconv>
#include <cmath>
#include <utility>

#include "amp.hpp"
#include "dsp_common.hpp"
#include "echo.hpp"
#include "fx/chorus.hpp"
#include "fx/rotary.hpp"
#include "fx/wah.hpp"
#include "patch/fx_dto.hpp"
#include "vintage.hpp"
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

// Route sources without a number.
constexpr std::array<WordCode<std::uint8_t>, 16> kPlainModSources = {{
    {"velocity", 4},
    {"notenum", 5},
    {"keytrack", 6},
    {"polyat", 7},
    {"monoat", 8},
    {"modwheel", 9},
    {"pitchbend", 10},
    {"expr", 11},
    {"sus", 12},
    {"voicemod", 13},
    {"voicemod+", 14},
    {"mpex", 15},
    {"mpey", 16},
    {"mpey+", 17},
    {"seqmod", 18},
    {"constant", 20},
}};

constexpr std::uint8_t kModSourceLfo = 1;
constexpr std::uint8_t kModSourceLfoUnipolar = 2;
constexpr std::uint8_t kModSourceOscEnv = 3;
constexpr std::uint8_t kModSourceCc = 19;
constexpr std::uint64_t kOscEnvSources = 10;
constexpr std::uint8_t kMaxControllerNumber = 127;

// Route destinations without a number, and the two noise levels with their index.
constexpr std::array<WordCode<ModDestWord>, 25> kPlainModDests = {{
    {"pitch", {0, 0}},
    {"noise1Level", {7, 0}},
    {"noise2Level", {7, 1}},
    {"ring", {9, 0}},
    {"allOscInitial", {10, 0}},
    {"allOscRatio", {11, 0}},
    {"allOscLevel", {12, 0}},
    {"cutoff", {13, 0}},
    {"dCutoff", {13, 0}},
    {"resonance", {14, 0}},
    {"dReso", {14, 0}},
    {"dMorph", {15, 0}},
    {"dDrive", {16, 0}},
    {"dEnvAmt", {17, 0}},
    {"dLfoAmt", {18, 0}},
    {"dLevel", {19, 0}},
    {"aCutoff", {20, 0}},
    {"aReso", {21, 0}},
    {"aPreDrive", {22, 0}},
    {"aEnvAmt", {23, 0}},
    {"aLfoAmt", {24, 0}},
    {"vcaLevel", {25, 0}},
    {"vcaLfo3", {26, 0}},
    {"level", {kModDestLevel, 0}},
    {"pan", {28, 0}},
}};

// "osc<N><field>": the field, its destination code and the oscillators it exists for.
struct NumberedDest {
  std::string_view field;
  std::uint64_t code;
  std::uint64_t first;  // lowest N
  std::uint64_t last;   // highest N
  std::uint64_t base;   // the index is N - base
};

constexpr std::array<NumberedDest, 8> kOscDests = {{
    {"InitialLevel", 1, 1, 10, 1},
    {"EnvLevel", 2, 1, 10, 1},
    {"Ratio", 3, 1, 8, 1},
    {"Feedback", 4, 1, 8, 1},
    {"Width", 5, 1, 8, 1},
    {"Detune", 6, 4, 6, 1},
    {"Level", 7, 9, 10, 9},
    {"Pan", 8, 9, 10, 9},
}};

constexpr std::array<NumberedDest, 3> kLfoDests = {{
    {"Rate", 30, 1, 5, 1},
    {"Level", 31, 1, 5, 1},
    {"Depth", 32, 1, 5, 1},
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
    return ModDestWord{dest.code, *number - dest.base};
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

bool word_folded_equals(std::string_view word, std::string_view key) {
  return equals_ascii_nocase(trim_unicode_whitespace(word), key);
}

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

bool is_wavetable_source(std::string_view source) { return source.starts_with("wt:"); }

std::optional<std::uint64_t> parse_wavetable_ref(std::string_view source) {
  if (!is_wavetable_source(source)) return std::nullopt;
  return parse_plus_digits<std::uint64_t>(source.substr(3));
}

float phase_fraction(float degrees) {
  const float turns = clamp_finite(degrees, 0.0f, 360.0f) / 360.0f;
  return turns - std::floor(turns);
}

std::optional<ModSourceWord> parse_mod_source_word(std::string_view word) {
  if (const auto plain = lookup_exact(word, kPlainModSources)) return ModSourceWord{*plain, 0, 0};
  if (word.starts_with("cc")) {
    const auto number = parse_plus_digits<std::uint32_t>(word.substr(2));
    if (!number || *number > kMaxControllerNumber) return std::nullopt;
    return ModSourceWord{kModSourceCc, static_cast<std::uint8_t>(*number), 0};
  }
  if (word.starts_with("oscenv")) {
    const auto index = parse_source_number(word, "oscenv");
    if (!index || *index >= kOscEnvSources) return std::nullopt;
    return ModSourceWord{kModSourceOscEnv, 0, *index};
  }
  if (const auto index = parse_source_number(word, "env")) return ModSourceWord{kModSourceEnv, 0, *index};
  if (word.starts_with("lfo")) {
    if (word.size() > 3 && word.back() == '+') {
      // "lfo<N>+"; "lfo+" alone or "lfo++" hold no number.
      if (const auto index = parse_source_number(word.substr(0, word.size() - 1), "lfo")) {
        return ModSourceWord{kModSourceLfoUnipolar, 0, *index};
      }
      return std::nullopt;
    }
    if (const auto index = parse_source_number(word, "lfo")) return ModSourceWord{kModSourceLfo, 0, *index};
  }
  return std::nullopt;
}

std::optional<ModDestWord> parse_mod_dest_word(std::string_view word) {
  if (const auto plain = lookup_exact(word, kPlainModDests)) return *plain;
  if (word == "scan") return ModDestWord{29, 0};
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

FxParams build_fx_params(const FxDto& fx) {
  const auto c = [](float v, float lo, float hi) { return clamp_finite(v, lo, hi); };
  const auto flag = [](bool b) { return static_cast<std::uint8_t>(b ? 1 : 0); };
  const auto division = [](float v) {
    constexpr float kMaxDivision = static_cast<float>(kSyncDivisionCount - 1);
    return static_cast<std::uint8_t>(
        saturating_cast<int>(clamp_finite(round_half_away(v), 0.0f, kMaxDivision)));
  };
  const auto known_or = [](std::uint8_t code, std::uint8_t unknown, std::uint8_t fallback) {
    return code == unknown ? fallback : code;
  };

  FxParams p;
  p.chorusRate = c(fx.chorusRate, 0.02f, 10.0f);
  p.chorusDepth = c(fx.chorusDepth, 0.0f, 128.0f);
  p.chorusOffset = c(fx.chorusOffset, -180.0f, 180.0f);
  p.chorusFeedback = c(fx.chorusFeedback, -63.0f, 63.0f);
  p.chorusMix = c(fx.chorusMix, 0.0f, 100.0f);

  p.flangerRate = c(fx.flangerRate, 0.02f, 10.0f);
  p.flangerDepth = c(fx.flangerDepth, 0.0f, 128.0f);
  p.flangerOffset = c(fx.flangerOffset, -180.0f, 180.0f);
  p.flangerFeedback = c(fx.flangerFeedback, -63.0f, 63.0f);
  p.flangerMix = c(fx.flangerMix, 0.0f, 100.0f);

  p.phaserRate = c(fx.phaserRate, 0.02f, 10.0f);
  p.phaserDepth = c(fx.phaserDepth, 0.0f, 128.0f);
  p.phaserOffset = c(fx.phaserOffset, -180.0f, 180.0f);
  p.phaserFeedback = c(fx.phaserFeedback, -63.0f, 63.0f);
  p.phaserStages = c(fx.phaserStages, 2.0f, 12.0f);
  p.phaserMix = c(fx.phaserMix, 0.0f, 100.0f);

  p.distDrive = c(fx.distDrive, 0.0f, 128.0f);
  p.distTone = c(fx.distTone, -63.0f, 63.0f);
  p.distAsym = c(fx.distAsym, 0.0f, 128.0f);
  p.distCurve = c(fx.distCurve, 0.0f, 128.0f);
  p.distOutput = c(fx.distOutput, -36.0f, 24.0f);
  p.distMix = c(fx.distMix, 0.0f, 100.0f);

  p.lofiBits = c(fx.lofiBits, 1.0f, 16.0f);
  p.lofiRate = c(fx.lofiRate, 500.0f, 48000.0f);
  p.lofiTone = c(fx.lofiTone, 500.0f, 20000.0f);
  p.lofiMix = c(fx.lofiMix, 0.0f, 100.0f);

  p.delayTime = c(fx.delayTime, 0.001f, 3.0f);
  p.delayFeedback = c(fx.delayFeedback, 0.0f, 128.0f);
  p.delayWetTone = c(fx.delayWetTone, -64.0f, 64.0f);
  p.delayFeedbackTone = c(fx.delayFeedbackTone, 0.0f, 128.0f);
  p.delayTaps = c(fx.delayTaps, 1.0f, 8.0f);
  p.delayMix = c(fx.delayMix, 0.0f, 100.0f);
  p.delayPanSpeed = c(fx.delayPanSpeed, 0.0f, 128.0f);
  p.delayLeftCount = c(fx.delayLeftCount, 0.0f, 8.0f);
  p.delayRightCount = c(fx.delayRightCount, 0.0f, 8.0f);
  p.effectTempo = 120.0f;

  p.bbdTime = c(fx.bbdTime, 5.0f, 500.0f);
  p.bbdStages = fx.bbdStages;  // the bucket-brigade delay limits it itself
  p.bbdFilter = c(fx.bbdFilter, 600.0f, 10000.0f);
  p.bbdFeedback = c(fx.bbdFeedback, 0.0f, 128.0f);
  p.bbdMix = c(fx.bbdMix, 0.0f, 100.0f);
  p.bbdModDepth = c(fx.bbdModDepth, 0.0f, 128.0f);
  p.bbdModRate = c(fx.bbdModRate, 0.05f, 10.0f);

  p.reverbPredelay = c(fx.reverbPredelay, 0.5f, 250.0f);
  p.reverbTime = c(fx.reverbTime, 0.12f, 90.0f);
  p.reverbSize = c(fx.reverbSize, 0.0f, 128.0f);
  p.reverbDiffusion = c(fx.reverbDiffusion, 0.0f, 128.0f);
  p.reverbDensity = c(fx.reverbDensity, 0.0f, 128.0f);
  p.reverbErLevel = c(fx.reverbErLevel, 0.0f, 128.0f);
  p.reverbModDepth = c(fx.reverbModDepth, 0.0f, 128.0f);
  p.reverbModRate = c(fx.reverbModRate, 0.05f, 8.0f);
  p.reverbWidth = c(fx.reverbWidth, 0.0f, 128.0f);
  p.reverbTone = c(fx.reverbTone, -64.0f, 64.0f);
  p.reverbHiDamp = c(fx.reverbHiDamp, 0.0f, 128.0f);
  p.reverbLoDamp = c(fx.reverbLoDamp, 0.0f, 128.0f);
  p.reverbMix = c(fx.reverbMix, 0.0f, 100.0f);
  p.reverbShimmerPitch = c(fx.reverbShimmerPitch, -24.0f, 24.0f);

  p.rotarySpeed = c(fx.rotarySpeed, 0.0f, 128.0f);
  p.rotaryCrossover = c(fx.rotaryCrossover, 100.0f, 4000.0f);
  p.rotaryDepth = c(fx.rotaryDepth, 0.0f, 128.0f);
  p.rotaryInertia = c(fx.rotaryInertia, 0.0f, 128.0f);
  p.rotarySpread = c(fx.rotarySpread, 0.0f, 128.0f);
  p.rotaryMix = c(fx.rotaryMix, 0.0f, 100.0f);

  p.tremoloRate = c(fx.tremoloRate, 0.05f, 15.0f);
  p.tremoloDepth = c(fx.tremoloDepth, 0.0f, 128.0f);
  p.tremoloMix = c(fx.tremoloMix, 0.0f, 100.0f);
  p.vibratoRate = c(fx.vibratoRate, 0.05f, 15.0f);
  p.vibratoDepth = c(fx.vibratoDepth, 0.0f, 128.0f);
  p.vibratoMix = c(fx.vibratoMix, 0.0f, 100.0f);

  p.eqLowGain = c(fx.eqLowGain, -24.0f, 24.0f);
  p.eqLowFreq = c(fx.eqLowFreq, 20.0f, 1000.0f);
  p.eqP1Gain = c(fx.eqP1Gain, -24.0f, 24.0f);
  p.eqP1Freq = c(fx.eqP1Freq, 20.0f, 20000.0f);
  p.eqP1Q = c(fx.eqP1Q, 0.1f, 10.0f);
  p.eqP2Gain = c(fx.eqP2Gain, -24.0f, 24.0f);
  p.eqP2Freq = c(fx.eqP2Freq, 20.0f, 20000.0f);
  p.eqP2Q = c(fx.eqP2Q, 0.1f, 10.0f);
  p.eqP3Gain = c(fx.eqP3Gain, -24.0f, 24.0f);
  p.eqP3Freq = c(fx.eqP3Freq, 20.0f, 20000.0f);
  p.eqP3Q = c(fx.eqP3Q, 0.1f, 10.0f);
  p.eqHighGain = c(fx.eqHighGain, -24.0f, 24.0f);
  p.eqHighFreq = c(fx.eqHighFreq, 1000.0f, 20000.0f);
  p.eqMix = c(fx.eqMix, 0.0f, 100.0f);

  p.wahRate = c(fx.wahRate, 0.05f, 10.0f);
  p.wahDepth = c(fx.wahDepth, 0.0f, 3.0f);
  p.wahCutoff = c(fx.wahCutoff, 100.0f, 8000.0f);
  p.wahQ = c(fx.wahQ, 0.5f, 10.0f);
  p.wahMix = c(fx.wahMix, 0.0f, 100.0f);

  p.ampDrive = c(fx.ampDrive, 0.0f, 128.0f);
  p.ampPedalDrive = c(fx.ampPedalDrive, 0.0f, 128.0f);
  p.ampPedalTone = c(fx.ampPedalTone, -63.0f, 63.0f);
  p.ampPedalLevel = c(fx.ampPedalLevel, -36.0f, 24.0f);
  p.ampBass = c(fx.ampBass, -63.0f, 63.0f);
  p.ampMid = c(fx.ampMid, -63.0f, 63.0f);
  p.ampTreble = c(fx.ampTreble, -63.0f, 63.0f);
  p.ampPresence = c(fx.ampPresence, -63.0f, 63.0f);
  p.ampDepth = c(fx.ampDepth, 0.0f, 128.0f);
  p.ampMaster = c(fx.ampMaster, 0.0f, 128.0f);
  p.ampSag = c(fx.ampSag, 0.0f, 128.0f);
  p.ampSpeaker = c(fx.ampSpeaker, 0.0f, 128.0f);
  p.ampGate = c(fx.ampGate, 0.0f, 128.0f);
  p.ampOut = c(fx.ampOut, -36.0f, 24.0f);
  p.ampMix = c(fx.ampMix, 0.0f, 100.0f);

  p.drumboxVolume = c(fx.drumboxVolume, 0.0f, 4.0f);
  p.drumboxTone = c(fx.drumboxTone, 0.0f, 1.0f);
  p.drumboxDrift = c(fx.drumboxDrift, 0.0f, 1.5f);
  p.drumTempo = 0.0f;
  p.drumboxButtons = fx.drumboxButtons;
  p.drumboxEnabled = flag(fx.drumboxEnabled);
  p.drumboxMulti = flag(fx.drumboxMulti);
  p.drumboxVariation = flag(fx.drumboxVariation);
  p.drumboxMidiTempo = flag(fx.drumboxMidiTempo);
  p.drumboxMidiGm = flag(fx.drumboxMidiGm);

  p.delayDiv = division(fx.delayDiv);
  p.delayLeftDiv = division(fx.delayLeftDiv);
  p.delayRightDiv = division(fx.delayRightDiv);
  p.order = complete_fx_order(fx.order);

  p.ampModel = known_or(parse_amp_model(fx.ampModel), 255, 0);
  p.ampPedal = known_or(parse_amp_pedal(fx.ampPedal), 255, 0);
  p.ampCab = known_or(parse_amp_cab(fx.ampCab), 255, 0);
  p.reverbType = known_or(parse_reverb_type(fx.reverbType), kUnknownReverbType, 1);
  p.chorusMode = known_or(parse_chorus_mode(fx.chorusMode), 255, 0);
  p.delayPan = known_or(parse_delay_pingpong(fx.delayPan), kUnknownEchoWord, 0);
  p.delayFirst = known_or(parse_echo_side(fx.delayFirst), kUnknownEchoWord, 0);

  p.chorusOn = flag(fx.chorusOn);
  p.flangerOn = flag(fx.flangerOn);
  p.phaserOn = flag(fx.phaserOn);
  p.distOn = flag(fx.distOn);
  p.lofiOn = flag(fx.lofiOn);
  p.delayOn = flag(fx.delayOn);
  p.delaySync = flag(fx.delaySync);
  p.delayMidiTempo = flag(fx.delayMidiTempo);
  p.delayPattern = flag(fx.delayPattern);
  p.delayPingPong = flag(fx.delayPingPong);
  p.bbdOn = flag(fx.bbdOn);
  p.bbdCompand = flag(fx.bbdCompand);
  p.reverbOn = flag(fx.reverbOn);
  p.reverbShimmerFat = flag(fx.reverbShimmerFat);
  p.rotaryOn = flag(fx.rotaryOn);
  p.rotaryMode = known_or(parse_rotary_mode(fx.rotaryMode), 2, 0);
  p.tremoloOn = flag(fx.tremoloOn);
  p.vibratoOn = flag(fx.vibratoOn);
  p.eqOn = flag(fx.eqOn);
  p.wahOn = flag(fx.wahOn);
  p.wahMode = known_or(parse_wah_mode(fx.wahMode), kWahModeUnknown, 0);
  p.ampOn = flag(fx.ampOn);
  p.ampCascade = flag(fx.ampCascade);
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

}  // namespace moravox
