// Checks that a fast form of a unit (a block, pair, group or lane form) equals its plain
// per-sample form bit for bit: outputs sample by sample, the whole record after each run, and
// no write past the run. Every check answers a text naming the first difference, empty when
// the two agree, so a test states `ASSERT_EQ(check, "") << what`.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace moravox::test {

inline std::uint32_t bits(float x) { return std::bit_cast<std::uint32_t>(x); }
inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// How NaNs compare: exactly (payload and sign), or every NaN as one, for forms whose NaN
// payloads are allowed to differ.
enum class NanRule { kExact, kAnyNan };

inline std::uint32_t bits(float x, NanRule rule) {
  return rule == NanRule::kAnyNan && x != x ? 0x7FC00000u : bits(x);
}

// The first index at which the two runs differ (a shorter run differs at its end), or -1.
inline long first_difference(std::span<const float> got, std::span<const float> want,
                             NanRule rule = NanRule::kExact) {
  const std::size_t n = got.size() < want.size() ? got.size() : want.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (bits(got[i], rule) != bits(want[i], rule)) return static_cast<long>(i);
  }
  return got.size() == want.size() ? -1 : static_cast<long>(n);
}

// The first difference as a text ("sample 12: 0.25 (0x3e800000) vs 0.5 (0x3f000000)").
inline std::string run_difference(std::span<const float> got, std::span<const float> want,
                                  NanRule rule = NanRule::kExact) {
  const long at = first_difference(got, want, rule);
  if (at < 0) return {};
  const auto i = static_cast<std::size_t>(at);
  std::ostringstream text;
  if (i >= got.size() || i >= want.size()) {
    text << "lengths " << got.size() << " vs " << want.size();
  } else {
    text << "sample " << i << ": " << got[i] << " (0x" << std::hex << bits(got[i]) << std::dec << ") vs " << want[i]
         << " (0x" << std::hex << bits(want[i]) << ")";
  }
  return text.str();
}

// The names of a record's fields that differ: floating-point fields by their bits, others by
// ==. Use: FieldDiff d; d("phase", a.phase, b.phase)("cycles", a.cycles, b.cycles); d.text().
class FieldDiff {
 public:
  template <typename T>
  FieldDiff& operator()(const char* name, const T& a, const T& b) {
    bool same = false;
    if constexpr (std::is_floating_point_v<T>) {
      same = bits(a) == bits(b);
    } else {
      same = a == b;
    }
    if (!same && name_of_last_ != name) {
      text_ += ' ';
      text_ += name;
      name_of_last_ = name;
    }
    return *this;
  }
  // Every element of two arrays under one name.
  template <typename Array>
  FieldDiff& each(const char* name, const Array& a, const Array& b) {
    for (std::size_t k = 0; k < a.size(); ++k) (*this)(name, a[k], b[k]);
    return *this;
  }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::string name_of_last_;  // a field reported once even when many of its elements differ
};

// A fast form's output for a run of n samples, with guard samples behind it that a correct
// form never writes.
class GuardedBuffer {
 public:
  static constexpr float kGuard = -12345.0f;
  static constexpr std::size_t kGuardCount = 4;
  explicit GuardedBuffer(std::size_t n) : n_(n), samples_(n + kGuardCount, kGuard) {}
  float* data() { return samples_.data(); }
  std::span<const float> run() const { return std::span<const float>(samples_).first(n_); }
  bool guard_intact() const {
    for (std::size_t i = n_; i < samples_.size(); ++i) {
      if (bits(samples_[i]) != bits(kGuard)) return false;
    }
    return true;
  }

 private:
  std::size_t n_;
  std::vector<float> samples_;
};

// One run of n samples on two copies of a record: `plain(record)` makes one sample per call
// on `by_plain`, `fast(record, out, n)` the whole run on `by_fast`. The outputs and the records
// after the run must agree bit for bit (`diff(a, b)` names the fields that differ) and nothing
// may be written past the run. Returns the first difference, empty when none.
template <typename Record, typename Plain, typename Fast, typename Diff>
std::string run_difference(Record& by_plain, Record& by_fast, std::size_t n, Plain plain, Fast fast, Diff diff,
                           NanRule rule = NanRule::kExact) {
  std::vector<float> want(n);
  for (std::size_t i = 0; i < n; ++i) want[i] = plain(by_plain);
  GuardedBuffer got(n);
  fast(by_fast, got.data(), n);
  if (std::string d = run_difference(got.run(), want, rule); !d.empty()) return d;
  if (!got.guard_intact()) return "wrote past the run";
  if (std::string d = diff(by_plain, by_fast); !d.empty()) return "record after the run:" + d;
  return {};
}

// No change to a record between runs.
struct NothingBetween {
  template <typename Record>
  void operator()(std::size_t, Record&) const {}
};

// run_difference over runs of the given lengths from the same record; before run r,
// between(r, record) is applied to both copies (a note off, a settings change). Returns the
// first difference with the run and its length, empty when none.
template <typename Record, typename Plain, typename Fast, typename Diff, typename Between = NothingBetween>
std::string fast_form_difference(const Record& start, std::span<const std::size_t> runs, Plain plain, Fast fast,
                                 Diff diff, Between between = {}, NanRule rule = NanRule::kExact) {
  Record by_plain = start;
  Record by_fast = start;
  std::size_t sample = 0;
  for (std::size_t r = 0; r < runs.size(); ++r) {
    between(r, by_plain);
    between(r, by_fast);
    if (std::string d = run_difference(by_plain, by_fast, runs[r], plain, fast, diff, rule); !d.empty()) {
      return "run " + std::to_string(r) + " (length " + std::to_string(runs[r]) + ", from sample " +
             std::to_string(sample) + "), " + d;
    }
    sample += runs[r];
  }
  return {};
}

}  // namespace moravox::test
