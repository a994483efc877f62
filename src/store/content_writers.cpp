/*
 * Keeps one process-wide set of writer callbacks behind a mutex. Registering moves a callable into
 * its slot, and content_writers hands out a copy, so a long generation job runs without the lock
 * and is not disturbed when a slot is replaced meanwhile. The progress helpers only wrap an event
 * sink and touch none of this state.
 */
#include "store/content_writers.hpp"

#include <mutex>
#include <utility>

#include "app/progress.hpp"

namespace moravox {
namespace {

std::mutex g_writers_mutex;
// Created on first use, so a registration made during static initialisation finds it ready. The
// reference may be used only while g_writers_mutex is held.
ContentWriters& writers() {
  static ContentWriters registered;
  return registered;
}

template <class Writer>
void register_writer(Writer ContentWriters::*slot, Writer writer) {
  // The member pointer picks the slot, and registering again replaces the earlier writer.
  std::lock_guard lock(g_writers_mutex);
  writers().*slot = std::move(writer);
}

// `stage` is a literal: the reporter outlives the call.
ProgressReporter report_progress(EventSink& handle, const char* stage) {
  return [&handle, stage](std::uint64_t done, std::uint64_t total) {
    report_patch_progress(handle, stage, done, total);
  };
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
  register_writer(&ContentWriters::factory_bank, std::move(writer));
}

void register_extra_volume_writer(BankWriter writer) {
  register_writer(&ContentWriters::extra_volume, std::move(writer));
}

void register_sq80_volume_writer(VolumeWriter writer) {
  register_writer(&ContentWriters::sq80_volume, std::move(writer));
}

void register_wave_volume_writer(VolumeWriter writer) {
  register_writer(&ContentWriters::wave_volume, std::move(writer));
}

void register_controller_maps_writer(ControllerMapsWriter writer) {
  register_writer(&ContentWriters::controller_maps, std::move(writer));
}

ProgressReporter report_building_progress(EventSink& handle) { return report_progress(handle, "building"); }

ProgressReporter report_generating_progress(EventSink& handle) {
  return report_progress(handle, "generating");
}

}  // namespace moravox
