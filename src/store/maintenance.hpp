// Keeping the generated parts of the data folder current: the factory bank, the built-in
// controller maps and the extra volume are written by the program itself and stamped with
// a version number. At every start one background thread checks the stamps and rewrites
// what is missing or stale while the window is already usable; the library listing runs
// the two patch-folder checks again before it lists, so it never shows a bank that was
// never generated. Every check is cheap when its content is current.
//
// Every stamp is written only after the content it vouches for, so an interrupted rebuild
// is repeated at the next check. The checks of the patch folder only try the bank store
// lock and skip their work while another writer holds it. The maintenance reports progress
// and, for the factory bank, each error on standard error; failures are otherwise skipped
// and left for the next check.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "params/event_sink.hpp"
#include "store/content_writers.hpp"

namespace moravox {

inline constexpr std::uint32_t kFactoryBankVersion = 27;
inline constexpr std::uint32_t kControllerMapVersion = 1;
inline constexpr std::uint32_t kExtraVolumeVersion = 7;
// The total the first report of a factory bank rebuild announces.
inline constexpr std::uint64_t kFactoryBankEntries = 2580;
inline constexpr const char* kFactoryBankStamp = "bank-version.txt";
inline constexpr const char* kControllerMapStamp = "factory-version.txt";
inline constexpr const char* kExtraVolumeFolder = "Moravox Extra Volume 01";
inline constexpr const char* kExtraVolumeStamp = ".extra-version";

std::filesystem::path factory_bank_dir();  // <data>/patches/factory; creates nothing

// Whether an entry with the patch extension lies in the folder at any depth; folders are
// searched through links (a folder that is one of its own ancestors is not entered again),
// and unreadable folders or entries hold none.
bool folder_has_patch_files(const std::filesystem::path& folder);

// The paths one install wrote, each as the folder given to the prune joined with the names
// below it, in lexically normal form ("<folder>/Pad/Wavetables/0001_Name.moravox"): the
// install and the prune must start from the same folder text.
using WrittenSet = std::unordered_set<std::string>;

// Removes below `folder` every entry with the patch extension that is not in `written`, and
// the folders that this leaves empty; other files stay. Links are never followed: a link
// is judged and removed as the link itself, and a tree behind it is never entered. Runs
// only when the canonical folder lies inside the canonical data folder (otherwise the
// refusal is the one error). Unreadable folders and entries are passed over; a stale file
// that cannot be removed appends "could not remove stale {path}: {system error}".
void prune_factory_bank(const std::filesystem::path& folder, const WrittenSet& written,
                        std::vector<std::string>& errors);

// Whether the file reads as `version`: its whole content is UTF-8 text that, trimmed of
// white space, is an unsigned 32-bit decimal number (an optional leading "+", leading
// zeros allowed) equal to it. Missing, unreadable and any other content read as stale.
bool stamp_reads_as(const std::filesystem::path& file, std::uint32_t version);

// Moves each folder of the nested Users root left by an older layout up into the Users
// root when that name is free there (never merging or replacing), then removes the nested
// root if it is left empty. Takes no lock; failures are ignored.
void flatten_nested_users(const std::filesystem::path& users_root);

// The steps in order: the removal of temporary files that earlier runs left in the data
// folder (remove_leftover_temp_files), the removal of bank staging folders a crash left
// (bank_installer.hpp), the flattening, the factory bank (reporting "building"), the
// controller maps, the extra volume (reporting "generating"). A step that fails or skips
// does not stop the next. The body of the thread "moravox-factory-bank"; an empty handle
// drops the reports.
void maintain_banks(std::shared_ptr<EventSink> handle);

// Rewrites the factory bank unless its stamp reads as 27 and it holds a patch file. Only
// tries the bank store lock; does nothing without a registered factory bank writer. Each
// error of the rewrite goes to `err` as one line "moravox: factory bank: {error}".
void ensure_factory_bank(EventSink& handle, const ProgressReporter& progress, std::FILE* err = stderr);

// Rewrites midilearn/factory unless its stamp reads as 1 and it is a folder: the folder is
// emptied (a link there is removed as the link; nothing is removed unless the folder lies
// inside the data folder), made again, filled by the registered maps writer and stamped.
// Answers the maps written (0 when current, or when no maps writer is registered) or the
// path and system error text of a failure. Runs of it are serialised process-wide, since
// the controller-map commands call it as well.
std::expected<std::size_t, std::string> ensure_factory_midi_maps();

// Rewrites midilearn/factory as ensure_factory_midi_maps does, current or not, within the
// same serialisation: a check that runs meanwhile waits and then finds it current. Answers
// the maps written or the failure.
std::expected<std::size_t, std::string> rebuild_factory_midi_maps();

// Builds the extra volume when the marker patches/.extra-volume-built is missing, or when
// the volume folder exists with a stamp other than 7; writes the marker once a build has
// written at least one patch. Only tries the bank store lock; does nothing without a
// registered extra volume writer.
void ensure_extra_volume(EventSink& handle, const ProgressReporter& progress);

// An event sink that drops everything.
EventSink& null_event_sink();

}  // namespace moravox
