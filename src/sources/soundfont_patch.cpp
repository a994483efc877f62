/*
 * Builds an ordinary patch around one SoundFont preset and evens out its loudness. The descriptor
 * becomes a reference text in the first oscillator of an init patch; the measuring step parses
 * that same text back, loads the preset and takes the RMS of a held note from an engine of its
 * own. The resulting dB figure is split into a cut on the oscillator or a boost on the patch
 * level.
 */
#include "sources/soundfont_patch.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <memory>

#include "moravox_engine.hpp"
#include "params/build_instrument.hpp"
#include "sources/soundfont_service.hpp"

namespace moravox {
namespace {

constexpr float kTargetLevelDb = -20.0f;
constexpr float kMaxCorrectionDb = 18.0f;
constexpr float kMaxPatchLevel = 1024.0f;
constexpr float kMeasureRate = 48000.0f;
constexpr float kTestVelocity = 0.7f;
constexpr std::size_t kBlockFrames = 512;
constexpr int kAttackBlocks = 23;
constexpr int kMeasuredBlocks = 37;
constexpr double kSilentRms = 0.000001;
constexpr int kLowestTestKey = 21;
constexpr int kHighestTestKey = 108;
constexpr int kMiddleC = 60;
constexpr std::uint8_t kSoundFontVoices = 32;

void append_decimal(std::string& out, std::uint32_t v) {
  char buf[16];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string soundfont_ref_text(std::string_view file_text, std::uint16_t bank, std::uint16_t program) {
  std::string text = "sf:";
  text.append(file_text);
  text += '|';
  append_decimal(text, bank);
  text += ':';
  append_decimal(text, program);
  return text;
}

SynthParams soundfont_patch(std::string_view file_text, std::uint16_t bank, std::uint16_t program,
                            std::string_view name) {
  SynthParams p = init_patch();
  for (OscDto& o : p.oscs) o.on = false;
  OscDto osc = default_osc();
  osc.source = soundfont_ref_text(file_text, bank, program);
  osc.wtName = std::string(name);
  osc.level = 1.0f;
  osc.pan = 0.5f;
  osc.on = true;
  osc.mode = "freq";
  osc.width = 64.0f;
  osc.pitchMode = "semitone";
  if (p.oscs.empty()) {
    p.oscs.push_back(std::move(osc));
  } else {
    // The preset must sit in the first slot, because measuring and normalizing look at
    // oscs.front() only.
    p.oscs.front() = std::move(osc);
  }
  std::erase_if(p.mods, [](const ModDto& m) { return m.source != "pitchbend"; });
  if (!p.lfos.empty()) p.lfos.front().amount = 0.0f;
  p.dfilter.on = false;
  p.afilter.on = false;
  p.analogOn = false;
  p.vca.velocityEnv = 0.0f;
  if (!p.envs.empty()) {
    EnvDto& e = p.envs.front();
    e.delay = 0.0f;
    e.attack = 0.0f;
    e.hold = 0.0f;
    e.decay = 0.0f;
    e.sustain = 1.0f;
    e.release = 20.0f;
  }
  p.voices = std::max(p.voices, kSoundFontVoices);
  return p;
}

std::optional<int> soundfont_test_key(const LoadedPreset& preset) {
  int lo = 127;
  int hi = 0;
  for (const SoundFontZone& z : preset.zones) {
    lo = std::min<int>(lo, z.key_low);
    hi = std::max<int>(hi, z.key_high);
  }
  // A preset without zones leaves lo at 127 and hi at 0, so it fails here just like a range
  // outside 21..108.
  if (std::max(lo, kLowestTestKey) > std::min(hi, kHighestTestKey)) return std::nullopt;
  // Zones over 70..90 give key 70, 30..50 give 50 and 0..127 give 60. The check above already
  // ensures that hi is at least 21 and lo at most 108.
  return lo > kMiddleC ? lo : std::min(hi, kMiddleC);
}

std::optional<float> measure_soundfont_level(const SynthParams& params) {
  const std::string_view source = params.oscs.empty() ? std::string_view() : std::string_view(params.oscs.front().source);
  const auto ref = parse_soundfont_ref(source);
  if (!ref) return std::nullopt;
  auto preset = load_soundfont_preset(ref->file, ref->bank, ref->program);
  if (!preset) return std::nullopt;

  const auto key = soundfont_test_key(**preset);
  if (!key) return std::nullopt;

  // The preset is held here, so the builder's load is answered from the preset cache.
  auto engine = std::make_unique<Engine>(build_instrument(params, WavetableMap{}, kMeasureRate));
  engine->note_on(*key, kTestVelocity);
  std::array<float, kBlockFrames> left{};
  std::array<float, kBlockFrames> right{};
  double sum = 0.0;
  for (int block = 0; block < kAttackBlocks + kMeasuredBlocks; ++block) {
    // The engine adds its voices into the buffers, so each block starts from silence.
    left.fill(0.0f);
    right.fill(0.0f);
    engine->render(left, right);
    engine->drain_released();
    // The skipped 23 blocks are 11776 frames, about 245 ms; they must still be rendered to carry
    // the note past its attack.
    if (block < kAttackBlocks) continue;
    for (std::size_t i = 0; i < kBlockFrames; ++i) {
      sum += static_cast<double>(left[i]) * left[i];
      sum += static_cast<double>(right[i]) * right[i];
    }
  }
  // The mean runs over both channels together: 37 * 512 * 2 = 37888 squares.
  const double rms = std::sqrt(sum / static_cast<double>(kMeasuredBlocks * kBlockFrames * 2));
  // The negated comparison refuses a NaN along with silence, and it keeps zero away from the
  // logarithm.
  if (!(rms >= kSilentRms)) return std::nullopt;
  return static_cast<float>(20.0 * std::log10(rms));
}

void normalize_soundfont_level(SynthParams& params, float level_db) {
  const float correction = std::clamp(kTargetLevelDb - level_db, -kMaxCorrectionDb, kMaxCorrectionDb);
  const float g = std::pow(10.0f, correction / 20.0f);
  // Splits g into a cut (down) and a boost (g / down), one of which is 1. A preset at -30 dB needs
  // +10 dB, so g is about 3.16 and only the patch level rises; one at -14 dB needs -6 dB, so the
  // oscillator drops to about half. The boost cannot go to the oscillator, whose level ends at 1.
  const float down = std::min(g, 1.0f);
  if (!params.oscs.empty()) {
    OscDto& o = params.oscs.front();
    o.level = std::clamp(o.level * down, 0.0f, 1.0f);
  }
  params.level = std::clamp(params.level * (g / down), 0.0f, kMaxPatchLevel);
}

std::vector<std::pair<std::uint64_t, SynthParams>> soundfont_presets_to_patches(
    std::span<const PresetDescriptor> presets, std::atomic<std::uint64_t>& done, const SoundFontProgress& progress,
    std::uint64_t total) {
  std::vector<std::pair<std::uint64_t, SynthParams>> out;
  out.reserve(presets.size());
  for (const PresetDescriptor& d : presets) {
    SynthParams params = soundfont_patch(d.path, d.bank, d.program, d.name);
    // soundfont_patch would keep a higher voice count of the init patch; here it becomes exactly
    // 32.
    params.voices = kSoundFontVoices;
    if (const auto level = measure_soundfont_level(params)) normalize_soundfont_level(params, *level);
    out.emplace_back(d.slot, std::move(params));
    // fetch_add returns the count before the addition, so the + 1 gives this preset its own number
    // even with several threads counting.
    const std::uint64_t now = done.fetch_add(1, std::memory_order_acq_rel) + 1;
    if (progress) progress(now, total);
  }
  return out;
}

}  // namespace moravox
