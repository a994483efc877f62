// Names for the program's threads. Linux keeps at most 15 bytes of a thread's name, so a
// longer one is cut; a rename that fails leaves the thread as it was, which is never a
// reason to fail what the thread was started for.
#pragma once

#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::size_t kThreadNameBytes = 15;

// The name as the system keeps it: the first 15 bytes.
std::string_view kept_thread_name(std::string_view name);
// Names the calling thread; false when the system refused.
bool name_this_thread(std::string_view name);
// The calling thread's name as the system reports it (empty when it cannot be read).
std::string this_thread_name();

}  // namespace moravox
