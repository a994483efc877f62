/*
 * Answers the audio device, configuration, status and meter commands with JSON text. A meter
 * command calls the level readers, which copy values out of the running output's blocks under
 * short locks, and a JSON record or float writer then turns the copies into text with no lock
 * held. Where a reader needs both the audio slot and a block, the slot is locked first. Readers
 * fall back to idle values instead of failing, so the meter commands answer even without an
 * output. The two set commands restart the output and then answer with a status snapshot taken
 * after the restart.
 */
#include "app/commands_audio.hpp"

#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "audio/audio_status.hpp"
#include "audio/audio_thread.hpp"
#include "audio/output_stream.hpp"
#include "audio/restart.hpp"
#include "classical/plan.hpp"
#include "genmusic/seed.hpp"
#include "json/json_number.hpp"
#include "json/json_write.hpp"
#include "json/optional_codec.hpp"
#include "json/record.hpp"
#include "players/classical_player.hpp"
#include "players/classical_score.hpp"
#include "players/classical_settings.hpp"
#include "players/gen_settings.hpp"

namespace moravox {

namespace {

// Given to the generator's layers as long as no player status has been published.
constexpr float kIdleLevelDb = -99.0f;
constexpr std::size_t kGenMeterLayers = 9;
// Used only when the generator settings cannot be locked, so that the idle status still describes
// a definite piece.
constexpr std::uint32_t kPoisonedGenSeed = 12345;

// Rows are styles and columns are movement kinds. `movement_kind_name` limits its indexes to 3 and
// 2, so those limits must change together with the size of this table.
constexpr std::array<std::array<std::string_view, 3>, 4> kMovementNames = {{
    {"Allegro", "Largo", "Vivace"},
    {"Allegro", "Andante", "Menuetto"},
    {"Adagio", "Andante espressivo", "Allegro appassionato"},
    {"Epic", "Elegy", "Adventure"},
}};

// The running output's blocks, with the audio slot's lock already released; none without an
// output or with the lock broken.
std::shared_ptr<AudioBlocks> running_blocks(AppState& state) {
  // `slot` tells whether the lock was obtained and `**slot` whether an output is running. The
  // returned counted pointer keeps the blocks alive even if the output is replaced right after the
  // slot's lock is released.
  auto slot = state.audio.lock();
  if (!slot || !**slot) return nullptr;
  return (**slot)->blocks;
}

// A host set in the start options takes precedence over the default one, and both device commands
// go through here, so they look at the same host.
std::shared_ptr<AudioHost> output_host() {
  auto host = audio_start_options().output.host;
  return host ? host : default_audio_host();
}

// Floats of a reply: null, not the patches' finite stand-in, when they are not finite.
void write_reply_f32(std::string& out, const float& value) { append_reply_f32(out, value); }
void write_reply_f64(std::string& out, const double& value) { append_reply_f64(out, value); }
// The comma goes before every value but the first, so an empty vector gives "[]" and one value
// gives no comma.
void append_floats(std::string& out, const std::vector<float>& values) {
  out.push_back('[');
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out.push_back(',');
    append_reply_f32(out, values[i]);
  }
  out.push_back(']');
}

std::string vu_json(const std::array<float, 2>& vu) {
  std::string out;
  append_floats(out, {vu[0], vu[1]});
  return out;
}

}  // namespace

// The whole "meters" answer.
struct MetersAnswer {
  std::vector<float> osc;
  std::vector<float> voices;
  std::vector<float> vu;
  std::vector<std::uint8_t> seq;
  DrumStatus drum;
  GenMeterStatus gen;
  ClsMeterStatus cls;
};

// The "audio_options" answer: the rates the device takes, its default, its buffer range.
struct AudioOptionsAnswer {
  std::vector<std::uint32_t> rates;
  std::uint32_t default_rate = 0;
  std::optional<std::uint32_t> buffer_min;
  std::optional<std::uint32_t> buffer_max;
};

// The "audio_scope" answer.
struct ScopeAnswer {
  std::vector<float> samples;
  std::uint64_t frames = 0;
  std::uint32_t sample_rate = 0;
};

// The record is a local static: it is built on the first call, which C++ makes safe between
// threads, and later calls share it.
const json::Record<AudioOptionsAnswer>& json_record(std::type_identity<AudioOptionsAnswer>) {
  static const json::Record<AudioOptionsAnswer> record(
      "AudioOptionsAnswer", json::field("rates", &AudioOptionsAnswer::rates),
      json::field("defaultRate", &AudioOptionsAnswer::default_rate),
      json::field("bufferMin", &AudioOptionsAnswer::buffer_min),
      json::field("bufferMax", &AudioOptionsAnswer::buffer_max));
  return record;
}

