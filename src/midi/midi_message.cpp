/*
 * Decodes one complete MIDI message and sends it on to the engine, the page and the controller
 * maps. System messages are handled first because they carry no channel; channel messages then
 * pass the channel filter and are split by type. Notes and controllers reach the engine before
 * learn mode or a map sees them. Clock ticks feed a smoothed tempo estimate kept in the shared
 * context. Each parameter read takes and releases its own lock, so no lock is held while a command
 * is posted.
 */
#include "midi/midi_message.hpp"

#include <algorithm>
#include <charconv>
#include <string>

#include "json/json_number.hpp"
#include "json/record.hpp"
#include "midi/midi_cc.hpp"

namespace moravox {

namespace {

// These limits are wider than the tempo limits, which at 24 ticks per beat allow about 0.0083 to
// 0.125 seconds. They keep zero and negative intervals out of the division.
constexpr float kMinInterval = 0.0005f;
constexpr float kMaxInterval = 2.5f;
constexpr float kMinBpm = 20.0f;
constexpr float kMaxBpm = 300.0f;
constexpr float kTempoSmoothing = 0.25f;
constexpr std::uint32_t kTicksPerTempo = 6;
constexpr float kTicksPerBeat = 24.0f;

// The "midi-note" event's payload.
struct MidiNoteEvent {
  std::uint8_t note = 0;
  bool on = false;
  float velocity = 0.0f;
};
const json::Record<MidiNoteEvent>& json_record(std::type_identity<MidiNoteEvent>) {
  static const json::Record<MidiNoteEvent> record("MidiNoteEvent", json::field("note", &MidiNoteEvent::note),
                                                  json::field("on", &MidiNoteEvent::on),
                                                  json::field("velocity", &MidiNoteEvent::velocity));
  return record;
}

std::optional<ChannelMode> read_channel_mode(MidiContext& ctx) {
  auto params = ctx.params->lock();
  if (!params) return std::nullopt;
  return parse_midi_channel((*params)->midiChannel);
}

// Without this, the pause around a start or stop would be measured as a tick interval.
void clear_last_tick(MidiContext& ctx) {
  if (auto clock = ctx.clock.lock()) (*clock)->last_tick.reset();
}

// Seconds are subtracted before narrowing to float, which would lose the fine part of a large
// clock reading.
float seconds_between(MonoTime a, MonoTime b) {
  const double s = static_cast<double>(b.seconds - a.seconds) +
                   (static_cast<double>(b.nanoseconds) - static_cast<double>(a.nanoseconds)) * 1e-9;
  return static_cast<float>(s);
}

}  // namespace

// "1" to "16" become channels 0 to 15, with a leading plus accepted: "+5" gives 4. Text such as
// "17", "3x" or an empty string yields the default mode.
ChannelMode parse_midi_channel(std::string_view text) {
  std::string lower(text);
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "unison") return {ChannelMode::Kind::Unison, 0};
  std::string_view digits = lower;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty() || digits.front() < '0' || digits.front() > '9') return {};
  std::uint8_t n = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
  if (ec != std::errc() || end != digits.data() + digits.size() || n < 1 || n > 16) return {};
  return {ChannelMode::Kind::One, static_cast<std::uint8_t>(n - 1)};
}

bool read_mpe_flag(MidiContext& ctx) {
  auto params = ctx.params->lock();
  return params && (*params)->mpe;
}

// MPE overrides unison, so the flag is false whenever both are set.
bool read_unison_flag(MidiContext& ctx) {
  if (read_mpe_flag(ctx)) return false;
  auto mode = read_channel_mode(ctx);
  return mode && mode->kind == ChannelMode::Kind::Unison;
}

void emit_midi_note(MidiContext& ctx, std::uint8_t key, bool on, float velocity) {
  const std::string payload = json::record_of<MidiNoteEvent>().to_json(MidiNoteEvent{key, on, velocity});
  emit_midi_event(ctx.app.get(), "midi-note", payload);
}

void midi_clock_tick(MidiContext& ctx, MonoTime now) {
  std::optional<float> due;
  {
    auto held = ctx.clock.lock();
    if (!held) return;
    MidiClock& clock = **held;
    if (clock.last_tick) {
      const float interval = seconds_between(*clock.last_tick, now);
      if (interval >= kMinInterval && interval <= kMaxInterval) {
        const float bpm = 60.0f / (interval * kTicksPerBeat);
        if (bpm >= kMinBpm && bpm <= kMaxBpm) {
          // The first reading is taken whole; later ones move the estimate a quarter of the way,
          // so 120 followed by a reading of 124 gives 121.
          clock.tempo = clock.tempo > 0.0f ? clock.tempo + (bpm - clock.tempo) * kTempoSmoothing : bpm;
          if (++clock.ticks >= kTicksPerTempo) {
            clock.ticks = 0;
            due = clock.tempo;
          }
        }
      }
    }
    // Updated even after a rejected interval, so the next measurement starts from this tick; the
    // very first tick only sets the time.
    clock.last_tick = now;
  }
  if (due) post_engine_command(ctx, cmd::ExternalTempo{*due});
}

