// Making a soundbank pack: the optional texts and the cover checked, the body compressed
// and enciphered under a fresh salt and nonce, the header line and the tag around it.
// Writes no file; everything is checked before any key is derived.
#pragma once

#include <expected>
#include <string>
#include <string_view>

#include "packs/pack_crypto.hpp"
#include "packs/pack_format.hpp"

namespace moravox {

inline constexpr std::size_t kPackMaxLegal = 65'536;
inline constexpr std::size_t kPackMaxDescription = 4'096;
inline constexpr std::size_t kPackMaxAuthor = 256;
inline constexpr std::size_t kPackMaxCoverText = 5'592'411;
inline constexpr std::size_t kPackMaxCover = 4'194'304;

// The complete file bytes of a version 3 pack. The name, owner and patches are written as
// given; description, author, legal statement and cover are trimmed and checked. The
// password is used untrimmed, and refused when it is blank.
std::expected<std::string, std::string> write_pack(const PackContents& contents, std::string_view password);

// The same with the random source given (for the salt and the nonce).
std::expected<std::string, std::string> write_pack(const PackContents& contents, std::string_view password,
                                                   RandomSource random);

}  // namespace moravox
