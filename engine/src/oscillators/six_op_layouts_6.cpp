// The runs of every 12th plan from plan 6: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<6>;
template struct SixOpLayout<18>;
template struct SixOpLayout<30>;
template struct SixOpLayout<42>;
template struct SixOpLayout<54>;

}  // namespace moravox::six_op_detail
