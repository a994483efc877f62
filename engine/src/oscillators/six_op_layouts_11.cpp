// The runs of every 12th plan from plan 11: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<11>;
template struct SixOpLayout<23>;
template struct SixOpLayout<35>;
template struct SixOpLayout<47>;
template struct SixOpLayout<59>;

}  // namespace moravox::six_op_detail
