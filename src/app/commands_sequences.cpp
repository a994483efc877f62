/*
 * Connects the sequence commands to the sequence store. A handler takes its arguments by position,
 * calls the store on the folder that sequences_dir() gives, and returns JSON text or the store's
 * own error. The store functions share the handlers' names and so are called with moravox:: in
 * front, since the bare name would find the handler itself.
 */
#include "app/commands_sequences.hpp"

#include <utility>

#include "patch/seq.hpp"
#include "store/sequence_commands.hpp"
#include "store/sequence_files.hpp"

namespace moravox::commands {
namespace {

CommandAnswer entry_answer(std::expected<SeqEntry, std::string> entry) {
  if (!entry) return std::unexpected(std::move(entry.error()));
  return seq_entry_to_json(*entry);
}

}  // namespace

CommandAnswer list_sequences(AppState&, CommandArgs&, const CommandEntry&) {
  return seq_entry_list_json(moravox::list_sequences(sequences_dir()));
}

CommandAnswer get_sequence(AppState&, CommandArgs& args, const CommandEntry&) {
  auto seq = moravox::get_sequence(sequences_dir(), args.get<std::string>(0));
  if (!seq) return std::unexpected(std::move(seq.error()));
  std::string out;
  write_seq_dto_json(out, *seq);
  return out;
}

CommandAnswer save_sequence(AppState&, CommandArgs& args, const CommandEntry&) {
  // The reader named in the command's argument table has already built the SeqDto at index 2. It
  // is moved out, so args must not be read for it again.
  return entry_answer(moravox::save_sequence(sequences_dir(), args.get<std::string>(0), args.get<std::string>(1),
                                             std::move(args.get<SeqDto>(2))));
}

CommandAnswer rename_sequence(AppState&, CommandArgs& args, const CommandEntry&) {
  return entry_answer(moravox::rename_sequence(sequences_dir(), args.get<std::string>(0), args.get<std::string>(1),
                                               args.get<std::string>(2)));
}

CommandAnswer delete_sequence(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_sequence(sequences_dir(), args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return null_answer();
}

}  // namespace moravox::commands
