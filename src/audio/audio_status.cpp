#include "audio/audio_status.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/audio_thread.hpp"
#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "midi/midi_ports.hpp"

namespace moravox {

namespace {

void append_optional_string(std::string& out, const std::optional<std::string>& text) {
  if (text) {
    json::append_json_string(out, *text);
  } else {
    out += "null";
  }
}

}  // namespace

void append_reply_f32(std::string& out, float value) {
  if (std::isfinite(value)) {
    json::append_f32(out, value);
  } else {
    out += "null";
  }
}

void append_reply_f64(std::string& out, double value) {
  if (std::isfinite(value)) {
    json::append_f64(out, value);
  } else {
    out += "null";
  }
}

AudioStatus snapshot_audio_status(AppState& state) {
  AudioStatus status;
  if (state.midi_ports) {
    if (auto ports = state.midi_ports->lock()) {
      status.midi_device = (*ports)->connected;
      status.midi_inputs = (*ports)->inputs;
    }
  }

  auto slot = state.audio.lock();
  std::optional<std::string> stopped_by;
  if (slot && **slot && (***slot).blocks) {
    std::lock_guard<std::mutex> held((***slot).blocks->fault_mutex);
    stopped_by = (***slot).blocks->stopped_by;
  }
  if (stopped_by) {
    // The stream ended on an error; the watchdog opens it again.
    status.error = std::move(stopped_by);
    return status;
  }
  if (slot && **slot) {
    const AudioRuntime& rt = ***slot;
    status.running = true;
    if (rt.blocks) {
      AudioBlocks& blocks = *rt.blocks;
      status.frames = blocks.scope_frames.load(std::memory_order_acquire);
      std::vector<float> samples;
      {
        std::lock_guard<std::mutex> ring(blocks.scope_mutex);
        samples = copy_scope_samples(blocks.scope, status.frames);
      }
      float peak = 0.0f;
      for (const float v : samples) {
        if (std::isnan(v)) continue;
        peak = std::max(peak, std::fabs(v));
      }
      status.peak = peak;
    }
    status.device = rt.device_name;
    status.sample_rate = rt.sample_rate;
    status.channels = rt.channels;
    status.buffer_frames = rt.buffer.frames;
    return status;
  }
  if (auto error = state.audio_start_error.lock()) status.error = **error;
  return status;
}

std::string write_audio_status_json(const AudioStatus& status) {
  std::string out = "{\"running\":";
  out += status.running ? "true" : "false";
  out += ",\"device\":";
  append_optional_string(out, status.device);
  out += ",\"sampleRate\":";
  json::append_u64(out, status.sample_rate);
  out += ",\"channels\":";
  json::append_u64(out, status.channels);
  out += ",\"bufferFrames\":";
  if (status.buffer_frames) {
    json::append_u64(out, *status.buffer_frames);
  } else {
    out += "null";
  }
  out += ",\"error\":";
  append_optional_string(out, status.error);
  out += ",\"frames\":";
  json::append_u64(out, status.frames);
  out += ",\"peak\":";
  append_reply_f32(out, status.peak);
  out += ",\"midi\":{\"device\":";
  append_optional_string(out, status.midi_device);
  out += ",\"inputs\":[";
  for (std::size_t i = 0; i < status.midi_inputs.size(); ++i) {
    if (i) out.push_back(',');
    json::append_json_string(out, status.midi_inputs[i]);
  }
  out += "]}}";
  return out;
}

}  // namespace moravox