// The samples use `append_floats`, so one that is not finite becomes null and the answer stays
// valid JSON.
const json::Record<ScopeAnswer>& json_record(std::type_identity<ScopeAnswer>) {
  static const json::Record<ScopeAnswer> record(
      "ScopeAnswer", json::field("samples", &ScopeAnswer::samples).write_with(append_floats),
      json::field("frames", &ScopeAnswer::frames), json::field("sampleRate", &ScopeAnswer::sample_rate));
  return record;
}

// The keys are taken by index from a shared list, so the order of the fields here must follow the
// order of that list. The assertion stops the build when the number of keys changes, but it cannot
// notice two keys that swapped places.
const json::Record<DrumStatus>& json_record(std::type_identity<DrumStatus>) {
  static_assert(kDrumStatusMeterKeys.size() == 9);
  static const json::Record<DrumStatus> record(
      "DrumStatus", json::field(kDrumStatusMeterKeys[0], &DrumStatus::running),
      json::field(kDrumStatusMeterKeys[1], &DrumStatus::fill_in),
      json::field(kDrumStatusMeterKeys[2], &DrumStatus::fill_index),
      json::field(kDrumStatusMeterKeys[3], &DrumStatus::step),
      json::field(kDrumStatusMeterKeys[4], &DrumStatus::total_steps),
      json::field(kDrumStatusMeterKeys[5], &DrumStatus::beat).write_with(write_reply_f64),
      json::field(kDrumStatusMeterKeys[6], &DrumStatus::bpm).write_with(write_reply_f32),
      json::field(kDrumStatusMeterKeys[7], &DrumStatus::hits),
      json::field(kDrumStatusMeterKeys[8], &DrumStatus::pattern));
  return record;
}

// Tempo and levels have their own writers for values that are not finite; the other fields are
// whole numbers or flags and need none.
const json::Record<GenMeterStatus>& json_record(std::type_identity<GenMeterStatus>) {
  static const json::Record<GenMeterStatus> record(
      "GenMeterStatus", json::field("seed", &GenMeterStatus::seed), json::field("root", &GenMeterStatus::root),
      json::field("mode", &GenMeterStatus::mode), json::field("bpm", &GenMeterStatus::bpm).write_with(write_reply_f32),
      json::field("playing", &GenMeterStatus::playing), json::field("beat", &GenMeterStatus::beat),
      json::field("levels", &GenMeterStatus::levels).write_with(append_floats));
  return record;
}

const json::Record<ClsMeterStatus>& json_record(std::type_identity<ClsMeterStatus>) {
  using C = ClsMeterStatus;
  static const json::Record<C> record(
      "ClsMeterStatus", json::field("seed", &C::seed), json::field("style", &C::style),
      json::field("ensemble", &C::ensemble), json::field("tonic", &C::tonic), json::field("minor", &C::minor),
      json::field("localTonic", &C::local_tonic), json::field("localMinor", &C::local_minor),
      json::field("kind", &C::kind), json::field("movement", &C::movement), json::field("section", &C::section),
      json::field("chord", &C::chord), json::field("bar", &C::bar), json::field("bars", &C::bars),
      json::field("bpm", &C::bpm).write_with(write_reply_f32), json::field("tick", &C::tick),
      json::field("playing", &C::playing), json::field("level", &C::level).write_with(write_reply_f32),
      json::field("levels", &C::levels).write_with(append_floats), json::field("loadDone", &C::load_done),
      json::field("loadTotal", &C::load_total), json::field("ready", &C::ready));
  return record;
}

// The drum, generator and classical parts are nested objects written through their own records
// above, so a key added there appears in this answer too.
const json::Record<MetersAnswer>& json_record(std::type_identity<MetersAnswer>) {
  static const json::Record<MetersAnswer> record(
      "MetersAnswer", json::field("osc", &MetersAnswer::osc).write_with(append_floats),
      json::field("voices", &MetersAnswer::voices).write_with(append_floats),
      json::field("vu", &MetersAnswer::vu).write_with(append_floats), json::field("seq", &MetersAnswer::seq),
      json::field("drum", &MetersAnswer::drum), json::field("gen", &MetersAnswer::gen),
      json::field("cls", &MetersAnswer::cls));
  return record;
}

