// Breakpoint envelope of the generative voices: at most six points in time order on the
// player's clock. `Step` holds the previous value until its time and then jumps; `Linear`
// and `Exponential` ramp into their point from the last passed one; `Approach` starts an
// exponential glide towards its value at its time (from the current curve when a glide is
// already running). Callers ask for non-decreasing times; evaluation scans only from the
// first unpassed point, so it is constant time in the common case.
#pragma once

#include <array>
#include <cstdint>

namespace moravox::genmusic {

enum class BreakpointKind : std::uint64_t { Step = 0, Linear = 1, Exponential = 2, Approach = 3 };

struct Breakpoint {
  BreakpointKind kind = BreakpointKind::Step;
  double parameter = 0.0;  // an Approach's time constant in seconds
  double time = 0.0;       // seconds
  double value = 0.0;
};

struct BreakpointEnvelope {
  static constexpr std::uint64_t kCapacity = 6;

  bool approach_active = false;
  double approach_start_time = 0.0;
  double approach_start_value = 0.0;
  double approach_target = 0.0;
  double approach_time_constant = 0.0;
  std::array<Breakpoint, kCapacity> points{};
  std::uint64_t count = 0;
  std::uint64_t next = 0;  // first point not yet passed
  double last_time = 0.0;
  double last_value = 0.0;

  // Everything 0, no glide: evaluates to 0.
  void clear() { *this = BreakpointEnvelope{}; }

  // Adds a point after every passed point and after held points of the same time; a
  // seventh is dropped.
  void insert(const Breakpoint& point);

  // The value at time t; passes every point whose time has been reached.
  double value_at(double t);

 private:
  double approach_curve(double t) const;
};

}  // namespace moravox::genmusic
