// The one form in which the program reports a failure of the operating system: its
// message for the error number, then " (os error N)", e.g.
// "No such file or directory (os error 2)". Every file operation that names a system
// failure builds its text here.
#pragma once

#include <string>
#include <string_view>

namespace moravox {

std::string system_error_text(int error_number);

// The text that stands for "these bytes are not UTF-8" wherever text is read from a file.
inline constexpr std::string_view kNotUtf8Text = "stream did not contain valid UTF-8";

}  // namespace moravox
