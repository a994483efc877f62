// The learn-mode commands (the target table, the status, switching learn mode and dropping
// the armed control) and the controller-map commands.
#include "app/commands_midi.hpp"

#include "app/app_state.hpp"
#include "json/json_write.hpp"
#include "midi/factory_maps.hpp"
#include "midi/learn_edits.hpp"
#include "midi/learn_state.hpp"
#include "midi/map_commands.hpp"

namespace moravox::commands {

namespace {

// Runs `change` on the learn state under its lock and answers the status, written out after
// the lock is released.
template <class Change>
CommandAnswer with_learn(AppState& state, Change change) {
  // Declared outside the block so that the copied status outlives the lock.
  LearnStatus status;
  {
    auto learn = state.learn->lock();
    if (!learn) return std::unexpected(std::move(learn.error()));
    // The change runs before the status is read, so the reply shows its effect; both happen under
    // one lock, with nothing in between. The callable gets the state already locked and must work
    // through that reference.
    change(**learn);
    status = learn_status(**learn);
  }
  return learn_status_json(status);
}

// Counterpart of with_learn for the functions that are handed the shared learn state itself
// instead of a locked reference; no lock is taken here.
CommandAnswer status_answer(std::expected<LearnStatus, std::string> status) {
  if (!status) return std::unexpected(std::move(status.error()));
  return learn_status_json(*status);
}

}  // namespace

CommandAnswer midi_targets(AppState&, CommandArgs&, const CommandEntry&) { return learn_targets_json(); }

CommandAnswer midi_learn_status(AppState& state, CommandArgs&, const CommandEntry&) {
  // An empty change turns the helper into a plain read.
  return with_learn(state, [](LearnState&) {});
}

CommandAnswer midi_learn_set(AppState& state, CommandArgs& args, const CommandEntry&) {
  const bool on = args.get<bool>(0);
  // Switching off also drops the armed control and its capture, so neither is left over for the
  // next time. Switching on leaves both as they are.
  return with_learn(state, [on](LearnState& s) {
    s.on = on;
    if (!on) {
      s.armed.reset();
      s.capture.reset();
    }
  });
}

CommandAnswer midi_learn_cancel(AppState& state, CommandArgs&, const CommandEntry&) {
  // Clears the same two fields as switching off but leaves `on` alone, so learn mode continues.
  return with_learn(state, [](LearnState& s) {
    s.armed.reset();
    s.capture.reset();
  });
}

CommandAnswer midi_learn_arm(AppState& state, CommandArgs& args, const CommandEntry&) {
  return status_answer(learn_arm(*state.params, *state.learn, args.get<std::string>(0), args.get<std::string>(1)));
}

CommandAnswer midi_learn_commit(AppState& state, CommandArgs& args, const CommandEntry&) {
  // The positions are the contract with the page: 0 to 2 are required, 3 to 5 may be missing. A
  // missing one stays an empty optional, so learn_commit can tell it from a given 0 or false.
  CommitArgs commit;
  commit.ccMin = args.get<std::uint8_t>(0);
  commit.ccMax = args.get<std::uint8_t>(1);
  commit.mode = args.get<std::string>(2);
  commit.lo = args.optional<float>(3);
  commit.hi = args.optional<float>(4);
  commit.switch_ = args.optional<bool>(5);
  return status_answer(learn_commit(*state.learn, commit));
}

CommandAnswer midi_learn_remove(AppState& state, CommandArgs& args, const CommandEntry&) {
  return status_answer(learn_remove(*state.learn, args.get<std::string>(0)));
}

CommandAnswer midi_learn_retravel(AppState& state, CommandArgs& args, const CommandEntry&) {
  // The leading string shifts the two byte values to positions 1 and 2; midi_learn_commit has them
  // at 0 and 1.
  return status_answer(learn_retravel(*state.learn, args.get<std::string>(0), args.get<std::uint8_t>(1),
                                      args.get<std::uint8_t>(2), args.get<std::string>(3)));
}

CommandAnswer list_midi_maps(AppState& state, CommandArgs&, const CommandEntry&) {
  return list_midi_maps_json(*state.learn);
}

CommandAnswer load_midi_map(AppState& state, CommandArgs& args, const CommandEntry&) {
  // Loading and saving both answer the learn status, not the map.
  return status_answer(moravox::load_midi_map(*state.learn, args.get<std::string>(0)));
}

CommandAnswer save_midi_map(AppState& state, CommandArgs& args, const CommandEntry&) {
  return status_answer(moravox::save_midi_map(*state.learn, args.get<std::string>(0)));
}

CommandAnswer rename_midi_map(AppState&, CommandArgs& args, const CommandEntry&) {
  auto renamed = moravox::rename_midi_map(args.get<std::string>(0), args.get<std::string>(1));
  if (!renamed) return std::unexpected(std::move(renamed.error()));
  std::string out;
  // Answers the string that the rename returned, not an echo of the argument, escaped and quoted
  // as JSON.
  json::append_json_string(out, *renamed);
  return out;
}

CommandAnswer delete_midi_map(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_midi_map(args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return null_answer();
}

CommandAnswer rebuild_factory_maps(AppState&, CommandArgs&, const CommandEntry&) {
  // Always is passed explicitly, since this command is a requested rebuild; the number returned
  // goes out as bare digits.
  auto written = install_factory_midi_maps(FactoryInstall::Always);
  if (!written) return std::unexpected(std::move(written.error()));
  return std::to_string(*written);
}

}  // namespace moravox::commands
