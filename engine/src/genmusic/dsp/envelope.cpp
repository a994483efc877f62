/*
 * Keeps a small sorted list of breakpoints and evaluates it at a moving time. Evaluation changes
 * the state: passed points are folded into the last time and value or into a running glide, and
 * later calls start from there, so times must not go backwards.
 */
#include "genmusic/dsp/envelope.hpp"

#include <cmath>

namespace moravox::genmusic {

void BreakpointEnvelope::insert(const Breakpoint& point) {
  // Passed points still occupy their slots until clear() is called.
  if (count >= kCapacity) return;
  std::uint64_t p = count;
  while (p > next && point.time < points[p - 1].time) --p;
  for (std::uint64_t i = count; i > p; --i) points[i] = points[i - 1];
  points[p] = point;
  ++count;
}

double BreakpointEnvelope::approach_curve(double t) const {
  // A glide with no time constant has arrived (the exponential would divide by zero).
  if (!(approach_time_constant > 0.0)) return approach_target;
  // One time constant after the start, about 37% of the distance is left.
  return approach_target + (approach_start_value - approach_target) *
                               std::exp(-(t - approach_start_time) / approach_time_constant);
}

double BreakpointEnvelope::value_at(double t) {
  for (std::uint64_t i = next; i < count; ++i) {
    const Breakpoint& bp = points[i];
    if (t < bp.time) {
      const double t0 = last_time;
      const double f = last_value;
      const double span = bp.time - t0;
      if (bp.kind == BreakpointKind::Linear) {
        if (span <= 0.0) return bp.value;
        // From 0 at 0 s to 1 at 2 s, t = 0.5 gives 0.25.
        return f + (t - t0) * (bp.value - f) / span;
      }
      if (bp.kind == BreakpointKind::Exponential) {
        // A ratio needs a nonzero start and matching signs; otherwise the start value holds until
        // the point's time.
        if (span <= 0.0 || f == 0.0 || (f > 0.0) != (bp.value > 0.0)) return f;
        return f * std::pow(bp.value / f, (t - t0) / span);
      }
      break;  // Step and Approach wait for their time
    }
    if (bp.kind == BreakpointKind::Approach) {
      const double start = approach_active ? approach_curve(bp.time) : last_value;
      approach_active = true;
      approach_start_time = bp.time;
      approach_start_value = start;
      approach_target = bp.value;
      approach_time_constant = bp.parameter;
      last_value = start;
    } else {
      last_value = bp.value;
      approach_active = false;
    }
    last_time = bp.time;
    next = i + 1;
  }
  return approach_active ? approach_curve(t) : last_value;
}

}  // namespace moravox::genmusic
