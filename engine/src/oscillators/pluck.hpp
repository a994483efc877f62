// The pluck source: a plucked string (a delay line with a two-point average, dispersion
// allpasses and a one-pole loop filter, Karplus-Strong style) or a struck body (a few
// decaying sine partials with a short click), with an optional second model one octave down.
//
// Real-time: the delay lines are sized once, by the constructor or reserve(), for the highest
// sample rate the model is meant to run at (an engine gives its own rate when it is built).
// Nothing after that allocates: restart, set-up, excitation and rendering only reuse the
// lines. At a rate above the reserved one the lines stay at their reserved length and the
// lowest notes clamp to it.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "oscillators/pluck_loop.hpp"

namespace moravox {

enum class PluckExciter : std::uint8_t { Guitar = 0, Piano = 1, Metal = 2, Glass = 3 };

// "piano", "metal" and "glass" (ASCII case-insensitive, nothing trimmed); any other word is
// the guitar.
PluckExciter parse_pluck_exciter(std::string_view word);
// Codes 0..3; anything else is the guitar.
PluckExciter pluck_exciter_from_code(std::uint32_t code);

// The highest output rate the project runs at: the most line storage a model takes.
inline constexpr float kPluckMaxSampleRate = 192000.0f;
inline constexpr std::size_t kPluckMaxPartials = 6;
inline constexpr int kPluckMaxAllpassStages = 4;

// The model's shape settings as the patch hands them over (each floored at 0 by the set-up).
struct PluckSettings {
  PluckExciter exciter = PluckExciter::Guitar;
  bool sub = false;
  float damping = 0.3f;
  float brightness = 0.5f;
  float dispersion = 0.3f;
  float decay = 0.5f;
};

class PluckString {
 public:
  struct Partial {
    float ratio = 1.0f;       // effective (stretched) ratio to the played frequency
    float base_ratio = 1.0f;  // ratio from the exciter's table
    float decay = 1.0f;       // amplitude factor per sample
    float amplitude = 0.0f;
    float weight = 1.0f;      // weight of the partial's decay time
    float phase = 0.0f;       // cycles
    float step = 0.0f;        // cycles per sample, last used
  };

  // One string line with its own filter states.
  struct Line {
    std::vector<float> data;
    std::uint32_t read = 0;
    float loop_state = 0.0f;
    std::array<float, kPluckMaxAllpassStages> ap_in{};
    std::array<float, kPluckMaxAllpassStages> ap_out{};
    float tune_in = 0.0f;   // fractional-delay allpass
    float tune_out = 0.0f;
    float dc_in = 0.0f;     // DC blocker
    float dc_out = 0.0f;
  };

  // No line storage: a string without storage renders silence. Struck bodies need none.
  PluckString() = default;
  // Storage for rates up to `max_sample_rate`, including the sub model's.
  explicit PluckString(float max_sample_rate);
  PluckString(PluckString&&) noexcept = default;
  PluckString& operator=(PluckString&&) noexcept = default;
  PluckString(const PluckString&) = delete;
  PluckString& operator=(const PluckString&) = delete;

  // Sizes the lines (and the sub model's) for `max_sample_rate`. Allocates: never call it
  // on the audio thread.
  void reserve(float max_sample_rate);
  float capacity_rate() const { return capacity_rate_; }
  // Exchanges the line storage (and the sub model) with `stock`, whose lines a builder made
  // off the audio thread; the model keeps its settings and takes its delay length anew for
  // the lines it now has. Allocation-free.
  void take_lines(PluckString& stock);

  // Note start: the model becomes new for `sample_rate` (lines cleared over the length that
  // rate uses, partial list empty, no sub model in use) with its delay length set for
  // `frequency`. setup_pluck and excite_pluck follow. Allocation-free.
  void restart(float sample_rate, float frequency);

  PluckExciter exciter() const { return exciter_; }
  bool is_string() const { return exciter_ == PluckExciter::Guitar || exciter_ == PluckExciter::Piano; }
  float sample_rate() const { return rate_; }
  float brightness() const { return brightness_; }  // b'
  float loop_coefficient() const { return loop_a_; }
  float allpass_coefficient() const { return allpass_c_; }
  int allpass_stage_count() const { return stages_; }
  float decay_value() const { return decay_e_; }
  // The gain a sample is written back with at the current delay length.
  float trip_gain() const { return line_gain_; }
  std::uint32_t delay_length() const { return delay_; }
  std::uint32_t line_length() const { return line_len_; }
  // Allpass stages acting at the current delay length.
  int stages_in_use() const;
  // The string's whole loop delay in samples at low frequencies: the line with its two-point
  // average (L - 0.5), the dispersion, tuning and loop-filter delays, less the DC blocker's
  // lead.
  float loop_delay() const;
  const std::array<Partial, kPluckMaxPartials>& partials() const { return partials_; }
  std::size_t partial_count() const { return partial_count_; }
  float click_amplitude() const { return click_amp_; }
  bool has_sub() const { return sub_active_; }
  PluckString* sub() { return sub_active_ ? sub_.get() : nullptr; }
  const PluckString* sub() const { return sub_active_ ? sub_.get() : nullptr; }

 private:
  friend void setup_pluck(PluckString&, PluckExciter, bool, float, float, float, float, float);
  friend void excite_pluck(PluckString&);
  friend float render_pluck(PluckString&, float);
  friend void render_pluck_block(PluckString&, const float*, float*, std::size_t);
  friend struct PluckGroupAccess;

