// The parameter commands through the dispatcher: answers, change lists, what reaches the
// engine, argument errors, and a broken parameters lock.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/commands.hpp"
#include "app/task.hpp"
#include "command_harness.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "params/push.hpp"

namespace moravox {
namespace {

using test::call;
using test::call_with;
using test::LinkProbe;
using test::LiveOutput;
using test::Outcome;

// A fresh application state for each test, with helpers to read the parameters back and to look
// inside the engine commands. Most tests run a command, compare its answer with the stored patch,
// then drain a `LinkProbe` to see what was pushed.
class ParamCommands : public ::testing::Test {
 protected:
  // The copy is made while the temporary guard still holds the lock, so the caller can compare it
  // later without racing an edit.
  SynthParams current() { return clone_synth_params(**state->params->lock()); }
  std::string patch_text(const SynthParams& p) { return *write_synth_params_json(p); }
  // The kinds of the engine commands that arrived.
  static std::vector<CommandKind> kinds(const std::vector<EngineCommand>& sent) {
    std::vector<CommandKind> out;
    for (const auto& c : sent) out.push_back(c.kind());
    return out;
  }
  // The reference points into the instrument the command holds, so the drained list must outlive
  // it. `std::get` throws for another kind of command, which is why callers check the kind first.
  static const EnginePatch& applied(const EngineCommand& c) {
    return std::get<cmd::ApplyPatch>(c.payload()).instrument->patch;
  }

  std::shared_ptr<AppState> state = make_app_state();
  TaskPool pool{4};
};

// Compared as a whole list, so the order counts as well: the instrument goes first and the gain
// second, and tests rely on this when they index `sent[0]` and `sent[1]`.
const std::vector<CommandKind> kPushed = {CommandKind::ApplyPatch, CommandKind::FinalGain};

TEST_F(ParamCommands, GetParamsAnswersTheWholePatchAndPushesNothing) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  const Outcome out = call(pool, state, "get_params", "{}");
  EXPECT_TRUE(out.resolved);
  EXPECT_EQ(out.text, patch_text(init_patch()));
  // Reading is not an edit: even with an output running, no instrument may go out.
  EXPECT_TRUE(link.drain().empty());
}

TEST_F(ParamCommands, SetParamAnswersTheChangeListAndAlwaysPushes) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  Outcome out = call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":40})");
  EXPECT_EQ(out.text, R"([{"path":"/dfilter/cutoff","value":40.0}])");
  EXPECT_EQ(current().dfilter.cutoff, 40.0f);
  auto sent = link.drain();
  ASSERT_EQ(kinds(sent), kPushed);
  // The rate given to `mark_output_running` must end up in the instrument, as the patch is
  // prepared for the running output.
  EXPECT_EQ(applied(sent[0]).sampleRate, 48000.0f);

  // The same value again: nothing changed, and a fresh instrument still goes out.
  out = call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":40})");
  EXPECT_EQ(out.text, "[]");
  EXPECT_EQ(kinds(link.drain()), kPushed);

  // Clamped by the setter, reported as stored.
  out = call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":500})");
  EXPECT_EQ(out.text, R"([{"path":"/dfilter/cutoff","value":128.0}])");
  link.drain();
}

TEST_F(ParamCommands, SetParamErrorsChangeNothingAndPushNothing) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  // The expected text is taken from the setter itself, run on a scratch patch, so the test checks
  // that the command passes the error on unaltered without fixing its wording here.
  SynthParams probe = init_patch();
  const auto setter_error = set_param_value(probe, "noSuchParam", 1.0f);
  ASSERT_FALSE(setter_error.has_value());
  EXPECT_EQ(call(pool, state, "set_param", R"({"name":"noSuchParam","value":1})").error(), setter_error.error());
  // A number written as a string is refused, not converted.
  EXPECT_EQ(call(pool, state, "set_param", R"({"name":"osc1Level","value":"1"})").error(),
            "invalid args `value` for command `set_param`: invalid type: string \"1\", expected f32");
  EXPECT_EQ(current(), init_patch());
  EXPECT_TRUE(link.drain().empty());
}

TEST_F(ParamCommands, WithoutAnOutputTheEditStandsAndNothingIsSent) {
  LinkProbe link(*state);  // a sender in the link, but the audio slot is empty
  EXPECT_EQ(call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":10})").text,
            R"([{"path":"/dfilter/cutoff","value":10.0}])");
  EXPECT_EQ(current().dfilter.cutoff, 10.0f);
  EXPECT_TRUE(link.drain().empty());
  EXPECT_EQ(state->wavetables->size(), 0u);
}

