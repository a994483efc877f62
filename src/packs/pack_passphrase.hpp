// The factory pack passphrase: the secret that factory-kind packs are enciphered with
// instead of a user's password. It has no built-in value; it is the setting
// MORAVOX_FACTORY_PACK_PASSPHRASE of the environment, and it is never logged or shown.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace moravox {

inline constexpr std::string_view kFactoryPassphraseVariable = "MORAVOX_FACTORY_PACK_PASSPHRASE";
inline constexpr std::string_view kFactoryPassphraseMalformed = "the factory pack passphrase is malformed";

// Nothing when the setting is unset or empty, the malformed text when it does not have the
// passphrase's form, else the passphrase.
using FactoryPassphrase = std::expected<std::optional<std::string>, std::string>;
FactoryPassphrase factory_pack_passphrase();

// The form, 37 characters: three capital letters, "-", twelve hexadecimal digits (either
// case), "-", "@" and a word, "-", a four-digit year, "-", "!" and a word; a word is one or
// more ASCII letters and digits.
bool is_factory_passphrase_form(std::string_view text);

}  // namespace moravox
