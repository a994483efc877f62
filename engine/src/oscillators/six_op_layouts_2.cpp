// The runs of every 12th plan from plan 2: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<2>;
template struct SixOpLayout<14>;
template struct SixOpLayout<26>;
template struct SixOpLayout<38>;
template struct SixOpLayout<50>;
template struct SixOpLayout<62>;

}  // namespace moravox::six_op_detail
