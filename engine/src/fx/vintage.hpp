// The rack's reverb: seven algorithms (three feedback-delay-network rooms, a shimmer that
// feeds a pitch-shifted copy of its tail back into such a network, two comb-and-allpass
// reverbs and the vintage plate tank) behind a shared pre-delay, stereo early reflections
// and input diffusion, and a shared tone, width and level stage.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "fx/lx224.hpp"

namespace moravox {

// Reverb type bytes.
enum class ReverbType : std::uint8_t {
  Room = 0,
  Hall = 1,
  Plate = 2,
  Chamber = 3,
  Moorer = 4,
  Shimmer = 5,
  Lx224 = 6,
};
inline constexpr int kReverbTypeCount = 7;
inline constexpr std::uint8_t kUnknownReverbType = 255;

// Type byte of a word, 255 when unknown (ASCII case-insensitive, exact length).
std::uint8_t parse_reverb_type(std::string_view word);
// Type byte of an older four-letter type word, 255 when it is none.
std::uint8_t legacy_reverb_type(std::string_view word);

// The reverb's fields of the effect parameter block, named and scaled as there.
struct ReverbSettings {
  bool reverbOn = false;
  std::uint8_t reverbType = 1;
  float reverbPredelay = 20.0f;      // ms, 0.5..250
  float reverbTime = 2.0f;           // s, 0.12..90
  float reverbSize = 64.0f;          // 0..128
  float reverbDiffusion = 64.0f;     // 0..128
  float reverbDensity = 64.0f;       // 0..128
  float reverbErLevel = 64.0f;       // 0..128
  float reverbModDepth = 32.0f;      // 0..128
  float reverbModRate = 0.6f;        // Hz, 0.05..8
  float reverbWidth = 128.0f;        // 0..128
  float reverbTone = 0.0f;           // -64..64
  float reverbHiDamp = 32.0f;        // 0..128
  float reverbLoDamp = 16.0f;        // 0..128
  float reverbMix = 25.0f;           // percent, 0..100
  float reverbShimmerPitch = 12.0f;  // semitones, -24..24
  bool reverbShimmerFat = false;
};

// Makeup gain (linear) of a type at a reverb time (seconds).
float reverb_makeup(std::uint8_t type, float reverb_time);

// Tone stage of the wet signal: mode -1 low-pass, +1 "x minus low-pass", 0 none.
struct ReverbTone {
  int mode = 0;
  float corner_hz = 0.0f;
};
ReverbTone reverb_tone(float tone);

// Shimmer pitch ratios q1, q2, q3 of a pitch in semitones.
std::array<float, 3> shimmer_ratios(float pitch);

// Granular pitch shifter of the shimmer feedback: eight Hann-windowed grains read from a
// circular buffer at a smoothed ratio.
class GrainShifter {
 public:
  static constexpr int kGrains = 8;

  // The buffer holds what the grains can reach: a grain starts 5n ± jitter samples behind
  // the write point and reads n samples on while the write point moves n on, so nothing is
  // read from more than 6n + jitter samples back. `buffer_length` above that (tests) gives
  // the same output.
  GrainShifter(float fs, float grain_ms, float jitter_ms, int buffer_length = 0);
  static int reach_length(float fs, float grain_ms, float jitter_ms);

  void set_target_ratio(float ratio) { target_ = ratio; }
  float target_ratio() const { return target_; }
  float ratio() const { return ratio_; }
  int grain_length() const { return n_; }
  // Silences the buffer and restarts the grains; the ratios are kept.
  void clear();

  float process(float x);

  SampleBuffer& storage() { return buf_; }
  const SampleBuffer& storage() const { return buf_; }
  // Swaps the whole buffer with `other` and restarts the grains on it (as clear does).
  // Allocates and frees nothing.
  void exchange_storage(SampleBuffer& other) noexcept;

 private:
  struct Grain {
    float countdown = 0.0f;
    int offset = 0;
    float phase = 0.0f;
    int start = 0;
  };

  int n_;
  int size_;
  SampleBuffer buf_;
  bool written_ = false;  // since the last clear
  std::shared_ptr<const std::vector<float>> window_;  // shared between shifters
  std::array<Grain, kGrains> grains_{};
  int write_ = 0;
  int base_offset_;
  int jitter_;
  int restart_period_;
  int restart_counter_ = 0;
  float target_ = 1.0f;
  float ratio_ = 1.0f;
  std::uint32_t rng_ = 12648430u;
};

class Reverb {
 public:
  // Highest rate whose lines are allocated; rates are held to kMinRate..kMaxRate.
  static constexpr float kMinRate = 8000.0f;
  static constexpr float kMaxRate = 192000.0f;

  // The lines that depend on the type (the network, the combs, the shimmer's shifters and
  // the vintage tank) are held either for every type at once, as this constructor builds
  // them, or for one type only: a rack built for a patch (fx/rack_lines.cpp) gives them
  // storage for the type the patch selects, and a later change of type brings the new
  // type's storage through take_lines. The type-independent lines (pre-delay, early
  // reflections, input and output allpasses) are held for every type.
  static constexpr std::uint8_t kEveryType = 254;
  static constexpr std::size_t kTypedLineCount = 8 + 8 + 3 + VintagePlateTank::kLineCount;
  using TypedSizes = std::array<std::size_t, kTypedLineCount>;

  // Builds every line for the longest type at `fs` and sets the hall type.
  explicit Reverb(float fs);

