// The runs of every 12th plan from plan 10: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<10>;
template struct SixOpLayout<22>;
template struct SixOpLayout<34>;
template struct SixOpLayout<46>;
template struct SixOpLayout<58>;

}  // namespace moravox::six_op_detail
