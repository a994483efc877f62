// The stages that the generated sound volumes share. A generated voice starts as a fresh
// initial patch and takes, from one deterministic draw sequence per table category, its
// envelopes, filters, modulation routes, an LFO and its effects; the table then adds its own
// oscillators and name. Each voice is rendered offline once to level it, and at the end the
// names of a table are made unique.
//
// Every stage that takes the draw state advances it by exactly the draws it makes, in the
// order written in the stage: that order is the contract that makes a table come out value
// for value the same on every machine. Nothing here touches the live engine; the level
// measurement renders into an engine and a stack of its own.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "params/build_instrument.hpp"
#include "patch/synth_params.hpp"
#include "moravox_engine.hpp"
#include "util/thread_priority.hpp"

namespace moravox {

// One entry of a generated table.
struct GeneratedVoice {
  std::string name;
  SynthParams params;
  std::size_t category = 0;  // index into the table's category list
};

// ---- Workers -----------------------------------------------------------------------------

// How many workers a table build uses: one core left free, at most eight.
std::size_t volume_worker_count();

// Runs work(i) for every i below count on the workers; each index is taken once.
template <typename Work>
void run_on_workers(std::size_t count, const Work& work) {
  std::atomic<std::size_t> next{0};
  const auto loop = [&] {
    lower_this_thread_priority();
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) work(i);
  };
  std::vector<std::jthread> workers;
  const std::size_t n = std::min(volume_worker_count(), count);
  for (std::size_t w = 0; w < n; ++w) workers.emplace_back(loop);
}

// ---- Draws -------------------------------------------------------------------------------

// Advances the state by one SplitMix64 step and answers the mixed output.
std::uint64_t next_draw(std::uint64_t& state);

// The forms of a draw z: u = (z mod 10000) / 10000 in 32-bit floats (0 to 0.9999 in steps
// of 0.0001), p = z mod 100.
float draw_unit(std::uint64_t z);
inline std::uint64_t draw_percent(std::uint64_t z) { return z % 100; }

// The span of the range low..high as 32-bit floats: high − low, which is not always the
// float nearest to the written width (0.85 − 0.45 is 0.40000004).
float draw_span(float low, float high);
// low + span·u, the product rounded to 32 bits before low is added.
float draw_in(float low, float high, float u);
// One draw taken as u and placed in low..high.
float draw_range(std::uint64_t& state, float low, float high);

// ---- Stages ------------------------------------------------------------------------------

// Replaces envelopes 1 and 2 whole: envelope 1 with the given times and sustain; envelope 2
// (the filter's, sustain 0) with attack max(0.6·attack, 0.001), decay max(1.4·decay, 0.05)
// and release min(release, 0.6). The patch must hold at least two envelopes.
void set_voice_envelopes(SynthParams& params, float attack, float decay, float sustain, float release);

// Ten draws: the digital filter (kind, keytrack, morph drive), the analog filter (model,
// drive, cutoff, resonance), LFO 1 to the cutoff (rate, amount, fade-in); the routes become
// env2 → cutoff, pitch bend → pitch, poly pressure → cutoff and the mod-wheel route (vibrato
// for k ≥ 60, the cutoff below). `k` is the voice's index within its category.
void voice_filter_stage(SynthParams& params, std::uint64_t& state, std::size_t k, float cutoff, float reso,
                        float env_amount);

// Fifteen draws (chorus, reverb), or eighteen when the fifteenth asks for the delay.
void voice_effects_stage(SynthParams& params, std::uint64_t& state);

// ---- Levelling ---------------------------------------------------------------------------

inline constexpr float kVoiceLevelRate = 44100.0f;
inline constexpr std::size_t kVoiceLevelBlock = 512;
inline constexpr float kVoiceLevelMixGain = 1.24f;
inline constexpr int kVoiceLevelKey = 60;
inline constexpr float kVoiceLevelFloorDb = -120.0f;
inline constexpr float kVoiceLevelTargetDb = -7.0f;
inline constexpr float kVoiceLevelToleranceDb = 3.0f;
inline constexpr float kVoiceGainMin = 0.5f;
inline constexpr float kVoiceGainMax = 2.0f;