  // Sizes of the typed lines (network, combs, shifters, tank, in that order) that `type`
  // uses at this unit's rate, 0 for those it does not use; kEveryType: the longest of all.
  TypedSizes typed_line_sizes(std::uint8_t type) const;
  // The type the typed lines are held for (kEveryType: all of them).
  std::uint8_t lines_type() const { return lines_for_; }
  // Whether the typed lines are in place for `type`.
  bool has_lines_for(std::uint8_t type) const;
  // Moves in typed lines for `type` from `stock` (buffers of exactly typed_line_sizes, the
  // empty ones included): each typed line swaps places with a stock buffer, so the previous
  // storage leaves in the stock. All or nothing; allocates and frees nothing. The lines
  // start cleared at the next sample. Answers has_lines_for(type).
  bool take_lines(std::uint8_t type, std::span<SampleBuffer> stock) noexcept;
  // Builds the typed lines for `type` when they are not in place. Allocates and frees.
  void provision_lines(std::uint8_t type);

  // Per-block set-up: derives the block's values from the settings. They take effect at
  // the next sample the unit processes (a type change rebuilds the lines there).
  void prepare(const ReverbSettings& settings);

  // Adds the wet signal to one stereo sample at the slot.
  void process(float& l, float& r);

  // Rebuilds the lines for a type (new lengths, cleared content); allocates nothing. A type
  // whose lines are not held keeps the current type.
  void set_type(std::uint8_t type);
  std::uint8_t type() const { return type_; }
  float sample_rate() const { return fs_; }

  // Inspection for tests.
  float network_gain(int k) const { return net_gain_[static_cast<std::size_t>(k)]; }
  const VintagePlateTank& tank() const { return tank_; }
  const GrainShifter& shifter(int i) const { return shifters_[static_cast<std::size_t>(i)]; }

  // Walks the storage of the lines every type shares (each buffer once), for building it
  // after the unit.
  template <typename F>
  void for_each_shared_line(F&& f) {
    for (auto* l : {&predelay_, &er_a_, &er_b_}) f(l->storage());
    for (auto& l : in_ap_) f(l.storage());
    for (auto& l : out_ap_l_) f(l.storage());
    for (auto& l : out_ap_r_) f(l.storage());
  }

 private:
  static constexpr int kLines = 8;
  static constexpr int kInputAllpasses = 4;
  static constexpr int kOutputAllpasses = 4;

  // Values derived once per block.
  struct Block {
    std::uint8_t type = 1;
    float predelay = 1.0f;   // samples
    float size = 1.0f;       // s
    float time = 2.0f;       // T, seconds
    float high_damp = 0.0f;  // h
    float low_cut = 60.0f;   // fL, Hz
    float diffusion = 0.5f;  // gd
    float density = 0.5f;
    float er_level = 0.0f;   // e
    float mod_depth = 0.0f;  // m
    float mod_rate = 0.6f;   // r
    float width = 1.0f;
    float wet = 0.0f;
    ReverbTone tone{};
    float tone_k = 0.0f;
    std::array<float, 3> ratios{1.0f, 1.0f, 1.0f};
    bool fat = false;
    VintagePlateConfig tank{};
  };

  const SampleBuffer& typed_storage(std::size_t slot);
  void exchange_typed(std::size_t slot, SampleBuffer& other) noexcept;
  bool lines_fit(std::uint8_t type) const { return lines_for_ == kEveryType || lines_for_ == type; }

  void apply_block();
  // Every line and filter memory back at rest, for a unit whose state is no longer finite.
  void clear_memory();
  void process_network(float d, float& tl, float& tr);
  void process_combs(float d, float& tl, float& tr);
  void clear_shimmer();
  float shimmer_feedback(float tl, float tr);

  float fs_;
  std::uint8_t type_ = 1;
  std::uint8_t lines_for_ = kEveryType;
  bool lines_changed_ = false;  // new typed storage: the type is set up again
  bool pending_ = false;
  Block block_{};

  // Shared front end, built once and never rebuilt.
  reverb_detail::Line predelay_;
  reverb_detail::Line er_a_, er_b_;

  std::array<reverb_detail::Line, kInputAllpasses> in_ap_{};
  std::array<int, kInputAllpasses> in_ap_read_{};

  std::array<reverb_detail::Line, kLines> net_{};
  std::array<float, kLines> net_a_{}, net_b_{};
  std::array<float, kLines> net_delay_{};  // nominal D_k
  std::array<float, kLines> net_gain_{};
  float net_kh_ = 1.0f, net_kl_ = 0.0f;

  std::array<reverb_detail::Line, kLines> comb_{};
  std::array<float, kLines> comb_a_{}, comb_b_{};
  std::array<float, kLines> comb_delay_{};  // (length - 8)/2·s
  std::array<float, kLines> comb_delay_scaled_{};
  std::array<float, kLines> comb_gain_{};
  float comb_k1_ = 1.0f, comb_k2_ = 0.0f;

  std::array<reverb_detail::Line, kOutputAllpasses> out_ap_l_{}, out_ap_r_{};
  int out_ap_count_ = 4;

  float mod_phase_ = 0.0f;
  float mod_amount_ = 0.0f;       // network modulation, samples
  float comb_mod_amount_ = 0.0f;  // comb modulation, samples

  // Shimmer.
  std::array<GrainShifter, 3> shifters_;
  float shim_hp_ = 0.0f, shim_lp_ = 0.0f, shim_out_lp_ = 0.0f, shim_fb_ = 0.0f;
  float shim_k_hp_ = 0.0f, shim_k_lp_ = 0.0f, shim_k_out_ = 0.0f;
  float shim_pitch_next_ = 0.0f;
  float shim_pitch_ = 0.0f, shim_damp_ = -1.0f;  // last applied (for retargeting)
  bool shim_fat_ = false;

  float tone_l_ = 0.0f, tone_r_ = 0.0f;

  VintagePlateTank tank_;
  bool tank_configure_ = false;
};

}  // namespace moravox
