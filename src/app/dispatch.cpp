/*
 * Carries a command call from its name to its one reply. The name is looked up in a fixed table,
 * whose entry gives the argument list, the handler and the run mode. Sync commands run at once on
 * the calling thread, while Async ones are queued for the TaskPool; both go through run_command,
 * which reads the payload into positional values, calls the handler and answers. CommandReply
 * delivers at most once and rejects by itself if it is dropped unanswered, so a caller is not left
 * waiting.
 */
#include "app/dispatch.hpp"

#include <algorithm>
#include <array>
#include <iterator>
#include <pthread.h>

#include "app/commands.hpp"
#include "app/commands_fxpresets.hpp"
#include "app/commands_hydra.hpp"
#include "app/commands_audio.hpp"
#include "app/commands_extra_volume.hpp"
#include "app/commands_factory.hpp"
#include "app/commands_midi.hpp"
#include "app/commands_listing.hpp"
#include "app/commands_midi_export.hpp"
#include "app/commands_packs.hpp"
#include "app/commands_players.hpp"
#include "app/commands_sequences.hpp"
#include "app/commands_sources.hpp"
#include "app/commands_volumes.hpp"
#include "app/task.hpp"
#include "json/json_write.hpp"
#include "json/record.hpp"
#include "players/classical_score.hpp"
#include "store/patch_file.hpp"
#include "util/path_text.hpp"

