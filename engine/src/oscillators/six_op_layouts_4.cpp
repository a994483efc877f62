// The runs of every 12th plan from plan 4: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<4>;
template struct SixOpLayout<16>;
template struct SixOpLayout<28>;
template struct SixOpLayout<40>;
template struct SixOpLayout<52>;

}  // namespace moravox::six_op_detail
