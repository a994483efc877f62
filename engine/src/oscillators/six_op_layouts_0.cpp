// The runs of every 12th plan from plan 0: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<0>;
template struct SixOpLayout<12>;
template struct SixOpLayout<24>;
template struct SixOpLayout<36>;
template struct SixOpLayout<48>;
template struct SixOpLayout<60>;

}  // namespace moravox::six_op_detail