namespace moravox {

// ---- Replies ---------------------------------------------------------------------------

std::string reject_envelope(std::string_view error) {
  // A rejection travels as a JSON string, so quotes and control characters in the error are
  // escaped.
  std::string out;
  json::append_json_string(out, error);
  return out;
}

CommandReply& CommandReply::operator=(CommandReply&& other) noexcept {
  if (this != &other) {
    // The reply being overwritten may still owe its caller an answer, so it is rejected before its
    // callback is replaced.
    if (deliver_) reject(kUnansweredCallText);
    // The exchange empties the source; otherwise its destructor would reject a call that this
    // object now owns.
    deliver_ = std::exchange(other.deliver_, nullptr);
  }
  return *this;
}

CommandReply::~CommandReply() {
  // Covers each path that drops a call without answering, such as a queued task destroyed before
  // it ran.
  if (deliver_) reject(kUnansweredCallText);
}

void CommandReply::resolve_text(std::string json_text) {
  if (!deliver_) return;
  // Emptied before the callback runs, so a second answer, a re-entrant one or the destructor finds
  // nothing left to deliver.
  Deliver deliver = std::exchange(deliver_, nullptr);
  deliver(true, std::move(json_text));
}

void CommandReply::reject(std::string_view error) {
  if (!deliver_) return;
  Deliver deliver = std::exchange(deliver_, nullptr);
  deliver(false, reject_envelope(error));
}

void CommandReply::answer(CommandAnswer answer) {
  // The success text must already be JSON, as it is passed on unquoted; only the error is turned
  // into a JSON string here.
  if (answer) resolve_text(std::move(*answer));
  else reject(answer.error());
}

// ---- The table -------------------------------------------------------------------------

namespace {

using enum ArgKind;
namespace c = commands;

// A row gives the key, the kind, whether it may be left out, and a reader for Record kinds. The
// order of rows is a contract: handlers fetch values by index, so here note is 0 and velocity is
// 1. Reordering rows means changing the handlers that use the list.
constexpr ArgEntry kNoteVelocity[] = {{"note", Byte}, {"velocity", Number}};
constexpr ArgEntry kNote[] = {{"note", Byte}};
constexpr ArgEntry kNotePressure[] = {{"note", Byte}, {"pressure", Number}};
constexpr ArgEntry kBend[] = {{"bend", Number}};
constexpr ArgEntry kValueNumber[] = {{"value", Number}};
constexpr ArgEntry kGain[] = {{"gain", Number}};
constexpr ArgEntry kPlay[] = {{"play", Bool}};
constexpr ArgEntry kIndex[] = {{"index", Unsigned}};
constexpr ArgEntry kVoiceVelocity[] = {{"voice", Unsigned}, {"velocity", Number}};
constexpr ArgEntry kScope[] = {{"frames", Unsigned, true}, {"since", Unsigned, true}};
// A Record row must name its reader, because read_arg calls it without testing it.
constexpr ArgEntry kGenSettings[] = {{"settings", Record, false, &c::read_gen_settings_arg}};
constexpr ArgEntry kLayer[] = {{"layer", Unsigned}};
constexpr ArgEntry kClsSettings[] = {{"settings", Record, false, &c::read_cls_settings_arg}};
// Signed, so a negative number of bars can be sent.
constexpr ArgEntry kBars[] = {{"bars", Signed32}};
constexpr ArgEntry kScore[] = {{"seed", Unsigned32}, {"style", Unsigned32}, {"ensemble", Unsigned32}, {"movement", Unsigned32}};
constexpr ArgEntry kMidiPrepare[] = {{"kind", String}, {"length", Number}};
constexpr ArgEntry kPath[] = {{"path", String}};
constexpr ArgEntry kNameNumber[] = {{"name", String}, {"value", Number}};
constexpr ArgEntry kNameText[] = {{"name", String}, {"value", String}};
constexpr ArgEntry kParams[] = {{"params", Record, false, &c::read_params_arg}};
constexpr ArgEntry kMods[] = {{"mods", Record, false, &c::read_mods_arg}};
constexpr ArgEntry kDeviceOptional[] = {{"device", String, true}};
constexpr ArgEntry kName[] = {{"name", String}};
// Either value may be left out on its own; its place stays in the list as an empty value.
constexpr ArgEntry kAudioConfig[] = {{"sampleRate", Unsigned32, true}, {"bufferFrames", Unsigned32, true}};
constexpr ArgEntry kOutPath[] = {{"outPath", String}};
constexpr ArgEntry kUrl[] = {{"url", String}};
constexpr ArgEntry kStartOptional[] = {{"start", String, true}};
constexpr ArgEntry kOn[] = {{"on", Bool}};
constexpr ArgEntry kTargetKind[] = {{"target", String}, {"kind", String}};
constexpr ArgEntry kLearnCommit[] = {{"ccMin", Byte}, {"ccMax", Byte}, {"mode", String},
                                    {"lo", Number, true}, {"hi", Number, true}, {"switch", Bool, true}};
constexpr ArgEntry kTarget[] = {{"target", String}};
constexpr ArgEntry kRetravel[] = {{"target", String}, {"ccMin", Byte}, {"ccMax", Byte}, {"mode", String}};
constexpr ArgEntry kPathName[] = {{"path", String}, {"name", String}};
constexpr ArgEntry kSavePatch[] = {{"name", String}, {"folder", String}, {"mood", String}, {"paramsJson", String}};
// Category comes before name here, but after it in kMovePatch. Both are optional strings, so a
// mix-up between the two lists would compile and go unnoticed.
constexpr ArgEntry kCopyPatch[] = {{"path", String}, {"category", String, true}, {"name", String, true}};
constexpr ArgEntry kMovePatch[] = {{"path", String}, {"name", String, true}, {"category", String, true}};
constexpr ArgEntry kFolder[] = {{"folder", String}};
constexpr ArgEntry kBank[] = {{"bank", String}};
constexpr ArgEntry kOscIndex[] = {{"osc", Unsigned}, {"index", Unsigned}};
constexpr ArgEntry kSaveFxPreset[] = {{"name", String}, {"folder", String}, {"mood", String}, {"note", String}, {"json", String}};
constexpr ArgEntry kPathFolder[] = {{"path", String}, {"folder", String}};
constexpr ArgEntry kFolderName[] = {{"folder", String}, {"name", String}};
constexpr ArgEntry kImportMor[] = {{"path", String}, {"password", String}, {"approved", String, true}};
constexpr ArgEntry kExportMor[] = {{"name", String},          {"paths", Strings},
                                  {"category", String, true}, {"kind", String, true},
                                  {"password", String, true}, {"description", String, true},
                                  {"legal", String, true},    {"destination", String, true},
                                  {"author", String, true},   {"cover", String, true}};
constexpr ArgEntry kId[] = {{"id", String}};
// The genre is plain text at this stage; only seq goes through a reader of its own.
constexpr ArgEntry kSaveSequence[] = {{"name", String}, {"genre", String}, {"seq", Record, false, &c::read_seq_arg}};
constexpr ArgEntry kRenameSequence[] = {{"id", String}, {"name", String}, {"genre", String}};
constexpr ArgEntry kDefaultParams[] = {{"defaultParams", String}};

// Runs inside dispatch_command on the caller's thread, which is held until the handler returns. It
// also runs ahead of Async commands still waiting in the queue.
constexpr RunMode S = RunMode::Sync;
// Runs later on a pool thread. With several workers, two such commands may overlap or finish in
// another order than they were sent, so their handlers must allow for that.
constexpr RunMode A = RunMode::Async;
// With no rows the payload is not looked at, so any payload is accepted.
constexpr std::span<const ArgEntry> kNone{};
constexpr CommandHandler kAbsent = &not_available;

// The whole command set. A handler of kAbsent marks a command whose subsystem this build
// does not hold yet: its arguments are still checked, then it answers not_available_text.
const CommandEntry kCommands[] = {
    // Playing, transports and meters.
    {"note_on", S, kNoteVelocity, &c::note_on},
    {"note_off", S, kNote, &c::note_off},
    {"note_aftertouch", S, kNotePressure, &c::note_aftertouch},
    {"set_pitch_bend", S, kBend, &c::set_pitch_bend},
    {"set_mod_wheel", S, kValueNumber, &c::set_mod_wheel},
    {"all_notes_off", S, kNone, &c::all_notes_off},
    {"set_final_gain", S, kGain, &c::set_final_gain},
    {"seq_transport", S, kPlay, &c::seq_transport},
    {"drum_transport", S, kPlay, &c::drum_transport},
    {"drum_fill_in", S, kIndex, &c::drum_fill_in},
    {"drum_hit", S, kVoiceVelocity, &c::drum_hit},
    {"meters", S, kNone, &c::meters},
    {"osc_levels", S, kNone, &c::osc_levels},
    {"voice_levels", S, kNone, &c::voice_levels},
    {"master_vu", S, kNone, &c::master_vu},
    {"audio_scope", S, kScope, &c::audio_scope},
    {"audio_status", S, kNone, &c::audio_status},
    // The ambient generator and the classical composer.
    {"gen_set", S, kGenSettings, &c::gen_set},
    {"gen_play", S, kPlay, &c::gen_play},
    {"gen_audition", S, kLayer, &c::gen_audition},
    {"cls_set", S, kClsSettings, &c::cls_set},
    {"cls_play", S, kPlay, &c::cls_play},
    {"cls_seek", S, kBars, &c::cls_seek},
    {"cls_stop", S, kNone, &c::cls_stop},
    {"cls_score", A, kScore, &c::cls_score},
    {"midi_prepare", S, kMidiPrepare, &c::midi_prepare},
    {"midi_drag", S, kPath, &c::midi_drag},
    // The patch and the audio set-up.
    {"get_params", A, kNone, &c::get_params},
    {"set_param", A, kNameNumber, &c::set_param},
    {"set_text_param", A, kNameText, &c::set_text_param},
    {"set_all", A, kParams, &c::set_all},
    {"set_mods", A, kMods, &c::set_mods},
    {"list_audio_devices", S, kNone, &c::list_audio_devices},
    {"audio_options", A, kDeviceOptional, &c::audio_options},
    {"set_audio_device", A, kName, &c::set_audio_device},
    {"set_audio_config", A, kAudioConfig, &c::set_audio_config},
    {"render", A, kOutPath, &c::render},
    // Application services.
    {"patch_progress_state", S, kNone, &c::patch_progress_state},
    {"open_url", S, kUrl, &c::open_url},
    {"pick_folder", A, kStartOptional, &c::pick_folder},
    {"pick_image_file", A, kNone, &c::pick_image_file},
    {"pick_ir_file", A, kNone, &c::pick_ir_file},
    {"pick_mor_file", A, kNone, &c::pick_mor_file},
    {"app_check_update", A, kNone, &c::app_check_update},
    {"soundfont_folder", S, kNone, &c::soundfont_folder},
    {"soundfont_set_folder", S, kPath, &c::soundfont_set_folder},
    {"default_export_dir", S, kNone, &c::default_export_dir},
    {"list_midi_inputs", S, kNone, &c::list_midi_inputs},
    {"set_midi_input", S, kName, &c::set_midi_input},
    {"sequence_genres", S, kNone, &c::sequence_genres},
    // MIDI learn and controller maps.
    {"midi_targets", A, kNone, &c::midi_targets},
    {"midi_learn_status", A, kNone, &c::midi_learn_status},
    {"midi_learn_set", A, kOn, &c::midi_learn_set},
    {"midi_learn_arm", A, kTargetKind, &c::midi_learn_arm},
    {"midi_learn_cancel", A, kNone, &c::midi_learn_cancel},
    {"midi_learn_commit", A, kLearnCommit, &c::midi_learn_commit},
    {"midi_learn_remove", A, kTarget, &c::midi_learn_remove},
    {"midi_learn_retravel", A, kRetravel, &c::midi_learn_retravel},
    {"list_midi_maps", A, kNone, &c::list_midi_maps},
    {"load_midi_map", A, kPath, &c::load_midi_map},
    {"save_midi_map", A, kName, &c::save_midi_map},
    {"rename_midi_map", A, kPathName, &c::rename_midi_map},
    {"delete_midi_map", A, kPath, &c::delete_midi_map},
    {"rebuild_factory_maps", A, kNone, &c::rebuild_factory_maps},
    // The patch library.
    {"list_morpatches", A, kNone, &c::list_morpatches},
    {"load_morpatch", A, kPath, &c::load_morpatch},
    {"save_patch", A, kSavePatch, &c::save_patch},
    {"copy_patch", A, kCopyPatch, &c::copy_patch},
    {"move_patch", A, kMovePatch, &c::move_patch},
    {"delete_patch", A, kPath, &c::delete_patch},
    {"list_user_folders", A, kNone, &c::list_user_folders},
    {"create_user_folder", A, kName, &c::create_user_folder},
    {"delete_user_folder", A, kFolder, &c::delete_user_folder},
    {"delete_all_user_patches", A, kNone, &c::delete_all_user_patches},
    {"bank_info", A, kBank, &c::bank_info},
    {"read_image", A, kPath, &c::read_image},
    // Wavetables, SoundFonts and impulse responses.
    {"list_wavetables", A, kNone, &c::list_wavetables},
    {"load_wavetable", A, kOscIndex, &c::load_wavetable},
    {"random_wavetable", A, kNone, &c::random_wavetable},
    {"catalog_count", A, kNone, &c::catalog_count},
    {"soundfont_list", A, kNone, &c::soundfont_list},
    {"soundfont_build", A, kNone, &c::soundfont_build},
    {"load_amp_ir", A, kPath, &c::load_amp_ir},
    // Effect presets.
    {"list_fxpresets", A, kNone, &c::list_fxpresets},
    {"list_fx_folders", A, kNone, &c::list_fx_folders},
    {"load_fxpreset", A, kPath, &c::load_fxpreset},
    {"save_fxpreset", A, kSaveFxPreset, &c::save_fxpreset},
    {"rename_fxpreset", A, kPathName, &c::rename_fxpreset},
    {"move_fxpreset", A, kPathFolder, &c::move_fxpreset},
    {"delete_fxpreset", A, kPath, &c::delete_fxpreset},
    {"create_fx_folder", A, kName, &c::create_fx_folder},
    {"rename_fx_folder", A, kFolderName, &c::rename_fx_folder},
    {"delete_fx_folder", A, kFolder, &c::delete_fx_folder},
    {"rebuild_factory_fx", A, kNone, &c::rebuild_factory_fx},
    // Factory content and sound volumes.
    {"generate_factory_bank", A, kNone, &c::generate_factory_bank},
    {"generate_extra_volume", A, kNone, &c::generate_extra_volume},
    {"generate_sq80_volume", A, kNone, &c::generate_sq80_volume},
    {"generate_wave_volume", A, kNone, &c::generate_wave_volume},
    {"remove_sq80_volume", A, kNone, &c::remove_sq80_volume},
    {"remove_wave_volume", A, kNone, &c::remove_wave_volume},
    // Soundbank packs, sequences and bank import.
    {"inspect_mor", A, kPath, &c::inspect_mor},
    {"import_mor", A, kImportMor, &c::import_mor},
    {"export_mor", A, kExportMor, &c::export_mor},
    {"list_sequences", A, kNone, &c::list_sequences},
    {"get_sequence", A, kId, &c::get_sequence},
    {"save_sequence", A, kSaveSequence, &c::save_sequence},
    {"rename_sequence", A, kRenameSequence, &c::rename_sequence},
    {"delete_sequence", A, kId, &c::delete_sequence},
    {"list_patches", A, kNone, &c::list_patches},
    {"list_patch_banks", A, kNone, &c::list_patch_banks},
    {"import_hydra", A, kDefaultParams, &c::import_hydra},
};

// Names are 6 to 23 bytes long: the lookup selects by length, then compares whole names.
constexpr std::size_t kMaxNameLength = 23;

// Groups the table's entries by name length, so that a lookup compares only names as long as the
// one asked for. It holds pointers into kCommands, which stay valid because that array is static
// and const.
struct NameIndex {
  // One slot more than the longest length, so that length 23 is itself a valid index.
  std::array<std::vector<const CommandEntry*>, kMaxNameLength + 1> by_length;
  NameIndex() {
    for (const CommandEntry& entry : kCommands) {
      // A longer name is left out of the index and could not be found. Raise kMaxNameLength before
      // adding one to the table.
      if (entry.name.size() <= kMaxNameLength) by_length[entry.name.size()].push_back(&entry);
    }
  }
};

const NameIndex& name_index() {
  // Built once, on first use; the language makes that step thread-safe. Nothing changes it
  // afterwards, so lookups take no lock.
  static const NameIndex index;
  return index;
}

// ---- Reading arguments -------------------------------------------------------------------

template <class T>
std::expected<std::any, std::string> read_as(const json::Json& value) {
  T out{};
  if (auto s = json::Codec<T>::read_value(value, out); !s) return std::unexpected(std::move(s.error()));
  // The any holds exactly T, with no later conversion: a Number is a float, not a double, and a
  // handler has to ask for that type.
  return std::any(std::move(out));
}

// Fixes the C++ type behind each kind. A change here must be matched in the handlers that fetch
// arguments of that kind, since the compiler does not link the two.
std::expected<std::any, std::string> read_arg(const ArgEntry& arg, const json::Json& value) {
  switch (arg.kind) {
    case Bool: return read_as<bool>(value);
    case String: return read_as<std::string>(value);
    case Byte: return read_as<std::uint8_t>(value);
    case Unsigned: return read_as<std::uint64_t>(value);
    case Unsigned32: return read_as<std::uint32_t>(value);
    case Signed32: return read_as<std::int32_t>(value);
    case Number: return read_as<float>(value);
    case Strings: return read_as<std::vector<std::string>>(value);
    case Record: return arg.reader(value);
  }
  // Reached only by a kind outside the cases above, for example a new one added to ArgKind but not
  // here.
  return std::unexpected(std::string("unknown argument kind"));
}

// Texts that name files or folders. A NUL would cut such a path short where the system
// reads it ("a.png\0.moravox" names a.png), so it is refused here, once for every command;
// and they are capped, like the patch text, before anything copies or echoes them.
constexpr std::string_view kPathKeys[] = {"path", "outPath", "folder", "name",  "category",
                                          "destination", "start", "paths"};
// Counted in bytes, not characters: 4096 bytes pass and 4097 are refused. The error text below
// spells the number out, so change both together.
constexpr std::size_t kPathArgCap = 4096;

// An exact, case-sensitive match. A new argument that names a file or folder gets the checks only
// once its key is in the list.
bool is_path_key(std::string_view key) {
  return std::find(std::begin(kPathKeys), std::end(kPathKeys), key) != std::end(kPathKeys);
}

std::expected<void, std::string> check_path_text(std::string_view key, const json::Json& value) {
  // Not judged here; read_arg comes next and reads the value by its declared kind.
  if (!value.is_string()) return {};
  const std::string& text = value.get_ref<const json::Json::string_t&>();
  // The search covers the string's full length, so a NUL in the middle is found and not taken for
  // the end.
  if (text.find('\0') != std::string::npos) {
    std::string out(key);
    return std::unexpected(out.append(": a path cannot hold a NUL character"));
  }
  if (text.size() > kPathArgCap) {
    std::string out(key);
    return std::unexpected(out.append(": longer than 4096 bytes"));
  }
  return {};
}

// The checks that depend on an argument's key, run on the JSON value before it is copied out. The
// two large texts have their own bound of kPatchFileCap, path keys get the path checks, and other
// keys pass.
std::expected<void, std::string> check_text_arg(std::string_view key, const json::Json& value) {
  if (key == "paramsJson" && value.is_string() && value.get_ref<const json::Json::string_t&>().size() > kPatchFileCap)
    return std::unexpected(std::string("paramsJson: the patch is larger than 16 MiB"));
  // A pack cover is a picture's data URL, megabytes long: no path cap, only the same bound.
  if (key == "cover" && value.is_string() && value.get_ref<const json::Json::string_t&>().size() > kPatchFileCap)
    return std::unexpected(std::string("cover: the picture is larger than 16 MiB"));
  // Neither paramsJson nor cover is a path key, so both leave here after their size test.
  if (!is_path_key(key)) return {};
  // A lone text is checked directly. A list, as sent for paths, is checked item by item and stops
  // at the first one refused; the error names the key, not the item.
  if (!value.is_array()) return check_path_text(key, value);
  for (const json::Json& item : value.get_ref<const json::Json::array_t&>())
    if (auto checked = check_path_text(key, item); !checked) return checked;
  return {};
}

// Whole paths the page took from a listing or an answer, which carry bytes that are not
// UTF-8 in their portable form (names and folders are typed by the user and stay text).
bool names_whole_path(std::string_view key) {
  constexpr std::string_view keys[] = {"path", "outPath", "paths", "destination", "start"};
  return std::find(std::begin(keys), std::end(keys), key) != std::end(keys);
}

// Rewrites the value in place, whether it holds one path or a list. The pointer form of any_cast
// gives null when the type differs, so at most one branch acts and other types are left alone.
void decode_path_arg(std::any& value) {
  if (auto* text = std::any_cast<std::string>(&value)) *text = decode_portable_path(*text);
  if (auto* texts = std::any_cast<std::vector<std::string>>(&value))
    for (std::string& text : *texts) text = decode_portable_path(text);
}

// For get_sequence without its id this gives: command get_sequence missing required key id. The
// caller then wraps it in invalid_args_text.
std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" missing required key ").append(key);
  return out;
}