namespace {

// A broken lock gives the same result as no stored device: none, which stands for the default
// device.
std::optional<std::string> stored_device(AppState& state) {
  auto stored = state.output_device.lock();
  if (!stored) return std::nullopt;
  return **stored;
}

// A failed restart answers its error text and takes no snapshot.
CommandAnswer status_after(std::expected<void, std::string> restarted, AppState& state) {
  if (!restarted) return std::unexpected(std::move(restarted.error()));
  return write_audio_status_json(snapshot_audio_status(state));
}

}  // namespace

// Both indexes are limited before the lookup, so no input reads outside the table: style 7 with
// kind 5 becomes row 3, column 2, "Adventure".
std::string_view movement_kind_name(std::uint32_t style, std::uint64_t kind) {
  return kMovementNames[std::min<std::uint32_t>(style, 3)][std::min<std::uint64_t>(kind, 2)];
}

// The vector is copied into the return value before the lock is released, so the caller's copy is
// not affected by later writes.
std::vector<float> read_osc_levels(AppState& state) {
  const auto blocks = running_blocks(state);
  if (!blocks) return {};
  std::lock_guard<std::mutex> held(blocks->osc_mutex);
  return blocks->osc_levels;
}

std::vector<float> read_voice_levels(AppState& state) {
  const auto blocks = running_blocks(state);
  if (!blocks) return {};
  std::lock_guard<std::mutex> held(blocks->voice_mutex);
  // The count is limited to the size of the level array, so the end of the copied range cannot
  // pass the end of the array. With room for 16 levels, a count of 20 copies 16 and a count of 3
  // copies the first 3.
  const std::uint64_t count = blocks->voice_count.load(std::memory_order_relaxed);
  const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, blocks->voice_levels.size()));
  return std::vector<float>(blocks->voice_levels.begin(), blocks->voice_levels.begin() + static_cast<std::ptrdiff_t>(n));
}

std::array<float, 2> read_master_vu(AppState& state) {
  const auto blocks = running_blocks(state);
  if (!blocks) return {0.0f, 0.0f};
  std::lock_guard<std::mutex> held(blocks->vu_mutex);
  return blocks->vu;
}

std::array<std::uint8_t, 8> read_sequencer_steps(AppState& state) {
  // Without an output this start value is unpacked like a real one, so the answer has eight
  // entries in either case.
  std::uint64_t packed = kNoSequencerSteps;
  if (auto slot = state.audio.lock(); slot && **slot && (**slot)->blocks) {
    packed = (**slot)->blocks->sequencer_steps.load(std::memory_order_relaxed);
  }
  std::array<std::uint8_t, 8> steps{};
  // Step i sits in byte i, lowest byte first: a packed value of 0x0201 gives 1 for step 0, 2 for
  // step 1 and 0 for the rest. One atomic load delivers all eight steps together, so no block lock
  // is needed.
  for (std::size_t i = 0; i < steps.size(); ++i) steps[i] = static_cast<std::uint8_t>(packed >> (8 * i));
  return steps;
}

// The slot stays locked to the end, because `blocks` is a plain reference and the slot's pointer
// is what keeps the block alive. The drum lock is declared later and is therefore released first.
DrumStatus read_drum_status(AppState& state) {
  auto slot = state.audio.lock();
  if (!slot || !**slot || !(**slot)->blocks) return DrumStatus{};
  AudioBlocks& blocks = *(**slot)->blocks;
  // Never waits: while the callback publishes, this call shows the idle values.
  std::unique_lock<std::mutex> held(blocks.drum_mutex, std::try_to_lock);
  if (!held.owns_lock()) return DrumStatus{};
  return blocks.drum;
}

