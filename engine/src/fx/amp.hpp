// The amplifier rig of the effects rack: noise gate, stomp-box pedal, preamp voicing with
// cascaded stages, tone stack, power stage with supply sag, presence/depth, speaker
// saturation and a 512-tap cabinet. The non-linear part runs oversampled four times.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace moravox {

// ---- Word tables ----------------------------------------------------------------------
inline constexpr std::uint8_t kAmpWordUnknown = 255;
inline constexpr int kAmpPedalCount = 9;
inline constexpr int kAmpModelCount = 12;
inline constexpr int kAmpCabCount = 9;
inline constexpr std::uint8_t kAmpModelJc120 = 10;
inline constexpr std::uint8_t kAmpCabUser = 8;
inline constexpr std::uint8_t kAmpCabV30 = 3;

// A word in (ASCII case-insensitive, exact otherwise), its table value out; kAmpWordUnknown
// (255) if unknown.
std::uint8_t parse_amp_pedal(std::string_view word);
std::uint8_t parse_amp_model(std::string_view word);
std::uint8_t parse_amp_cab(std::string_view word);
// A value in, its word out; values past the table give the table's last word.
std::string_view amp_pedal_name(std::uint8_t value);
std::string_view amp_model_name(std::uint8_t value);
std::string_view amp_cab_name(std::uint8_t value);

// ---- Settings -------------------------------------------------------------------------
// The rig's settings as the rack hands them over; field names follow the effect settings.
struct AmpParams {
  float ampDrive = 64.0f;
  float ampPedalDrive = 40.0f;
  float ampPedalTone = 0.0f;
  float ampPedalLevel = 0.0f;
  float ampBass = 0.0f;
  float ampMid = 0.0f;
  float ampTreble = 0.0f;
  float ampPresence = 0.0f;
  float ampDepth = 40.0f;
  float ampMaster = 96.0f;
  float ampSag = 64.0f;
  float ampSpeaker = 40.0f;
  float ampGate = 0.0f;
  float ampOut = 0.0f;
  std::uint8_t model = 0;    // 0..11
  std::uint8_t pedal = 0;    // 0..8
  std::uint8_t cabinet = 3;  // 0..8
  bool ampCascade = true;

  // Field-by-field; a NaN field never compares equal.
  bool operator==(const AmpParams&) const = default;
};

// The rig's defaults ("tweed", no pedal, "v30"), which the effect settings start from too.
inline constexpr AmpParams kAmpDefaults{};

// ---- Filters shared with other units --------------------------------------------------
// Fourth-order Butterworth low-pass in 32-bit float (two biquads). `retune` redesigns only
// when the cutoff moved by more than a semitone, so it can be called every sample.
class ButterworthLp4 {
 public:
  // Designs for `cutoff` (held to 20 Hz .. 0.45 of the rate) whatever it was before.
  void design(float sample_rate, float cutoff);
  void retune(float sample_rate, float cutoff);
  float process(float x);
  void reset();
  float cutoff() const { return last_cutoff_; }

 private:
  struct Section {
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
  };
  std::array<Section, 2> sections_{};
  float last_cutoff_ = 0.0f;
};

// ---- Cabinets -------------------------------------------------------------------------
inline constexpr int kCabinetTaps = 512;
using CabinetIr = std::array<float, kCabinetTaps>;

// The synthesized response of cabinet row 0..7 at `sample_rate` (rows past 7 give row 7).
CabinetIr synth_cabinet_ir(int row, double sample_rate);

// A user impulse response resampled to the rig's rate, cut or padded to 512 taps and
// normalised. It is prepared away from the audio thread and installed by value.
struct UserCabinetIr {
  CabinetIr taps{};
  bool present = false;
};
UserCabinetIr prepare_user_cab_ir(std::span<const float> samples, double ir_rate, double rig_rate);

// One channel's 512-tap convolution with a circular history.
class CabinetConvolver {
 public:
  void load(const CabinetIr& ir);
  float step(float x);
  // Silences the history; the response stays.
  void clear();
  const CabinetIr& response() const { return ir_; }

