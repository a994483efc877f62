/*
 * Turns a generated piece into a MIDI file on disk. The notes are captured from settings and seed,
 * laid out as tracks and encoded to bytes; the writer then obtains the checked folder, cleans the
 * name and writes the file atomically. The folder's place is worked out from the environment at
 * each call, so a changed variable takes effect at the next export. Errors come back as text.
 */
#include "players/midi_export.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <filesystem>

#include "classical/midi.hpp"
#include "genmusic/midi_export.hpp"
#include "json/utf8.hpp"
#include "util/atomic_file.hpp"
#include "util/sanitize.hpp"
#include "util/system_error.hpp"

namespace moravox {

namespace {

std::string decimal(std::uint64_t v) {
  // The largest 64-bit value has 20 digits, so the buffer is large enough and the error code of
  // to_chars needs no look.
  char buf[24];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return std::string(buf, r.ptr);
}

// A folder we may use: a real folder, ours, closed to everyone else.
std::expected<void, std::string> check_private(const std::string& folder) {
  struct stat st{};
  // lstat reports the entry itself; stat would follow a link and describe its target, and the link
  // test below could not fire.
  if (::lstat(folder.c_str(), &st) != 0) return std::unexpected(system_error_text(errno));
  if (S_ISLNK(st.st_mode)) return std::unexpected("it is a symbolic link");
  if (!S_ISDIR(st.st_mode)) return std::unexpected("it is not a folder");
  if (st.st_uid != ::geteuid()) return std::unexpected("it belongs to another user");
  // The mask covers the group and other bits: 0700 passes, while 0750 leaves 050 and is refused.
  if ((st.st_mode & 077) != 0) return std::unexpected("other users have access to it");
  return {};
}

// Unlike check_private, this ignores the permission bits and gives no reason: a failure just moves
// folder_path on to the temporary folder.
bool ours(const char* folder) {
  struct stat st{};
  return ::lstat(folder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid();
}

std::string folder_path() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/' && ours(runtime)) return std::string(runtime) + "/Moravox MIDI";
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = tmp != nullptr && tmp[0] == '/' ? std::string(tmp) : std::string("/tmp");
  // The user id keeps users of a shared /tmp apart: user 1000 gets "/tmp/Moravox MIDI-1000".
  return base + "/Moravox MIDI-" + decimal(::geteuid());
}

// Joins the payload bits of the n bytes at i. Nothing is checked, so n must come from
// utf8_sequence_length; an n other than 2 or 3 is read as 4. The bytes C3 A9 give (3 << 6) | 0x29
// = 0xE9.
std::uint32_t decode(std::string_view s, std::size_t i, std::size_t n) {
  const auto b = [&](std::size_t k) { return static_cast<std::uint32_t>(static_cast<unsigned char>(s[k])); };
  if (n == 2) return ((b(i) & 0x1F) << 6) | (b(i + 1) & 0x3F);
  if (n == 3) return ((b(i) & 0x0F) << 12) | ((b(i + 1) & 0x3F) << 6) | (b(i + 2) & 0x3F);
  return ((b(i) & 0x07) << 18) | ((b(i + 1) & 0x3F) << 12) | ((b(i + 2) & 0x3F) << 6) | (b(i + 3) & 0x3F);
}

bool kept_ascii(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' || c == '-' ||
         c == '_' || c == '.';
}

}  // namespace

std::string midi_export_folder_path() { return folder_path(); }

std::expected<std::string, std::string> midi_export_folder() {
  const std::string folder = folder_path();
  // EEXIST is not a failure yet: whatever already bears the name is judged by check_private below.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    if (errno != ENOENT) return std::unexpected("cannot create " + folder + ": " + system_error_text(errno));
    // A missing temporary folder: its parents first, then ours, private.
    std::error_code ec;
    // The error code is not read: if a parent is still missing, the second mkdir fails and its
    // errno is reported.
    std::filesystem::create_directories(std::filesystem::path(folder).parent_path(), ec);
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
      return std::unexpected("cannot create " + folder + ": " + system_error_text(errno));
  }
  if (auto ok = check_private(folder); !ok) return std::unexpected("cannot create " + folder + ": " + ok.error());
  return folder;
}

std::string midi_file_stem(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const char c = name[i];
    if (static_cast<unsigned char>(c) < 0x80) {
      out.push_back(kept_ascii(c) ? c : '_');
      ++i;
      continue;
    }
    const std::size_t n = json::utf8_sequence_length(name, i);
    if (n == 0) {
      out.push_back('_');
      ++i;
      continue;
    }
    // A kept character is copied with its own bytes; a refused one becomes a single "_" whatever
    // its length, so the three bytes of a euro sign shrink to one.
    if (is_unicode_alphanumeric(decode(name, i, n))) {
      out.append(name.substr(i, n));
    } else {
      out.push_back('_');
    }
    i += n;
  }
  return out;
}

std::expected<std::string, std::string> write_midi_export(std::string_view name, std::span<const std::uint8_t> data) {
  auto folder = midi_export_folder();
  if (!folder) return std::unexpected(folder.error());
  // "/" is not a kept character, so a name cannot add a folder level: "a/b" is written as
  // "a_b.mid".
  const std::string path = *folder + "/" + midi_file_stem(name) + ".mid";
  // Private like its folder; a file dragged from here is complete or not there at all.
  if (auto written = write_file_atomic_code(path, data, AtomicWrite{.mode = 0600}); !written)
    return std::unexpected("cannot write " + path + ": " + system_error_text(written.error()));
  return path;
}

std::expected<std::string, std::string> export_generative_midi(const GenMusicSettings& settings, std::uint32_t seed,
                                                               float minutes) {
  // Notes, tracks and file name are all given the seed argument; settings.seed is not read here.
  const std::vector<genmusic::GenEvent> notes = genmusic::capture_generative_notes(settings, seed, minutes);
  const std::vector<classical::MidiTrack> tracks =
      genmusic::generative_midi_tracks(genmusic::piece_from_seed(seed), seed, notes);
  const std::vector<std::uint8_t> bytes = classical::write_midi_file(tracks);
  return write_midi_export(genmusic::generative_midi_name(seed, minutes), bytes);
}

}  // namespace moravox