GenMeterStatus read_gen_status(AppState& state) {
  // The player's published status while an output runs and has published one.
  std::shared_ptr<AudioBlocks> blocks;
  // The slot's lock ends with this statement; only the counted pointer is carried on to the
  // generator's lock below.
  if (auto slot = state.audio.lock(); slot && **slot) blocks = (**slot)->blocks;
  if (blocks) {
    std::lock_guard<std::mutex> held(blocks->gen_mutex);
    // Until the player has published a status, this falls through to the idle status made from the
    // settings.
    if (blocks->gen) {
      const GenStatus& p = *blocks->gen;
      GenMeterStatus s;
      s.seed = p.seed;
      s.root = p.root;
      s.mode = p.mode;
      s.bpm = p.tempo;
      s.playing = p.playing;
      s.beat = p.beat;
      s.levels.assign(p.layer_db.begin(), p.layer_db.end());
      return s;
    }
  }
  std::uint32_t seed = kPoisonedGenSeed;
  if (auto gen = state.gen_settings.lock()) seed = genmusic_settings_from_dto(**gen).seed;
  // Root, mode and tempo of the idle status come from the piece that the seed yields, so they
  // agree with the seed shown beside them. `playing` and `beat` keep their start values, false and
  // 0.
  const genmusic::GenPiece piece = genmusic::piece_from_seed(seed);
  GenMeterStatus s;
  s.seed = seed;
  s.root = piece.root;
  s.mode = piece.mode;
  s.bpm = static_cast<float>(piece.tempo);
  s.levels.assign(kGenMeterLayers, kIdleLevelDb);
  return s;
}

ClsMeterStatus read_cls_status(AppState& state) {
  ClsMeterStatus s;
  std::optional<ClsStatus> published;
  if (const auto blocks = running_blocks(state)) {
    std::lock_guard<std::mutex> held(blocks->cls_mutex);
    // The status is copied out so that the block's lock is released before the classical settings
    // are used.
    published = blocks->cls;
  }
  // This replaces the whole of `s`, so the load progress has to be filled in afterwards.
  s = classical_meter_status(published, state.cls_settings);
  // The load progress comes from the application state, so it is reported even without an output.
  // The three values are separate atomics and may belong to slightly different moments of a load.
  s.load_done = state.sound_set_done.load(std::memory_order_relaxed);
  s.load_total = state.sound_set_total.load(std::memory_order_relaxed);
  s.ready = state.sound_set_ready.load(std::memory_order_relaxed);
  return s;
}

