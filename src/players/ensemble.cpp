#include "players/ensemble.hpp"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <expected>
#include <memory>
#include <optional>
#include <pthread.h>
#include <unistd.h>
#include <utility>

#include "audio/engine_command.hpp"
#include "audio/engine_link.hpp"
#include "moravox_engine.hpp"
#include "params/build_instrument.hpp"
#include "params/push.hpp"
#include "patch/synth_params.hpp"
#include "sources/wavetables.hpp"
#include "store/data_dir.hpp"
#include "store/patch_file.hpp"

namespace moravox {

namespace {

std::size_t slot_count(std::size_t player) { return player == kGeneratorPlayer ? kGeneratorSlots : kComposerSlots; }

EngineCommand slot_command(std::size_t player, std::size_t slot, std::unique_ptr<Engine> engine) {
  if (player == kGeneratorPlayer) return cmd::GenSlotPatch{slot, std::move(engine)};
  return cmd::ClsSlotPatch{slot, std::move(engine)};
}

// Makes sure the cache holds every table the patch names. Each lookup and insertion locks
// the cache for its own duration only; a table is built with no lock held. A table that
// cannot be built is left out without a word (the engine then plays without it).
void cache_patch_wavetables(WavetableCache& cache, const std::vector<std::uint64_t>& ids) {
  for (const std::uint64_t id : ids) {
    if (cache.contains(id)) continue;
    auto built = build_wavetable(id);
    if (!built) continue;
    cache.insert(id, std::move(built->table), ids);
  }
}

// The engine for one slot's patch file, or the error text for the standard-error line.
std::expected<std::unique_ptr<Engine>, std::string> build_slot_engine(AppState& state, const std::string& name,
                                                                      std::uint32_t rate) {
  // The library lists absolute paths; the check resolves links and ".." and keeps the
  // result inside the patch folder.
  auto path = read_patch_file(name, data_dir() / "patches");
  if (!path) return std::unexpected(std::move(path.error()));
  auto file = parse_patch_text(*path);
  if (!file) return std::unexpected(std::move(file.error()));
  auto params = read_synth_params_json(normalize_patch_seq(file->params));
  if (!params) return std::unexpected(name + ": " + params.error());

  resolve_wavetable_refs(params->oscs);
  cache_patch_wavetables(*state.wavetables, collect_wavetable_ids(params->oscs));
  WavetableMap tables = wavetables_for(*state.wavetables, *params);

  EnginePatch patch = build_instrument(*params, tables, static_cast<float>(rate));
  // In a player slot every note is a plain polyphonic note: no held-note modes, and room
  // for the overlapping notes of an ensemble part. The room starts from the patch's own
  // voice count (the engine takes up to 32), not the live instrument's smaller cap.
  const int own_voices = std::clamp(static_cast<int>(params->voices), 1, kMaxVoices);
  patch.voices = std::max(own_voices, kEnsembleMinVoices);
  patch.arp.enabled = false;
  patch.seq.enabled = false;
  patch.mono = false;
  patch.fixedPatch = true;  // a new patch for the slot comes as a new engine
  return std::make_unique<Engine>(std::move(patch));
}

}  // namespace

void write_stderr_line(std::string_view line) {
  std::string text(line);
  text.push_back('\n');

  // A reader that went away would raise SIGPIPE, whose default action ends the process:
  // the signal is blocked for this thread around the write, and one that the write raised
  // is taken off again before the mask is restored.
  sigset_t pipe_only;
  sigset_t previous;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  const bool masked = pthread_sigmask(SIG_BLOCK, &pipe_only, &previous) == 0;
  sigset_t pending;
  sigemptyset(&pending);
  const bool was_pending = masked && sigpending(&pending) == 0 && sigismember(&pending, SIGPIPE) == 1;

  bool broken_pipe = false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(STDERR_FILENO, text.data() + done, text.size() - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    broken_pipe = n < 0 && errno == EPIPE;
    break;  // standard error is closed, full or gone: the line is dropped
  }

  if (masked) {
    if (broken_pipe && !was_pending) {
      const timespec no_wait{0, 0};
      while (sigtimedwait(&pipe_only, nullptr, &no_wait) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  }
}

void load_ensemble_patches(AppState& state, std::size_t player, const std::vector<std::string>& names) {
  if (player != kGeneratorPlayer && player != kComposerPlayer) return;
  // The audio slot is let go here, before anything else is locked.
  const std::optional<std::uint32_t> rate = running_output_rate(state);
  if (!rate) return;

  auto loaded = state.loaded_slots[player].lock();
  if (!loaded) return;
  std::vector<std::string>& current = **loaded;
  const std::size_t slots = slot_count(player);
  current.resize(slots);

  static const std::string kNoPatch;
  for (std::size_t slot = 0; slot < slots; ++slot) {
    const std::string& name = slot < names.size() ? names[slot] : kNoPatch;
    if (name == current[slot]) continue;

    std::unique_ptr<Engine> engine;
    if (!name.empty()) {
      auto built = build_slot_engine(state, name, *rate);
      if (built) engine = std::move(*built);
      else write_stderr_line("generator patch " + name + ": " + built.error());
    }
    // Recorded only once the callback will see it; without a stream the next call (or the
    // restart) tries again. A failed load is recorded too: it is not retried until the name
    // changes or the output restarts.
    if (state.engine_tx && send_engine_command(*state.engine_tx, slot_command(player, slot, std::move(engine)))) {
      current[slot] = name;
    }
  }
}

}  // namespace moravox
