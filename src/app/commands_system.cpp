// The commands that reach the desktop and the settings on disk: the native dialogs, opening
// a link in the browser, the update check, the SoundFont folder and the export folder.
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <system_error>
#include <thread>

#include "app/commands.hpp"
#include "app/portal.hpp"
#include "app/update_check.hpp"
#include "json/json_write.hpp"
#include "midi/midi_scan.hpp"
#include "sources/soundfont_folder.hpp"
#include "store/data_dir.hpp"
#include "util/path_text.hpp"
#include "util/version.hpp"

extern char** environ;

namespace moravox {
namespace {

constexpr std::string_view kIrExtensions[] = {"wav", "WAV"};
constexpr std::string_view kImageExtensions[] = {"png", "jpg", "jpeg", "webp", "bmp", "gif"};
constexpr std::string_view kMorExtensions[] = {"mor"};

std::string json_text(std::string_view text) {
  std::string out;
  json::append_json_string(out, text);
  return out;
}

CommandAnswer answer_dialog(const DialogRequest& request) {
  const auto chosen = show_native_dialog(request);
  if (!chosen) return null_answer();
  return json_text(portable_path_text(*chosen));
}

CommandAnswer pick_file(std::string_view filter_name, std::span<const std::string_view> extensions) {
  DialogRequest request;
  request.kind = DialogKind::OpenFile;
  request.filter = DialogFilter{filter_name, extensions};
  return answer_dialog(request);
}

// Creates the folder and its parents; a failure is not the caller's concern.
void create_folder_quietly(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);
}

}  // namespace

bool openable_link(std::string_view url) {
  return url.starts_with("https://") || url.starts_with("http://");
}

namespace commands {

CommandAnswer open_url(AppState&, CommandArgs& args, const CommandEntry&) {
  const std::string& url = args.get<std::string>(0);
  if (!openable_link(url)) return std::unexpected(std::string(kOnlyHttpLinksText));
  // The link is the program's one argument, exactly as given: no shell ever reads it.
  std::string program = "xdg-open";
  std::string argument = url;
  char* argv[] = {program.data(), argument.data(), nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "xdg-open", nullptr, nullptr, argv, environ) == 0) {
    // Not waited for by the caller; a detached reaper keeps the ended child from lingering.
    std::thread([child] {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  }
  return null_answer();
}

CommandAnswer pick_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  DialogRequest request;
  request.kind = DialogKind::ChooseFolder;
  if (const auto start = args.optional<std::string>(0); start && !start->empty()) {
    std::error_code error;
    // Follows symbolic links: a link to a folder is a folder to start in.
    if (std::filesystem::is_directory(std::filesystem::path(*start), error) && !error) {
      request.start_folder = std::filesystem::path(*start);
    }
  }
  return answer_dialog(request);
}

CommandAnswer pick_image_file(AppState&, CommandArgs&, const CommandEntry&) {
  return pick_file("Pictures", kImageExtensions);
}

CommandAnswer pick_ir_file(AppState&, CommandArgs&, const CommandEntry&) {
  return pick_file("Impulse response", kIrExtensions);
}

CommandAnswer pick_mor_file(AppState&, CommandArgs&, const CommandEntry&) {
  return pick_file("Moravox soundbank", kMorExtensions);
}

CommandAnswer app_check_update(AppState&, CommandArgs&, const CommandEntry&) {
  // Never rejected: a check that cannot even run answers with every text empty.
  try {
    UpdateSettings settings;
    settings.host = update_host_from_environment();
    settings.current = std::string(program_version());
    return update_reply_json(check_for_update(settings));
  } catch (...) {
    return update_reply_json(UpdateReply{});
  }
}

CommandAnswer soundfont_folder(AppState&, CommandArgs&, const CommandEntry&) {
  return json_text(path_text(resolve_soundfont_folder()));
}

CommandAnswer soundfont_set_folder(AppState&, CommandArgs& args, const CommandEntry&) {
  create_folder_quietly(data_dir());
  if (auto written = write_soundfont_settings(args.get<std::string>(0)); !written) {
    return std::unexpected(std::move(written.error()));
  }
  const std::filesystem::path folder = resolve_soundfont_folder();
  create_folder_quietly(folder);
  return json_text(path_text(folder));
}

CommandAnswer default_export_dir(AppState&, CommandArgs&, const CommandEntry&) {
  return json_text(path_text(default_export_folder()));
}

// The last scan's port names; the MIDI thread scans, not the command.
CommandAnswer list_midi_inputs(AppState& state, CommandArgs&, const CommandEntry&) {
  json::Json names = json::Json::array();
  if (state.midi_ports) {
    for (const std::string& name : moravox::list_midi_inputs(*state.midi_ports)) names.push_back(name);
  }
  return json::write_json(names);
}

// The wanted port for the MIDI thread's next pass; the empty name included.
CommandAnswer set_midi_input(AppState& state, CommandArgs& args, const CommandEntry&) {
  if (state.midi_wanted) moravox::choose_midi_input(*state.midi_wanted, args.get<std::string>(0));
  return null_answer();
}

}  // namespace commands

std::filesystem::path default_export_folder() { return data_dir() / "patches" / "exports"; }

}  // namespace moravox
