// The runs of every 12th plan from plan 9: layouts with and without feedback mixed, so
// that the files take about the same time to compile and build in parallel.
#include "oscillators/six_op_layouts.hpp"

namespace moravox::six_op_detail {

template struct SixOpLayout<9>;
template struct SixOpLayout<21>;
template struct SixOpLayout<33>;
template struct SixOpLayout<45>;
template struct SixOpLayout<57>;

}  // namespace moravox::six_op_detail
