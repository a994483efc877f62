#pragma once

#include <string_view>

namespace moravox {

// The program's version as "major.minor.patch"; the build sets it from the project version.
std::string_view program_version();

}  // namespace moravox
