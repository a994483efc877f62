// Opening a soundbank pack: the container, the approval of its legal statement, the
// password (or the factory pack passphrase) that opens it, the tag, and the patches out of
// the deciphered, inflated body. Touches no file and no shared state.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "packs/pack_format.hpp"
#include "packs/pack_passphrase.hpp"

namespace moravox {

// `password` as typed (not trimmed, may be empty); `approved` the legal statement the user
// approved, exactly as the header carried it, or nothing. Reads the factory pack
// passphrase from its setting.
std::expected<PackContents, std::string> read_pack(std::string_view bytes, std::string_view password,
                                                   const std::optional<std::string>& approved);

// The same with the passphrase setting given.
std::expected<PackContents, std::string> read_pack(std::string_view bytes, std::string_view password,
                                                   const std::optional<std::string>& approved,
                                                   const FactoryPassphrase& passphrase);

}  // namespace moravox
