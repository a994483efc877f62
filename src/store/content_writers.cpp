#include "store/content_writers.hpp"

#include <mutex>
#include <utility>

#include "app/progress.hpp"

namespace moravox {
namespace {

std::mutex g_writers_mutex;
ContentWriters& writers() {
  static ContentWriters registered;
  return registered;
}

}  // namespace

ContentWriters content_writers() {
  std::lock_guard lock(g_writers_mutex);
  return writers();
}

void set_content_writers(ContentWriters replacement) {
  std::lock_guard lock(g_writers_mutex);
  writers() = std::move(replacement);
}

void register_factory_bank_writer(BankWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  writers().factory_bank = std::move(writer);
}

void register_extra_volume_writer(BankWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  writers().extra_volume = std::move(writer);
}

void register_sq80_volume_writer(VolumeWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  writers().sq80_volume = std::move(writer);
}

void register_wave_volume_writer(VolumeWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  writers().wave_volume = std::move(writer);
}

void register_controller_maps_writer(ControllerMapsWriter writer) {
  std::lock_guard lock(g_writers_mutex);
  writers().controller_maps = std::move(writer);
}

ProgressReporter report_building_progress(EventSink& handle) {
  return [&handle](std::uint64_t done, std::uint64_t total) { report_patch_progress(handle, "building", done, total); };
}

ProgressReporter report_generating_progress(EventSink& handle) {
  return [&handle](std::uint64_t done, std::uint64_t total) {
    report_patch_progress(handle, "generating", done, total);
  };
}

}  // namespace moravox
