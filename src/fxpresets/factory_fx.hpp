// The built-in factory effect presets: 200 records in one fixed order, rebuilt from the
// table in factory_fx_rows.cpp on every call.
//
// A row names only the effect fields it changes; each preset starts from a fresh
// default_fx(), so a field a row leaves alone always holds its default. Five rows also
// replace the standard particle block. Nothing is read and nothing is cached: two calls give
// equal lists that share nothing.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "fxpresets/fxpreset.hpp"
#include "patch/particle.hpp"

namespace moravox {

inline constexpr std::size_t kFactoryFxCount = 200;

// One effect field a row sets, by its JSON key, with a number, a flag or a word.
struct FxSetting {
  enum class Kind : unsigned char { Number, Flag, Word };

  constexpr FxSetting(std::string_view k, int v) : key(k), kind(Kind::Number), number(static_cast<float>(v)) {}
  constexpr FxSetting(std::string_view k, double v) : key(k), kind(Kind::Number), number(static_cast<float>(v)) {}
  constexpr FxSetting(std::string_view k, bool v) : key(k), kind(Kind::Flag), flag(v) {}
  constexpr FxSetting(std::string_view k, const char* v) : key(k), kind(Kind::Word), word(v) {}

  std::string_view key;
  Kind kind;
  float number = 0.0f;
  bool flag = false;
  std::string_view word;
};

struct FactoryFxRow {
  int position;  // 1-based place in the list
  std::string_view name;
  std::string_view category;
  std::string_view mood;
  std::string_view note;
  std::initializer_list<FxSetting> settings;
  std::optional<ParticleDto> particle{};  // absent: the standard particle block
};

// The table itself, in list order.
std::span<const FactoryFxRow> factory_fx_rows();

// The 200 factory presets, built afresh.
std::vector<FxPreset> factory_fx_presets();

// One row's effect settings: default_fx() with the row's fields written over it.
FxDto factory_fx_settings(const FactoryFxRow& row);

}  // namespace moravox
