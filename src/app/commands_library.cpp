// The patch library's commands: user folders, single patches, bank descriptions and
// pictures. Each works on the data folder as it is at the call; none keeps state.
#include "app/commands.hpp"
#include "app/text_answer.hpp"
#include "json/json_write.hpp"
#include "store/bank_info.hpp"
#include "store/data_dir.hpp"
#include "store/patch_commands.hpp"
#include "store/user_folders.hpp"

namespace moravox::commands {
namespace {

// Root for the single-patch commands below. The folder commands and the bank description start
// from user_bank_dir() instead, so a path relative to one root does not fit the other.
std::filesystem::path patch_root() { return data_dir() / "patches"; }

}  // namespace

CommandAnswer list_user_folders(AppState&, CommandArgs&, const CommandEntry&) {
  std::string out = "[";
  // The qualifier reaches the store's function: inside this namespace the bare name finds the
  // command of the same name first. The other commands here that share a store name depend on it
  // too.
  for (const std::string& folder : moravox::list_user_folders(user_bank_dir())) {
    // The bracket alone makes size 1, so a larger size means an entry is already in place. No
    // folders gives [], two give ["a","b"].
    if (out.size() > 1) out.push_back(',');
    json::append_json_string(out, folder);
  }
  out.push_back(']');
  return out;
}

CommandAnswer create_user_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::create_user_folder(user_bank_dir(), args.get<std::string>(0)));
}

CommandAnswer delete_user_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_user_folder(user_bank_dir(), args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  // The number goes out as bare digits, which is already valid JSON: 3 becomes 3, not "3".
  return std::to_string(*deleted);
}

CommandAnswer delete_all_user_patches(AppState&, CommandArgs&, const CommandEntry&) {
  auto cleared = moravox::delete_all_user_patches(user_bank_dir());
  if (!cleared) return std::unexpected(std::move(cleared.error()));
  // A fixed pair, folders first: 2 folders and 31 patches answer [2,31].
  return "[" + std::to_string(cleared->folders) + "," + std::to_string(cleared->patches) + "]";
}

CommandAnswer save_patch(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::save_patch(patch_root(), args.get<std::string>(0), args.get<std::string>(1),
                                         args.get<std::string>(2), args.get<std::string>(3)));
}

CommandAnswer load_morpatch(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::load_morpatch(patch_root(), args.get<std::string>(0)));
}

CommandAnswer copy_patch(AppState&, CommandArgs& args, const CommandEntry&) {
  // Arguments 1 and 2 may be left out; they travel on as optionals, so the store function decides
  // what a missing one means. move_patch reads its arguments the same way.
  return text_answer(moravox::copy_patch(patch_root(), args.get<std::string>(0), args.optional<std::string>(1),
                                         args.optional<std::string>(2)));
}

CommandAnswer move_patch(AppState&, CommandArgs& args, const CommandEntry&) {
  return text_answer(moravox::move_patch(patch_root(), args.get<std::string>(0), args.optional<std::string>(1),
                                         args.optional<std::string>(2)));
}

CommandAnswer delete_patch(AppState&, CommandArgs& args, const CommandEntry&) {
  auto deleted = moravox::delete_patch(patch_root(), args.get<std::string>(0));
  if (!deleted) return std::unexpected(std::move(deleted.error()));
  return null_answer();
}

CommandAnswer bank_info(AppState&, CommandArgs& args, const CommandEntry&) {
  return bank_info_json(read_bank_info(user_bank_dir(), args.get<std::string>(0)));
}

CommandAnswer read_image(AppState&, CommandArgs& args, const CommandEntry&) {
  // Returned without text_answer, so the form asked for has to be a finished JSON string.
  return moravox::read_image(args.get<std::string>(0), DataUrlForm::JsonString);
}

}  // namespace moravox::commands
