// The runs of every 12th plan from plan 3: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<3>;
template struct SixOpLayout<15>;
template struct SixOpLayout<27>;
template struct SixOpLayout<39>;
template struct SixOpLayout<51>;
template struct SixOpLayout<63>;

}  // namespace moravox::six_op_detail
