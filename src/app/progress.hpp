// Progress of the long library jobs and the summary they answer with.
//
// Every report goes to the page as "patch-progress" and is kept as the last report in one
// process-wide slot, which the page reads with `patch_progress_state` to catch up when it
// starts listening. The slot starts empty and is never emptied again.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "moravox_engine.hpp"
#include "json/record.hpp"
#include "params/event_sink.hpp"

namespace moravox {

struct PatchProgress {
  std::string stage;  // "listing", "building", "generating", "done"
  std::uint64_t done = 0;
  std::uint64_t total = 0;
  std::uint32_t percent = 0;  // 0..100, from done and total

  bool operator==(const PatchProgress&) const = default;
};
// The JSON form: {"stage":…,"done":…,"total":…,"percent":…}, in this order.
const json::Record<PatchProgress>& json_record(std::type_identity<PatchProgress>);

// 100 when total is 0, else min(done, total) * 100 / total rounded down (the product is
// taken without overflow for any u64 pair).
std::uint32_t progress_percent(std::uint64_t done, std::uint64_t total);
PatchProgress make_patch_progress(std::string_view stage, std::uint64_t done, std::uint64_t total);

using ProgressSlot = Guarded<std::optional<PatchProgress>>;
// The process-wide last-progress slot.
ProgressSlot& last_patch_progress();

// Stores the report in `slot` (unless its lock is poisoned) and emits "patch-progress"
// through `handle`; a failed emit is ignored. Any thread; the slot is locked only to copy
// the report in, never during the emit.
void report_patch_progress(EventSink& handle, std::string_view stage, std::uint64_t done, std::uint64_t total,
                           ProgressSlot& slot = last_patch_progress());

// The stored report as JSON text, or "null" when there is none or the lock is poisoned.
std::string patch_progress_state(ProgressSlot& slot = last_patch_progress());

struct BuildReport {
  std::uint64_t banks = 0;
  std::uint64_t written = 0;
  std::vector<std::string> errors;
  std::uint64_t mappedPerPatch = 0;
  std::string outDir;

  bool operator==(const BuildReport&) const = default;
};
const json::Record<BuildReport>& json_record(std::type_identity<BuildReport>);

// {"banks":…,"written":…,"errors":[…],"mappedPerPatch":…,"outDir":"…"}: all five members,
// always, in this order.
std::string write_build_report(const BuildReport& report);

}  // namespace moravox
