#include "midi/learn_edits.hpp"
#include "midi/midi_settings.hpp"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <utility>

#include "midi/map_commands.hpp"
#include "midi/map_files.hpp"
#include "params/param_names.hpp"
#include "params/param_text.hpp"
#include "util/atomic_file.hpp"
#include "util/path_text.hpp"

namespace moravox {

namespace fs = std::filesystem;

namespace {

// Where the edited map goes: a new file in the Users folder under the first free name
// (the user's copy of a built-in map, or a map never written), or its own file again.
struct EditPlan {
  MapDoc doc;
  std::optional<std::string> rewrite;  // the active path; none: a new file
  bool keeps_state_on_failure = false;  // a failed copy of a built-in map changes nothing
  std::uint64_t generation = 0;
};

// ensure_editable_map, as a plan: the document to edit and the file it will be written to.
EditPlan plan_editable_map(const LearnState& s) {
  EditPlan plan;
  plan.generation = s.generation;
  if (!s.active_map) {
    plan.doc = make_map_doc(kNewMapName, "Users", "", {}, {});
    return plan;
  }
  plan.doc = *s.active_map;
  if (!s.active_path) return plan;
  if (!is_user_map_path(*s.active_path)) {
    plan.doc.name += kUserCopySuffix;
    plan.keeps_state_on_failure = true;
    return plan;
  }
  plan.rewrite = *s.active_path;
  return plan;
}

struct Written {
  std::string path;
  std::string name;
};

std::expected<Written, std::string> write_plan(const EditPlan& plan) {
  run_map_write_hook();
  if (plan.rewrite) {
    auto text = write_map_doc_json(plan.doc);
    if (!text) return std::unexpected(std::move(text.error()));
    if (auto done = write_file_atomic(fs::path(*plan.rewrite), *text); !done)
      return std::unexpected(std::move(done.error()));
    return Written{*plan.rewrite, plan.doc.name};
  }
  const fs::path users = user_map_dir();
  std::error_code ec;
  fs::create_directories(users, ec);
  if (ec || !fs::is_directory(users, ec)) return std::unexpected(format_path_error(users, ec ? ec.value() : ENOTDIR));
  auto placed = place_map_file(users, plan.doc, plan.doc.name);
  if (!placed) return std::unexpected(std::move(placed.error()));
  return Written{placed->path, placed->name};
}

using Check = std::function<std::optional<std::string>(const LearnState&)>;
using Edit = std::function<void(MapDoc&, const LearnState&)>;
using Finish = std::function<void(LearnState&)>;

// The shared road of the three writing edits: check, plan and edit under the learn lock;
// write without it; publish under it again.
std::expected<LearnStatus, std::string> edit_active_map(Guarded<LearnState>& learn, const Check& check,
                                                        const Edit& edit, const Finish& on_written) {
  std::lock_guard edits(map_edit_mutex());
  EditPlan plan;
  {
    auto held = learn.lock();
    if (!held) return std::unexpected(std::move(held.error()));
    if (auto refused = check(**held)) return std::unexpected(std::move(*refused));
    plan = plan_editable_map(**held);
    edit(plan.doc, **held);
  }
  auto written = write_plan(plan);
  auto held = learn.lock();
  if (!held) return std::unexpected(std::move(held.error()));
  LearnState& s = **held;
  if (s.generation != plan.generation) {
    // Another map became active while the file was written: that state stands.
    if (!written) return std::unexpected(std::move(written.error()));
    return learn_status(s);
  }
  if (!written) {
    if (!plan.keeps_state_on_failure) {
      s.active_map = std::move(plan.doc);
      s.dirty = true;
    }
    return std::unexpected(std::move(written.error()));
  }
  plan.doc.name = written->name;
  s.active_map = std::move(plan.doc);
  s.active_path = std::move(written->path);
  s.dirty = false;
  // The edited map is the one to use from now on, also in the next run.
  remember_midi_map(*s.active_path);
  on_written(s);
  return learn_status(s);
}

std::optional<std::string> no_refusal(const LearnState&) { return std::nullopt; }
void nothing_more(LearnState&) {}

void drop_target(MapDoc& doc, std::string_view target) {
  std::erase_if(doc.mappings, [&](const Mapping& m) { return m.target == target; });
}

}  // namespace

std::expected<LearnStatus, std::string> learn_arm(Guarded<SynthParams>& params, Guarded<LearnState>& learn,
                                                  std::string_view target, std::string_view kind) {
  if (find_learn_target(target) == nullptr) {
    SynthParams copy;
    {
      auto held = params.lock();
      if (!held) return std::unexpected(std::move(held.error()));
      copy = clone_synth_params(**held);
    }
    const bool numeric = set_param_value(copy, target, 1.0f).has_value();
    const bool text = set_param_text(copy, target, "on").has_value();
    if (!numeric && !text) return std::unexpected(std::string(target) + std::string(kUnknownControlSuffix));
  }
  auto held = learn.lock();
  if (!held) return std::unexpected(std::move(held.error()));
  LearnState& s = **held;
  s.on = true;
  const std::string_view admitted = kind == "any" ? "any" : kind == "note" ? "note" : "cc";
  s.armed = ArmedTarget{std::string(target), std::string(admitted), true};
  s.capture.reset();
  return learn_status(s);
}

std::expected<LearnStatus, std::string> learn_commit(Guarded<LearnState>& learn, const CommitArgs& args) {
  return edit_active_map(
      learn,
      [](const LearnState& s) -> std::optional<std::string> {
        if (!s.capture) return std::string(kNothingCapturedText);
        return std::nullopt;
      },
      [&](MapDoc& doc, const LearnState& s) {
        const CaptureInfo& c = *s.capture;
        Mapping m = make_mapping(c.target, c.number);
        m.kind = c.kind;
        m.channel = c.channel;
        m.ccMin = std::min(args.ccMin, args.ccMax);
        m.ccMax = std::max(args.ccMin, args.ccMax);
        m.mode = args.mode.empty() ? std::string("abs") : args.mode;
        // A table target takes its range from the table when the mapping is applied.
        if (find_learn_target(c.target) == nullptr) {
          m.lo = args.lo;
          m.hi = args.hi;
          m.switch_ = args.switch_;
        }
        drop_target(doc, c.target);
        // The learned mapping also takes the controller over from any earlier mapping of
        // the same controller on that channel (or on every channel), since only the first
        // matching mapping acts.
        std::erase_if(doc.mappings, [&](const Mapping& old) {
          return old.kind == m.kind && old.number == m.number && (!old.channel || old.channel == m.channel);
        });
        doc.mappings.push_back(std::move(m));
      },
      [](LearnState& s) {
        s.armed.reset();
        s.capture.reset();
      });
}

std::expected<LearnStatus, std::string> learn_remove(Guarded<LearnState>& learn, std::string_view target) {
  return edit_active_map(learn, no_refusal, [&](MapDoc& doc, const LearnState&) { drop_target(doc, target); },
                         nothing_more);
}

std::expected<LearnStatus, std::string> learn_retravel(Guarded<LearnState>& learn, std::string_view target,
                                                       std::uint8_t cc_min, std::uint8_t cc_max,
                                                       std::string_view mode) {
  auto find = [&](auto& mappings) {
    return std::find_if(mappings.begin(), mappings.end(), [&](const Mapping& m) { return m.target == target; });
  };
  return edit_active_map(
      learn,
      // The mapping is looked up before anything is made editable: an unmapped control
      // changes nothing.
      [&](const LearnState& s) -> std::optional<std::string> {
        if (!s.active_map || find(s.active_map->mappings) == s.active_map->mappings.end())
          return std::string(kNoMappingText);
        return std::nullopt;
      },
      [&](MapDoc& doc, const LearnState&) {
        auto m = find(doc.mappings);
        m->ccMin = std::min(cc_min, cc_max);
        m->ccMax = std::max(cc_min, cc_max);
        if (!mode.empty()) m->mode = std::string(mode);
      },
      nothing_more);
}

}  // namespace moravox