namespace commands {

CommandAnswer list_audio_devices(AppState&, CommandArgs&, const CommandEntry&) {
  std::string out = "[";
  // If the devices cannot be listed, the answer is an empty list, not an error.
  if (auto devices = output_host()->output_devices()) {
    bool first = true;
    for (const auto& device : *devices) {
      // A device without a usable configuration or a readable name is left out. Skipped devices
      // are why `first`, not an index, decides about the comma.
      auto configs = device->supported_output_configs();
      if (!configs || configs->empty()) continue;
      auto name = device->name();
      if (!name) continue;
      if (!first) out.push_back(',');
      first = false;
      json::append_json_string(out, *name);
    }
  }
  out.push_back(']');
  return out;
}

CommandAnswer audio_options(AppState& state, CommandArgs& args, const CommandEntry&) {
  std::optional<std::string> name = args.optional<std::string>(0);
  // The device is the one named in the call, else the stored one, else none, which is passed on to
  // the lookup.
  if (!name) name = stored_device(state);

  const auto host = output_host();
  auto device = find_output_device(*host, name);
  if (!device) return std::unexpected(std::move(device.error()));
  // A missing default configuration is an error because the answer needs its rate. Failing to read
  // the supported ranges is not: the list of rates just stays empty.
  auto defaults = (*device)->default_output_config();
  if (!defaults) return std::unexpected("no default output config: " + defaults.error());

  std::vector<std::uint32_t> rates;
  if (auto ranges = (*device)->supported_output_configs()) {
    for (const OutputConfigRange& range : *ranges) {
      for (const std::uint32_t rate : kCandidateRates) {
        // A candidate is listed when some range contains it, both ends included: 44100 to 96000
        // gives 44100, 48000, 88200 and 96000. The search keeps a rate covered by several ranges
        // from being listed twice.
        if (range.min_rate <= rate && rate <= range.max_rate &&
            std::find(rates.begin(), rates.end(), rate) == rates.end()) {
          rates.push_back(rate);
        }
      }
    }
  }
  // Rates are collected range by range, so a range of 88200 to 96000 reported before one of 44100
  // to 48000 would otherwise put the high rates first.
  std::sort(rates.begin(), rates.end());

  AudioOptionsAnswer answer{std::move(rates), defaults->sample_rate, std::nullopt, std::nullopt};
  // Without a reported buffer range both limits stay none.
  if (defaults->buffer) {
    answer.buffer_min = defaults->buffer->min;
    answer.buffer_max = defaults->buffer->max;
  }
  return json::record_of<AudioOptionsAnswer>().to_json(answer);
}

CommandAnswer set_audio_device(AppState& state, CommandArgs& args, const CommandEntry&) {
  // The name as given: an empty one is looked up like any other, not taken for the default.
  return status_after(restart_audio_engine(state, args.get<std::string>(0)), state);
}

CommandAnswer set_audio_config(AppState& state, CommandArgs& args, const CommandEntry&) {
  // The stored configuration is replaced as a whole, so an omitted argument clears the earlier
  // preference instead of keeping it. It is stored before the restart, and its lock is released by
  // then.
  if (auto stored = state.audio_config.lock()) {
    **stored = std::make_shared<const AudioConfig>(
        AudioConfig{args.optional<std::uint32_t>(0), args.optional<std::uint32_t>(1)});
  }
  const std::optional<std::string> device = stored_device(state);
  return status_after(restart_audio_engine(state, device), state);
}

CommandAnswer audio_status(AppState& state, CommandArgs&, const CommandEntry&) {
  return write_audio_status_json(snapshot_audio_status(state));
}

CommandAnswer meters(AppState& state, CommandArgs&, const CommandEntry&) {
  // Each reader takes and releases its own locks, so the parts of one answer may come from
  // slightly different moments.
  const std::vector<float> osc = read_osc_levels(state);
  const std::vector<float> voices = read_voice_levels(state);
  const std::array<float, 2> vu = read_master_vu(state);
  const std::array<std::uint8_t, 8> seq = read_sequencer_steps(state);
  const DrumStatus drum = read_drum_status(state);
  const GenMeterStatus gen = read_gen_status(state);
  const ClsMeterStatus cls = read_cls_status(state);

  // The values are matched to the fields by position, so this order must follow the declaration of
  // `MetersAnswer`.
  const MetersAnswer answer{osc, voices, {vu[0], vu[1]}, {seq.begin(), seq.end()}, drum, gen, cls};
  return json::record_of<MetersAnswer>().to_json(answer);
}

CommandAnswer osc_levels(AppState& state, CommandArgs&, const CommandEntry&) {
  std::string out;
  append_floats(out, read_osc_levels(state));
  return out;
}

CommandAnswer voice_levels(AppState& state, CommandArgs&, const CommandEntry&) {
  std::string out;
  append_floats(out, read_voice_levels(state));
  return out;
}

CommandAnswer master_vu(AppState& state, CommandArgs&, const CommandEntry&) { return vu_json(read_master_vu(state)); }

CommandAnswer audio_scope(AppState& state, CommandArgs& args, const CommandEntry&) {
  const std::optional<std::uint64_t> frames = args.optional<std::uint64_t>(0);
  const std::optional<std::uint64_t> since = args.optional<std::uint64_t>(1);

  std::shared_ptr<AudioBlocks> blocks;
  std::uint32_t rate = 0;
  {
    // Blocks and rate are taken under one lock, so both belong to the same output even if it is
    // replaced during the call.
    auto slot = state.audio.lock();
    if (!slot || !**slot || !(**slot)->blocks) return std::string(R"({"samples":[],"frames":0,"sampleRate":0})");
    blocks = (**slot)->blocks;
    rate = (**slot)->sample_rate;
  }

  std::uint64_t counter = 0;
  std::vector<float> raw;
  {
    std::lock_guard<std::mutex> ring(blocks->scope_mutex);
    counter = blocks->scope_frames.load(std::memory_order_acquire);
    // A caller that passes the last counter it received gets no samples while nothing new has
    // arrived, which spares copying the ring. The counter and the rate are still answered.
    if (!since || *since != counter) raw = blocks->scope;
  }
  std::vector<float> samples;
  if (!raw.empty()) {
    // The samples are put together from the private copy, after the ring's lock is released, so
    // the lock is held only for the copying.
    samples = copy_scope_samples(raw, counter);
    const std::uint64_t ring_frames = samples.size() / 2;
    if (frames) {
      // Two floats make one frame, and the excess is erased from the front so that the last frames
      // remain. With 1024 floats, or 512 frames, a request for 100 erases 824 floats and leaves
      // 200. A request above 512 is limited to 512 and erases nothing; a request for 0 leaves no
      // samples.
      const std::uint64_t keep = std::min(ring_frames, *frames);
      samples.erase(samples.begin(), samples.end() - static_cast<std::ptrdiff_t>(2 * keep));
    }
  }

  return json::record_of<ScopeAnswer>().to_json(ScopeAnswer{std::move(samples), counter, rate});
}

}  // namespace commands
}  // namespace moravox