TEST_F(ParamCommands, SetTextParamAnswersThePatchAfterTheChange) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 44100);
  const Outcome out = call(pool, state, "set_text_param", R"({"name":"dFilterKind","value":"lpLdr24"})");
  ASSERT_TRUE(out.resolved) << out.text;
  // Makes sure the value really differs from the initial one; otherwise the answer below would
  // match even if the command had done nothing.
  EXPECT_NE(current().dfilter.kind, init_patch().dfilter.kind);
  EXPECT_EQ(out.text, patch_text(current()));
  EXPECT_EQ(kinds(link.drain()), kPushed);

  SynthParams probe = init_patch();
  const auto refused = set_param_text(probe, "dFilterKind", "noSuchKind");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(call(pool, state, "set_text_param", R"({"name":"dFilterKind","value":"noSuchKind"})").error(),
            refused.error());
  // The earlier drain emptied the link, so anything found here could only come from the refused
  // call.
  EXPECT_TRUE(link.drain().empty());
}

TEST_F(ParamCommands, SetAllStoresThePatchWithNoSoloAndTheOldLevelScaleMoved) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  struct Case {
    const char* level;
    float stored;
  };
  // A level above 0 and up to 2 is taken as the old scale and stored as 64, whatever its exact
  // value: 0.01, 1.5 and 2 all give 64. Zero, the negative value and those above 2 are stored as
  // they are, so 2.5 stays 2.5.
  for (const Case& c : {Case{"1.5", 64.0f}, Case{"2", 64.0f}, Case{"0.01", 64.0f}, Case{"0", 0.0f},
                        Case{"2.5", 2.5f}, Case{"100", 100.0f}, Case{"-1", -1.0f}}) {
    // The incoming solo of 3 must be dropped to -1, while the final gain of 3 has to reach the
    // engine unchanged.
    const std::string args = std::string(R"({"params":{"solo":3,"finalGain":3,"level":)") + c.level + "}}";
    const Outcome out = call(pool, state, "set_all", args);
    ASSERT_TRUE(out.resolved) << out.text;
    const SynthParams now = current();
    EXPECT_EQ(now.level, c.stored) << c.level;
    EXPECT_EQ(now.solo, -1);
    EXPECT_EQ(out.text, patch_text(now));
    const auto sent = link.drain();
    ASSERT_EQ(kinds(sent), kPushed);
    EXPECT_EQ(std::get<cmd::FinalGain>(sent[1].payload()).gain, 3.0f) << "sent unclamped";
  }
  // An empty object stores the initial patch.
  const Outcome out = call(pool, state, "set_all", R"({"params":{}})");
  EXPECT_EQ(current(), init_patch());
  EXPECT_EQ(out.text, patch_text(init_patch()));
  // A patch that cannot be read never reaches the parameters.
  (void)call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":5})");
  EXPECT_EQ(call(pool, state, "set_all", R"({"params":{"level":"loud"}})").error(),
            "invalid args `params` for command `set_all`: invalid type: string \"loud\", expected f32");
  // The cutoff of 5 set just before serves as a marker: a refused patch must leave it in place,
  // and not store a partly read patch with default values.
  EXPECT_EQ(current().dfilter.cutoff, 5.0f);
}

TEST_F(ParamCommands, SetModsKeepsTheFirstThirtyTwoRoutes) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  json::Json mods = json::Json::array();
  // Each route carries its index as the amount, so the last one kept shows which end was cut: 40
  // routes go in, 32 stay, and the last has amount 31, not 39.
  for (int i = 0; i < 40; ++i) mods.push_back({{"source", "lfo1"}, {"dest", "cutoff"}, {"amount", i}});
  Outcome out = call_with(pool, state, "set_mods", json::Json{{"mods", mods}});
  ASSERT_TRUE(out.resolved) << out.text;
  const SynthParams now = current();
  ASSERT_EQ(now.mods.size(), 32u);
  EXPECT_EQ(now.mods.back().amount, 31.0f);
  EXPECT_EQ(out.text, patch_text(now));
  EXPECT_EQ(kinds(link.drain()), kPushed);

  // A route may also be written as an array, read in the order source, dest, amount.
  out = call(pool, state, "set_mods", R"({"mods":[["env1","pitch",0.5]]})");
  ASSERT_EQ(current().mods.size(), 1u);
  EXPECT_EQ(current().mods[0], (ModDto{"env1", "pitch", 0.5f}));
  out = call(pool, state, "set_mods", R"({"mods":[]})");
  EXPECT_TRUE(current().mods.empty());
}

