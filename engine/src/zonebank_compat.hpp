// The zone bank and the effects' delay lines both name a small stereo pair `StereoSample`
// (with different member names), so one translation unit cannot see both headers as they
// are. The engine sees both; it takes the zone bank's pair under another name here. Include
// this header before anything that includes zonebank.hpp.
#pragma once

#include "fx/delay_line.hpp"

#define StereoSample ZoneStereoSample
#include "zonebank.hpp"
#undef StereoSample
