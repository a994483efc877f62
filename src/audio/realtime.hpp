// Real-time scheduling for the thread that runs the audio callback: SCHED_FIFO at a modest
// priority where the process may have it (RLIMIT_RTPRIO, or the privilege to raise it), so
// that a busy machine does not preempt a block past its deadline. Without it the output runs
// on under the normal scheduler, and standard error is told once per process.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr int kAudioRealtimePriority = 10;
inline constexpr std::string_view kNoRealtimePrefix =
    "moravox: the audio thread runs without real-time scheduling: ";

// The priority to ask for given the soft RLIMIT_RTPRIO (RLIM_INFINITY as a large value): the
// modest default, lowered to the limit when the limit is smaller but not 0 (with 0 only a
// privileged process can have it, and the default is asked).
int realtime_priority_for(unsigned long rtprio_limit);

class RealtimeRequest {
 public:
  // `set` applies SCHED_FIFO at a priority to the calling thread and answers 0 or an error
  // number; `warn` receives the line telling that it was refused.
  using Setter = std::function<int(int priority)>;
  using Warn = std::function<void(std::string_view line)>;
  RealtimeRequest(Setter set, Warn warn);

  // Asks for the calling thread; true when granted. The first refusal is told, later ones
  // are not.
  bool ask();

 private:
  Setter set_;
  Warn warn_;
  std::once_flag told_;
};

// What the output's worker threads call: the process-wide request over pthread_setschedparam.
bool request_realtime_for_this_thread();

}  // namespace moravox