TEST_F(ParamCommands, SetModsRejectsAnUnreadableRouteList) {
  struct Case {
    const char* args;
    const char* cause;
  };
  // Covers a short array, an object lacking a field, a map where the list should be, an element
  // that is neither form, and a field of the wrong type. The causes differ but share one prefix
  // naming the argument and the command.
  const Case cases[] = {
      {R"({"mods":[["env1","pitch"]]})", "invalid length 2, expected struct ModDto with 3 elements"},
      {R"({"mods":[{"source":"env1","dest":"pitch"}]})", "missing field `amount`"},
      {R"({"mods":{}})", "invalid type: map, expected a sequence"},
      {R"({"mods":[5]})", "invalid type: integer `5`, expected struct ModDto"},
      {R"({"mods":[{"source":"env1","dest":"pitch","amount":"x"}]})", "invalid type: string \"x\", expected f32"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(call(pool, state, "set_mods", c.args).error(),
              std::string("invalid args `mods` for command `set_mods`: ") + c.cause)
        << c.args;
  }
  // None of the refused lists may have left a partial edit behind.
  EXPECT_EQ(current(), init_patch());
}

TEST_F(ParamCommands, AfterAFaultInsideWhileTheLockWasHeldAllFiveReportTheBrokenLock) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  static const ArgEntry kNoArgs[] = {{"x", ArgKind::Bool, true}};
  const CommandEntry faulty{"faulty_edit", RunMode::Async, kNoArgs,
                           [](AppState& s, CommandArgs&, const CommandEntry&) -> CommandAnswer {
                             // The guard has to be alive when the exception is thrown: the lock
                             // then breaks during unwinding, with the level already changed.
                             // Releasing it earlier would leave the lock usable and the test
                             // without a subject.
                             auto params = s.params->lock();
                             (*params)->level = 1.0f;  // half an edit
                             throw std::runtime_error("fault while editing");
                           }};
  test::ReplyProbe probe;
  CommandCall c{"faulty_edit", json::Json::object(), probe.reply(), state};
  // The entry is built here and handed to `run_command` directly, because `call` takes a command
  // by its name.
  run_command(faulty, c);
  // Waiting for the reply also orders the test: the fault is over before the loop below tries the
  // lock.
  EXPECT_EQ(probe.wait().error(), "background task failed: fault while editing");

  // `render` is run along with the five parameter commands, since it meets the same broken lock;
  // it must fail before creating its file.
  for (const auto& [command, args] : std::vector<std::pair<std::string, std::string>>{
           {"get_params", "{}"},
           {"set_param", R"({"name":"osc1Level","value":1})"},
           {"set_text_param", R"({"name":"dFilterKind","value":"lpLdr24"})"},
           {"set_all", R"({"params":{}})"},
           {"set_mods", R"({"mods":[]})"},
           {"render", R"({"outPath":"never-written.wav"})"}}) {
    EXPECT_EQ(call(pool, state, command, args).error(), "poisoned lock: another task failed inside") << command;
  }
  EXPECT_TRUE(link.drain().empty());
  EXPECT_FALSE(std::filesystem::exists("never-written.wav"));
}

TEST_F(ParamCommands, AWavetableNamedByThePatchIsBuiltOnceAndThenFoundInTheCache) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  // The test uses catalogue index 7 and oscillator index 4, so it needs at least eight tables and
  // five oscillators.
  ASSERT_GT(wavetable_catalogue().size(), 7u);
  SynthParams patch = init_patch();
  ASSERT_GE(patch.oscs.size(), 5u);
  patch.oscs[4].source = "wt:7";
  // With the name cleared, the number alone picks the table. A name left over from another table
  // could redirect the reference, as the `WavetableRefs` tests show.
  patch.oscs[4].wtName.clear();
  const Outcome out =
      call_with(pool, state, "set_all", json::Json{{"params", json::record_of<SynthParams>().to_value(patch)}});
  ASSERT_TRUE(out.resolved) << out.text;
  EXPECT_EQ(current().oscs[4].wtName, wavetable_catalogue()[7].name) << "the reference takes its name";

  const auto table = state->wavetables->find(7);
  ASSERT_TRUE(table) << "built and cached";
  EXPECT_EQ(state->wavetables->size(), 1u);
  auto sent = link.drain();
  ASSERT_EQ(kinds(sent), kPushed);
  EXPECT_EQ(applied(sent[0]).oscs[4].wavetable, table) << "the pushed instrument plays it";

  // An unrelated edit of the same oscillator (`osc5Level` counts from one, so it is index 4 here)
  // pushes a new instrument, which must carry the table already cached.
  ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"osc5Level","value":50})").resolved);
  EXPECT_EQ(state->wavetables->find(7), table) << "found in the cache, not built again";
  sent = link.drain();
  ASSERT_EQ(kinds(sent), kPushed);
  EXPECT_EQ(applied(sent[0]).oscs[4].wavetable, table);
}

