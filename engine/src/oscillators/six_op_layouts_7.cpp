// The runs of every 12th plan from plan 7: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<7>;
template struct SixOpLayout<19>;
template struct SixOpLayout<31>;
template struct SixOpLayout<43>;
template struct SixOpLayout<55>;

}  // namespace moravox::six_op_detail
