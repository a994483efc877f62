// The patch library's commands: bank descriptions and pictures.
#include "app/commands.hpp"
#include "store/bank_info.hpp"
#include "store/data_dir.hpp"

namespace moravox::commands {

CommandAnswer bank_info(AppState&, CommandArgs& args, const CommandEntry&) {
  return bank_info_json(read_bank_info(user_bank_dir(), args.get<std::string>(0)));
}

CommandAnswer read_image(AppState&, CommandArgs& args, const CommandEntry&) {
  return moravox::read_image(args.get<std::string>(0), DataUrlForm::JsonString);
}

}  // namespace moravox::commands