  void set_rate(float sample_rate);
  void derive(PluckExciter exciter, float damping, float brightness, float dispersion, float decay);
  void build_partials();
  void update_partials();
  void excite_string();
  void excite_struck();
  float render_string(float frequency);
  float render_struck(float frequency);
  // n samples of render_pluck of a string (NaN and range mended), sample i at frequency[i].
  void render_string_block(const float* frequency, float* out, std::size_t n);
  // n samples of render_struck, sample i at frequency[i].
  void render_struck_block(const float* frequency, float* out, std::size_t n);
  float run_line(Line& line, float gain, int stages);
  // line_gain_ and dc_coef_ for the current delay length (out of the sample loop).
  [[gnu::cold, gnu::noinline]] void refresh_gain();
  // What the trip gain depends on besides the delay length.
  pluck_detail::TripShape trip_shape() const;

  // Line length factor: rate/20 for the main model, rate/10 for the sub model.
  float line_divisor_ = 20.0f;
  float capacity_rate_ = 0.0f;
  std::uint32_t capacity_len_ = 0;

  PluckExciter exciter_ = PluckExciter::Guitar;
  bool fresh_ = true;  // no set-up since restart
  float rate_ = 48000.0f;
  float brightness_ = 0.0f;
  float loop_a_ = 0.0f;
  float allpass_c_ = 0.0f;
  int stages_ = 1;
  float decay_e_ = 0.0f;
  // The string's decay: T60 is rate x (4.95 E + 0.05) samples, so a trip of P samples
  // round the loop loses 60 dB x P / (rate x T): decay_log2_ is log2 of the gain per sample
  // of delay. G, the gain each sample is written back with, also makes up what the loop's
  // filters lose at the fundamental (pluck_loop.hpp); it is made again (refresh_gain)
  // whenever the delay length or the settings move.
  float decay_log2_ = -9.965784f;
  float lowest_a_ = 0.0f;  // the loop-filter coefficient at the least damping
  float line_gain_ = 0.0f;
  float dc_coef_ = 0.0f;   // the DC blocker's R
  pluck_detail::TripCurve trip_curve_;  // G over the tuning fraction at the current length
  // The rate the line's length is worked out from: the rate stretched by the DC blocker's
  // lead (kDcTuneStretch).
  float tune_rate_ = 48000.0f;
  float tune_coef_ = 0.0f;   // fractional-delay allpass coefficient
  float tune_frac_ = 1.0f;   // delay of the tuning allpass (coefficient 0 = one sample)

  Line line1_;
  Line line2_;
  std::uint32_t line_len_ = 0;
  std::uint32_t delay_ = 8;
  std::uint32_t count_ = 0;

  std::array<Partial, kPluckMaxPartials> partials_{};
  std::size_t partial_count_ = 0;
  float click_amp_ = 0.0f;
  float click_decay_ = 0.0f;
  float click_phase_ = 0.0f;

  std::unique_ptr<PluckString> sub_;
  bool sub_active_ = false;
};

// Line storage for the pluck slot of every voice of an engine, made off the audio thread by
// the builder of a patch that switches the pluck oscillator on (an engine built without one
// holds no lines). A copy makes storage of its own of the same size, unfilled by the source.
struct PluckLineStock {
  PluckLineStock() = default;
  PluckLineStock(std::size_t count, float max_sample_rate);
  PluckLineStock(const PluckLineStock& other) : PluckLineStock(other.strings.size(), other.rate) {}
  PluckLineStock& operator=(const PluckLineStock& other) {
    if (this != &other) *this = PluckLineStock(other.strings.size(), other.rate);
    return *this;
  }
  PluckLineStock(PluckLineStock&&) noexcept = default;
  PluckLineStock& operator=(PluckLineStock&&) noexcept = default;

  std::vector<PluckString> strings;
  float rate = 0.0f;  // the rate the lines are sized for
};

// Derives the model's constants from the shape values (each floored at 0); a set sub flag
// brings in the sub model when none is in use yet (it is set up and excited), an existing
// sub model takes the same values. A struck model that is new or changes exciter gets a
// fresh partial list and is excited. Allocation-free.
void setup_pluck(PluckString& model, PluckExciter exciter, bool sub, float damping,
                 float brightness, float dispersion, float decay, float sample_rate);
inline void setup_pluck(PluckString& model, const PluckSettings& s, float sample_rate) {
  setup_pluck(model, s.exciter, s.sub, s.damping, s.brightness, s.dispersion, s.decay,
              sample_rate);
}

// The note-start excitation of one model (not its sub model): the same noise burst for
// every pluck, or the partial and click amplitudes of a struck body.
void excite_pluck(PluckString& model);

// One sample in [-1, 1] at `frequency` Hz.
float render_pluck(PluckString& model, float frequency);

// The oscillator's pluck sample: the model at `frequency`, mixed 0.85 : 0.65 with the sub
// model at half the frequency when `sub_flag` is set and a sub model is in use.
float render_pluck_source(PluckString& model, float frequency, bool sub_flag);
// n samples of render_pluck_source, sample i at frequency[i]; the same values, bit for bit,
// and the models left as n calls leave them. `out` may be `frequency` itself.
void render_pluck_source_block(PluckString& model, const float* frequency, bool sub_flag, float* out,
                               std::size_t n);

// One model of a group render: render_pluck_source_block(*model, frequency, sub_flag, out, n).
// A plain aggregate (no member defaults), so that a driver's array of them costs nothing until
// it fills one.
struct PluckGroupItem {
  PluckString* model;
  const float* frequency;
  bool sub_flag;
  float* out;
};
// Each item's render_pluck_source_block over n samples, bit for bit, the models left as those
// calls leave them; the items' models are distinct and their buffers apart. Guitar strings
// whose stage count stays over the n samples (n at most 64) run four at a time in vector
// lanes; every other item renders on its own.
void render_pluck_group(const PluckGroupItem* items, std::size_t count, std::size_t n);

}  // namespace moravox
