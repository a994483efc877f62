// The page's panels send every parameter by its flat name; the page writes the list of
// those names, with every value its controls can send, to tests/data/web/panel_params.json
// (from the panels' tables; a page test keeps the file in step with them). Each name must
// be one the backend accepts, so renaming a parameter on either side fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "json/json_read.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "patch/synth_params.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

json::Json read_panel_params() {
  const fs::path file = fs::path(MORAVOX_TEST_DATA_DIR) / "web" / "panel_params.json";
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  auto parsed = json::parse_json(text.str());
  if (!parsed) {
    ADD_FAILURE() << file << ": " << parsed.error();
    return json::Json::object();
  }
  return *parsed;
}

TEST(PanelParams, EveryNameAndValueThePageSendsIsAccepted) {
  const json::Json doc = read_panel_params();
  ASSERT_TRUE(doc.contains("params") && doc["params"].is_array() && !doc["params"].empty());
  const SynthParams base = init_patch();
  for (const auto& entry : doc["params"]) {
    const std::string name = entry.at("name").get<std::string>();
    const bool text = entry.at("send").get<std::string>() == "text";
    for (const auto& value : entry.at("values")) {
      SynthParams p = base;
      if (text) {
        const std::string word = value.get<std::string>();
        const auto s = set_param_text(p, name, word);
        EXPECT_TRUE(s.has_value()) << "set_text_param " << name << " \"" << word << "\": " << s.error();
      } else {
        const float v = static_cast<float>(value.get<double>());
        const auto s = set_param_value(p, name, v);
        EXPECT_TRUE(s.has_value()) << "set_param " << name << " " << v << ": " << s.error();
      }
    }
  }
}

}  // namespace
}  // namespace moravox