std::string bytes_payload_text(std::string_view command, std::string_view key) {
  std::string out = "command ";
  out.append(command).append(" expected a value for key ").append(key);
  out.append(" but the IPC call used a bytes payload");
  return out;
}

std::string no_state_text(std::string_view command) {
  std::string out = "the application state is not available to command ";
  out.append(command);
  return out;
}

// Linux allows 15 characters and the ending NUL in a thread name; a longer one is refused and the
// thread keeps its old name. This one has 12.
void set_thread_name() { pthread_setname_np(pthread_self(), "moravox-task"); }

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Must come before the indexing below: a name of 24 bytes would read past the array. An empty
  // name needs no test, as slot 0 exists and holds no entries.
  if (name.size() > kMaxNameLength) return nullptr;
  for (const CommandEntry* entry : name_index().by_length[name.size()]) {
    if (entry->name == name) return entry;
  }
  return nullptr;
}

std::string not_available_text(std::string_view name) {
  std::string out = "not available in this build: ";
  out.append(name);
  return out;
}

// Serves any number of table rows, since the entry passed in tells it which command was called.
CommandAnswer not_available(AppState&, CommandArgs&, const CommandEntry& entry) {
  return std::unexpected(not_available_text(entry.name));
}

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
  std::string out = "invalid args `";
  out.append(key).append("` for command `").append(command).append("`: ").append(cause);
  return out;
}