void on_midi_message(MidiContext& ctx, std::span<const std::uint8_t> bytes) {
  if (bytes.empty()) return;
  const std::uint8_t s = bytes[0];
  if (s >= 0xF0) {
    switch (s) {
      case 0xFA:
      case 0xFB:
        clear_last_tick(ctx);
        // Start carries position 0, while continue carries none.
        post_engine_command(ctx, cmd::MidiTransport{s == 0xFA ? std::optional<double>(0.0) : std::nullopt, true});
        return;
      case 0xFC:
        clear_last_tick(ctx);
        post_engine_command(ctx, cmd::MidiTransport{std::nullopt, false});
        return;
      case 0xF8:
        midi_clock_tick(ctx, monotonic_now());
        return;
      default:
        return;  // system exclusive, song position, active sensing, reset and the rest
    }
  }
  if (s < 0x80) return;  // a data byte where a status belongs: no message to act on
  const std::uint8_t ch = s & 0x0F;
  const std::uint8_t high = s >> 4;

  // MPE spreads notes over several channels, so the filter applies only without it.
  if (!read_mpe_flag(ctx)) {
    auto mode = read_channel_mode(ctx);
    if (mode && mode->kind == ChannelMode::Kind::One && mode->channel != ch) return;
  }
  if (high == 0xC) return;
  // Channel pressure has a single data byte and must be handled before the three-byte check.
  if (high == 0xD) {
    if (bytes.size() >= 2) post_engine_command(ctx, cmd::ChannelPressure{static_cast<float>(bytes[1] & 0x7F) / 127.0f});
    return;
  }
  if (bytes.size() < 3) return;
  // Data bytes are 7-bit; a device that sets the top bit still never indexes past 127.
  const std::uint8_t b1 = bytes[1] & 0x7F;
  const std::uint8_t b2 = bytes[2] & 0x7F;
  const bool mpe = read_mpe_flag(ctx);

  switch (high) {
    case 0x8:
    case 0x9: {
      // By MIDI convention a note-on with velocity 0 is a release. Releases return here and never
      // reach learn mode or the maps.
      if (high == 0x8 || b2 == 0) {
        const bool unison = read_unison_flag(ctx);
        post_engine_command(ctx, cmd::MidiNoteOff{monotonic_now(), unison, b1, ch});
        emit_midi_note(ctx, b1, false, 0.0f);
        return;
      }
      const MonoTime now = monotonic_now();
      const bool unison = read_unison_flag(ctx);
      const float velocity = static_cast<float>(b2) / 127.0f;
      post_engine_command(ctx, cmd::MidiNoteOn{now, velocity, unison, b1, ch});
      emit_midi_note(ctx, b1, true, velocity);
      if (capture_learn_note(ctx, b1, b2, ch)) return;
      MappingOutcome outcome = apply_note_mapping(ctx, b1, b2, ch);
      if (outcome.changed) {
        apply_midi_params(ctx, *outcome.params);
        emit_midi_param(ctx, outcome.name, outcome.value);
      }
      return;
    }
    case 0xA:
      post_engine_command(ctx, cmd::PolyPressure{static_cast<float>(b2) / 127.0f, b1});
      return;
    case 0xB:
      post_engine_command(ctx, cmd::ControlChange{b1, b2});
      // Controller 74 also continues below, so under MPE it can still be learned or mapped.
      if (mpe && b1 == 74) post_engine_command(ctx, cmd::MpeExpression{std::nullopt, static_cast<float>(b2) / 127.0f, ch});
      if (b1 == 64) {
        post_engine_command(ctx, cmd::Sustain{b2 >= 64});
        return;
      }
      if (b1 == 120 || b1 == 123) {
        post_engine_command(ctx, cmd::AllNotesOff{});
        emit_midi_notes_off(ctx.app.get());
        return;
      }
      handle_midi_cc(b1, b2, ch, ctx);
      return;
    case 0xE: {
      // The two 7-bit halves form a 14-bit value centred on 8192: bytes 0 and 64 give 0, bytes 0
      // and 0 give -1, and the maximum 16383 gives just under 1.
      const float b = std::clamp((static_cast<float>(b2) * 128.0f + static_cast<float>(b1) - 8192.0f) / 8192.0f, -1.0f, 1.0f);
      if (mpe) post_engine_command(ctx, cmd::MpeExpression{b, std::nullopt, ch});
      else post_engine_command(ctx, cmd::PitchBend{b});
      return;
    }
    default:
      return;
  }
}

}  // namespace moravox
