#include "app/portal.hpp"

#include <memory>
#include <mutex>

namespace moravox {
namespace {

std::mutex& function_mutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<const DialogFunction>& installed() {
  static std::shared_ptr<const DialogFunction> function;
  return function;
}

}  // namespace

void set_dialog_function(DialogFunction function) {
  auto next = function ? std::make_shared<const DialogFunction>(std::move(function)) : nullptr;
  std::lock_guard<std::mutex> held(function_mutex());
  installed() = std::move(next);
}

std::optional<std::filesystem::path> show_native_dialog(const DialogRequest& request) {
  std::shared_ptr<const DialogFunction> function;
  {
    std::lock_guard<std::mutex> held(function_mutex());
    function = installed();
  }
  // The dialog stays open for as long as the user likes: no lock is held meanwhile.
  if (!function) return std::nullopt;
  return (*function)(request);
}

}  // namespace moravox
