// User impulse responses for the amplifier rig's cabinet: a WAV file read into one mono
// channel at its own rate, kept in the application state, and installed in every engine as
// 512 taps prepared for the output's rate on the calling thread (never on the audio thread).
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.hpp"

namespace moravox {

struct ImpulseResponse {
  std::vector<float> samples;  // one channel: the mean of the file's channels
  float sample_rate = 0.0f;    // the file's rate, Hz
};

// The largest impulse-response file read.
inline constexpr std::size_t kImpulseResponseFileCap = 64 * 1024 * 1024;

// The samples of a WAV file's bytes: 8/16/24/32-bit integer PCM or 32-bit float, any channel
// count, the last "data" chunk cut at the end of the bytes. Errors: the reader's texts ("not
// a RIFF/WAVE file", "the file has no fmt chunk", ...).
std::expected<ImpulseResponse, std::string> parse_impulse_response(std::span<const std::uint8_t> bytes);

// Reads the file (regular files only, opened without blocking, at most 64 MiB). Errors:
// "cannot read {path}: {system error}" (or "...: the file is larger than 64 MiB"), then those
// of parse_impulse_response.
std::expected<ImpulseResponse, std::string> read_impulse_response(const std::filesystem::path& path);

// "300 samples at 48.0 kHz", or "512 of 44100 samples kept (44.1 kHz)" past 512 samples.
std::string describe_impulse_response(const ImpulseResponse& ir);

// Sends the response, prepared for `rate`, to the audio callback as a UserCabIr; false when
// no output takes commands.
bool send_impulse_response(AppState& state, const ImpulseResponse& ir, std::uint32_t rate);

// The page's command: reads the file, keeps it as the current response, installs it.
// Fails with the reader's text, or "no audio output to load the impulse response into" when
// no output runs (the response stays stored and goes with the next output start).
std::expected<std::string, std::string> load_amp_ir(AppState& state, std::string_view path);

// After an output (re)start: the stored response prepared again for the new rate and sent.
void resend_impulse_response(AppState& state, std::uint32_t rate);

}  // namespace moravox
