/*
 * Raises the calling thread's nice value through its kernel thread id.
 */
#include "util/thread_priority.hpp"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace moravox {

void lower_this_thread_priority(int steps) {
  const auto tid = static_cast<id_t>(::gettid());
  // -1 is also a legal nice value, so only errno tells a failure.
  errno = 0;
  const int now = ::getpriority(PRIO_PROCESS, tid);
  if (now == -1 && errno != 0) return;
  (void)::setpriority(PRIO_PROCESS, tid, std::min(now + steps, 19));
}

}  // namespace moravox
