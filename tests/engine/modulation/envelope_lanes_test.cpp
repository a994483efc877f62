// The envelope's block renders and its per-sample step, held bit for bit to a copy of the
// straightforward per-sample step: every output and every field of the record (caches
// included) must match, over a table of envelopes that reach every stage change and over
// random envelopes cut into random runs.
#include <gtest/gtest.h>

#include <alloc_counter.hpp>
#include <same_bits.hpp>
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "dsp/dsp_common.hpp"
#include "modulation/envelope_times.hpp"
#include "modulation/modulation.hpp"

namespace moravox {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// ---- Reference: the plain per-sample step, as first written --------------------------------
namespace ref {

// Bends a position p in 0..1 while leaving both ends fixed. The curve is scaled by 1/64 and held
// to -1..1, so the exponent runs from 1 to 9. At p = 0.5 a curve of 64 gives 1 - 0.5^9, about
// 0.998, and a curve of -64 gives 0.5^9, about 0.002.
float curve_shape(float p, float curve) {
  float c = curve / 64.0f;
  // Written as a negated >= so that a NaN curve also takes the linear path; a plain < would let it
  // through to pow.
  if (!(std::fabs(c) >= 0.001f)) return p;
  c = c > 1.0f ? 1.0f : (c < -1.0f ? -1.0f : c);
  if (c > 0.0f) return 1.0f - std::pow(1.0f - p, 8.0f * c + 1.0f);
  return std::pow(p, 1.0f - 8.0f * c);
}

// Fraction of a stage that has elapsed. A zero, negative or NaN length gives 1, so such a stage
// ends on its first step. An infinite length gives 0 at any finite time, so that stage does not
// end.
float stage_position(double time, float length) {
  if (!(length > 0.0f)) return 1.0f;
  const double q = time / static_cast<double>(length);
  // A NaN quotient fails the < and counts as finished. This test is in double, but the return
  // rounds to float, so 1 - 1e-9 passes here and still comes back as exactly 1.0f, which the
  // callers treat as the end of the stage.
  if (!(q < 1.0)) return 1.0f;
  if (q < 0.0) return 0.0f;
  return static_cast<float>(q);
}

// Scales the output by how hard the note was played. With a linear curve and velocity 0.5, an
// amount of 64 gives 1 + (0.5 - 1) * 1 = 0.5, and an amount of -64 gives 1.5. The result is kept
// in the record until velocity, curve or amount changes.
float velocity_gain(Envelope& e) {
  // An amount this small returns before the cache is read or written, so the vel_cache fields keep
  // their old contents. They are part of the compared record, so a faster form has to leave them
  // alone here too.
  if (!(std::fabs(e.velocity_amount) >= 0.001f)) return 1.0f;
  // A NaN in one of the three keys does not equal itself, so the gain is then worked out again on
  // each call.
  if (e.velocity == e.vel_cache_velocity && e.velocity_curve == e.vel_cache_curve &&
      e.velocity_amount == e.vel_cache_amount) {
    return e.vel_cache_gain;
  }
  float u = clamp_finite(e.velocity, 0.0f, 1.0f);
  u = curve_shape(u, e.velocity_curve);
  const float amount = clamp_finite(e.velocity_amount / 64.0f, -1.0f, 1.0f);
  const float gain = 1.0f + (u - 1.0f) * amount;
  e.vel_cache_velocity = e.velocity;
  e.vel_cache_curve = e.velocity_curve;
  e.vel_cache_amount = e.velocity_amount;
  e.vel_cache_gain = gain > 0.0f ? gain : 0.0f;
  return e.vel_cache_gain;
}

// Decides at the end of a stage whether the envelope goes round again, and returns true if it did.
// It does not touch e.time; each caller has set that to 0 first. When the loop point is another
// stage, loops_left stays as it was.
bool loop_restart(Envelope& e, std::uint8_t point) {
  if (e.loop_count == 0 || e.stage_loop != point) return false;
  if (e.loop_count != Envelope::kLoopEndless) {
    // loops_left includes the pass now ending. With 2 left, the first arrival drops it to 1 and
    // restarts; the second finds 1, sets 0 and lets the envelope move on. Testing before the
    // decrement also keeps a count of 0 from wrapping.
    if (e.loops_left < 2) {
      e.loops_left = 0;
      return false;
    }
    --e.loops_left;
  }
  e.value = 0.0f;
  e.stage = e.delay > 0.0f ? Envelope::kDelay : Envelope::kAttack;
  return true;
}

// Starts the fade from the given level, which becomes the scale of the whole release. With nothing
// left to fade it goes straight to idle, so a sustain of 0 skips the release stage. Clearing
// release_pending keeps the same note off from being acted on twice.
void begin_release(Envelope& e, float from) {
  e.release_pending = false;
  e.time = 0.0;
  if (from <= 0.0f) {
    e.value = 0.0f;
    e.stage = Envelope::kIdle;
  } else {
    e.release_start = from;
    e.stage = Envelope::kRelease;
  }
}

// Advances the envelope by one sample. e.value is left holding the bare stage value, while the
// return value also has quantizing, level and velocity applied. Time moves before the position is
// read, so a 20 ms attack at 1 ms per sample starts at 0.05, not at 0.
float step(Envelope& e) {
  using E = Envelope;
  // Looked up before the switch, so even sustain and idle, which do not use the period, go through
  // the cache whose rate and seconds are compared.
  const double d = e.period_cache.at(e.sample_rate);
  const float sus = clamp_finite(e.sustain, 0.0f, 1.0f);
  float out = 0.0f;
  switch (e.stage) {
    case E::kDelay:
      e.time += d;
      e.value = 0.0f;
      // The negated < ends the delay when either side is NaN. The sample that ends it is still
      // silent, and any time past the end is dropped rather than carried into the attack, so even
      // a delay far shorter than a sample takes one whole sample.
      if (!(e.time < static_cast<double>(e.delay))) {
        e.time = 0.0;
        e.stage = E::kAttack;
      }
      break;
    case E::kAttack: {
      e.time += d;
      const float p = stage_position(e.time, e.attack);
      e.value = curve_shape(p, e.attack_curve);
      out = e.value;
      if (p >= 1.0f) {
        e.time = 0.0;
        // Has to come before loop_restart, which sets the value to 0 when it restarts; the other
        // order would leave a restarted envelope at 1.
        e.value = 1.0f;
        if (loop_restart(e, E::kDelayAttack)) {
          out = 0.0f;
        } else {
          // Without a positive hold the hold stage is skipped altogether, and with it the
          // kDelayHold loop point.
          e.stage = e.hold > 0.0f ? E::kHold : E::kDecay;
          out = 1.0f;
        }
      }
      break;
    }
    case E::kHold:
      e.time += d;
      e.value = 1.0f;
      out = 1.0f;
      if (!(e.time < static_cast<double>(e.hold))) {
        e.time = 0.0;
        if (loop_restart(e, E::kDelayHold)) {
          out = 0.0f;
        } else {
          e.stage = E::kDecay;
        }
      }
      break;
    case E::kDecay: {
      e.time += d;
      const float p = stage_position(e.time, e.decay);
      // Falls from 1 to the sustain level: with sustain 0.5 and a linear curve, the halfway point
      // is 1 - 0.5 * 0.5 = 0.75.
      e.value = 1.0f - (1.0f - sus) * curve_shape(p, e.decay_curve);
      out = e.value;
      if (p >= 1.0f) {
        e.time = 0.0;
        e.value = sus;
        out = sus;
        // The order decides priority: a loop that still has passes left wins over a waiting note
        // off, which is taken up only when the loop lets the decay finish.
        if (loop_restart(e, E::kDelayDecay)) {
          out = 0.0f;
        } else if (e.release_pending) {
          begin_release(e, sus);
          // begin_release leaves the value at sus when there is something to fade and sets it to 0
          // when it goes idle, so reading it back is right for both.
          out = e.value;
        } else {
          e.stage = E::kSustain;
        }
      }
      break;
    }
    // Time stands still here, and the level is read anew at each step, so a changed sustain
    // setting is heard at once. A pending release still outputs this sample at the sustain level;
    // the fade starts with the next one.
    case E::kSustain:
      e.value = sus;
      out = sus;
      if (e.release_pending) begin_release(e, sus);
      break;
    case E::kRelease: {
      e.time += d;
      const float p = stage_position(e.time, e.release);
      // The curve shapes the progress of the fade, not the level, so it scales to any starting
      // point: from 0.7, the linear halfway value is 0.35.
      e.value = (1.0f - curve_shape(p, e.release_curve)) * e.release_start;
      out = e.value;
      if (p >= 1.0f) {
        e.value = 0.0f;
        e.stage = E::kIdle;
        e.release_pending = false;
        out = 0.0f;
      }
      break;
    }
    case E::kIdle:
    // A stage number outside the enumeration is turned into idle, and the record keeps that
    // change.
    default:
      e.stage = E::kIdle;
      e.value = 0.0f;
      break;
  }
  // Rounds to steps of 1/quantize, so with 4 an output of 0.6 becomes round(2.4) / 4 = 0.5. It
  // acts before level and velocity, which means the final output need not lie on a step. e.value
  // keeps the unrounded stage value.
  if (e.quantize > 1) {
    const float q = static_cast<float>(e.quantize);
    out = std::round(out * q) / q;
  }
  return out * clamp_finite(e.level, 0.0f, 1.0f) * velocity_gain(e);
}

}  // namespace ref

// ---- Comparison helpers -----------------------------------------------------------------------

// Every field of the record, bit for bit; an empty string when they all agree.
std::string record_difference(const Envelope& a, const Envelope& b) {
  // The fields are listed by hand, so a field added to Envelope goes unchecked until it is added
  // here as well.
  test::FieldDiff d;
  d("delay", a.delay, b.delay)("attack", a.attack, b.attack)("hold", a.hold, b.hold);
  d("decay", a.decay, b.decay)("sustain", a.sustain, b.sustain)("release", a.release, b.release);
  d("attack_curve", a.attack_curve, b.attack_curve)("decay_curve", a.decay_curve, b.decay_curve);
  d("release_curve", a.release_curve, b.release_curve)("level", a.level, b.level);
  d("velocity_curve", a.velocity_curve, b.velocity_curve)("velocity_amount", a.velocity_amount, b.velocity_amount);
  d("value", a.value, b.value)("sample_rate", a.sample_rate, b.sample_rate)("time", a.time, b.time);
  d("release_start", a.release_start, b.release_start)("velocity", a.velocity, b.velocity);
  d("quantize", a.quantize, b.quantize)("loop_count", a.loop_count, b.loop_count);
  d("loops_left", a.loops_left, b.loops_left)("stage", a.stage, b.stage)("stage_loop", a.stage_loop, b.stage_loop);
  d("legato", a.legato, b.legato)("reset", a.reset, b.reset)("freerun", a.freerun, b.freerun);
  d("invert", a.invert, b.invert)("release_pending", a.release_pending, b.release_pending);
  d("vel_cache_velocity", a.vel_cache_velocity, b.vel_cache_velocity);
  d("vel_cache_curve", a.vel_cache_curve, b.vel_cache_curve);
  d("vel_cache_amount", a.vel_cache_amount, b.vel_cache_amount);
  d("vel_cache_gain", a.vel_cache_gain, b.vel_cache_gain);
  d("period_cache.rate", a.period_cache.rate, b.period_cache.rate);
  d("period_cache.seconds", a.period_cache.seconds, b.period_cache.seconds);
  return d.text();
}

// What happens between two runs of an envelope: a note off or a new note.
enum class Event { kNone, kRelease, kRestart };

// Changes the envelope in place. A restart uses a fixed velocity of 0.6, unlike the 0.8 the table
// starts with, so it also forces the velocity gain to be worked out again when shaping is on.
void apply(Envelope& e, Event ev) {
  if (ev == Event::kRelease) e.release_note();
  if (ev == Event::kRestart) e.start(0.6f, e.sample_rate);
}

// A run of samples and the event applied just before it. A run of length 0 still applies its
// event.
struct Chunk {
  std::size_t length;
  Event before = Event::kNone;
};

// Plays the runs four ways from the same envelope — the reference per-sample step, step(),
// render() and render_values() — and expects identical outputs (for render_values the stage
// value after each reference step) and records after every run (for step(), every sample).
void expect_same(const Envelope& start, const std::vector<Chunk>& runs, const std::string& what) {
  std::vector<std::size_t> lengths;
  for (const Chunk& c : runs) lengths.push_back(c.length);
  const auto between = [&](std::size_t r, Envelope& e) { apply(e, runs[r].before); };
  const auto reference = [](Envelope& e) { return ref::step(e); };
  const auto reference_value = [](Envelope& e) {
    // The returned output is thrown away: render_values is held to the stage value, before
    // quantizing, level and velocity.
    ref::step(e);
    return e.value;
  };
  // step() in runs of one sample, so that its record is checked after every sample.
  std::vector<std::size_t> ones;
  std::vector<Event> one_before;
  for (const Chunk& c : runs) {
    // The max keeps an empty run as one entry of length 0; without it the event attached to that
    // run would be lost. A run of 3 with a release becomes three runs of 1, and only the first
    // carries the release.
    for (std::size_t i = 0; i < std::max<std::size_t>(c.length, 1); ++i) {
      ones.push_back(c.length == 0 ? 0 : 1);
      one_before.push_back(i == 0 ? c.before : Event::kNone);
    }
  }
  const auto stepped = [](Envelope& e, float* out, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) out[i] = e.step();
  };
  // A failed ASSERT returns only from this function, so callers check HasFatalFailure themselves
  // to stop their loops.
  ASSERT_EQ(test::fast_form_difference(start, ones, reference, stepped, record_difference,
                                       [&](std::size_t r, Envelope& e) { apply(e, one_before[r]); }),
            "")
      << what << ": step()";
  ASSERT_EQ(test::fast_form_difference(
                start, lengths, reference, [](Envelope& e, float* out, std::size_t n) { e.render(out, n); },
                record_difference, between),
            "")
      << what << ": render()";
  ASSERT_EQ(test::fast_form_difference(
                start, lengths, reference_value,
                [](Envelope& e, float* out, std::size_t n) { e.render_values(out, n); }, record_difference, between),
            "")
      << what << ": render_values()";
}

