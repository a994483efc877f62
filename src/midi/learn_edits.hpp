// The learn edits: arming a control, committing the captured controller as a mapping,
// removing a control's mapping and changing a mapping's travel. Every edit is written to
// the map's file at once; a built-in map is never written, the first edit makes the user's
// " (mine)" copy, and an edit while no map is active makes "My Controller".
//
// The three edits that write take turns on `map_edit_mutex` (map_commands.hpp): each
// prepares the new document and its file under the learn lock, writes with the lock
// released and takes it again to publish, so the MIDI callback never waits for the disk.
// A map made active meanwhile is the newer state and stands; the file stays written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "moravox_engine.hpp"
#include "midi/learn_state.hpp"
#include "patch/synth_params.hpp"

namespace moravox {

inline constexpr std::string_view kNewMapName = "My Controller";
inline constexpr std::string_view kUserCopySuffix = " (mine)";
inline constexpr std::string_view kNothingCapturedText = "nothing has been captured yet";
inline constexpr std::string_view kNoMappingText = "that control has no mapping";
inline constexpr std::string_view kUnknownControlSuffix = " is not a control this build knows";

std::expected<LearnStatus, std::string> learn_arm(Guarded<SynthParams>& params, Guarded<LearnState>& learn,
                                                  std::string_view target, std::string_view kind);

struct CommitArgs {
  std::uint8_t ccMin = 0;
  std::uint8_t ccMax = 127;
  std::string mode;
  std::optional<float> lo;
  std::optional<float> hi;
  std::optional<bool> switch_;
};
std::expected<LearnStatus, std::string> learn_commit(Guarded<LearnState>& learn, const CommitArgs& args);
std::expected<LearnStatus, std::string> learn_remove(Guarded<LearnState>& learn, std::string_view target);
std::expected<LearnStatus, std::string> learn_retravel(Guarded<LearnState>& learn, std::string_view target,
                                                       std::uint8_t cc_min, std::uint8_t cc_max,
                                                       std::string_view mode);

}  // namespace moravox
