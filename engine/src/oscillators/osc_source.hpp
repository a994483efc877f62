// Oscillator sources: what an oscillator slot of a voice actually plays (a plain wave, a
// seven-voice super wave, a pluck model, a six-operator FM instrument or a SoundFont zone
// bank), the per-oscillator template the engine prepares from the patch, the six-operator
// connection table, and the note-start set-up that turns a template into the slot's running
// source state.
//
// Real-time: start_osc_source runs on the audio thread at every note and allocates nothing.
// The only storage a source needs beyond its fixed-size state, the pluck model's delay
// lines, is sized when the slot's OscSourceState is constructed (see there).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

#include "wavetables/mip.hpp"
#include "oscillators/pluck.hpp"
#include "soundfont/soundfont_preset.hpp"
#include "wavetables/wavetable.hpp"
#include "soundfont/zonebank.hpp"

namespace moravox {

enum class OscSource : std::uint8_t { Wave = 0, Super = 1, Pluck = 2, SixOp = 3, SampleZone = 4 };

// Codes 0..4; any other code is a plain wave.
OscSource osc_source_from_code(std::uint32_t code);

inline constexpr std::size_t kSixOpOperatorCount = 6;
inline constexpr std::size_t kSixOpAlgorithmCount = 32;
inline constexpr std::size_t kSuperVoiceCount = 7;
// Shortest envelope time an operator gets (s).
inline constexpr float kSixOpMinEnvelopeTime = 0.0001f;

// ---- Templates (prepared from the patch, read at every note start) --------------------------

struct SuperSettings {
  float detune = 0.5f;  // superDetune
  float mix = 0.6f;     // superMix
};

struct SixOpOperatorTemplate {
  float ratio = 1.0f;
  float detune = 0.0f;  // cents
  float level = 0.8f;
  float attack = 0.002f;  // s
  float decay = 0.8f;     // s
  float sustain = 0.5f;   // 0..1
  float release = 0.8f;   // s
};

struct SixOpSettings {
  std::uint32_t algorithm = 0;  // index 0..31 (algorithm 1..32); larger reads as 31
  float feedback = 0.3f;
  std::array<SixOpOperatorTemplate, kSixOpOperatorCount> operators{};
};

struct OscSourceTemplate {
  std::uint8_t kind = 0;  // OscSource code; unknown codes play as a wave
  SuperSettings super_settings;
  PluckSettings pluck;
  SixOpSettings six_op;
  SoundFontPresetHandle preset;  // sample zone
};

// The oscillator's own wave selection: its wavetable when it has one, else the built-in wave
// (0 sine, 1 triangle, 2 saw, 3 pulse).
struct OscWaveSelection {
  WavetableMipsHandle wavetable;
  std::uint8_t wave = 0;
};

// ---- Six-operator connection table ---------------------------------------------------------

// One algorithm: operator a modulates operator b for each link (operators numbered 1..6),
// and the feedback operator feeds back onto itself.
struct SixOpAlgorithm {
  struct Link {
    std::uint8_t from;
    std::uint8_t to;
  };
  std::uint8_t link_count;
  std::array<Link, 5> links;
  std::uint8_t feedback;
};

// The 32 connection layouts of the classic six-operator instrument, visible at compile time so
// the block renderer can specialise its passes per layout.
inline constexpr std::array<SixOpAlgorithm, kSixOpAlgorithmCount> kSixOpAlgorithms = [] {
  using L = SixOpAlgorithm::Link;
  return std::array<SixOpAlgorithm, kSixOpAlgorithmCount>{{
      {4, {L{2, 1}, L{6, 5}, L{5, 4}, L{4, 3}}, 6},           // 1
      {4, {L{2, 1}, L{6, 5}, L{5, 4}, L{4, 3}}, 2},           // 2
      {4, {L{3, 2}, L{2, 1}, L{6, 5}, L{5, 4}}, 6},           // 3
      {4, {L{3, 2}, L{2, 1}, L{6, 5}, L{5, 4}}, 4},           // 4
      {3, {L{2, 1}, L{4, 3}, L{6, 5}}, 6},                    // 5
      {3, {L{2, 1}, L{4, 3}, L{6, 5}}, 5},                    // 6
      {4, {L{2, 1}, L{4, 3}, L{6, 5}, L{5, 3}}, 6},           // 7
      {4, {L{2, 1}, L{4, 3}, L{6, 5}, L{5, 3}}, 4},           // 8
      {4, {L{2, 1}, L{4, 3}, L{6, 5}, L{5, 3}}, 2},           // 9
      {4, {L{5, 4}, L{6, 4}, L{3, 2}, L{2, 1}}, 3},           // 10
      {4, {L{5, 4}, L{6, 4}, L{3, 2}, L{2, 1}}, 6},           // 11
      {4, {L{4, 3}, L{5, 3}, L{6, 3}, L{2, 1}}, 2},           // 12
      {4, {L{4, 3}, L{5, 3}, L{6, 3}, L{2, 1}}, 6},           // 13
      {4, {L{2, 1}, L{5, 4}, L{6, 4}, L{4, 3}}, 6},           // 14
      {4, {L{2, 1}, L{5, 4}, L{6, 4}, L{4, 3}}, 2},           // 15
      {5, {L{2, 1}, L{4, 3}, L{3, 1}, L{6, 5}, L{5, 1}}, 6},  // 16
      {5, {L{2, 1}, L{4, 3}, L{3, 1}, L{6, 5}, L{5, 1}}, 2},  // 17
      {5, {L{2, 1}, L{3, 1}, L{6, 5}, L{5, 4}, L{4, 1}}, 3},  // 18
      {4, {L{3, 2}, L{2, 1}, L{6, 4}, L{6, 5}}, 6},           // 19
      {4, {L{3, 1}, L{3, 2}, L{5, 4}, L{6, 4}}, 3},           // 20
      {4, {L{3, 1}, L{3, 2}, L{6, 4}, L{6, 5}}, 3},           // 21
      {4, {L{2, 1}, L{6, 3}, L{6, 4}, L{6, 5}}, 6},           // 22
      {3, {L{3, 2}, L{6, 4}, L{6, 5}}, 6},                    // 23
      {3, {L{6, 3}, L{6, 4}, L{6, 5}}, 6},                    // 24
      {2, {L{6, 4}, L{6, 5}}, 6},                             // 25
      {3, {L{3, 2}, L{5, 4}, L{6, 4}}, 6},                    // 26
      {3, {L{3, 2}, L{5, 4}, L{6, 4}}, 3},                    // 27
      {3, {L{2, 1}, L{5, 4}, L{4, 3}}, 5},                    // 28
      {2, {L{4, 3}, L{6, 5}}, 6},                             // 29
      {2, {L{5, 4}, L{4, 3}}, 5},                             // 30
      {1, {L{6, 5}}, 6},                                      // 31
      {0, {}, 6},                                             // 32
  }};
}();

// Algorithm index + 1 of the table; an index above 31 is algorithm 32.
const SixOpAlgorithm& six_op_algorithm(std::uint32_t index);

// ---- Running source state ------------------------------------------------------------------

struct SuperSourceState {
  SharedMipTablesHandle tables;
  WavetableMipsHandle wavetable;  // null: the built-in `wave`
  std::uint8_t wave = 0;
  float detune = 0.0f;
  float mix = 0.0f;
  // The two output high-pass filters (left, right): out = k * (out1 + in - in1).
  float hp_coefficient = 1.0f;
  std::array<float, 2> hp_in{};
  std::array<float, 2> hp_out{};
  float tuned_frequency = 0.0f;  // cycles per sample the filters and level were chosen for; 0: none
  // The block render's memo of super_quiet_band(quiet_for); lo > hi: none.
  float quiet_for = 0.0f, quiet_lo = 0.0f, quiet_hi = -1.0f;
  std::size_t level = 0;
  float sample_rate = 48000.0f;
  std::array<float, kSuperVoiceCount> phases{};  // drawn by voice start
};

// The settings an operator's envelope is built from: delay 0, hold 0, these four, curves 0,
// amount 1, no velocity curve or amount, velocity 1, no steps or loops, starting at attack.
struct SixOpEnvelopeSettings {
  float attack = kSixOpMinEnvelopeTime;   // s, at least 0.0001
  float decay = kSixOpMinEnvelopeTime;    // s, at least 0.0001
  float sustain = 0.0f;                   // 0..1
  float release = kSixOpMinEnvelopeTime;  // s, at least 0.0001
};

SixOpEnvelopeSettings six_op_envelope_settings(const SixOpOperatorTemplate& op);

struct SixOpOperator {
  // From the template.
  float ratio = 1.0f;
  float detune = 0.0f;
  float level = 0.0f;
  float attack = 0.0f, decay = 0.0f, sustain = 0.0f, release = 0.0f;
  float detune_factor = 1.0f;  // 2^(detune/1200)
  SixOpEnvelopeSettings envelope;
  bool carrier = false;
  // The operators that modulate this one (0-based), in table order.
  std::array<std::uint8_t, kSixOpOperatorCount> modulators{};
  std::uint8_t modulator_count = 0;
  // Render state, zero at note start.
  float phase = 0.0f;
  float input = 0.0f;
  float output = 0.0f;
  float last_sine = 0.0f;
  float last_input = 0.0f;
};

struct SixOpSourceState {
  std::array<SixOpOperator, kSixOpOperatorCount> operators{};
  std::uint8_t feedback_operator = 5;  // 0-based
  float feedback = 0.0f;               // 0..1
  float sample_rate = 48000.0f;
  bool key_held = false;
};

// The algorithm's modulator lists, carrier flags and feedback operator (operators keep their
// other values). Also used when a patch change reaches a sounding six-operator source.
void set_six_op_routing(SixOpSourceState& source, std::uint32_t algorithm_index);
// An operator's template values, detune factor and envelope settings (its render state stays).
void set_six_op_operator(SixOpOperator& op, const SixOpOperatorTemplate& t);

// 1 / (1 + 2 pi min(0.45 rate, max(20, f)) / rate), f in Hz.
float super_highpass_coefficient(float frequency, float sample_rate);

// One oscillator slot's source. Every kind's state lives in place so that a note start only
// overwrites it. The pluck model's lines are sized by the constructor: give the rate the slot
// will run at (the engine's own rate; an engine is built again for another rate) to the slot
// that carries the pluck source; other slots need no line storage. At 48 kHz a slot's lines
// take about 58 KB, at 192 kHz about 230 KB.
// A part of a slot's state kept on the heap, so that slots which never play that kind can go
// without it (drop, off the audio thread). Made and written through with the slot.
template <typename T>
class SourceRoom {
 public:
  SourceRoom() = default;
  template <typename... Args>
  explicit SourceRoom(std::in_place_t, Args&&... args) : room_(std::make_unique<T>(std::forward<Args>(args)...)) {}
  SourceRoom(SourceRoom&&) noexcept = default;
  SourceRoom& operator=(SourceRoom&&) noexcept = default;
  T& operator*() const { return *room_; }
  T* operator->() const { return room_.get(); }
  T* get() const { return room_.get(); }
  explicit operator bool() const { return room_ != nullptr; }
  void drop() { room_.reset(); }