// ---- The table ----------------------------------------------------------------------------------

constexpr float kRate = 1000.0f;  // 1 ms per sample; an odd rate is in the table too

struct Case {
  const char* name;
  std::function<Envelope()> make;  // settings and note start
};

std::vector<Case> envelope_cases() {
  std::vector<Case> cases;
  // Registers a case as a recipe, so that each plan gets a fresh envelope. The settings are
  // applied before start() so that the note start sees them. set and rate are captured by value
  // because the recipe outlives this call.
  auto add = [&](const char* name, std::function<void(Envelope&)> set, float rate = kRate) {
    cases.push_back({name, [set, rate] {
                       // At kRate this is roughly 20 samples of attack, 30 of decay and 40 of
                       // release; the split points in run_plans are chosen to fall inside these
                       // stages.
                       Envelope e = test::envelope_with_times(0.0f, 0.02f, 0.0f, 0.03f, 0.5f, 0.04f);
                       set(e);
                       e.start(0.8f, rate);
                       return e;
                     }});
  };
  add("plain linear", [](Envelope&) {});
  // As the six-operator source sets its operators' envelopes (read through render_values).
  add("six-operator operator", [](Envelope& e) {
    e.attack = 0.002f;
    e.decay = 0.05f;
    e.sustain = 0.5f;
    e.release = 0.03f;
    e.velocity_amount = 0.0f;
  }, 48000.0f);
  add("delay and hold", [](Envelope& e) {
    e.delay = 0.007f;
    e.hold = 0.011f;
  });
  add("odd rate, non-exact periods", [](Envelope& e) {
    e.delay = 0.0013f;
    e.hold = 0.0021f;
    e.attack = 0.0017f;
    e.decay = 0.0019f;
    e.release = 0.0023f;
  }, 44100.0f);
  add("rising curves", [](Envelope& e) {
    e.attack_curve = 30.0f;
    e.decay_curve = 64.0f;
    e.release_curve = 100.0f;  // held to 1
  });
  // -7.5 gives an exponent of 1 + 8 * 7.5 / 64 = 1.9375; -1000 is held to -1, the same as -64.
  add("falling curves", [](Envelope& e) {
    e.attack_curve = -64.0f;
    e.decay_curve = -7.5f;
    e.release_curve = -1000.0f;
  });
  // 0.064 / 64 lands exactly on the 0.001 threshold and so goes through pow with an exponent of
  // about 1.008, while 0.063 falls below it and stays linear.
  add("curves just around the linear threshold", [](Envelope& e) {
    e.attack_curve = 0.064f;
    e.decay_curve = 0.063f;
    e.release_curve = -0.064f;
  });
  add("NaN and infinite curves", [](Envelope& e) {
    e.attack_curve = kNaN;
    e.decay_curve = kInf;
    e.release_curve = -kInf;
  });
  add("loop twice at the attack", [](Envelope& e) {
    e.delay = 0.003f;
    e.loop_count = 2;
    e.stage_loop = Envelope::kDelayAttack;
  });
  add("loop three times at the hold", [](Envelope& e) {
    e.hold = 0.005f;
    e.loop_count = 3;
    e.stage_loop = Envelope::kDelayHold;
  });
  add("loop twice at the decay", [](Envelope& e) {
    e.loop_count = 2;
    e.stage_loop = Envelope::kDelayDecay;
  });
  add("endless loop at the decay with delay", [](Envelope& e) {
    e.delay = 0.004f;
    e.loop_count = Envelope::kLoopEndless;
    e.stage_loop = Envelope::kDelayDecay;
    e.decay_curve = 12.0f;
  });
  // Each step ends the attack and restarts it with output 0, so the envelope is silent without
  // end. A block form must use up a sample per restart, or it would not finish.
  add("endless loop of zero times", [](Envelope& e) {
    e.attack = 0.0f;
    e.loop_count = Envelope::kLoopEndless;
    e.stage_loop = Envelope::kDelayAttack;
  });
  // The attack passes directly to the decay, so the loop point is not reached and loops_left is
  // not counted down.
  add("loop point at the hold without a hold", [](Envelope& e) {
    e.loop_count = 5;
    e.stage_loop = Envelope::kDelayHold;
  });
  add("quantize 4", [](Envelope& e) { e.quantize = 4; });
  add("quantize 7 with curves", [](Envelope& e) {
    e.quantize = 7;
    e.attack_curve = 20.0f;
    e.release_curve = -20.0f;
  });
  add("quantize 1 is off", [](Envelope& e) { e.quantize = 1; });
  add("velocity shaping", [](Envelope& e) {
    e.velocity_amount = 64.0f;
    e.velocity_curve = 20.0f;
  });
  add("negative velocity amount", [](Envelope& e) {
    e.velocity_amount = -64.0f;
    e.velocity_curve = -30.0f;
  });
  add("level 0.37 and velocity amount below the threshold", [](Envelope& e) {
    e.level = 0.37f;
    e.velocity_amount = 0.0009f;
  });
  add("negative zero level", [](Envelope& e) { e.level = -0.0f; });
  add("NaN level and NaN velocity amount", [](Envelope& e) {
    e.level = kNaN;
    e.velocity_amount = kNaN;
  });
  // A note off during sustain finds nothing to fade and goes directly to idle.
  add("sustain 0", [](Envelope& e) { e.sustain = 0.0f; });
  add("sustain above 1 reads as 1", [](Envelope& e) { e.sustain = 1.5f; });
  add("negative sustain reads as 0", [](Envelope& e) { e.sustain = -0.25f; });
  add("NaN sustain", [](Envelope& e) { e.sustain = kNaN; });
  add("freerun", [](Envelope& e) {
    e.freerun = true;
    e.hold = 0.004f;
  });
  add("freerun with sustain 0", [](Envelope& e) {
    e.freerun = true;
    e.sustain = 0.0f;
  });
  add("freerun with an endless attack loop", [](Envelope& e) {
    e.freerun = true;
    e.loop_count = Envelope::kLoopEndless;
  });
  add("all times zero", [](Envelope& e) {
    e.attack = 0.0f;
    e.decay = 0.0f;
    e.release = 0.0f;
  });
  add("NaN times", [](Envelope& e) {
    e.delay = kNaN;
    e.attack = kNaN;
    e.hold = kNaN;
    e.decay = kNaN;
    e.release = kNaN;
  });
  add("negative times", [](Envelope& e) {
    e.delay = -1.0f;
    e.attack = -0.01f;
    e.hold = -2.0f;
    e.decay = -0.0f;
    e.release = -0.01f;
  });
  add("huge attack", [](Envelope& e) { e.attack = 1e30f; });
  // The position stays at 0, so the value stays at 1 however long the run is.
  add("infinite decay with curve", [](Envelope& e) {
    e.decay = kInf;
    e.decay_curve = 10.0f;
  });
  add("huge delay", [](Envelope& e) { e.delay = 3.0e38f; });
  // Each time is far below the 1 ms period, yet each stage still takes a full sample; a block form
  // may not pass through several stages in one.
  add("tiny times below one sample", [](Envelope& e) {
    e.delay = 1e-7f;
    e.attack = 1e-7f;
    e.hold = 1e-7f;
    e.decay = 1e-7f;
    e.release = 1e-7f;
  });
  add("zero sample rate stands still", [](Envelope&) {}, 0.0f);
  add("NaN sample rate", [](Envelope&) {}, kNaN);
  add("infinite sample rate", [](Envelope&) {}, kInf);
  add("tiny sample rate", [](Envelope&) {}, 1e-30f);

  // States a note start does not make, set directly on the record.
  cases.push_back({"unknown stage", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     e.stage = 9;
                     return e;
                   }});
  // start() is not called, so the sample rate has to be set by hand.
  cases.push_back({"idle from the start", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.sample_rate = kRate;
                     return e;
                   }});
  cases.push_back({"sustain with a release pending", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     e.stage = Envelope::kSustain;
                     e.release_pending = true;
                     return e;
                   }});
  cases.push_back({"negative time in a stage", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     // The position is held at 0 while time is negative: the first three steps
                     // reach -0.0025, -0.0015 and -0.0005, and the fourth gives 0.0005 / 0.01 =
                     // 0.05.
                     e.time = -0.0035;
                     return e;
                   }});
  cases.push_back({"NaN time in a stage", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     e.stage = Envelope::kDecay;
                     // The position reads as 1, so the decay ends on its first step and the value
                     // lands on the sustain level.
                     e.time = std::numeric_limits<double>::quiet_NaN();
                     return e;
                   }});
  cases.push_back({"delay with a stale value and a NaN time", [] {
                     Envelope e = test::envelope_with_times(0.01f, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     // The delay writes 0 at each step, so a block form that only filled the
                     // output with silence would leave 0.3 in the record.
                     e.value = 0.3f;
                     e.time = std::numeric_limits<double>::quiet_NaN();
                     return e;
                   }});
  cases.push_back({"hold with a stale value", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, 0.01f, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     e.stage = Envelope::kHold;
                     // The hold writes 1 into the value at each step; filling only the output
                     // would leave the old 0.3 behind.
                     e.value = 0.3f;
                     return e;
                   }});
  cases.push_back({"hold with a NaN length", [] {
                     Envelope e = test::envelope_with_times(0, 0.01f, kNaN, 0.01f, 0.5f, 0.01f);
                     e.start(1.0f, kRate);
                     e.stage = Envelope::kHold;
                     return e;
                   }});
  // A position a hair below 1 in double that rounds to 1 in float ends the stage in step().
  for (std::uint8_t st : {Envelope::kAttack, Envelope::kDecay, Envelope::kRelease}) {
    cases.push_back({"position rounding to 1", [st] {
                       Envelope e = test::envelope_with_times(0, 0.01f, 0, 0.01f, 0.5f, 0.01f);
                       e.start(1.0f, kRate);
                       e.stage = st;
                       e.release_start = 0.7f;
                       const double len = static_cast<double>(0.01f);
                       // One period is taken off because the step adds it back before reading the
                       // position, which then comes to 1 - 1e-9. Floats just below 1 are about
                       // 6e-8 apart, so this rounds to 1.0f and the stage ends. A block form that
                       // compared time with length in double would run on for another sample.
                       e.time = len * (1.0 - 1e-9) - 1.0 / static_cast<double>(kRate);
                       return e;
                     }});
  }
  return cases;
}

