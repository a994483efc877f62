// The classical player's 23 instrument roles in four variants each: for every slot the
// (bank, program) candidates looked up in the sound-set SoundFont, first match wins. The
// section banks 20, 25, 30, 40 and 50 are the orchestral SoundFonts' string sections; the
// General MIDI programs behind them serve any other SoundFont. An empty cell leaves its slot
// empty.
#include "sources/sound_set.hpp"

namespace moravox {
namespace {

// Strings of one section: ensemble 1 (48), pizzicato (45), tremolo (44), ensemble 2 (49).
constexpr SoundSetCandidate kV1[] = {{20, 48}, {0, 48}}, kV1p[] = {{20, 45}, {0, 45}}, kV1t[] = {{20, 44}, {0, 44}},
                            kV1b[] = {{20, 49}, {0, 49}};
constexpr SoundSetCandidate kV2[] = {{25, 48}, {0, 48}}, kV2p[] = {{25, 45}, {0, 45}}, kV2t[] = {{25, 44}, {0, 44}},
                            kV2b[] = {{25, 49}, {0, 49}};
constexpr SoundSetCandidate kVa[] = {{30, 48}, {0, 48}}, kVap[] = {{30, 45}, {0, 45}}, kVat[] = {{30, 44}, {0, 44}},
                            kVab[] = {{30, 49}, {0, 49}};
constexpr SoundSetCandidate kVc[] = {{40, 48}, {0, 48}}, kVcp[] = {{40, 45}, {0, 45}}, kVct[] = {{40, 44}, {0, 44}},
                            kVcb[] = {{40, 49}, {0, 49}};
// The basses fall back on the contrabass (43) before the ensemble.
constexpr SoundSetCandidate kCb[] = {{50, 48}, {0, 43}, {0, 48}}, kCbp[] = {{50, 45}, {0, 45}},
                            kCbt[] = {{50, 44}, {0, 44}}, kCbb[] = {{50, 49}, {0, 43}, {0, 49}};

constexpr SoundSetCandidate kCelesta[] = {{0, 8}}, kOboe[] = {{0, 68}}, kClarinet[] = {{0, 71}},
                            kBassoon[] = {{0, 70}}, kHorn[] = {{0, 60}}, kTrumpet[] = {{0, 56}},
                            kTrombone[] = {{0, 57}}, kTuba[] = {{0, 58}}, kTimpani[] = {{0, 47}},
                            kHarp[] = {{0, 46}}, kHarpsichord[] = {{0, 6}}, kChoir[] = {{0, 52}},
                            kFlute[] = {{0, 73}}, kOrchestraKit[] = {{128, 48}, {128, 0}},
                            kStandardKit[] = {{128, 0}, {128, 48}}, kPiano[] = {{0, 0}},
                            kGlockenspiel[] = {{0, 9}}, kMarimba[] = {{0, 12}};

using Cell = std::span<const SoundSetCandidate>;
constexpr Cell kNone{};

constexpr SoundSetRoles kRoles = {{
    {Cell(kV1), Cell(kV1p), Cell(kV1t), Cell(kV1b)},  // 0 first violins
    {Cell(kV2), Cell(kV2p), Cell(kV2t), Cell(kV2b)},  // 1 second violins
    {Cell(kVa), Cell(kVap), Cell(kVat), Cell(kVab)},  // 2 violas
    {Cell(kVc), Cell(kVcp), Cell(kVct), Cell(kVcb)},  // 3 cellos
    {Cell(kCb), Cell(kCbp), Cell(kCbt), Cell(kCbb)},  // 4 basses
    {Cell(kCelesta), kNone, kNone, kNone},            // 5
    {Cell(kOboe), kNone, kNone, kNone},               // 6
    {Cell(kClarinet), kNone, kNone, kNone},           // 7
    {Cell(kBassoon), kNone, kNone, kNone},            // 8
    {Cell(kHorn), kNone, kNone, kNone},               // 9
    {Cell(kTrumpet), kNone, kNone, kNone},            // 10
    {Cell(kTrombone), kNone, kNone, kNone},           // 11
    {Cell(kTuba), kNone, kNone, kNone},               // 12
    {Cell(kTimpani), kNone, kNone, kNone},            // 13
    {Cell(kHarp), kNone, kNone, kNone},               // 14
    {Cell(kHarpsichord), kNone, kNone, kNone},        // 15
    {Cell(kChoir), kNone, kNone, kNone},              // 16
    {Cell(kFlute), kNone, kNone, kNone},              // 17
    {Cell(kOrchestraKit), kNone, kNone, kNone},       // 18
    {Cell(kStandardKit), kNone, kNone, kNone},        // 19
    {Cell(kPiano), kNone, kNone, kNone},              // 20 (all four from a piano companion)
    {Cell(kGlockenspiel), kNone, kNone, kNone},       // 21
    {Cell(kMarimba), kNone, kNone, kNone},            // 22
}};

}  // namespace

const SoundSetRoles& sound_set_roles() { return kRoles; }

}  // namespace moravox
