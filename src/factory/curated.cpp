#include "factory/curated.hpp"

namespace moravox {

std::vector<InstrumentDef> build_curated_instruments() {
  std::vector<InstrumentDef> out;
  out.reserve(176);
  append_tonal_instruments(out);
  return out;
}

}  // namespace moravox
