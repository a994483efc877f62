/*
 * Joins the page's pack arguments with the store's folders, looked up at each call, and turns the
 * results of the pack functions into answers. Failures pass on the text they came with.
 */
#include "app/commands_packs.hpp"

#include "app/commands.hpp"
#include "app/text_answer.hpp"
#include "packs/bank_installer.hpp"
#include "packs/export_mor.hpp"
#include "packs/pack_commands.hpp"
#include "store/data_dir.hpp"
#include "store/maintenance.hpp"
#include "util/path_text.hpp"

namespace moravox::commands {

CommandAnswer inspect_mor(AppState&, CommandArgs& args, const CommandEntry&) {
  return moravox::inspect_mor(args.get<std::string>(0));
}

CommandAnswer import_mor(AppState&, CommandArgs& args, const CommandEntry&) {
  auto reply = moravox::import_mor(args.get<std::string>(0), args.get<std::string>(1),
                                   args.optional<std::string>(2), user_bank_dir(), bank_staging_dir());
  if (!reply) return std::unexpected(std::move(reply.error()));
  return import_reply_json(*reply);
}

CommandAnswer export_mor(AppState&, CommandArgs& args, const CommandEntry&) {
  ExportRequest request;
  // Name and paths are moved out of the arguments, so positions 0 and 1 must not be read again
  // afterwards.
  request.name = std::move(args.get<std::string>(0));
  request.paths = std::move(args.get<std::vector<std::string>>(1));
  // Positions 2 to 9 follow the page's argument order, and each may be missing; it then stays an
  // empty optional, distinct from an empty string.
  request.category = args.optional<std::string>(2);
  request.kind = args.optional<std::string>(3);
  request.password = args.optional<std::string>(4);
  request.description = args.optional<std::string>(5);
  request.legal = args.optional<std::string>(6);
  request.destination = args.optional<std::string>(7);
  request.author = args.optional<std::string>(8);
  request.cover = args.optional<std::string>(9);
  // The folders are matched by position: factory banks, user banks, then the default export
  // folder.
  auto written = moravox::export_mor(request, {factory_bank_dir(), user_bank_dir(), default_export_folder()});
  if (!written) return std::unexpected(std::move(written.error()));
  return text_answer(path_text(*written));
}

}  // namespace moravox::commands
