// Turning a name the user typed into one safe file or folder name. Controller maps, effect
// presets and the other user stores all name their files and folders through it, so a name
// can never hold a separator, climb to a parent folder or name a reserved device.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace moravox {

// Every character that is neither a letter nor a digit of any script (Unicode Alphabetic or
// a numeric category) nor a space, "-", "_" or "." becomes one "_"; a byte that is not
// UTF-8 counts as one such character. Then spaces are stripped at both ends, full stops at
// both ends, spaces again; nothing left gives "Untitled". When the part before the first
// "." equals CON, PRN, AUX, NUL, COM1..COM9 or LPT1..LPT9 in any ASCII case, "_" is
// appended to the whole name. Never shortened; never empty.
std::string sanitize_file_name(std::string_view name);

// True for a code point that is Alphabetic or of category Nd, Nl or No (at U+0080 and
// above; ASCII is the caller's business). The table is generated from the Unicode data.
bool is_unicode_alphanumeric(std::uint32_t code_point);

}  // namespace moravox
