#include "fxpresets/factory_fx.hpp"

#include <string>

#include "json/record.hpp"

namespace moravox {

FxDto factory_fx_settings(const FactoryFxRow& row) {
  const auto& record = json::record_of<FxDto>();
  FxDto fx = default_fx();
  for (const FxSetting& s : row.settings) {
    // The table's keys and value kinds are fixed and checked by its tests; a key that
    // does not resolve would leave the default in place rather than fail the build.
    const auto index = record.index_of(s.key);
    if (!index) continue;
    json::Json value;
    switch (s.kind) {
      case FxSetting::Kind::Number: value = static_cast<double>(s.number); break;
      case FxSetting::Kind::Flag: value = s.flag; break;
      case FxSetting::Kind::Word: value = std::string(s.word); break;
    }
    (void)record.read_field(*index, value, fx);
  }
  return fx;
}

std::vector<FxPreset> factory_fx_presets() {
  std::vector<FxPreset> presets;
  presets.reserve(100);  // grows once, at the 101st record
  for (const FactoryFxRow& row : factory_fx_rows()) {
    FxPreset preset = make_fxpreset(std::string(row.name), std::string(row.category), std::string(row.mood),
                                    std::string(row.note), factory_fx_settings(row));
    if (row.particle) preset.particle = *row.particle;
    presets.push_back(std::move(preset));
  }
  return presets;
}

}  // namespace moravox