// Turns the payload into one value per table row, in table order, or stops at the first row that
// fails. Keys in the payload that the table does not list are ignored.
std::expected<CommandArgs, std::string> read_command_args(const CommandEntry& entry, const CommandPayload& payload) {
  std::vector<std::any> values;
  values.reserve(entry.args.size());
  const json::Json* object = nullptr;
  // Any payload that is not a JSON object leaves this null. All keys then count as missing:
  // optional ones become empty and the first required one is an error.
  if (const auto* value = std::get_if<json::Json>(&payload); value != nullptr && value->is_object()) object = value;
  const bool bytes = std::holds_alternative<RawBytes>(payload);

  for (const ArgEntry& arg : entry.args) {
    // Refuses raw bytes even if the row is optional. A command without arguments never enters the
    // loop and so accepts them.
    if (bytes) return std::unexpected(invalid_args_text(arg.key, entry.name, bytes_payload_text(entry.name, arg.key)));
    const json::Json* member = nullptr;
    if (object != nullptr) {
      const auto found = object->find(arg.key);
      if (found != object->end()) member = &*found;
    }
    // A null counts as left out only for an optional argument. For a required one it goes on to
    // the reader like any other value.
    if (member == nullptr || (arg.optional && member->is_null())) {
      if (arg.optional) {
        // An empty value keeps the later positions right. With bufferFrames 256 and no sampleRate,
        // set_audio_config gets an empty value at 0 and 256 at 1.
        values.emplace_back();
        continue;
      }
      return std::unexpected(invalid_args_text(arg.key, entry.name, missing_key_text(entry.name, arg.key)));
    }
    if (arg.kind == String || arg.kind == Strings) {
      // Checked before read_arg copies the text. These errors already name their key and are
      // returned as they are, without the invalid args wording used below.
      if (auto checked = check_text_arg(arg.key, *member); !checked) return std::unexpected(std::move(checked.error()));
    }
    auto value = read_arg(arg, *member);
    if (!value) return std::unexpected(invalid_args_text(arg.key, entry.name, value.error()));
    // Done before the value is stored, so handlers see the decoded path. Names and folders are not
    // decoded.
    if (names_whole_path(arg.key)) decode_path_arg(*value);
    values.push_back(std::move(*value));
  }
  return CommandArgs(std::move(values));
}