std::vector<std::vector<Chunk>> run_plans() {
  using E = Event;
  std::vector<std::vector<Chunk>> plans;
  // Three equal runs each: 0 checks that rendering nothing changes nothing, 1 and 7 are shorter
  // than a group of eight, and 300 goes past the base attack and decay within a single run.
  for (std::size_t n : {0, 1, 7, 64, 128, 300}) plans.push_back({{n}, {n}, {n}});
  plans.push_back({{0, E::kRelease}, {300}});  // released before the first run
  plans.push_back({{5}, {300, E::kRelease}});  // inside the attack
  plans.push_back({{25}, {300, E::kRelease}});  // inside the decay
  plans.push_back({{60}, {300, E::kRelease}, {7, E::kRelease}});  // in sustain, twice
  plans.push_back({{128}, {128}, {1, E::kRelease}, {128}, {300}});  // after many runs
  plans.push_back({{30}, {30, E::kRelease}, {3, E::kRestart}, {300}});  // retrigger in the release
  plans.push_back({{10}, {10, E::kRestart}, {128, E::kRelease}, {128, E::kRestart}});
  std::vector<Chunk> ones;  // one sample at a time, a release in the middle
  // The release comes before the 46th sample, while the base envelope is still in its decay.
  for (int i = 0; i < 120; ++i) ones.push_back({1, i == 45 ? E::kRelease : E::kNone});
  plans.push_back(ones);
  return plans;
}

