// The audio and MIDI status the page's status line shows, made per request from the
// application state and the running output's scope ring.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "app/app_state.hpp"
#include "json/record.hpp"

namespace moravox {

// The MIDI input as the status answer shows it.
struct AudioMidiStatus {
  std::optional<std::string> device;
  std::vector<std::string> inputs;
};
const json::Record<AudioMidiStatus>& json_record(std::type_identity<AudioMidiStatus>);

struct AudioStatus {
  bool running = false;
  std::optional<std::string> device;
  std::uint32_t sample_rate = 0;
  std::uint16_t channels = 0;
  std::optional<std::uint32_t> buffer_frames;  // a fixed request only
  std::optional<std::string> error;            // the start-up error, only without an output
  std::uint64_t frames = 0;
  float peak = 0.0f;
  AudioMidiStatus midi;
};
const json::Record<AudioStatus>& json_record(std::type_identity<AudioStatus>);

// Never fails: a broken lock gives the value that stands for nothing.
AudioStatus snapshot_audio_status(AppState& state);

// {"running","device","sampleRate","channels","bufferFrames","error","frames","peak",
//  "midi":{"device","inputs"}} in that order; a peak that is not finite is null.
std::string write_audio_status_json(const AudioStatus& status);

// A float of a reply: its shortest form, or null when it is not finite.
void append_reply_f32(std::string& out, float value);
void append_reply_f64(std::string& out, double value);

}  // namespace moravox