// One note played offline on a private engine and stack (one engine, no players, no clock-
// seeded start phases, the engine's own voice draws from `draw_start`): note_on(key,
// velocity), `held_frames` frames, then note_off and `release_frames` more, in blocks of at
// most `block` frames that never straddle the release. Each block is handed to the sink; with
// the limiter bypassed it is the limiter's input times the final gain, otherwise the output.
// The render depends on the patch, the map and these settings only.
struct OfflineNote {
  float rate = kVoiceLevelRate;
  std::size_t block = kVoiceLevelBlock;
  float mix_gain = kVoiceLevelMixGain;
  int key = kVoiceLevelKey;
  float velocity = 1.0f;
  std::uint32_t draw_start = 0x12345678u;
  std::size_t held_frames = 0;
  std::size_t release_frames = 0;
  bool bypass_limiter = true;
  StackTraceSink* trace = nullptr;  // hears every block on its way into the limiter
};
using OfflineBlockSink = std::function<void(std::span<const float> left, std::span<const float> right)>;
void render_offline_note(const SynthParams& params, const WavetableMap& wavetables, const OfflineNote& note,
                         const OfflineBlockSink& sink);

// The mono render the level is measured on: note 60 at full velocity, never released, on a
// private engine and stack at 44,100 Hz (mix gain 1.24, final gain the patch's), in blocks
// of 512 frames until at least seconds × 44,100 frames exist; each sample (left + right)/2.
// The stack's limiter is bypassed: a voice louder than its ceiling would otherwise measure
// the ceiling, and its gain would bring it only part of the way into the band.
// The render depends on the patch and the map only, not on earlier renders in the process.
std::vector<float> render_voice_mono(const SynthParams& params, const WavetableMap& wavetables, float seconds);

// The peak of that render in dBFS, 20·log10(max(peak, 0.000001)).
float measure_voice_level(const SynthParams& params, const WavetableMap& wavetables, float seconds);

// The measurement as the levelling rule calls it (a seam for tests): peak in dBFS of the
// patch over the given seconds.
using VoiceLevelMeter = std::function<float(const SynthParams& params, float seconds)>;

// The render length of the levelling: envelope 1's attack + 0.3 s, held to 1.1..1.8.
float voice_level_seconds(const SynthParams& params);
// The final gain for a measured peak: unchanged inside −10..−4 dBFS, else
// 10^((−7 − peak)/20) held to 0.5..2.
float levelled_final_gain(float peak_db, float current);

void level_voice(SynthParams& params, const WavetableMap& wavetables);
void level_voice(SynthParams& params, const VoiceLevelMeter& meter);

// ---- Tables ------------------------------------------------------------------------------

// The voices of a generated table: `per_category` voices a category, the voices of category f
// drawn in order from one state that starts at seed_of(f); then each voice is levelled on the
// workers through `meter` (the draws are done by then, so the order of the levelling cannot
// change them) and the names are made unique in table order.
std::vector<GeneratedVoice> build_generated_table(
    std::size_t categories, std::size_t per_category, const std::function<std::uint64_t(std::size_t)>& seed_of,
    const std::function<GeneratedVoice(std::size_t category, std::size_t k, std::uint64_t& state)>& draw_voice,
    const VoiceLevelMeter& meter);

// The `count` tables of `build` built on the workers, each with its mip levels, at the ids
// first_id, first_id + 1, ...; a table `build` cannot give is left out of the map.
WavetableMap build_generated_wavetable_map(std::size_t count, std::uint64_t first_id,
                                           const std::function<std::optional<Wavetable>(std::size_t)>& build);

// ---- Names -------------------------------------------------------------------------------

// Splits at every single space, upper-cases the first character of each piece in full (one
// character may become several) and lower-cases the rest, and joins with single spaces.
std::string title_case_words(std::string_view text);

// In table order: a name seen before becomes the first free one of name + " II" ... " XIII",
// then name + " 14", " 15" and so on.
void make_names_unique(std::vector<std::string>& names);

}  // namespace moravox
