/*
 * Rethrows the captured exception to reach its type, then appends a non-empty what() to a fixed
 * prefix.
 */
#include "app/task.hpp"

namespace moravox {

std::string failed_task_text(std::exception_ptr failure) {
  std::string text = "background task failed";
  try {
    // Rethrowing a null pointer is undefined, so null keeps the bare prefix.
    if (failure) std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    const char* what = e.what();
    if (what != nullptr && *what != '\0') {
      text += ": ";
      text += what;
    }
  } catch (...) {
  }
  return text;
}

}  // namespace moravox