TEST(EnvelopeBlock, RenderAndStepMatchThePlainStepOverTheTable) {
  // Held for the whole test, so the reference and the block forms run under the same treatment of
  // denormals.
  DenormalGuard ftz;
  const auto plans = run_plans();
  for (const Case& c : envelope_cases()) {
    for (std::size_t p = 0; p < plans.size(); ++p) {
      expect_same(c.make(), plans[p], std::string(c.name) + ", plan " + std::to_string(p));
      // Stops at the first mismatch, whose message names the case and the plan, instead of
      // repeating the failure for the rest of the table.
      if (HasFatalFailure()) return;
    }
  }
}

// Linear stages run eight and then four samples at a time while the group stays inside the
// stage: stage ends at every place within a group of eight, for runs that start at different
// places, with and without the output's level and velocity factors, and a release that
// starts mid-ramp.
TEST(EnvelopeBlock, LinearStagesEndingAtEachPlaceInAGroupOfEight) {
  DenormalGuard ftz;
  const std::vector<std::vector<Chunk>> plans = {
      {{300}}, {{3}, {300}}, {{6}, {2}, {300}}, {{21}, {300, Event::kRelease}}, {{45}, {9, Event::kRelease}, {300}}};
  for (int offset = 0; offset < 8; ++offset) {
    for (const bool shaped_output : {false, true}) {
      // At 1 ms per sample the attack lasts 12 to 19 samples, which covers each remainder modulo
      // 8. Attack and decay together last 29 + 3 * offset samples and the release 9 + 3 * offset;
      // since 3 and 8 share no factor, those ends cover each remainder too.
      Envelope e = test::envelope_with_times(0.0f, 0.001f * static_cast<float>(12 + offset),
                                             0.0f, 0.001f * static_cast<float>(17 + 2 * offset), 0.4f,
                                             0.001f * static_cast<float>(9 + 3 * offset));
      if (shaped_output) {
        e.level = 0.7f;
        e.velocity_amount = 30.0f;
      }
      e.start(0.6f, kRate);
      for (std::size_t p = 0; p < plans.size(); ++p) {
        expect_same(e, plans[p], "offset " + std::to_string(offset) + (shaped_output ? " shaped" : "") + ", plan " +
                                     std::to_string(p));
        if (HasFatalFailure()) return;
      }
    }
  }
}

