// The runs of every 12th plan from plan 1: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<1>;
template struct SixOpLayout<13>;
template struct SixOpLayout<25>;
template struct SixOpLayout<37>;
template struct SixOpLayout<49>;
template struct SixOpLayout<61>;

}  // namespace moravox::six_op_detail
