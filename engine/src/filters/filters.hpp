// The voice's two filter stages, the digital filter and the analog-model filter: each voice
// holds one record of each per channel.
#pragma once

#include "filters/analog_filter.hpp"
#include "filters/digital_filter.hpp"
