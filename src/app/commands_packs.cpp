#include "app/commands_packs.hpp"

#include "packs/bank_installer.hpp"
#include "packs/pack_commands.hpp"
#include "store/data_dir.hpp"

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

}  // namespace moravox::commands