// Random settings from a pool of ordinary and awkward values, cut into random runs with
// random note offs, retriggers and setting changes between them.
TEST(EnvelopeBlock, RenderAndStepMatchThePlainStepOnRandomEnvelopes) {
  DenormalGuard ftz;
  // The fixed seed makes a failing trial repeatable. The generator's sequence is set by the
  // standard but the distributions are not, so another standard library may build different
  // envelopes for the same trial number.
  std::mt19937 rng(20261227u);
  auto pick = [&](std::initializer_list<float> v) {
    // The distribution includes its upper bound, hence the size less one; the list must not be
    // empty.
    return *(v.begin() + std::uniform_int_distribution<std::size_t>(0, v.size() - 1)(rng));
  };
  auto time = [&] {
    if (rng() % 8 == 0) return pick({0.0f, -0.0f, kNaN, kInf, -0.01f, 1e-7f, 1e30f});
    return std::uniform_real_distribution<float>(0.0f, 0.05f)(rng);
  };
  auto curve = [&] {
    if (rng() % 3 == 0) return 0.0f;
    if (rng() % 10 == 0) return pick({kNaN, 0.05f, 80.0f, -80.0f});
    return std::uniform_real_distribution<float>(-64.0f, 64.0f)(rng);
  };
  // All trials draw from one generator, so adding, removing or reordering a draw changes every
  // envelope after it.
  for (int trial = 0; trial < 1500; ++trial) {
    Envelope e;
    e.delay = rng() % 3 == 0 ? time() : 0.0f;
    e.attack = time();
    e.hold = rng() % 3 == 0 ? time() : 0.0f;
    e.decay = time();
    e.sustain = rng() % 10 == 0 ? pick({0.0f, 1.0f, kNaN, 1.5f}) : std::uniform_real_distribution<float>(0, 1)(rng);
    e.release = time();
    e.attack_curve = curve();
    e.decay_curve = curve();
    e.release_curve = curve();
    e.level = rng() % 4 == 0 ? pick({0.0f, 0.5f, kNaN, 2.0f, -0.0f}) : 1.0f;
    e.velocity_amount = rng() % 2 == 0 ? 0.0f : std::uniform_real_distribution<float>(-64, 64)(rng);
    e.velocity_curve = curve();
    // Values 0 and 1 are drawn as well, and both leave the output unrounded.
    e.quantize = rng() % 4 == 0 ? static_cast<std::uint8_t>(rng() % 12) : 0;
    constexpr std::array<std::uint8_t, 4> kLoops{2, 3, 50, Envelope::kLoopEndless};
    e.loop_count = rng() % 3 == 0 ? kLoops[rng() % kLoops.size()] : 0;
    e.stage_loop = static_cast<std::uint8_t>(rng() % 3);
    e.freerun = rng() % 3 == 0;
    // Mostly 1000 Hz, where ordinary times of up to 50 ms are at most about 50 samples, so one run
    // can cross several stages.
    const float rate = rng() % 10 == 0 ? pick({0.0f, 44100.0f, 96000.0f, 8000.0f}) : 1000.0f;
    e.start(std::uniform_real_distribution<float>(0, 1)(rng), rate);

    std::vector<Chunk> plan;
    const int runs = 1 + static_cast<int>(rng() % 8);
    for (int r = 0; r < runs; ++r) {
      // A quarter of the runs are only 0 to 2 samples long, to reach the edges of the block forms.
      const std::size_t len = rng() % 4 == 0 ? rng() % 3 : rng() % 200;
      const unsigned k = rng() % 6;
      // A restart is not drawn for the first run, since the note has just been started; a release
      // may come before any sample.
      plan.push_back({len, k == 0 ? Event::kRelease : (k == 1 && r > 0 ? Event::kRestart : Event::kNone)});
    }
    expect_same(e, plan, "random envelope " + std::to_string(trial));
    if (HasFatalFailure()) return;
  }
}