TEST_F(ParamCommands, RaisingTheCutoffRaisesTheSpectralCentroidOfTheLiveOutput) {
  LiveOutput output(*state);
  const auto centroid = [&](const std::vector<float>& x) { return test::spectral_centroid(x, output.rate()); };

  // The initial patch sweeps the cutoff with LFO 1; hold it still to hear the knob alone.
  ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"lfo1Amount","value":0})").resolved);
  ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":30})").resolved);
  output.render(2048);
  ASSERT_TRUE(call(pool, state, "note_on", R"({"note":48,"velocity":1})").resolved);
  // This stretch is rendered and dropped so that the note's onset stays out of the measurement;
  // the same is done after the cutoff moves.
  output.render(4800);
  const double low = centroid(output.render(2048));
  ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":110})").resolved);
  output.render(4800);
  const double high = centroid(output.render(2048));
  // A factor of 1.5 is asked for, not merely a rise, so small differences between the two windows
  // cannot pass the test: a low of 400 needs a high above 600.
  EXPECT_GT(high, low * 1.5) << low << " -> " << high;
}

// Two threads editing and pushing at once, each its own parameter with rising values. The
// instruments must reach the engine in the order their copies were taken: both values never
// fall from one instrument to the next, and the last one is made from the newest parameters.
TEST_F(ParamCommands, PushesRacingFromTwoThreadsReachTheEngineNewestLast) {
  LinkProbe link(*state);
  test::mark_output_running(*state, 48000);
  const CommandEntry& set_param = *find_command("set_param");
  // The threads only set this flag and the main thread asserts on it after joining, because a
  // failing `ASSERT` inside the lambda would leave the lambda alone and let the test go on.
  std::atomic<bool> failed{false};
  const auto editor = [&](const char* name) {
    for (int i = 0; i <= 100; ++i) {
      test::ReplyProbe probe;
      const json::Json args = {{"name", name}, {"value", i}};
      CommandCall c{"set_param", args, probe.reply(), state};
      run_command(set_param, c);
      // Each thread waits for its answer before sending the next value, so its own edits are
      // applied in rising order and only the two threads race each other.
      if (!probe.wait().resolved) failed = true;
    }
  };
  for (int round = 0; round < 3; ++round) {
    ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"dFilterCutoff","value":0})").resolved);
    ASSERT_TRUE(call(pool, state, "set_param", R"({"name":"aFilterCutoff","value":0})").resolved);
    // The resets push instruments too and must be thrown away. From the second round on, the first
    // reset sends a pair such as 0 and 100 and the second sends 0 and 0, which the check below
    // would take for a falling value.
    link.drain();
    std::thread a(editor, "dFilterCutoff"), b(editor, "aFilterCutoff");
    a.join();
    b.join();
    ASSERT_FALSE(failed);
    // Starting at -1, below the lowest value sent, lets the first instrument pass with a cutoff of
    // 0.
    float d = -1.0f, an = -1.0f, gain = -1.0f;
    std::size_t patches = 0;
    for (const auto& c : link.drain()) {
      if (c.kind() == CommandKind::FinalGain) gain = std::get<cmd::FinalGain>(c.payload()).gain;
      if (c.kind() != CommandKind::ApplyPatch) continue;
      ++patches;
      const EnginePatch& p = applied(c);
      EXPECT_GE(p.dfilter.cutoff, d) << "an older instrument arrived after a newer one";
      EXPECT_GE(p.afilter.cutoff, an) << "an older instrument arrived after a newer one";
      d = p.dfilter.cutoff;
      an = p.afilter.cutoff;
    }
    // The two threads make 202 edits, but the number of instruments is not fixed here; at least
    // one must arrive, or the order checks above would have checked nothing.
    EXPECT_GT(patches, 0u);
    // Both loops end at 100, so the last instrument must show both final values. An instrument
    // made from an older copy and sent last would show a lower one.
    EXPECT_EQ(d, 100.0f);
    EXPECT_EQ(an, 100.0f);
    EXPECT_EQ(gain, current().finalGain);
  }
}

