#pragma once
// A small repeatable generator for the filters' randomized comparisons (the same draws on
// every run and every machine).
#include <cstdint>

namespace moravox::test {

class FilterRng {
 public:
  // `salt` keeps the draws of suites that share seed numbers apart.
  explicit FilterRng(std::uint32_t seed, std::uint32_t salt = 1u) : state_(seed * 2654435761u + salt) {}
  std::uint32_t next() {
    state_ = state_ * 1664525u + 1013904223u;
    return state_;
  }
  float uniform(float lo, float hi) {
    return lo + (hi - lo) * static_cast<float>(next() >> 8) * (1.0f / 16777216.0f);
  }
  bool chance(std::uint32_t per_thousand) { return next() % 1000u < per_thousand; }

 private:
  std::uint32_t state_;
};

}  // namespace moravox::test
