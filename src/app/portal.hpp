// The native file dialogs. The window owns the desktop connection, so the shell installs
// the function that shows a dialog once it has a window; until then, or when the desktop
// offers no dialog service, every dialog answers "none", as a cancelled one does.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>

namespace moravox {

enum class DialogKind { OpenFile, ChooseFolder };

struct DialogFilter {
  std::string_view name;
  std::span<const std::string_view> extensions;  // without dots, in the order shown
};

struct DialogRequest {
  DialogKind kind = DialogKind::OpenFile;
  std::optional<DialogFilter> filter;
  std::optional<std::filesystem::path> start_folder;  // an existing folder, or none
};

// Shows the dialog and blocks until it is closed: the chosen path, or none when the user
// cancelled or no dialog could be shown. Called on a pool thread, never on the main thread.
using DialogFunction = std::function<std::optional<std::filesystem::path>(const DialogRequest&)>;

// Installs (or, with an empty function, removes) the window's dialog function.
void set_dialog_function(DialogFunction function);

// Shows a dialog through the installed function; none when there is no function.
std::optional<std::filesystem::path> show_native_dialog(const DialogRequest& request);

}  // namespace moravox
