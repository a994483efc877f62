/*
 * Hands out the version text that the build defines as a macro.
 */
#include "util/version.hpp"

namespace moravox {

std::string_view program_version() { return MORAVOX_VERSION; }

}  // namespace moravox