 private:
  CabinetIr ir_{};
  std::array<float, 2 * kCabinetTaps> history_{};  // mirrored so the sum reads contiguously
  int index_ = 0;
};

// ---- The rig --------------------------------------------------------------------------
class AmpRig {
 public:
  // `oversample` is 4 in the product; 1 is accepted so tests can measure what the
  // oversampling buys.
  explicit AmpRig(double sample_rate, int oversample = 4);

  // One stereo block; `mix_percent` is the slot's ampMix (0..100).
  void process(float* left, float* right, int frames, const AmpParams& params, float mix_percent);
  // One stereo sample (the rack's per-sample slot call).
  void process_sample(float& left, float& right, const AmpParams& params, float mix_percent);

  // Installs a prepared user response; heard at once when the configured cabinet is "user".
  void set_user_cabinet(const UserCabinetIr& ir);
  void load_cabinet(std::uint8_t value);

  double sample_rate() const { return fs_; }
  std::uint8_t loaded_cabinet() const { return loaded_cab_; }
  const AmpParams& configured() const { return params_; }
  const UserCabinetIr& user_cabinet() const { return user_; }
  int preamp_stages() const { return stage_count_; }
  float gate_gain() const { return gate_gain_; }
  const CabinetConvolver& convolver(int channel) const { return conv_[channel & 1]; }

 private:
  struct Biquad {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0, z1 = 0, z2 = 0;
    float run(float x) {
      const double xd = x;
      const double y = b0 * xd + z1;
      z1 = b1 * xd - a1 * y + z2;
      z2 = b2 * xd - a2 * y;
      return static_cast<float>(y);
    }
    void clear() { z1 = z2 = 0.0; }
  };
  struct OnePoleHp {
    double lp = 0.0, c = 1.0;
    float run(float x) {
      lp = lp + (x - lp) * c;
      return static_cast<float>(x - lp);
    }
  };
  struct DcBlocker {
    double x1 = 0.0, y1 = 0.0, r = 0.0;
    float run(float x) {
      const double y = x - x1 + r * y1;
      x1 = x;
      y1 = y;
      return static_cast<float>(y);
    }
  };
  struct Channel {
    std::array<Biquad, 2> interp{}, decim{};
    Biquad pedal_hp, pedal_mid, pedal_lp, bright, voice, pre_lp, bass, mid, treble;
    OnePoleHp input_hp;
    std::array<OnePoleHp, 3> stage_hp{};
    DcBlocker dc1, dc2;
    float sag = 1.0f;
    OnePoleHp post_hp;
    Biquad post_lp, presence, depth;
  };

  void configure(const AmpParams& p);
  float pedal_shape(float x) const;
  void run_sample(float& left, float& right, float mix_percent);
  // Puts one channel's filter, supply and cabinet memories back at rest.
  void clear_channel(int c);
  float oversampled_chain(Channel& ch, float x);

  double fs_;
  double osr_;
  int factor_;
  AmpParams params_{};
  bool configured_once_ = false;
  std::array<Channel, 2> ch_{};
  std::array<CabinetConvolver, 2> conv_{};
  UserCabinetIr user_{};
  std::uint8_t loaded_cab_ = 255;

  // Values derived from the settings at configuration.
  int stage_count_ = 1;
  float stage_gain_ = 1.0f;
  float stage_t_ = 0.5f, stage_k_ = 2.0f, stage_bias_ = 0.1f;
  float power_k_ = 2.0f, power_b_ = 0.7f;
  float pedal_level_ = 1.0f;
  float pedal_offset_ = 0.0f;
  float pedal_d_ = 0.0f, pedal_t_ = 0.0f;
  float sag_amount_ = 0.0f, sag_attack_ = 0.0f, sag_release_ = 0.0f;
  float gate_threshold_ = 0.0f, gate_coef_ = 0.0f;
  bool gate_bypass_ = true;
  float speaker_s_ = 0.0f, speaker_d_ = 1.4f;
  float out_target_ = 1.0f, out_gain_ = 1.0f;
  float gate_level_ = 0.0f, gate_gain_ = 1.0f;
};

}  // namespace moravox
