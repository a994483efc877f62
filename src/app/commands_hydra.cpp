#include "app/commands_hydra.hpp"

#include "packs/hydra_listing.hpp"
#include "store/data_dir.hpp"

namespace moravox::commands {

CommandAnswer list_patches(AppState&, CommandArgs&, const CommandEntry&) {
  return list_patches_json(find_resource_dir());
}

CommandAnswer list_patch_banks(AppState&, CommandArgs&, const CommandEntry&) {
  return list_patch_banks_json(find_resource_dir());
}

}  // namespace moravox::commands
