// The built-in controller-map library: 83 ready-made maps for the controllers of 20 makers,
// built in memory from a table and written as ordinary map files, one folder per brand,
// by the factory-map installer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "midi/map_doc.hpp"

namespace moravox {

// Pairs of (target, controller or note number).
using ControllerTable = std::vector<std::pair<std::string_view, std::uint8_t>>;

// Every controller table in order; a target already taken by an earlier pair is skipped.
// Mappings "cc", channel none, 0..127, "abs".
MapDoc build_cc_map(std::string_view brand, std::string_view model, std::vector<std::string> devices,
                    std::string_view note, const std::vector<ControllerTable>& tables);
// The same with one device name, then each pad pair whose target no controller mapping
// holds, as a "note" mapping.
MapDoc build_pad_map(std::string_view brand, std::string_view model, std::string_view device, std::string_view note,
                     const std::vector<ControllerTable>& tables, const ControllerTable& pads);

// The 83 maps in library order.
std::vector<MapDoc> factory_controller_maps();

// Writes every built-in map into `<factory_folder>/<sanitized brand>/` (the folder is made
// with its parents) and answers how many were written: a map that fails is skipped. Fails
// with the system's error text alone when the folder cannot be made. Neither clears the
// folder nor writes its version file: that is the installer's.
std::expected<std::size_t, std::string> write_factory_midi_maps(const std::filesystem::path& factory_folder);

enum class FactoryInstall : std::uint8_t {
  IfStale,  // writes only when the version file does not read 1
  Always,   // rewrites the folder current or not, in the same turn as the checks
};
// Hands write_factory_midi_maps to the patch library's installer as its maps writer; once
// per process, from start-up and from the first installation asked for here.
void register_factory_map_writer();

// The factory-map installer of the patch library (its version stamp, and the mutex that
// makes its runs take turns); the map commands reach it only through this call. Answers
// the number of maps written, or the installer's error text.
std::expected<std::size_t, std::string> install_factory_midi_maps(FactoryInstall mode);

}  // namespace moravox
