/*
 * Builds the status reply in two steps: a snapshot copied out of the application state, then JSON
 * written from that copy through the records below. The snapshot settles on the first that holds
 * of three outcomes: an output that stopped on an error, a running output, or no output with its
 * start-up error. MIDI is filled in first, so all three carry it.
 */
#include "audio/audio_status.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

#include "audio/audio_thread.hpp"
#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "json/optional_codec.hpp"
#include "midi/midi_ports.hpp"

namespace moravox {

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
      status.midi.device = (*ports)->connected;
      status.midi.inputs = (*ports)->inputs;
    }
  }

  // Held until return, so the runtime stays in place while its blocks are read. The fault, scope
  // and start-error locks are taken inside this one; code that needs several must keep that order.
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
      // Loaded once, so the frame count reported is the same one the samples are copied for.
      status.frames = blocks.scope_frames.load(std::memory_order_acquire);
      std::vector<float> samples;
      {
        // The lock covers the copy alone; the peak is worked out after its release.
        std::lock_guard<std::mutex> ring(blocks.scope_mutex);
        samples = copy_scope_samples(blocks.scope, status.frames);
      }
      float peak = 0.0f;
      for (const float v : samples) {
        // NaN samples are passed over, but an infinity becomes the peak and is then written as
        // null. Samples 0.2 and -0.7 give 0.7.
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
  // Reached only without an output or when its slot gave no lock.
  if (auto error = state.audio_start_error.lock()) status.error = **error;
  return status;
}

const json::Record<AudioMidiStatus>& json_record(std::type_identity<AudioMidiStatus>) {
  static const json::Record<AudioMidiStatus> record("AudioMidiStatus", json::field("device", &AudioMidiStatus::device),
                                                    json::field("inputs", &AudioMidiStatus::inputs));
  return record;
}

const json::Record<AudioStatus>& json_record(std::type_identity<AudioStatus>) {
  static const json::Record<AudioStatus> record(
      "AudioStatus", json::field("running", &AudioStatus::running), json::field("device", &AudioStatus::device),
      json::field("sampleRate", &AudioStatus::sample_rate), json::field("channels", &AudioStatus::channels),
      json::field("bufferFrames", &AudioStatus::buffer_frames), json::field("error", &AudioStatus::error),
      json::field("frames", &AudioStatus::frames),
      // A peak that is not finite is null here, not the stand-in patches write.
      json::field("peak", &AudioStatus::peak).write_with([](std::string& out, const float& v) { append_reply_f32(out, v); }),
      json::field("midi", &AudioStatus::midi));
  return record;
}

std::string write_audio_status_json(const AudioStatus& status) { return json::record_of<AudioStatus>().to_json(status); }

}  // namespace moravox