 private:
  std::unique_ptr<T> room_ = std::make_unique<T>();
};

struct OscSourceState {
  OscSourceState() = default;
  explicit OscSourceState(float pluck_max_sample_rate) : pluck(std::in_place, pluck_max_sample_rate) {}
  OscSourceState(OscSourceState&&) noexcept = default;
  OscSourceState& operator=(OscSourceState&&) noexcept = default;

  OscSource kind = OscSource::Wave;
  SuperSourceState super_source;
  SourceRoom<PluckString> pluck;  // a slot without it never takes the pluck kind
  SourceRoom<SixOpSourceState> six_op;  // a slot without it never takes the six-operator kind
  ZoneBank zones;
};

// Turns the template into the slot's running source for a note whose oscillator plays at
// `frequency` Hz. Super: table handles, detune and mix clamped to 0..1, the high-pass
// coefficient (voice start then draws the unison phases). Pluck: the model restarted, set up
// and excited with its sub model. Six-operator: routing, operators, feedback. Sample zone: a
// fresh zone bank for the preset (voice start then starts it). The handles of the kinds not
// in use are dropped. Allocation-free.
void start_osc_source(OscSourceState& slot, const OscSourceTemplate& source,
                      const OscWaveSelection& wave, const SharedMipTablesHandle& tables,
                      float frequency, float sample_rate);

}  // namespace moravox
