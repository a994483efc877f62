// Exact, locale-independent number texts for JSON: the shortest round-trip forms of 32-bit
// and 64-bit floats, plain integers, and the nearest-float narrowing used by every reader.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace moravox::json {

// Appends a 32-bit float in the patch number form: the shortest digits that read back to
// the same float; plain notation when the decimal exponent of the first digit lies in
// -6..12 (whole values end in ".0", zero is "0.0", negative zero "-0.0"), exponent
// notation otherwise ("1e+13", "9.9e-7").
//
// Every text the program writes must read back, and JSON has no number for NaN or the
// infinities (null is accepted by no float reader), so a value that is not finite is
// written as its finite stand-in: an infinity as the largest float of its sign
// (3.4028235e+38, which reads back as itself), NaN as 0.0.
void append_f32(std::string& out, float value);

// The same layout for a 64-bit float with its own shortest digits (0.8f held as a double
// is 0.800000011920929). Used for the values of the generic JSON value, the forms the
// program answers the page with: there a value that is not finite is written as null. A
// generic value read from text never holds one, so files rewritten through it keep none.
void append_f64(std::string& out, double value);

// The stand-in of append_f32, for writers that build a generic value before the text.
float finite_f32(float value);

void append_u64(std::string& out, std::uint64_t value);
void append_i64(std::string& out, std::int64_t value);

// Text forms of the above (for messages and tests).
std::string f32_text(float value);
std::string f64_text(double value);

// A double to the nearest float with round-to-nearest-even; magnitudes at or beyond the
// float overflow boundary become an infinity of their sign, NaN stays NaN. Unlike a plain
// range check this keeps the largest float: 3.4028235e38 read as a double narrows to
// FLT_MAX, not to infinity.
float nearest_float(double value);

// An integer to the nearest float, rounded once from the integer itself (to nearest, ties
// to even). Going through a double first can round twice: 1152921573326323713 lies just
// above the midpoint of two floats, but its nearest double is that midpoint, which then
// rounds to the even float below.
float nearest_float(std::uint64_t value);
float nearest_float(std::int64_t value);

// A decimal number text ("-1.25", "3e-7": an optional '-', digits, an optional fraction and
// exponent) to the nearest float, rounded once from the text itself, ties to even. Going
// through a double first can round twice: "1.00000005960464477539062500001" lies just above
// the midpoint of 1 and the next float, but its nearest double is that midpoint, which then
// rounds to the even float 1. Magnitudes that round beyond the largest float give an
// infinity of their sign, those that round below the smallest give a zero of their sign.
// A text that is no such number gives NaN.
float nearest_float(std::string_view decimal_text);

}  // namespace moravox::json
