// The set-up of one voice block, worked out before its first sample: which modulators and
// routes run, which oscillators the sample loop visits and the mixer takes, the FM section's
// links, the gains and factors that stay constant for the block, and which fast forms the
// block may take. The stages (voice_stages.hpp) read it and never change it.
//
// plan_voice_block only reads the voice: a block's plan can be built and checked on its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "modulation/modmatrix.hpp"
#include "oscillators/osc.hpp"
#include "voice/voice.hpp"
#include "wavetables/mip.hpp"

namespace moravox {

// How the lane form of the oscillator pass reads a plain wave.
enum class LaneWaveKind : std::uint8_t {
  General = 0,  // sine and wavetables: the general read
  OneTable = 1, // saw or triangle from its mip table
  Pulse = 2,    // pulse from the saw mip table
};

struct VoicePlan {
  // ---- Length: a fade that ends the voice inside the block stops it after the sample where
  // the fade gain reaches 0 (that sample is rendered but not counted).
  std::size_t n_run = 0;
  bool fade_ends = false;

  // ---- Modulation: the compiled routes and their block-constant source values, the LFO
  // direct destinations, and which modulators must run.
  ModSourceValues src{};
  CompiledMatrix matrix;
  CompiledLfoDirect direct;
  // The routes the matrix was compiled from, whether this block's are the same, and whether
  // the sum slots below were ever planned (a plan is reused block after block, voice after
  // voice: what only the routes and the direct destinations decide is kept while they hold).
  ModRouteTable routes_seen{};
  bool routes_same = false;
  bool slots_planned = false;
  std::array<bool, kVoiceEnvCount> env_needed{};
  std::array<bool, kVoiceLfoCount> lfo_needed{};
  std::array<bool, kVoiceLfoCount> lfo_controlled{};  // some route moves its rate, level or depth
                                                      // from sample to sample
  // The control sums of each LFO that runs ahead (0 unless routes of block constants set them).
  struct LfoControlSums {
    float rate = 0.0f;
    float level = 0.0f;
    float depth = 0.0f;
  };
  std::array<LfoControlSums, kVoiceLfoCount> free_ctl{};

  // The sum slots: the direct destinations' slots (cleared each chunk), the routes that
  // control an LFO (run with the LFOs) and the others (run as columns). A slot's first writer
  // sets it, later ones add in route order.
  std::array<std::uint16_t, 5> direct_slots{};
  std::size_t direct_slot_count = 0;
  std::array<CompiledMatrix::Entry, kMaxModRoutes> ctl_routes{};
  std::array<bool, kMaxModRoutes> ctl_first{};
  std::size_t ctl_count = 0;
  std::array<CompiledMatrix::Entry, kMaxModRoutes> col_routes{};
  std::array<bool, kMaxModRoutes> col_first{};
  std::size_t col_count = 0;
  // The column routes slot by slot (each slot's in route order): indices into col_routes.
  std::array<std::uint8_t, kMaxModRoutes> col_by_slot{};
  std::array<bool, mod_sum::kCount> slot_taken{};    // some writer at all
  std::array<bool, mod_sum::kCount> slot_written{};  // a column writer (direct or column route)
  std::array<bool, mod_sum::kCount> slot_still{};    // its column holds one value over a chunk
  std::array<bool, kVoiceLfoCount> lfo_uni_read{};   // some route reads the LFO's unipolar form
  std::array<bool, kVoiceEnvCount> env_route_read{};  // some route reads the envelope's column
  std::array<bool, kVoiceEnvCount> env_col_read{};    // some stage does (routes, filters)

  // ---- What the chunk loop visits.
  std::array<std::uint8_t, kVoiceEnvCount> env_list{};  // envelopes 1..5 it steps
  std::size_t env_list_count = 0;
  std::array<std::uint8_t, kVoiceMeterCount> own_env_list{};  // oscillators' and noises' own
  std::size_t own_env_count = 0;
  std::array<std::uint8_t, kVoiceLfoCount> free_lfos{};  // no route controls them
  std::size_t free_lfo_count = 0;
  std::array<std::uint8_t, kVoiceLfoCount> ctl_step{};  // controlled and needed
  std::size_t ctl_step_count = 0;
  std::array<std::uint8_t, kVoiceLfoCount> ctl_idle{};  // controlled, output unused
  std::size_t ctl_idle_count = 0;
  // The LFO control sums may run as columns ahead of the controlled LFOs: no route that
  // controls an LFO reads a controlled LFO's output.
  bool ctl_sums_ahead = false;

  std::array<std::uint8_t, kVoiceOscCount> on_order{};  // oscillators on, processing order
  std::size_t on_count = 0;
  std::array<std::uint8_t, kVoiceOscCount> mix_list{};  // what the mixer takes, ascending
  std::size_t mix_count = 0;
  std::array<std::uint8_t, kVoiceOscCount> wave_mix_list{};  // the plain waves among them
  std::size_t wave_mix_count = 0;
  std::array<std::uint8_t, kVoiceOscCount> source_list{};  // on, not a plain wave
  std::size_t source_count = 0;
  std::array<std::uint8_t, kVoiceOscCount> six_op_list{};  // the six-operator ones
  std::size_t six_op_count = 0;
  std::array<std::uint8_t, kVoiceNoiseCount> noise_on_list{};
  std::size_t noise_on_count = 0;

