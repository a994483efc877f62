// An envelope with its six times (s) and sustain set and every other setting at its default,
// for the envelope tests.
#pragma once

#include "modulation/envelope.hpp"

namespace moravox::test {

inline Envelope envelope_with_times(float delay, float attack, float hold, float decay, float sustain,
                                    float release) {
  Envelope e;
  e.delay = delay;
  e.attack = attack;
  e.hold = hold;
  e.decay = decay;
  e.sustain = sustain;
  e.release = release;
  return e;
}

}  // namespace moravox::test
