#pragma once
// The system's languages as the web view wants them: BCP 47 tags in order of preference.

#include <string>
#include <vector>

namespace moravox {

// names: the locale names of the user's language settings, most preferred first (as
// g_get_language_names gives them from LANGUAGE, LC_ALL, LC_MESSAGES and LANG). Each loses
// its encoding (".UTF-8") and modifier ("@euro") and has "_" written as "-"; "C" and
// "POSIX" go, and so does a tag already listed.
std::vector<std::string> page_languages(const std::vector<std::string>& names);

}  // namespace moravox