// ---- Running -----------------------------------------------------------------------------

TaskPool::TaskPool(std::size_t workers) {
  // A pool without threads would accept tasks and never run them, so zero becomes one.
  if (workers == 0) workers = 1;
  threads_.reserve(workers);
  for (std::size_t i = 0; i < workers; ++i) threads_.emplace_back([this] { run(); });
}

// Finishes the tasks already queued before it returns, so it can block for as long as they take.
// It must not run on one of the pool's own threads, which would then have to join itself.
TaskPool::~TaskPool() {
  {
    std::lock_guard<std::mutex> held(mutex_);
    // Set under the mutex: otherwise a worker could test the condition, miss the change and the
    // wake-up, and sleep on while the join waits for it.
    stopping_ = true;
  }
  // All workers have to see the stop, not just one.
  wake_.notify_all();
  for (std::thread& t : threads_) t.join();
}

// Callable from any thread while the pool is alive. The queue has no limit, so this never waits
// for room.
void TaskPool::post(std::function<void()> task) {
  {
    std::lock_guard<std::mutex> held(mutex_);
    queue_.push_back(std::move(task));
  }
  // One new task needs one worker. Notifying after the lock is released spares that worker from
  // waking only to wait for the mutex.
  wake_.notify_one();
}

void TaskPool::run() {
  set_thread_name();
  while (true) {
    std::function<void()> task;
    {
      std::unique_lock<std::mutex> held(mutex_);
      // The condition is tested before sleeping and after each wake-up, so spurious wake-ups and
      // tasks posted while all workers were busy are both handled.
      wake_.wait(held, [this] { return stopping_ || !queue_.empty(); });
      // The wait ended with nothing queued, so the pool is stopping. Testing the queue and not
      // stopping_ is what drains it: with three tasks left at shutdown, all three still run.
      if (queue_.empty()) return;
      task = std::move(queue_.front());
      queue_.pop_front();
    }
    // Called with the mutex released, so other workers can take tasks and this one may post more.
    // An exception leaving the task would end the program, as nothing here catches it.
    task();
  }
}

