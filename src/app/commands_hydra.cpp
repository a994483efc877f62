/*
 * Looks up the resource folder at each call and hands it to the bank listings or to the converter.
 * The folder may be absent: the import then refuses with its own text, while the listings are
 * given the absent result to answer for themselves.
 */
#include "app/commands_hydra.hpp"

#include "packs/hydra_convert.hpp"
#include "packs/hydra_listing.hpp"
#include "store/data_dir.hpp"

namespace moravox::commands {

CommandAnswer list_patches(AppState&, CommandArgs&, const CommandEntry&) {
  return list_patches_json(find_resource_dir());
}

CommandAnswer list_patch_banks(AppState&, CommandArgs&, const CommandEntry&) {
  return list_patch_banks_json(find_resource_dir());
}

CommandAnswer import_hydra(AppState&, CommandArgs& args, const CommandEntry&) {
  const auto resource = find_resource_dir();
  if (!resource) return std::unexpected(std::string(kNoHydraBanksFoundText));
  auto report = convert_hydra_banks(*resource, converted_patch_dir(), args.get<std::string>(0));
  if (!report) return std::unexpected(std::move(report.error()));
  return write_build_report(*report);
}

}  // namespace moravox::commands
