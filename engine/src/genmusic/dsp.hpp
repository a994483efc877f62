// The generative DSP module: signal primitives, band-limited oscillator and tables, FFT
// and bus compressor of the ambient generator and both players' halls.
#pragma once

#include "genmusic/dsp/bandlimited_osc.hpp"
#include "genmusic/dsp/biquad.hpp"
#include "genmusic/dsp/bus_compressor.hpp"
#include "genmusic/dsp/envelope.hpp"
#include "genmusic/dsp/fft.hpp"
#include "genmusic/dsp/gen_voice.hpp"
#include "genmusic/dsp/stereo_delay.hpp"
#include "genmusic/dsp/wave_tables.hpp"
