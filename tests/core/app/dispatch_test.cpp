// The command table, name matching, argument checking and the two ways of running.
#include "app/dispatch.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

#include "app/task.hpp"
#include "command_harness.hpp"

namespace moravox {
namespace {

using test::call;
using test::call_with;
using test::LinkProbe;
using test::Outcome;
using test::ReplyProbe;

// The command set as the page and the shell know it: name, mode, argument keys ('?' marks
// an optional one), written out independently of the table in dispatch.cpp.
struct Expected {
  const char* name;
  RunMode mode;
  // Keys stand in table order with one space between them, because the text is compared whole with
  // what keys_of builds.
  const char* keys;
};
constexpr RunMode S = RunMode::Sync;
constexpr RunMode A = RunMode::Async;
// Rows are looked up by name, so their order is free, but the order of keys in a row is not. A new
// command needs a row here and new totals in the table test, and a name outside 6 to 23 characters
// needs new bounds there.
const Expected kExpected[] = {
    {"note_on", S, "note velocity"}, {"note_off", S, "note"}, {"note_aftertouch", S, "note pressure"},
    {"set_pitch_bend", S, "bend"}, {"set_mod_wheel", S, "value"}, {"all_notes_off", S, ""},
    {"set_final_gain", S, "gain"}, {"seq_transport", S, "play"}, {"drum_transport", S, "play"},
    {"drum_fill_in", S, "index"}, {"drum_hit", S, "voice velocity"}, {"meters", S, ""}, {"osc_levels", S, ""},
    {"voice_levels", S, ""}, {"master_vu", S, ""}, {"audio_scope", S, "frames? since?"}, {"audio_status", S, ""},
    {"gen_set", S, "settings"}, {"gen_play", S, "play"}, {"gen_audition", S, "layer"}, {"cls_set", S, "settings"},
    {"cls_play", S, "play"}, {"cls_seek", S, "bars"}, {"cls_stop", S, ""},
    {"cls_score", A, "seed style ensemble movement"}, {"midi_prepare", S, "kind length"}, {"midi_drag", S, "path"},
    {"get_params", A, ""}, {"set_param", A, "name value"}, {"set_text_param", A, "name value"},
    {"set_all", A, "params"}, {"set_mods", A, "mods"}, {"list_audio_devices", S, ""},
    {"audio_options", A, "device?"}, {"set_audio_device", A, "name"},
    {"set_audio_config", A, "sampleRate? bufferFrames?"}, {"render", A, "outPath"},
    {"patch_progress_state", S, ""}, {"open_url", S, "url"}, {"pick_folder", A, "start?"},
    {"pick_image_file", A, ""}, {"pick_ir_file", A, ""}, {"pick_mor_file", A, ""}, {"app_check_update", A, ""},
    {"soundfont_folder", S, ""}, {"soundfont_set_folder", S, "path"}, {"default_export_dir", S, ""},
    {"list_midi_inputs", S, ""}, {"set_midi_input", S, "name"}, {"sequence_genres", S, ""},
    {"midi_targets", A, ""}, {"midi_learn_status", A, ""}, {"midi_learn_set", A, "on"},
    {"midi_learn_arm", A, "target kind"}, {"midi_learn_cancel", A, ""},
    {"midi_learn_commit", A, "ccMin ccMax mode lo? hi? switch?"}, {"midi_learn_remove", A, "target"},
    {"midi_learn_retravel", A, "target ccMin ccMax mode"}, {"list_midi_maps", A, ""}, {"load_midi_map", A, "path"},
    {"save_midi_map", A, "name"}, {"rename_midi_map", A, "path name"}, {"delete_midi_map", A, "path"},
    {"rebuild_factory_maps", A, ""}, {"list_morpatches", A, ""}, {"load_morpatch", A, "path"},
    {"save_patch", A, "name folder mood paramsJson"}, {"copy_patch", A, "path category? name?"},
    {"move_patch", A, "path name? category?"}, {"delete_patch", A, "path"}, {"list_user_folders", A, ""},
    {"create_user_folder", A, "name"}, {"delete_user_folder", A, "folder"}, {"delete_all_user_patches", A, ""},
    {"bank_info", A, "bank"}, {"read_image", A, "path"}, {"list_wavetables", A, ""},
    {"load_wavetable", A, "osc index"}, {"random_wavetable", A, ""}, {"catalog_count", A, ""},
    {"soundfont_list", A, ""}, {"soundfont_build", A, ""}, {"load_amp_ir", A, "path"}, {"list_fxpresets", A, ""},
    {"list_fx_folders", A, ""}, {"load_fxpreset", A, "path"}, {"save_fxpreset", A, "name folder mood note json"},
    {"rename_fxpreset", A, "path name"}, {"move_fxpreset", A, "path folder"}, {"delete_fxpreset", A, "path"},
    {"create_fx_folder", A, "name"}, {"rename_fx_folder", A, "folder name"}, {"delete_fx_folder", A, "folder"},
    {"rebuild_factory_fx", A, ""}, {"generate_factory_bank", A, ""}, {"generate_extra_volume", A, ""},
    {"generate_sq80_volume", A, ""}, {"generate_wave_volume", A, ""}, {"remove_sq80_volume", A, ""},
    {"remove_wave_volume", A, ""}, {"inspect_mor", A, "path"}, {"import_mor", A, "path password approved?"},
    {"export_mor", A,
     "name paths category? kind? password? description? legal? destination? author? cover?"},
    {"list_sequences", A, ""}, {"get_sequence", A, "id"}, {"save_sequence", A, "name genre seq"},
    {"rename_sequence", A, "id name genre"}, {"delete_sequence", A, "id"}, {"list_patches", A, ""},
    {"list_patch_banks", A, ""}, {"import_hydra", A, "defaultParams"},
};

// The commands this build answers with "not available in this build: NAME".
// One name a line, so that building a command removes exactly its own line.
const std::set<std::string> kNotBuilt = {
};

// Writes an entry's arguments in the notation of kExpected: note_on gives "note velocity",
// audio_scope gives "frames? since?", and a command without arguments gives an empty string.
std::string keys_of(const CommandEntry& entry) {
  std::string out;
  for (const ArgEntry& arg : entry.args) {
    if (!out.empty()) out.push_back(' ');
    out.append(arg.key);
    if (arg.optional) out.push_back('?');
  }
  return out;
}

// A value every argument kind accepts.
json::Json valid_value(const ArgEntry& arg) {
  switch (arg.kind) {
    case ArgKind::Bool: return true;
    case ArgKind::String: return "x";
    case ArgKind::Byte:
    // The number kinds share 1, which lies within the range of each integer kind and is also
    // accepted where a float is read.
    case ArgKind::Unsigned:
    case ArgKind::Unsigned32:
    case ArgKind::Signed32:
    case ArgKind::Number: return 1;
    case ArgKind::Strings: return json::Json::array({"a"});
    // Record covers two JSON shapes: "mods" has to be an array, while the other records are
    // objects. An empty one is enough to pass the argument check.
    case ArgKind::Record: return arg.key == "mods" ? json::Json::array() : json::Json::object();
  }
  // Reached just for a kind outside the cases above, since each of those returns.
  return nullptr;
}

// Each test gets a fresh state, so parameters and messages do not carry over from one to the next.
// The pool is declared last and is therefore destroyed first, before the fixture lets go of the
// state.
class DispatchTest : public ::testing::Test {
 protected:
  std::shared_ptr<AppState> state = make_app_state();
  // More than one worker is required: one test blocks a worker on a lock and expects another
  // command to finish meanwhile.
  TaskPool pool{4};
};

// Equal sizes, distinct table names and a successful lookup of each expected row together show
// that both sets match, provided that no row of kExpected is repeated. An unlisted command would
// upset the sizes.
TEST_F(DispatchTest, TableHoldsTheWholeCommandSetWithModesAndArguments) {
  const auto table = command_table();
  ASSERT_EQ(table.size(), 111u);
  ASSERT_EQ(std::size(kExpected), 111u);
  std::set<std::string_view> names;
  std::size_t sync = 0;
  for (const CommandEntry& entry : table) {
    names.insert(entry.name);
    if (entry.mode == RunMode::Sync) ++sync;
    // The bounds are tight: "meters" has 6 characters and "delete_all_user_patches" has 23.
    EXPECT_GE(entry.name.size(), 6u) << entry.name;
    EXPECT_LE(entry.name.size(), 23u) << entry.name;
    ASSERT_NE(entry.handler, nullptr) << entry.name;
  }
  EXPECT_EQ(names.size(), 111u) << "names repeat";
  EXPECT_EQ(sync, 35u);
  for (const Expected& e : kExpected) {
    // Going through find_command, rather than walking the table again, tests the lookup for each
    // name as well.
    const CommandEntry* entry = find_command(e.name);
    ASSERT_NE(entry, nullptr) << e.name;
    EXPECT_EQ(entry->name, e.name);
    EXPECT_EQ(entry->mode, e.mode) << e.name;
    EXPECT_EQ(keys_of(*entry), e.keys) << e.name;
  }
}

TEST_F(DispatchTest, CommandsOfSubsystemsNotBuiltCheckTheirArgumentsThenSayNotAvailable) {
  for (const CommandEntry& entry : command_table()) {
    // A command counts as absent when its handler is the shared not_available function. The next
    // check works both ways, so a command built but still listed fails, and so does one absent but
    // not listed.
    const bool absent = entry.handler == &not_available;
    EXPECT_EQ(absent, kNotBuilt.contains(std::string(entry.name))) << entry.name;
    if (!absent) continue;
    json::Json args = json::Json::object();
    // Optional arguments are filled in too, so the call passes the argument check and reaches the
    // handler.
    for (const ArgEntry& arg : entry.args) args[std::string(arg.key)] = valid_value(arg);
    const Outcome out = call_with(pool, state, std::string(entry.name), args);
    EXPECT_FALSE(out.resolved) << entry.name;
    EXPECT_EQ(out.error(), "not available in this build: " + std::string(entry.name));
    // With no arguments, or an optional one in front, an empty call has no missing first key to
    // report.
    if (entry.args.empty() || entry.args[0].optional) continue;
    // Arguments come first: without them the call fails on the first one.
    const Outcome bare = call_with(pool, state, std::string(entry.name));
    EXPECT_EQ(bare.error(), invalid_args_text(entry.args[0].key, entry.name,
                                              "command " + std::string(entry.name) + " missing required key " +
                                                  std::string(entry.args[0].key)));
  }
}

TEST_F(DispatchTest, NamesMatchExactlyAndAnUnknownOneIsRejectedByTheShell) {
  LinkProbe link(*state);
  // The names cover wrong case, a missing last letter, a trailing space, an empty string and one
  // longer than any command. None may match by prefix or by ignoring case.
  for (const char* name : {"Note_on", "note_o", "NOTE_ON", "note_on ", "", "cls_sto", "a_very_long_name_that_is_no_command"}) {
    ReplyProbe probe;
    CommandCall c{name, test::args_of(R"({"note":60,"velocity":1})"), probe.reply(), state};
    EXPECT_FALSE(dispatch_command(std::move(c), pool)) << name;
    // A reply that is destroyed unanswered settles by itself, so a silent probe also shows that
    // the call still holds its reply after dispatch returned false.
    EXPECT_FALSE(probe.answered()) << "the dispatcher leaves an unknown call to the shell: " << name;
    // The harness takes the same name through to a rejection, which gives the text the caller
    // finally sees.
    EXPECT_EQ(call(pool, state, name, R"({"note":60,"velocity":1})").error(),
              std::string("Command ") + name + " not found");
  }
  // Some of these calls carry valid note_on arguments, so a loose match would have left a note in
  // the link.
  EXPECT_TRUE(link.drain().empty());
  EXPECT_EQ(unknown_command_text("Note_on"), "Command Note_on not found");
}

// Arguments are read in table order and reading stops at the first failure. For cls_score with
// just "ensemble", both seed and style are missing, yet the error names seed.
TEST_F(DispatchTest, ArgumentErrorsNameTheFirstFailingArgumentWithTheReadersMessage) {
  LinkProbe link(*state);
  struct Case {
    const char* command;
    const char* args;  // JSON text; "BYTES" for a raw payload
    const char* error;
  };
  // Wrong types and values out of range have different texts: 60.5 is an invalid type for u8,
  // while 300 is an invalid value because u8 ends at 255. 4294967296 is one above the u32 limit
  // and -2147483649 one below the i32 limit. An array payload has no keys, so it reports a missing
  // one.
  const Case cases[] = {
      {"note_on", R"({"velocity":1})",
       "invalid args `note` for command `note_on`: command note_on missing required key note"},
      {"note_on", "BYTES",
       "invalid args `note` for command `note_on`: command note_on expected a value for key note but the IPC call "
       "used a bytes payload"},
      {"note_on", R"([60, 1])", "invalid args `note` for command `note_on`: command note_on missing required key note"},
      {"note_on", R"({"note":null,"velocity":1})", "invalid args `note` for command `note_on`: invalid type: null, expected u8"},
      {"note_on", R"({"note":300,"velocity":1})",
       "invalid args `note` for command `note_on`: invalid value: integer `300`, expected u8"},
      {"note_on", R"({"note":-1,"velocity":1})",
       "invalid args `note` for command `note_on`: invalid value: integer `-1`, expected u8"},
      {"note_on", R"({"note":60.5,"velocity":1})",
       "invalid args `note` for command `note_on`: invalid type: floating point `60.5`, expected u8"},
      {"note_on", R"({"note":60,"velocity":"loud"})",
       "invalid args `velocity` for command `note_on`: invalid type: string \"loud\", expected f32"},
      {"note_on", R"({"note":60})",
       "invalid args `velocity` for command `note_on`: command note_on missing required key velocity"},
      {"gen_play", R"({})", "invalid args `play` for command `gen_play`: command gen_play missing required key play"},
      {"seq_transport", R"({"play":1})", "invalid args `play` for command `seq_transport`: invalid type: integer `1`, expected a boolean"},
      {"cls_score", R"({"ensemble":1})",
       "invalid args `seed` for command `cls_score`: command cls_score missing required key seed"},
      {"cls_score", R"({"seed":1,"style":4294967296,"ensemble":1,"movement":0})",
       "invalid args `style` for command `cls_score`: invalid value: integer `4294967296`, expected u32"},
      {"cls_seek", R"({"bars":-2147483649})",
       "invalid args `bars` for command `cls_seek`: invalid value: integer `-2147483649`, expected i32"},
      {"gen_set", R"({"settings":5})", "invalid args `settings` for command `gen_set`: invalid type: integer `5`, expected struct GenDto"},
      {"pick_folder", R"({"start":5})", "invalid args `start` for command `pick_folder`: invalid type: integer `5`, expected a string"},
      {"export_mor", R"({"name":"b","paths":["a",3]})",
       "invalid args `paths` for command `export_mor`: invalid type: integer `3`, expected a string"},
      {"set_param", R"({"name":"osc1Level","value":"3"})",
       "invalid args `value` for command `set_param`: invalid type: string \"3\", expected f32"},
  };
  for (const Case& c : cases) {
    // The string_view makes this compare characters; comparing two const char pointers would
    // compare addresses.
    CommandPayload payload = std::string_view(c.args) == "BYTES"
                                 ? CommandPayload(RawBytes{{1, 2, 3}})
                                 : CommandPayload(test::args_of(c.args));
    const Outcome out = call_with(pool, state, c.command, std::move(payload));
    EXPECT_FALSE(out.resolved) << c.command << " " << c.args;
    EXPECT_EQ(out.error(), c.error) << c.args;
  }
  // Checked once after the loop, so a message sent by any of the cases would show up here.
  EXPECT_TRUE(link.drain().empty()) << "a rejected call sends nothing";
  // The whole patch is compared, which covers the set_param case whose value is the text "3": it
  // must not be converted and stored.
  EXPECT_EQ(**state->params->lock(), init_patch()) << "a rejected call changes nothing";
}

TEST_F(DispatchTest, ExtraMembersAreIgnoredAndOptionalArgumentsMayBeMissingOrNull) {
  LinkProbe link(*state);
  // "channel" and "state" are not arguments of note_on and must neither fail the call nor disturb
  // the two that are.
  EXPECT_TRUE(call(pool, state, "note_on", R"({"channel":3,"note":60,"velocity":0.5,"state":{}})").resolved);
  // Draining empties the link, so exactly one message shows that the call sent its note and
  // nothing else.
  const auto sent = link.drain();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(std::get<cmd::NoteOn>(sent[0].payload()).key, 60);
  // Here null stands for a missing optional argument, whereas a null for a required one such as
  // note is an error.
  EXPECT_TRUE(call(pool, state, "audio_scope", R"({"frames":10,"since":null})").resolved);
  // No dialog function is installed, so the answer is null; the point is that neither form of the
  // call is rejected for its argument.
  for (const std::string args : {"{}", R"({"start":null})"}) {
    const Outcome out = call(pool, state, "pick_folder", args);
    EXPECT_TRUE(out.resolved) << args;
    EXPECT_EQ(out.text, "null") << args;
  }
  // A number argument takes an integer as well.
  EXPECT_TRUE(call(pool, state, "set_param", R"({"name":"osc1Level","value":3})").resolved);
}

TEST_F(DispatchTest, ArgumentsAreReadIntoTheirTypes) {
  const CommandEntry& commit = *find_command("midi_learn_commit");
  // Positions follow the table row "ccMin ccMax mode lo? hi? switch?", counted from 0. A missing
  // argument keeps its place: lo is left out, yet hi is still read at 4 and switch at 5.
  auto args = read_command_args(commit, test::args_of(R"({"ccMin":0,"ccMax":255,"mode":"abs","hi":0.25})"));
  ASSERT_TRUE(args.has_value()) << args.error();
  // The two values are the ends of the byte range, 0 and 255, and both must be accepted.
  EXPECT_EQ(args->get<std::uint8_t>(0), 0);
  EXPECT_EQ(args->get<std::uint8_t>(1), 255);
  EXPECT_EQ(args->get<std::string>(2), "abs");
  EXPECT_FALSE(args->present(3));
  // 0.25 has an exact binary form, so comparing for equality is sound even after narrowing to
  // float.
  EXPECT_EQ(args->optional<float>(4), 0.25f);
  EXPECT_FALSE(args->optional<bool>(5).has_value());
}

TEST_F(DispatchTest, SyncCommandsAnswerBeforeDispatchReturnsAndKeepTheirOrder) {
  LinkProbe link(*state);
  for (int note : {60, 64, 67}) {
    ReplyProbe probe;
    json::Json args = {{"note", note}, {"velocity", 1}};
    ASSERT_TRUE(dispatch_command(CommandCall{"note_on", args, probe.reply(), state}, pool));
    // answered() looks without waiting, so a command that was handed to a worker could still be
    // unanswered here.
    EXPECT_TRUE(probe.answered());
  }
  std::vector<int> keys;
  for (auto& c : link.drain()) keys.push_back(std::get<cmd::NoteOn>(c.payload()).key);
  // The notes must reach the link in call order. A note_off that overtook its note_on would leave
  // the note sounding.
  EXPECT_EQ(keys, (std::vector<int>{60, 64, 67}));
}

TEST_F(DispatchTest, AsyncCallsRunOnWorkersAndMayFinishInAnyOrder) {
  ReplyProbe first, second;
  {
    // get_params waits for the parameters lock while a later call finishes.
    auto held = state->params->lock();
    // The test's own lock keeps this call from finishing until the block ends. It occupies one
    // worker for that time.
    ASSERT_TRUE(dispatch_command(CommandCall{"get_params", json::Json::object(), first.reply(), state}, pool));
    // Started second but able to finish first, because it does not wait for the parameters lock.
    ASSERT_TRUE(dispatch_command(CommandCall{"catalog_count", json::Json::object(), second.reply(), state}, pool));
    EXPECT_TRUE(second.wait().resolved);
    // Gives get_params time to run into the lock. The check after it cannot fail by bad timing,
    // since the lock is held to the end of the block.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(first.answered());
  }
  // The block's end has released the lock, so the first call can now complete.
  const Outcome out = first.wait();
  EXPECT_TRUE(out.resolved);
  // Nothing has changed the parameters, so the answer is the initial patch as the serializer
  // writes it.
  EXPECT_EQ(out.text, *write_synth_params_json(init_patch()));
}

TEST_F(DispatchTest, SequenceGenresAnswersTheTwentyGenresOnEveryCall) {
  const std::string expected =
      R"(["Techno","House","Deep House","Trance","Progressive","Drum & Bass","Dubstep","Hip-Hop","Trap",)"
      R"("Synthwave","Electro","Acid","Ambient","Funk","Disco","Pop","Reggaeton","Breakbeat","Minimal","Cinematic"])";
  // The second round catches a first call that used up or altered the list. Comparing the whole
  // text also fixes the order of the names.
  for (int i = 0; i < 2; ++i) {
    const Outcome out = call(pool, state, "sequence_genres", "{}");
    EXPECT_TRUE(out.resolved);
    EXPECT_EQ(out.text, expected);
  }
  EXPECT_EQ(sequence_genre_names().size(), 20u);
}

TEST_F(DispatchTest, AReplyAnswersOnceAndAnUnansweredOneStillSettles) {
  ReplyProbe probe;
  {
    // The first answer wins: reject settles the reply, and the resolve_text after it is dropped
    // without a second delivery.
    CommandReply reply = probe.reply();
    reply.reject("say \"no\"");
    reply.resolve_text("1");
    EXPECT_FALSE(reply.pending());
  }
  EXPECT_EQ(probe.count(), 1);
  // The rejection travels as a JSON string with its quotes escaped, and error() gives the plain
  // text back.
  EXPECT_EQ(probe.wait().text, R"("say \"no\"")");
  EXPECT_EQ(probe.wait().error(), "say \"no\"");

  // The reply is destroyed without an answer, and its end must deliver a fixed rejection so that
  // the caller does not wait for ever.
  ReplyProbe dropped;
  { CommandReply reply = dropped.reply(); }
  EXPECT_EQ(dropped.wait().error(), kUnansweredCallText);
}

TEST_F(DispatchTest, AFaultInsideACommandRejectsWithTheFailedTaskTextAndOthersGoOn) {
  // Static storage keeps the argument list valid for as long as the entry may refer to it.
  static const ArgEntry kArgs[] = {{"n", ArgKind::Unsigned}};
  // This entry is not in the command table, so run_command is called directly, bypassing the name
  // lookup and the pool.
  const CommandEntry faulty{"faulty", RunMode::Async, kArgs,
                           [](AppState&, CommandArgs&, const CommandEntry&) -> CommandAnswer {
                             throw std::runtime_error("out of luck");
                           }};
  ReplyProbe probe;
  // The argument is valid, so reading succeeds and the failure comes from the handler itself.
  CommandCall c{"faulty", test::args_of(R"({"n":1})"), probe.reply(), state};
  run_command(faulty, c);
  // The exception must stop at run_command. Its what() text follows a fixed prefix, and the reply
  // is still answered.
  EXPECT_EQ(probe.wait().error(), "background task failed: out of luck");
  // An ordinary command afterwards shows that the fault left the dispatcher usable.
  EXPECT_TRUE(call(pool, state, "sequence_genres", "{}").resolved);
}

TEST_F(DispatchTest, ACallWithoutManagedStateIsRejected) {
  const Outcome out = call(pool, nullptr, "get_params", "{}");
  EXPECT_FALSE(out.resolved);
  // Just the command's name is required in the message, so the rest of its wording may change
  // without breaking this test.
  EXPECT_NE(out.error().find("get_params"), std::string::npos);
}

}  // namespace
}  // namespace moravox
