// The voice's oscillator and noise stages that stand on their own, one unit per header: the
// noise generator, the table reads and level choice, the super wave and the six-operator
// source.
#pragma once

#include "oscillators/noise.hpp"
#include "oscillators/osc_source.hpp"
#include "oscillators/six_op.hpp"
#include "oscillators/super_wave.hpp"
#include "oscillators/table_level.hpp"
#include "oscillators/table_read.hpp"
