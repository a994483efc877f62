// The runs of every 12th plan from plan 5: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<5>;
template struct SixOpLayout<17>;
template struct SixOpLayout<29>;
template struct SixOpLayout<41>;
template struct SixOpLayout<53>;

}  // namespace moravox::six_op_detail