// Adds a scratch folder to the parameter fixture. The process id in its name keeps test processes
// running side by side apart, and whatever an earlier run left under the same name is removed
// first.
class RenderCommand : public ParamCommands {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("moravox-render-" + std::to_string(::getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string args_for(const std::filesystem::path& p) {
    json::Json args = {{"outPath", p.string()}};
    return json::write_json(args);
  }
  std::filesystem::path dir;
};

TEST_F(RenderCommand, WritesTheDemoFileAndRefusesPathsThatNameNoFile) {
  const auto out_file = dir / "demo.wav";
  const Outcome out = call(pool, state, "render", args_for(out_file));
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(std::filesystem::file_size(out_file), 529244u);

  EXPECT_EQ(call(pool, state, "render", R"({"outPath":""})").error(), "the output path is empty");
  EXPECT_EQ(call(pool, state, "render", args_for(dir)).error(), "the output path is a folder: " + dir.string());
  // The trailing separator is kept in the message, which repeats the path as it was given.
  EXPECT_EQ(call(pool, state, "render", args_for(dir.string() + "/")).error(),
            "the output path is a folder: " + dir.string() + "/");
  const auto missing = dir / "no-folder" / "demo.wav";
  const Outcome failed = call(pool, state, "render", args_for(missing));
  EXPECT_FALSE(failed.resolved);
  // Error 2 is ENOENT: the parent folder does not exist, and the command reports that instead of
  // creating it.
  EXPECT_NE(failed.error().find("(os error 2)"), std::string::npos) << failed.error();
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(call(pool, state, "render", "{}").error(),
            "invalid args `outPath` for command `render`: command render missing required key outPath");
}

TEST_F(RenderCommand, ABareNameLandsInTheWorkingFolder) {
  const auto before = std::filesystem::current_path();
  std::filesystem::current_path(dir);
  const Outcome out = call(pool, state, "render", R"({"outPath":"moravox-demo.wav"})");
  // The working folder belongs to the whole process, so it is put back as soon as the command has
  // answered, before `TearDown` deletes the folder it pointed to.
  std::filesystem::current_path(before);
  EXPECT_EQ(out.text, "null");
  EXPECT_EQ(std::filesystem::file_size(dir / "moravox-demo.wav"), 529244u);
}

TEST(WavetableRefs, OnlyWellFormedReferencesAreCollected) {
  std::vector<OscDto> oscs(9);
  const char* sources[] = {"wt:7", "wt:", "wt:+", "wt:1x", "wt:+3", "saw", "wt:-1", "wt:99999999999999999999", "wt:7"};
  for (std::size_t i = 0; i < oscs.size(); ++i) oscs[i].source = sources[i];
  // The result keeps the order of the oscillators and does not merge repeats, hence two sevens. A
  // plus sign before digits is accepted, so `wt:+3` gives 3; missing digits, trailing letters, a
  // minus sign and a number too large for 64 bits are skipped.
  EXPECT_EQ(collect_wavetable_ids(oscs), (std::vector<std::uint64_t>{7, 3, 7}));
}

TEST(WavetableRefs, ResolvingMatchesNamesWithTheCatalogue) {
  std::vector<WavetableEntry> catalogue(4);
  const char* names[] = {"Alpha", "Beta", "Gamma", "Beta"};
  for (std::size_t i = 0; i < catalogue.size(); ++i) catalogue[i].name = names[i];
  struct Case {
    const char* source;
    const char* name;
    const char* source_after;
    const char* name_after;
  };
  // A known name wins over the number: `wt:0` with Beta becomes `wt:1`, the first Beta. `wt:3`
  // with Beta stays, since entry 3 already bears that name. Without a name the number supplies it,
  // as `wt:2` gives Gamma. An unknown name, a number past the end without a name, or a malformed
  // reference leaves both fields alone.
  for (const Case& c : {Case{"wt:2", "", "wt:2", "Gamma"}, Case{"wt:9", "", "wt:9", ""},
                        Case{"wt:0", "Beta", "wt:1", "Beta"}, Case{"wt:3", "Beta", "wt:3", "Beta"},
                        Case{"wt:9", "Gamma", "wt:2", "Gamma"}, Case{"wt:0", "Nope", "wt:0", "Nope"},
                        Case{"wt:x", "Beta", "wt:x", "Beta"}, Case{"saw", "", "saw", ""}}) {
    std::vector<OscDto> oscs(1);
    oscs[0].source = c.source;
    oscs[0].wtName = c.name;
    resolve_wavetable_refs(oscs, catalogue);
    EXPECT_EQ(oscs[0].source, c.source_after) << c.source << " " << c.name;
    EXPECT_EQ(oscs[0].wtName, c.name_after) << c.source << " " << c.name;
  }
}

}  // namespace
}  // namespace moravox
