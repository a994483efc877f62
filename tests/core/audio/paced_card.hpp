// The paced test card (tests/alsa_paced) behind a private ALSA configuration: "card" is the
// device itself, paced like a sound card, allowing one open at a time and listed; "default"
// is a plug in front of it, so float output and other rates reach it. What it played lands in
// a WAV file whose ".segments" file tells when each stretch of frames was heard; marker files
// in the control folder make it fail ("eio" once, "gone" while present).
#pragma once

#include <gtest/gtest.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/alsa_capture_fixture.hpp"

namespace moravox::test {

inline std::int64_t monotonic_ns() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<std::int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

// One start of the card: from file frame `frame` on, frames were heard at `rate` from the
// monotonic time `start_ns`.
struct PlayedSegment {
  long long frame = 0;
  unsigned rate = 0;
  std::int64_t start_ns = 0;
};

class PacedCardFixture : public AlsaConfigFixture {
 protected:
  void SetUp() override {
    AlsaConfigFixture::SetUp();
    control_ = dir_ / "ctl";
    fs::create_directories(control_);
    const fs::path conf = dir_ / "asound.conf";
    std::ofstream(conf) << "pcm_type.paced { lib \"" << MORAVOX_PACED_PCM << "\" }\n"
                        << "pcm.card {\n  type paced\n  file \"" << wav_.string() << "\"\n  control \""
                        << control_.string() << "\"\n  single true\n"
                        << "  hint { show on description \"Paced test card\" }\n}\n"
                        << "pcm.!default { type plug slave.pcm \"card\" }\n";
    use_paths("/usr/share/alsa/alsa.conf:" + conf.string());
  }

  void mark(const char* name) { std::ofstream(control_ / name) << ""; }
  void unmark(const char* name) { fs::remove(control_ / name); }
  bool marked(const char* name) { return fs::exists(control_ / name); }

  std::vector<PlayedSegment> segments() {
    std::vector<PlayedSegment> out;
    std::ifstream in(wav_.string() + ".segments");
    std::string line;
    while (std::getline(in, line)) {
      std::istringstream fields(line);
      PlayedSegment s;
      long long realtime = 0;
      if (fields >> s.frame >> s.rate >> s.start_ns >> realtime) out.push_back(s);
    }
    return out;
  }

  // The 16-bit stereo frames of the file from `from` on (the left channel as floats).
  std::vector<float> left_from(long long from) {
    std::vector<float> out;
    std::ifstream in(wav_, std::ios::binary);
    in.seekg(44 + from * 4);
    char frame[4];
    while (in.read(frame, 4)) {
      std::int16_t left = 0;
      std::memcpy(&left, frame, 2);
      out.push_back(static_cast<float>(left) / 32768.0f);
    }
    return out;
  }

  // Waits for `condition` for at most `limit`.
  template <typename F>
  static bool wait_for(F condition, std::chrono::milliseconds limit = std::chrono::milliseconds(10000)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // When the first frame above `threshold` heard after `since` (a monotonic time) was heard,
  // as a monotonic time; none when there is none. Each frame's time comes from the start of
  // the stretch it belongs to, so an underrun in between does not skew it.
  std::optional<std::int64_t> first_sound_ns(float threshold, std::int64_t since) {
    const auto segs = segments();
    if (segs.empty()) return std::nullopt;
    const PlayedSegment* from = &segs.front();
    for (const PlayedSegment& s : segs)
      if (s.start_ns <= since) from = &s;
    const std::vector<float> left = left_from(from->frame);
    for (std::size_t i = 0; i < left.size(); ++i) {
      if (left[i] <= threshold && left[i] >= -threshold) continue;
      const long long frame = from->frame + static_cast<long long>(i);
      const PlayedSegment* in = from;
      for (const PlayedSegment& s : segs)
        if (s.frame <= frame && s.start_ns >= in->start_ns) in = &s;
      return in->start_ns + static_cast<std::int64_t>(frame - in->frame) * 1'000'000'000 / in->rate;
    }
    return std::nullopt;
  }

  fs::path control_;
};

}  // namespace moravox::test
