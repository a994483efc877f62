// The real-time commands: each turns its arguments into one engine command and sends it
// through the engine link, without waiting for the audio. Four of them tell the page when no
// output took the command; the others stay silent so a wheel moved without sound is no error.
#include <algorithm>
#include <cmath>

#include "app/commands.hpp"
#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"

namespace moravox::commands {

namespace {

inline constexpr std::string_view kAudioNotRunning = "audio is not running";
inline constexpr std::uint8_t kModWheelController = 1;

bool send(AppState& state, EngineCommand command) {
  if (!state.engine_tx) return false;
  return send_engine_command(*state.engine_tx, std::move(command));
}

// Held to lo..hi; NaN gives lo.
float hold(float v, float lo, float hi) {
  if (!(v >= lo)) return lo;
  return std::min(v, hi);
}

CommandAnswer sent_or_not_running(bool sent) {
  if (sent) return null_answer();
  return std::unexpected(std::string(kAudioNotRunning));
}

}  // namespace

std::uint8_t mod_wheel_value(float value) {
  return static_cast<std::uint8_t>(std::lround(hold(value, 0.0f, 1.0f) * 127.0f));
}

CommandAnswer note_on(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::uint8_t note = args.get<std::uint8_t>(0);
  const float velocity = hold(args.get<float>(1), 0.0f, 1.0f);
  return sent_or_not_running(send(state, cmd::NoteOn{velocity, note}));
}

CommandAnswer note_off(AppState& state, CommandArgs& args, const CommandEntry&) {
  send(state, cmd::NoteOff{args.get<std::uint8_t>(0)});
  return null_answer();
}

CommandAnswer note_aftertouch(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::uint8_t note = args.get<std::uint8_t>(0);
  send(state, cmd::PolyPressure{hold(args.get<float>(1), 0.0f, 1.0f), note});
  return null_answer();
}

CommandAnswer set_pitch_bend(AppState& state, CommandArgs& args, const CommandEntry&) {
  float bend = args.get<float>(0);
  bend = std::isnan(bend) ? 0.0f : std::clamp(bend, -1.0f, 1.0f);
  send(state, cmd::PitchBend{bend});
  return null_answer();
}

CommandAnswer set_mod_wheel(AppState& state, CommandArgs& args, const CommandEntry&) {
  send(state, cmd::ControlChange{kModWheelController, mod_wheel_value(args.get<float>(0))});
  return null_answer();
}

CommandAnswer all_notes_off(AppState& state, CommandArgs&, const CommandEntry&) {
  send(state, cmd::AllNotesOff{});
  return null_answer();
}

CommandAnswer set_final_gain(AppState& state, CommandArgs& args, const CommandEntry&) {
  // Sent unchanged: the callback holds the gain to 0..2.
  return sent_or_not_running(send(state, cmd::FinalGain{args.get<float>(0)}));
}

CommandAnswer seq_transport(AppState& state, CommandArgs& args, const CommandEntry&) {
  return sent_or_not_running(send(state, cmd::SeqTransport{args.get<bool>(0)}));
}

CommandAnswer drum_transport(AppState& state, CommandArgs& args, const CommandEntry&) {
  return sent_or_not_running(send(state, cmd::DrumTransport{args.get<bool>(0)}));
}

CommandAnswer drum_fill_in(AppState& state, CommandArgs& args, const CommandEntry&) {
  // Sent unchanged: the callback ignores an index above 3.
  send(state, cmd::DrumFillIn{args.get<std::uint64_t>(0)});
  return null_answer();
}

CommandAnswer drum_hit(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::uint64_t voice = args.get<std::uint64_t>(0);
  send(state, make_drum_hit(voice, args.get<float>(1)));
  return null_answer();
}

}  // namespace moravox::commands
