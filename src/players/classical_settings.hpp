// The classical composer's settings as the page sends them (`ClsDto`) meet the engine's
// settings here: the engine reads a plain record of its own and knows nothing of the
// application's types.
#pragma once

#include <string>
#include <vector>

#include "app/player_settings.hpp"
#include "classical/mod.hpp"

namespace moravox {

// The engine's record with the same keys and values.
classical::ClsFields cls_fields_from_dto(const ClsDto& dto);

// The settings the player uses for a record from the page: missing list entries take
// defaults, numbers are clamped, style and ensemble are limited. Never fails.
classical::ClassicalSettings classical_settings_from_dto(const ClsDto& dto);

// The page's form of the default settings (no patch names, no sound set).
ClsDto default_cls_dto();

}  // namespace moravox
