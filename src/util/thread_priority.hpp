// Background work (bank builds, auditions, table builds) runs below the priority of the
// rest of the program, so that it never takes cores from live audio or the page.
#pragma once

namespace moravox {

// Raises the calling thread's nice value by `steps` (at most to 19). On Linux a thread has a
// nice value of its own, so only the calling thread is lowered. A failure leaves it as it was.
void lower_this_thread_priority(int steps = 10);

}  // namespace moravox
