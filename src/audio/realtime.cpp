/*
 * Picks a priority from the soft RLIMIT_RTPRIO, applies it through an injected setter and hands a
 * refusal to an injected warner. One function-local static request serves all calling threads, so
 * they share its once flag.
 */
#include "audio/realtime.hpp"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>

#include <cstdio>
#include <utility>

#include "util/system_error.hpp"

namespace moravox {

int realtime_priority_for(unsigned long rtprio_limit) {
  // A limit of 4 yields 4, while 0, 10 and 50 all yield 10. Large values such as ~0ul return here,
  // before the narrowing cast.
  if (rtprio_limit == 0 || rtprio_limit >= static_cast<unsigned long>(kAudioRealtimePriority))
    return kAudioRealtimePriority;
  return static_cast<int>(rtprio_limit);
}

RealtimeRequest::RealtimeRequest(Setter set, Warn warn) : set_(std::move(set)), warn_(std::move(warn)) {}

bool RealtimeRequest::ask() {
  rlimit limit{};
  unsigned long cap = 0;
  if (::getrlimit(RLIMIT_RTPRIO, &limit) == 0)
    cap = limit.rlim_cur == RLIM_INFINITY ? ~0ul : static_cast<unsigned long>(limit.rlim_cur);
  const int err = set_(realtime_priority_for(cap));
  if (err == 0) return true;
  std::call_once(told_, [&] {
    std::string line(kNoRealtimePrefix);
    line += system_error_text(err);
    line += '\n';
    warn_(line);
  });
  return false;
}

bool request_realtime_for_this_thread() {
  static RealtimeRequest request(
      [](int priority) {
        sched_param param{};
        param.sched_priority = priority;
        // Answers the error number directly rather than through errno.
        return ::pthread_setschedparam(::pthread_self(), SCHED_FIFO, &param);
      },
      [](std::string_view line) {
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
      });
  return request.ask();
}

}  // namespace moravox
