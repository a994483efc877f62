#include "sources/sound_set.hpp"

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "audio/engine_command.hpp"
#include "audio/return_path.hpp"
#include "moravox_engine.hpp"
#include "params/build_instrument.hpp"
#include "params/push.hpp"
#include "sources/soundfont_service.hpp"
#include "sources/wavetables.hpp"
#include "util/path_text.hpp"

namespace moravox {
namespace {

namespace fs = std::filesystem;

std::atomic<std::size_t> g_threads_override{0};  // 0: the hardware's count

// How long one step of the hand-over waits for the callback to take the step before it.
// A stream that has stalled for that long gets the rest all the same: the callback then
// takes what it can return, block by block.
constexpr auto kHandOverPatience = std::chrono::seconds(2);
constexpr auto kHandOverPoll = std::chrono::milliseconds(1);

std::uint32_t saturate_u32(std::uint64_t v) {
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(v, UINT32_MAX));
}

void report_load_error(std::string_view name, std::string_view error) {
  std::string line = "sound set ";
  line.append(name).append(": ").append(error).push_back('\n');
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

bool is_current(const AppState& state, std::uint32_t generation) {
  return state.sound_set_generation.load() == generation;
}

const PresetInfo* find_preset(const SoundFontFile& file, std::uint16_t bank, std::uint16_t program) {
  const auto it = std::find_if(file.presets.begin(), file.presets.end(),
                               [&](const PresetInfo& p) { return p.bank == bank && p.program == program; });
  return it == file.presets.end() ? nullptr : &*it;
}

// The piano companion of the set in the SoundFont folder, opened; none when there is none or
// it cannot be read.
struct Companion {
  std::string file;
  std::shared_ptr<const SoundFontFile> parsed;
};
std::optional<Companion> open_piano_companion(std::string_view set_name) {
  for (const fs::path& path : list_soundfont_files()) {
    const std::string file = lossy_utf8(path.filename().native());
    if (!is_piano_companion(file, set_name)) continue;
    auto parsed = soundfont_file_cache(resolve_soundfont_path(file));
    if (!parsed) return std::nullopt;
    return Companion{file, std::move(*parsed)};
  }
  return std::nullopt;
}

// The presets a load keeps alive from its patch builds until its engines are built, so
// that the engines share the decoded samples instead of decoding them again.
using HeldPresets = std::vector<std::shared_ptr<const LoadedPreset>>;

// The patches of every descriptor, built in runs on their own threads; a run whose thread
// could not start or failed leaves its slots empty. Each preset loaded on the way is added
// to `held`.
std::vector<std::pair<std::uint64_t, SynthParams>> build_patches(AppState& state,
                                                                 std::span<const PresetDescriptor> descriptors,
                                                                 HeldPresets& held) {
  const std::uint64_t total = descriptors.size();
  const auto runs = sound_set_runs(descriptors, sound_set_threads());
  std::vector<std::vector<std::pair<std::uint64_t, SynthParams>>> results(runs.size());
  std::vector<HeldPresets> kept(runs.size());
  std::atomic<std::uint64_t> done{0};
  const SoundFontProgress progress = [&state](std::uint64_t d, std::uint64_t t) {
    state.sound_set_done.store(saturate_u32(d));
    state.sound_set_total.store(saturate_u32(t));
  };
  std::vector<std::thread> workers;
  workers.reserve(runs.size());
  for (std::size_t i = 0; i < runs.size(); ++i) {
    try {
      workers.emplace_back([&, i] {
        try {
          for (const PresetDescriptor& d : runs[i]) {
            if (auto preset = load_soundfont_preset(d.path, d.bank, d.program)) kept[i].push_back(std::move(*preset));
            for (auto& patch : soundfont_presets_to_patches(std::span(&d, 1), done, progress, total)) {
              results[i].push_back(std::move(patch));
            }
          }
        } catch (...) {
          results[i].clear();
        }
      });
    } catch (const std::system_error&) {
      // No thread for this run: its slots stay empty.
    }
  }
  for (std::thread& w : workers) w.join();
  std::vector<std::pair<std::uint64_t, SynthParams>> joined;
  for (std::size_t i = 0; i < runs.size(); ++i) {
    for (auto& item : results[i]) joined.push_back(std::move(item));
    for (auto& preset : kept[i]) held.push_back(std::move(preset));
  }
  return joined;
}

// Sends the slots to the audio side a batch at a time, each batch once the callback has
// taken what was sent before it.
void hand_over(AppState& state, std::array<std::unique_ptr<Engine>, kSoundSetSlots>& slots) {
  if (!state.engine_tx) return;  // no link: the engines go with the loader
  EngineLink& link = *state.engine_tx;
  const std::size_t batch = sound_set_batch_size();
  for (std::size_t slot = 0; slot < kSoundSetSlots; ++slot) {
    if (slot % batch == 0) {
      const auto give_up = std::chrono::steady_clock::now() + kHandOverPatience;
      while (link.commands_waiting() > 0 && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(kHandOverPoll);
      }
    }
    send_engine_command(link, cmd::SoundSetSlotPatch{slot, std::move(slots[slot])});
  }
}

}  // namespace

bool is_piano_companion(std::string_view file_name, std::string_view set_name) {
  return file_name != set_name && unicode_lower(file_name).find("salamander") != std::string::npos;
}

std::vector<PresetDescriptor> pick_sound_set_presets(std::string_view set_name, const SoundFontFile& set,
                                                     const SoundFontFile* companion,
                                                     std::string_view companion_file) {
  std::vector<PresetDescriptor> out;
  const SoundSetRoles& roles = sound_set_roles();
  for (std::size_t role = 0; role < kSoundSetRoles; ++role) {
    for (std::size_t variant = 0; variant < kSoundSetVariants; ++variant) {
      const std::uint64_t slot = role * kSoundSetVariants + variant;
      if (role == kPianoRole && companion != nullptr && !companion->presets.empty()) {
        const PresetInfo* p = find_preset(*companion, 0, 0);
        if (p == nullptr) p = &companion->presets.front();
        out.push_back({std::string(companion_file), slot, p->bank, p->program, p->name});
        continue;
      }
      for (const SoundSetCandidate& c : roles[role][variant]) {
        if (const PresetInfo* p = find_preset(set, c.bank, c.program)) {
          out.push_back({std::string(set_name), slot, p->bank, p->program, p->name});
          break;
        }
      }
    }
  }
  return out;
}

std::size_t sound_set_threads() {
  if (const std::size_t forced = g_threads_override.load(); forced > 0) return forced;
  const unsigned hardware = std::thread::hardware_concurrency();
  return hardware == 0 ? 4 : hardware;
}

void set_sound_set_threads(std::optional<std::size_t> threads) {
  g_threads_override.store(threads.value_or(0));
}

std::vector<std::span<const PresetDescriptor>> sound_set_runs(std::span<const PresetDescriptor> descriptors,
                                                              std::size_t threads) {
  std::vector<std::span<const PresetDescriptor>> runs;
  const std::size_t n = descriptors.size();
  if (n == 0) return runs;
  const std::size_t t = std::clamp<std::size_t>(threads, 1, n);
  const std::size_t chunk = (n + t - 1) / t;
  for (std::size_t at = 0; at < n; at += chunk) runs.push_back(descriptors.subspan(at, std::min(chunk, n - at)));
  return runs;
}

std::size_t sound_set_batch_size() { return PendingReturns::kRoom; }

void request_sound_set(AppState& state, std::string name) {
  std::uint32_t generation = 0;
  {
    auto stored = state.sound_set.lock();
    if (!stored) return;
    if (**stored == name) {
      if (name.empty()) state.sound_set_ready.store(1);
      return;
    }
    **stored = name;
  }
  generation = state.sound_set_generation.fetch_add(1) + 1;
  state.sound_set_ready.store(0);
  std::shared_ptr<AppState> shared = state.counted();
  if (!shared) return;
  try {
    std::thread(load_sound_set, SoundSetLoad{std::move(name), std::move(shared), generation}).detach();
  } catch (const std::system_error&) {
    // No loader: forget the name (unless a newer request stored its own), so that the same
    // request later tries again.
    if (auto stored = state.sound_set.lock(); stored && is_current(state, generation)) (*stored)->clear();
  }
}

void load_sound_set(SoundSetLoad request) {
  AppState& state = *request.state;
  const std::uint32_t g = request.generation;
  const std::optional<std::uint32_t> rate = running_output_rate(state);
  if (!rate) {
    // Forget the name so that the same request loads it once an output runs; a newer
    // request's name stays.
    if (auto stored = state.sound_set.lock(); stored && is_current(state, g)) (*stored)->clear();
    return;
  }
  state.sound_set_done.store(0);
  state.sound_set_total.store(0);

  std::vector<std::pair<std::uint64_t, SynthParams>> patches;
  HeldPresets held;  // until the engines hold them
  if (!request.name.empty()) {
    state.sound_set_total.store(1);
    auto set = soundfont_file_cache(resolve_soundfont_path(request.name));
    if (!set) {
      report_load_error(request.name, set.error());
    } else {
      const std::optional<Companion> companion = open_piano_companion(request.name);
      const std::vector<PresetDescriptor> descriptors =
          pick_sound_set_presets(request.name, **set, companion ? companion->parsed.get() : nullptr,
                                 companion ? std::string_view(companion->file) : std::string_view());
      if (descriptors.empty()) {
        report_load_error(request.name, request.name + ": no orchestral presets");
      } else {
        patches = build_patches(state, descriptors, held);
      }
    }
  }
  state.sound_set_done.store(0);
  state.sound_set_total.store(0);

  std::array<std::unique_ptr<Engine>, kSoundSetSlots> slots;
  for (const auto& [slot, params] : patches) {
    if (!is_current(state, g)) return;
    if (slot >= kSoundSetSlots) continue;
    EnginePatch patch = build_instrument(params, WavetableMap{}, static_cast<float>(*rate));
    patch.fixedPatch = true;  // a new sound set comes as new engines
    slots[slot] = std::make_unique<Engine>(std::move(patch));
  }
  if (!is_current(state, g)) return;
  hand_over(state, slots);
  // The load's temporaries (the file reads, the decoders' growing buffers, the patch builds
  // on several threads) were freed into the allocator's arenas, which keep them: tens of
  // megabytes for a large set. Hand them back to the system now that the set is built.
  ::malloc_trim(0);
  state.sound_set_ready.store(1);
}

}  // namespace moravox
