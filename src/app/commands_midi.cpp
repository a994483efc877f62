// The learn-mode commands: the target table, the status, switching learn mode and
// dropping the armed control.
#include "app/commands_midi.hpp"

#include "app/app_state.hpp"
#include "midi/learn_state.hpp"

namespace moravox::commands {

namespace {

// Runs `change` on the learn state under its lock and answers the status, written out after
// the lock is released.
template <class Change>
CommandAnswer with_learn(AppState& state, Change change) {
  LearnStatus status;
  {
    auto learn = state.learn->lock();
    if (!learn) return std::unexpected(std::move(learn.error()));
    change(**learn);
    status = learn_status(**learn);
  }
  return learn_status_json(status);
}

}  // namespace

CommandAnswer midi_targets(AppState&, CommandArgs&, const CommandEntry&) { return learn_targets_json(); }

CommandAnswer midi_learn_status(AppState& state, CommandArgs&, const CommandEntry&) {
  return with_learn(state, [](LearnState&) {});
}

CommandAnswer midi_learn_set(AppState& state, CommandArgs& args, const CommandEntry&) {
  const bool on = args.get<bool>(0);
  return with_learn(state, [on](LearnState& s) {
    s.on = on;
    if (!on) {
      s.armed.reset();
      s.capture.reset();
    }
  });
}

CommandAnswer midi_learn_cancel(AppState& state, CommandArgs&, const CommandEntry&) {
  return with_learn(state, [](LearnState& s) {
    s.armed.reset();
    s.capture.reset();
  });
}

}  // namespace moravox::commands
