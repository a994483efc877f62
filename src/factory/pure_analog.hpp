// The Pure Analog family of the factory catalogue: 200 entries over twelve instrument kinds,
// each three classic oscillators straight into one of four analog filter models with the
// analog drive on and no effects. Every sound value of an entry comes from its own hashed
// draw of the entry's place (kind k, number j within the kind), so entries differ freely
// within per-kind ranges and every build makes the same ones.
//
// Every formula is single precision, in the order written. Pure functions, no shared state,
// callable from any thread.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "factory/recipe.hpp"

namespace moravox {

struct PureAnalogKind {
  std::string_view kind;  // the kind word, also the category's second half
  std::uint32_t entries;
  std::string_view mood;
  std::span<const std::string_view> adjectives;  // entry j takes item j mod its length
};
// Kind k is row k; entries are made kind by kind in this order.
extern const std::array<PureAnalogKind, 12> PURE_ANALOG_KINDS;

enum class PureAnalogKindId : std::uint32_t {
  Bass = 0,
  Lead,
  Brass,
  Strings,
  Pad,
  Keys,
  Organ,
  Stab,
  Pluck,
  Arp,
  Sequence,
  Drums,
};

struct AnalogFilterModel {
  std::string_view model;  // the recipe's `afilter_model`
  std::string_view shown;  // the name the entry and its description show
};
// Entry j plays model j mod 4.
inline constexpr std::array<AnalogFilterModel, 4> ANALOG_FILTER_MODELS = {{
    {"mini", "Moog"},
    {"sem", "SEM"},
    {"arp", "ARP"},
    {"acid", "303"},
}};

// The draw with salt `salt` for entry j of kind k: a value in [0, 1) on a grid of 0.0001.
// Each drawn value has its own salt (pure_analog.cpp lists them beside the rules), so the
// draws are independent of one another and of the order they are taken in.
float pure_analog_draw(std::uint32_t k, std::uint32_t j, std::uint32_t salt);

// 200 entries, kind by kind and within a kind by j: phase 7 of the catalogue.
std::vector<CatalogueEntry> build_pure_analog_family();

}  // namespace moravox
