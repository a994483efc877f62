// Blocking work of the asynchronous commands runs on pool threads as tasks. A task that
// ends by an exception rejects its command with one fixed description, `failed_task_text`,
// so every command reports a failed task the same way; any guarded value the task held
// at that moment is left poisoned by its guard (guarded.hpp).
#pragma once

#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

namespace moravox {

// "background task failed: " and the exception's own text, or "background task failed"
// for an exception that carries no text.
std::string failed_task_text(std::exception_ptr failure);

namespace detail {
template <class T>
struct is_expected : std::false_type {};
template <class T>
struct is_expected<std::expected<T, std::string>> : std::true_type {};
}  // namespace detail

// Runs `work` and answers its result; an exception becomes the failed-task text. Work
// that answers std::expected<T, std::string> keeps its own errors; other work answers
// std::expected<R, std::string> of its return type.
template <class F>
auto run_task(F&& work) {
  using R = std::invoke_result_t<F&>;
  using Answer = std::conditional_t<detail::is_expected<R>::value, R, std::expected<R, std::string>>;
  try {
    if constexpr (std::is_void_v<R>) {
      work();
      return Answer{};
    } else {
      return Answer(work());
    }
  } catch (...) {
    return Answer(std::unexpect, failed_task_text(std::current_exception()));
  }
}

}  // namespace moravox
