/*
 * Connects the effect preset commands to the preset store. The handlers read their text arguments
 * by position, call the store function of the same name and turn its result into an answer. They
 * keep no state of their own and do not touch the application state.
 */
#include "app/commands_fxpresets.hpp"

#include "app/progress.hpp"
#include "app/text_answer.hpp"
#include "fxpresets/factory_install.hpp"
#include "fxpresets/fx_edit.hpp"
#include "fxpresets/fx_list.hpp"
#include "fxpresets/fx_store.hpp"
#include "json/json_write.hpp"
#include "util/path_text.hpp"

namespace moravox::commands {

CommandAnswer list_fxpresets(AppState&, CommandArgs&, const CommandEntry&) {
  // The `moravox::` prefix is needed here and below: inside `commands` the bare name means the
  // handler itself, which hides the store's function.
  return fx_preset_list_json(moravox::list_fxpresets());
}

CommandAnswer list_fx_folders(AppState&, CommandArgs&, const CommandEntry&) {
  return fx_folder_list_json(moravox::list_fx_folders());
}

CommandAnswer load_fxpreset(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::load_fxpreset(args.get<std::string>(0)));
}

CommandAnswer rebuild_factory_fx(AppState&, CommandArgs&, const CommandEntry&) {
  // The result is copied into the report type that the bank builds also answer with, so one writer
  // serves them all. No mappings are counted for effect presets, hence the 0.
  FactoryFxResult result = moravox::rebuild_factory_fx();
  BuildReport report;
  report.banks = kFactoryFxBanks;
  report.written = result.written;
  report.errors = std::move(result.errors);
  report.mappedPerPatch = 0;
  report.outDir = path_text(fx_factory_dir());
  return write_build_report(report);
}

CommandAnswer save_fxpreset(AppState&, CommandArgs& args, const CommandEntry&) {
  // The five texts are passed on in the order of the command table, and since they share one type,
  // the compiler would not notice a swap.
  return text_answer(moravox::save_fxpreset(args.get<std::string>(0), args.get<std::string>(1),
                                            args.get<std::string>(2), args.get<std::string>(3),
                                            args.get<std::string>(4)));
}

CommandAnswer rename_fxpreset(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::rename_fxpreset(args.get<std::string>(0), args.get<std::string>(1)));
}

CommandAnswer move_fxpreset(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::move_fxpreset(args.get<std::string>(0), args.get<std::string>(1)));
}

CommandAnswer delete_fxpreset(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_fxpreset(args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // Success carries no value, so the answer is null; a failed deletion answers its error text.
  return null_answer();
}

CommandAnswer create_fx_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::create_fx_folder(args.get<std::string>(0)));
}

CommandAnswer rename_fx_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::rename_fx_folder(args.get<std::string>(0), args.get<std::string>(1)));
}

CommandAnswer delete_fx_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_fx_folder(args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The store returns a number here, and its decimal text is already valid JSON.
  return std::to_string(*deleted);
}

}  // namespace moravox::commands