// A change of the settings between runs (the voice's smoothing writes them) takes effect at
// the next run exactly as at the next step.
TEST(EnvelopeBlock, SettingsChangedBetweenRunsActAsBetweenSteps) {
  DenormalGuard ftz;
  Envelope start = test::envelope_with_times(0.0f, 0.05f, 0.0f, 0.05f, 0.5f, 0.05f);
  start.velocity_amount = 30.0f;
  start.start(0.5f, kRate);
  // Twelve runs of 40 samples, with the settings rewritten before each.
  const std::vector<std::size_t> runs(12, 40);
  const auto change = [](std::size_t run, Envelope& e) {
    const int r = static_cast<int>(run);
    e.attack_curve = static_cast<float>(r * 11 - 60);
    e.level = 0.1f * static_cast<float>(r % 10);
    e.velocity = 0.05f * static_cast<float>(r);
    e.sustain = 0.08f * static_cast<float>(r);
    // Switching between two rates makes a stale cached period show up; the new velocity in each
    // run does the same for the cached velocity gain.
    e.sample_rate = r % 2 == 0 ? 1000.0f : 2000.0f;
    e.quantize = static_cast<std::uint8_t>(r % 3 == 0 ? 5 : 0);
    if (r == 8) e.release_note();
  };
  EXPECT_EQ(test::fast_form_difference(
                start, runs, [](Envelope& e) { return ref::step(e); },
                [](Envelope& e, float* out, std::size_t n) { e.render(out, n); }, record_difference, change),
            "");
}

TEST(EnvelopeBlock, RenderAllocatesNothing) {
  DenormalGuard ftz;
  std::vector<Envelope> envs;
  // The envelopes are built before the scope opens, because the vector and the recipes may
  // allocate; only rendering and note events are counted.
  for (const Case& c : envelope_cases()) envs.push_back(c.make());
  std::array<float, 300> out{};
  test::AllocationScope scope;
  for (int pass = 0; pass < 4; ++pass) {
    for (Envelope& e : envs) {
      e.render(out.data(), out.size());
      e.render_values(out.data(), out.size());
      // The events come after the renders, so the third pass plays the release and the fourth a
      // restarted note. Each restart keeps the envelope's own rate, so the cases with odd rates
      // keep theirs.
      if (pass == 1) e.release_note();
      if (pass == 2) e.start(1.0f, e.sample_rate);
    }
  }
  EXPECT_EQ(scope.count(), 0u);
}

}  // namespace
}  // namespace moravox
