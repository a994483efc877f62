// The runs of every 12th plan from plan 8: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<8>;
template struct SixOpLayout<20>;
template struct SixOpLayout<32>;
template struct SixOpLayout<44>;
template struct SixOpLayout<56>;

}  // namespace moravox::six_op_detail
