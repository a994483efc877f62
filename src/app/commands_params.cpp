// The parameter commands and the demo render. Each locks the current patch only for its own
// steps and releases it before the push, which takes its own locks one after another; so no
// command here holds the parameters together with another lock.
#include <filesystem>
#include <system_error>

#include "app/commands.hpp"
#include "audio/demo_render.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "params/patch_value.hpp"
#include "params/patchdiff.hpp"
#include "params/push.hpp"

namespace moravox::commands {

namespace {

// `set_all` stores a level above 0 and at most 2 (the old 0..2 scale) as 64.
constexpr float kOldLevelScaleTop = 2.0f;
constexpr float kLevelUnity = 64.0f;

CommandAnswer patch_text(const SynthParams& params) { return write_synth_params_json(params); }

}  // namespace

std::expected<std::any, std::string> read_params_arg(const json::Json& value) {
  auto params = synth_params_from_arg(value);
  if (!params) return std::unexpected(std::move(params.error()));
  return std::any(std::move(*params));
}

std::expected<std::any, std::string> read_mods_arg(const json::Json& value) {
  auto mods = mod_dto_from_arg(value);
  if (!mods) return std::unexpected(std::move(mods.error()));
  return std::any(std::move(*mods));
}

CommandAnswer get_params(AppState& state, CommandArgs&, const CommandEntry&) {
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    copy = clone_synth_params(**params);
  }
  return patch_text(copy);
}

CommandAnswer set_param(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::string& name = args.get<std::string>(0);
  const float value = args.get<float>(1);
  ParamChanges changes;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    const SynthParams before = clone_synth_params(**params);
    if (auto set = set_param_value(**params, name, value); !set) return std::unexpected(std::move(set.error()));
    changes = diff_synth_params(before, **params);
  }
  // Also when nothing changed: the engine gets a freshly built instrument either way.
  push_params_to_engine(state);
  return write_param_changes_json(changes);
}

CommandAnswer set_text_param(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::string& name = args.get<std::string>(0);
  std::string value = std::move(args.get<std::string>(1));
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    if (auto set = set_param_text(**params, name, std::move(value)); !set) {
      return std::unexpected(std::move(set.error()));
    }
    copy = clone_synth_params(**params);
  }
  push_params_to_engine(state);
  return patch_text(copy);
}

CommandAnswer set_all(AppState& state, CommandArgs& args, const CommandEntry&) {
  SynthParams incoming = std::move(args.get<SynthParams>(0));
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    SynthParams& p = **params;
    p = std::move(incoming);
    p.solo = -1;
    if (p.level > 0.0f && p.level <= kOldLevelScaleTop) p.level = kLevelUnity;
    resolve_wavetable_refs(p.oscs);
    copy = clone_synth_params(p);
  }
  push_params_to_engine(state);
  return patch_text(copy);
}

CommandAnswer set_mods(AppState& state, CommandArgs& args, const CommandEntry&) {
  std::vector<ModDto> mods = std::move(args.get<std::vector<ModDto>>(0));
  if (mods.size() > kSetModsLimit) mods.resize(kSetModsLimit);
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    (*params)->mods = std::move(mods);
    copy = clone_synth_params(**params);
  }
  push_params_to_engine(state);
  return patch_text(copy);
}

CommandAnswer render(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::filesystem::path out_path(args.get<std::string>(0));
  // The page passes a bare file name, which lands in the working folder. An empty path or a
  // folder names no file to write: refused before anything is rendered.
  if (out_path.empty()) return std::unexpected(std::string("the output path is empty"));
  std::error_code ec;
  if (!out_path.has_filename() || std::filesystem::is_directory(out_path, ec)) {
    return std::unexpected("the output path is a folder: " + out_path.string());
  }

  load_needed_wavetables(state);
  SynthParams copy;
  {
    auto params = state.params->lock();
    if (!params) return std::unexpected(std::move(params.error()));
    copy = clone_synth_params(**params);
  }
  const WavetableMap tables = wavetables_for(*state.wavetables, copy);
  // Written through a temporary file and a rename: a failed render leaves an earlier file.
  if (auto written = write_demo_wav(copy, tables, out_path); !written) {
    return std::unexpected(std::move(written.error()));
  }
  return null_answer();
}

}  // namespace moravox::commands
