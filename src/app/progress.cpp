/*
 * Turns job counts into a percentage report, keeps the latest one in a slot and sends the same
 * report to the page. Event and stored report go through one descriptor, so a listener that starts
 * late reads the same format from the slot.
 */
#include "app/progress.hpp"

#include <algorithm>

namespace moravox {

const json::Record<PatchProgress>& json_record(std::type_identity<PatchProgress>) {
  static const json::Record<PatchProgress> record(
      "PatchProgress",
      json::field("stage", &PatchProgress::stage),
      json::field("done", &PatchProgress::done),
      json::field("total", &PatchProgress::total),
      json::field("percent", &PatchProgress::percent));
  return record;
}

const json::Record<BuildReport>& json_record(std::type_identity<BuildReport>) {
  static const json::Record<BuildReport> record(
      "BuildReport",
      json::field("banks", &BuildReport::banks),
      json::field("written", &BuildReport::written),
      json::field("errors", &BuildReport::errors),
      json::field("mappedPerPatch", &BuildReport::mappedPerPatch),
      json::field("outDir", &BuildReport::outDir));
  return record;
}

std::uint32_t progress_percent(std::uint64_t done, std::uint64_t total) {
  // An empty job counts as finished, and the division below never sees a zero.
  if (total == 0) return 100;
  // Multiplying before dividing keeps the fraction: 2 of 3 gives 200 / 3 = 66. The product could
  // overflow 64 bits, hence the wider type; the cap makes 5 of 3 give 100.
  const unsigned __int128 part = std::min(done, total);
  return static_cast<std::uint32_t>(part * 100 / total);
}

PatchProgress make_patch_progress(std::string_view stage, std::uint64_t done, std::uint64_t total) {
  return PatchProgress{std::string(stage), done, total, progress_percent(done, total)};
}

ProgressSlot& last_patch_progress() {
  static ProgressSlot slot;
  return slot;
}

void report_patch_progress(EventSink& handle, std::string_view stage, std::uint64_t done, std::uint64_t total,
                           ProgressSlot& slot) {
  const PatchProgress report = make_patch_progress(stage, done, total);
  // The guard lives only for this statement, so the lock is free before emit runs and a slow sink
  // cannot hold up a reader of the slot.
  if (auto held = slot.lock()) **held = report;
  handle.emit("patch-progress", json::record_of<PatchProgress>().to_json(report));
}

std::string patch_progress_state(ProgressSlot& slot) {
  std::optional<PatchProgress> stored;
  // Only the copy is made under the lock; the JSON is built after its release.
  if (auto held = slot.lock()) stored = **held;
  if (!stored) return "null";
  return json::record_of<PatchProgress>().to_json(*stored);
}

std::string write_build_report(const BuildReport& report) { return json::record_of<BuildReport>().to_json(report); }

}  // namespace moravox
