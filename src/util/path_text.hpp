// Paths as the user reads them in messages: bytes that are not UTF-8 (a file name made
// elsewhere) are shown as U+FFFD, so every message can travel as JSON text.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace moravox {

// The text with every invalid UTF-8 sequence replaced by U+FFFD (one per maximal invalid
// prefix, as the Unicode recommendation for replacement says).
std::string lossy_utf8(std::string_view bytes);

// The path as lossy UTF-8 text.
std::string path_text(const std::filesystem::path& path);

// Paths the page hands back to commands. A file name made elsewhere may hold bytes that
// are not UTF-8, which JSON text cannot carry, and a U+FFFD in their place names no file.
// So each such byte travels as one code point of a private-use block (U+10FD80 for 0x80
// … U+10FDFF for 0xFF), and so does each byte of a name's own code points from that
// block: the text is valid UTF-8, equals the path for every ordinary name, and decodes to
// exactly the bytes on disk. Command arguments that name files are decoded on arrival.
std::string portable_path_text(const std::filesystem::path& path);
std::string decode_portable_path(std::string_view text);

// A value from outside as error texts echo it: lossy UTF-8, at most its first 200
// characters, followed by "…" when it was longer.
inline constexpr std::size_t kEchoCharacters = 200;
std::string echo_text(std::string_view value);
std::string echo_path(const std::filesystem::path& path);

// "<path>: <system error text>", the path as lossy text, the error as system_error_text
// makes it ("No such file or directory (os error 2)").
std::string format_path_error(const std::filesystem::path& path, int error_number);
// The same with a fixed message where there is no error number.
std::string format_path_error(const std::filesystem::path& path, std::string_view message);

}  // namespace moravox
