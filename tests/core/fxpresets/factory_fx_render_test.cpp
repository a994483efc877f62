// Each factory preset applied to the initial patch, the way the page applies one: the
// patch's `fx` and `particle` replaced whole. The patch must come back from its file form
// unchanged, or the headless render (and the page) would hear something else.
//
// With MORAVOX_FX_PATCH_DIR set, the patches are also left there as NNN.json with an
// index.tsv (position, name, category), for factory_fx_render_check.sh.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "audio/demo_render.hpp"
#include "fxpresets/factory_fx.hpp"
#include "patch/synth_params.hpp"

namespace moravox {
namespace {
namespace fs = std::filesystem;

TEST(FactoryFxPatches, EachPresetSurvivesThePatchFile) {
  const char* keep = std::getenv("MORAVOX_FX_PATCH_DIR");
  const fs::path dir = keep != nullptr && *keep != '\0'
                           ? fs::path(keep)
                           : fs::temp_directory_path() / ("factory-fx-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream index(dir / "index.tsv");
  const SynthParams initial = init_patch();
  const auto presets = factory_fx_presets();
  for (std::size_t i = 0; i < presets.size(); ++i) {
    const FxPreset& preset = presets[i];
    SCOPED_TRACE(preset.name);
    SynthParams patch = init_patch();
    patch.fx = preset.fx;
    patch.particle = preset.particle;
    const auto text = write_synth_params_json(patch);
    ASSERT_TRUE(text.has_value());
    char stem[24];
    std::snprintf(stem, sizeof stem, "%03zu", i + 1);
    const fs::path file = dir / (std::string(stem) + ".json");
    std::ofstream(file, std::ios::binary) << *text;
    const auto back = read_params_json_file(file);
    ASSERT_TRUE(back.has_value()) << back.error();
    EXPECT_EQ(back->fx, preset.fx);
    EXPECT_EQ(back->particle, preset.particle);
    SynthParams rest = *back;
    rest.fx = initial.fx;
    rest.particle = initial.particle;
    EXPECT_EQ(rest, initial) << "only the effects section and the particle layer change";
    index << stem << '\t' << preset.name << '\t' << preset.category << '\n';
  }
  if (keep == nullptr || *keep == '\0') fs::remove_all(dir);
}

}  // namespace
}  // namespace moravox
