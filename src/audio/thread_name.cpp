/*
 * Cuts a thread name to the length the system keeps before setting it, and reads the calling
 * thread's name back.
 */
#include "audio/thread_name.hpp"

#include <pthread.h>

#include <array>

namespace moravox {

std::string_view kept_thread_name(std::string_view name) { return name.substr(0, std::min(name.size(), kThreadNameBytes)); }

bool name_this_thread(std::string_view name) {
  // pthread_setname_np needs a terminated string, which a string_view does not promise.
  const std::string kept(kept_thread_name(name));
  return pthread_setname_np(pthread_self(), kept.c_str()) == 0;
}

std::string this_thread_name() {
  std::array<char, kThreadNameBytes + 1> buffer{};
  if (pthread_getname_np(pthread_self(), buffer.data(), buffer.size()) != 0) return {};
  return std::string(buffer.data());
}

}  // namespace moravox
