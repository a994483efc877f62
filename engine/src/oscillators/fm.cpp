/*
 * Turns one entry of a constexpr table of digit strings into the flag tables that describe an FM
 * routing. The string is parsed once into stage rows, and the carriers, modulators, links,
 * modulator counts and computation order are all derived from those rows, not from the text. The
 * rows and the stage count must therefore be complete before the later steps run. No state is kept
 * between calls, so equal indices give equal layouts.
 */
#include "oscillators/fm.hpp"

#include <string_view>

namespace moravox {

namespace {

// Stages from first to last, separated by '>', one digit per operator; the last stage holds
// the carriers.
constexpr std::array<std::string_view, kFmLayoutCount> kLayouts = {
    "12345678",         // 1
    "2>1345678",        // 2
    "3>1245678",        // 3
    "4>1235678",        // 4
    "5>1234678",        // 5
    "6>1234578",        // 6
    "7>1234568",        // 7
    "8>1234567",        // 8
    "36>124578",        // 9
    "58>123467",        // 10
    "68>123457",        // 11
    "678>12345",        // 12
    "5678>1234",        // 13
    "345678>12",        // 14
    "2345678>1",        // 15
    "4>3>125678",       // 16
    "8>5>123467",       // 17
    "7>68>12345",       // 18
    "34>26>1578",       // 19
    "38>27>1456",       // 20
    "48>37>1256",       // 21
    "6>578>1234",       // 22
    "68>57>1234",       // 23
    "78>35>1246",       // 24
    "78>56>1234",       // 25
    "8>567>1234",       // 26
    "34>268>157",       // 27
    "38>257>146",       // 28
    "56>348>127",       // 29
    "78>246>135",       // 30
    "78>456>123",       // 31
    "3478>26>15",       // 32
    "48>2367>15",       // 33
    "5678>34>12",       // 34
    "357>2468>1",       // 35
    "358>2467>1",       // 36
    "368>2457>1",       // 37
    "678>2345>1",       // 38
    "78>23456>1",       // 39
    "8>234567>1",       // 40
    "8>7>6>12345",      // 41
    "36>25>8>147",      // 42
    "4>3>268>157",      // 43
    "4>38>27>156",      // 44
    "8>37>26>145",      // 45
    "8>67>45>123",      // 46
    "8>7>456>123",      // 47
    "48>37>26>15",      // 48
    "6>5>2347>18",      // 49
    "78>56>34>12",      // 50
    "8>347>26>15",      // 51
    "8>567>34>12",      // 52
    "4>36>2578>1",      // 53
    "4>368>257>1",      // 54
    "4>37>2568>1",      // 55
    "47>36>258>1",      // 56
    "7>56>2348>1",      // 57
    "8>357>246>1",      // 58
    "8>367>245>1",      // 59
    "8>457>236>1",      // 60
    "8>47>2356>1",      // 61
    "8>67>2345>1",      // 62
    "5>48>37>26>1",     // 63
    "8>47>36>25>1",     // 64
    "8>67>45>23>1",     // 65
    "6>5>4>38>27>1",    // 66
    "8>5>4>37>26>1",    // 67
    "8>7>6>35>24>1",    // 68
    "8>7>6>45>23>1",    // 69
    "8>7>6>5>4>3>2>1",  // 70
};

}  // namespace

// An index past the table wraps instead of failing: 69 gives layout 70, 70 gives layout 1 again.
FmLayout build_fm_layout(std::uint64_t index) {
  const auto i = static_cast<std::size_t>(index % kFmLayoutCount);
  FmLayout layout;
  layout.number = static_cast<std::uint8_t>(i + 1);

  // Stage rows; only the first eight stages count, and anything but 1..8 is ignored.
  std::size_t stage = 0;
  for (const char ch : kLayouts[i]) {
    if (ch == '>') {
      if (++stage == kFmOperatorCount) break;
      continue;
    }
    // Digits are 1-based and columns 0-based, so '3' sets column 2; the order of digits within a
    // stage has no effect.
    if (ch >= '1' && ch <= '8') layout.stages[stage][static_cast<std::size_t>(ch - '1')] = 1;
  }
  // Seven separators end at stage 7 and give 8 stages. After the early break, stage is already 8
  // and must not grow, or the carrier row below would be read past the array.
  const std::size_t count = stage < kFmOperatorCount ? stage + 1 : kFmOperatorCount;
  layout.stage_count = static_cast<std::uint8_t>(count);

  layout.carriers = layout.stages[count - 1];
  for (std::size_t k = 0; k < kFmOperatorCount; ++k) {
    layout.modulators[k] = static_cast<std::uint8_t>(1 - layout.carriers[k]);
  }

  // Joins neighbouring stages only. In "4>3>125678", operator 4 links to 3 and 3 to the six
  // carriers, but 4 gets no direct link to a carrier.
  for (std::size_t s = 0; s + 1 < count; ++s) {
    for (std::size_t j = 0; j < kFmOperatorCount; ++j) {
      if (!layout.stages[s][j]) continue;
      for (std::size_t x = 0; x < kFmOperatorCount; ++x) {
        if (!layout.stages[s + 1][x]) continue;
        layout.links[j][x] = 1;
        if (layout.modulator_counts[x] < 255) ++layout.modulator_counts[x];
      }
    }
  }

  // Taking stages in sequence puts modulators ahead of what they modulate: "4>3>125678" gives 3,
  // 2, 0, 1, 4, 5, 6, 7. The seen flags keep an operator from being placed twice.
  FmLayout::Row seen{};
  std::size_t placed = 0;
  for (std::size_t s = 0; s < count; ++s) {
    for (std::size_t k = 0; k < kFmOperatorCount; ++k) {
      if (layout.stages[s][k] && !seen[k]) {
        seen[k] = 1;
        layout.order[placed++] = static_cast<std::uint8_t>(k);
      }
    }
  }
  // Operators named in no stage go last, so order is a full permutation of 0..7.
  for (std::size_t k = 0; k < kFmOperatorCount; ++k) {
    if (!seen[k]) layout.order[placed++] = static_cast<std::uint8_t>(k);
  }
  return layout;
}

}  // namespace moravox