  // ---- FM section: wave-source modulators in processing order, the carriers each feeds
  // (ascending), the last pulse-width modulator and the pulse carriers it reaches, and each
  // carrier's share of a modulator.
  std::array<std::uint8_t, kVoiceOscCount> fm_mods{};
  std::size_t fm_mod_count = 0;
  std::array<std::array<std::uint8_t, kVoiceOscCount>, kVoiceOscCount> fm_links{};
  std::array<std::size_t, kVoiceOscCount> fm_link_count{};
  int pw_mod = -1;
  std::array<std::uint8_t, kVoiceOscCount> pw_carriers{};
  std::size_t pw_carrier_count = 0;
  std::array<float, kVoiceOscCount> share{};
  bool pd_possible = false;  // a phase-distortion modulator is in the FM pass

  // ---- Block constants.
  float drive_coeff = 0.0f;  // drive followers, 30 ms
  std::array<float, kVoiceOscCount> osc_vp{};  // velocity x pressure factor
  // The settings the front's oscillator columns read, copied from the playing oscillators'
  // records once a block (the records lie far apart; these few sit together).
  struct OscFront {
    float initial_level = 0.0f;
    float env_level = 0.0f;
    float level = 0.0f;
    float increment = 0.0f;
    EnvSource env_source = EnvSource::Env1;
    bool super = false;
  };
  std::array<OscFront, kVoiceOscCount> osc_front{};
  std::array<float, kVoiceOscCount> osc_gain_l{};
  std::array<float, kVoiceOscCount> osc_gain_r{};
  std::array<SuperVoiceGains, kVoiceOscCount> super_gains{};
  // The super mix each oscillator's gains above were worked out for (NaN: none yet).
  std::array<float, kVoiceOscCount> super_mix_key = [] {
    std::array<float, kVoiceOscCount> k{};
    k.fill(std::numeric_limits<float>::quiet_NaN());
    return k;
  }();
  std::array<float, kVoiceOscCount> super_spread{};
  std::array<bool, kVoiceOscCount> super_detune_moves{};
  std::array<float, kVoiceNoiseCount> noise_pat{};
  std::array<float, kVoiceNoiseCount> noise_vel{};
  std::array<float, kVoiceNoiseCount> noise_gain{};
  bool level_direct = false;  // an LFO's direct destination scales the amplitude
  double mix_m = 0.0;
  float amp_vel = 0.0f;
  float amp_pat = 0.0f;
  float amp_init = 0.0f;
  float d_key = 0.0f;
  float a_key = 0.0f;
  bool d_kind_drives = false;
  float ring_step = 0.0f;
  // The settings the two powers above were worked out for.
  float drive_coeff_key = std::numeric_limits<float>::quiet_NaN();
  float ring_step_key = std::numeric_limits<float>::quiet_NaN();
  float drive_gain = 1.0f;
  float analog_hi = 0.0f;
  bool pan_moves = false;  // else the output pan gains below hold
  float fixed_out_l = 0.0f;
  float fixed_out_r = 0.0f;
  bool d_on = false;
  bool a_on = false;
  const MipTable* saw = nullptr;  // from the voice's shared tables (null without them)
  const MipTable* tri = nullptr;

  // ---- The lane form of the oscillator pass: for layouts whose modulators all work in phase
  // or frequency mode. Its per-oscillator rows and the plain waves it reads (on, in order).
  bool lanes_front = false;
  // The lane form's blocks with no modulator at all: each oscillator runs its chunk on its
  // own (front_waves_apart), with the wave kinds below.
  bool waves_apart = false;
  bool ratio_moves = false;  // a route moves some oscillator's ratio
  // The lane form's blocks whose modulators no modulator reaches: the chunk runs in stages
  // (front_waves_staged).
  bool fm_staged = false;
  alignas(16) std::array<std::int32_t, kVoiceOscCount> lane_on{};
  alignas(16) std::array<float, kVoiceOscCount> lane_inc{};
  alignas(16) std::array<float, kVoiceOscCount> lane_share{};
  alignas(16) std::array<std::array<std::int32_t, kVoiceOscCount>, kVoiceOscCount> lane_link{};
  std::array<bool, kVoiceOscCount> lane_phase_mode{};
  std::array<std::uint8_t, kVoiceOscCount> lane_waves{};
  std::size_t lane_wave_count = 0;
  std::array<LaneWaveKind, kVoiceOscCount> lane_kind{};
};

// The plan of the voice's next block of n samples (n already 0 for a voice without a usable
// rate). Reads the voice only.
void plan_voice_block(const Voice& v, std::size_t n, VoicePlan& plan);

}  // namespace moravox
