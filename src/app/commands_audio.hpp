// The audio device, configuration, status and meter commands, and the readers of the
// running output's published levels that they share.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "moravox_engine.hpp"

namespace moravox {

// The generator's status as the meters show it ("gen").
struct GenMeterStatus {
  std::uint32_t seed = 0;
  std::int32_t root = 0;
  std::uint32_t mode = 0;
  float bpm = 0.0f;
  bool playing = false;
  std::uint64_t beat = 0;
  std::vector<float> levels;
};

// The classical player's status as the meters show it ("cls").
struct ClsMeterStatus {
  std::uint32_t seed = 0;
  std::uint32_t style = 0;
  std::uint32_t ensemble = 0;
  std::int32_t tonic = 0;
  bool minor = false;
  std::int32_t local_tonic = 0;
  bool local_minor = false;
  std::string kind;
  std::uint32_t movement = 0;
  std::uint32_t section = 0;
  std::string chord;
  std::uint32_t bar = 0;
  std::uint32_t bars = 0;
  float bpm = 0.0f;
  std::int64_t tick = 0;
  bool playing = false;
  float level = 0.0f;
  std::vector<float> levels;
  std::uint32_t load_done = 0;
  std::uint32_t load_total = 0;
  std::uint32_t ready = 0;
};

// Readers of the running output's blocks; none fails (idle values without an output, with a
// broken lock or, for the drum box, with its block busy).
std::vector<float> read_osc_levels(AppState& state);
std::vector<float> read_voice_levels(AppState& state);
std::array<float, 2> read_master_vu(AppState& state);
std::array<std::uint8_t, 8> read_sequencer_steps(AppState& state);
DrumStatus read_drum_status(AppState& state);
// Until the players publish their own status these give the idle status of the settings.
GenMeterStatus read_gen_status(AppState& state);
ClsMeterStatus read_cls_status(AppState& state);

// The movement name of a style (row, above 3 taking 3) and movement kind (above 2 taking 2).
std::string_view movement_kind_name(std::uint32_t style, std::uint64_t kind);

// The candidate rates `audio_options` may list, in order.
inline constexpr std::array<std::uint32_t, 6> kCandidateRates = {44100, 48000, 88200, 96000, 176400, 192000};

namespace commands {

CommandAnswer list_audio_devices(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer audio_options(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_audio_device(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer set_audio_config(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer audio_status(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer meters(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer osc_levels(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer voice_levels(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer master_vu(AppState&, CommandArgs&, const CommandEntry&);
CommandAnswer audio_scope(AppState&, CommandArgs&, const CommandEntry&);

}  // namespace commands
}  // namespace moravox