// Reads the arguments, calls the handler and sends the answer, all on the current thread. The
// first two steps run inside run_task, so that their outcome comes back as a single CommandAnswer.
void run_command(const CommandEntry& entry, CommandCall& call) {
  CommandAnswer answer = run_task([&]() -> CommandAnswer {
    auto args = read_command_args(entry, call.payload);
    if (!args) return std::unexpected(std::move(args.error()));
    // Tested after the arguments, so a malformed call gets its argument error even when there is
    // no state.
    if (!call.state) return std::unexpected(no_state_text(entry.name));
    return entry.handler(*call.state, *args, entry);
  });
  call.reply.answer(std::move(answer));
}

// Returns whether the command exists, not whether it succeeded; success or failure goes to the
// reply. True for an Async command means only that it was queued.
bool dispatch_command(CommandCall&& call, TaskPool& pool) {
  const CommandEntry* entry = find_command(call.name);
  // Must return before anything is moved out of call: deliver_command still uses its name and
  // reply after a false.
  if (entry == nullptr) return false;
  if (entry->mode == RunMode::Sync) {
    // Moved into a local, so the call and its reply end with this block.
    CommandCall taken = std::move(call);
    run_command(*entry, taken);
    return true;
  }
  // std::function needs a copyable callable; the call itself moves only.
  auto taken = std::make_shared<CommandCall>(std::move(call));
  // The entry pointer can outlive this function, as it points into the static table. The shared
  // pointer keeps the call alive until the task is done and destroyed.
  pool.post([entry, taken] { run_command(*entry, *taken); });
  return true;
}

std::string unknown_command_text(std::string_view name) {
  std::string out = "Command ";
  out.append(name).append(" not found");
  return out;
}

void deliver_command(CommandCall&& call, TaskPool& pool) {
  if (dispatch_command(std::move(call), pool)) return;
  // Still valid after the std::move above, which is only a cast: on false, dispatch_command has
  // taken nothing from call.
  call.reply.reject(unknown_command_text(call.name));
}

}  // namespace moravox
