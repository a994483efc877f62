// Asking the product web host whether a newer version exists.
//
// The host answers "/version.json", a small manifest: {"latest": "...", "version": "...",
// "url": "...", "notes": "..." or ["...", ...]}, every key optional. The check never fails:
// any problem (no host configured, no connection, a TLS failure, the time-out, a status
// outside 200..299, a body too long or not UTF-8, an unreadable manifest) gives the reply
// that says nothing is newer. The host is a setting with no built-in value.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace moravox {

// The environment variable naming the product web host, as "https://HOST[:PORT]".
inline constexpr std::string_view kUpdateUrlVariable = "MORAVOX_UPDATE_URL";
inline constexpr std::size_t kManifestLimit = 65536;
inline constexpr std::chrono::milliseconds kUpdateTimeout{4000};
// Notes lines kept from a list.
inline constexpr std::size_t kNotesLimit = 12;

struct UpdateReply {
  std::string current;
  std::string latest;
  bool newer = false;
  std::string url;
  std::string notes;
};

// {"current":…,"latest":…,"newer":…,"url":…,"notes":…}, in that order.
std::string update_reply_json(const UpdateReply& reply);

struct Manifest {
  std::string latest;
  std::string version;
  std::string url;
  std::optional<std::string> notes_text;               // notes given as a string
  std::optional<std::vector<std::string>> notes_list;  // notes given as a list of strings
};

// The manifest from the body text; an error for anything but an object with those keys of
// those types, or a key given twice.
std::expected<Manifest, std::string> read_manifest(std::string_view text);

// Trim, drop every leading "v", split at ".", each segment's leading digits as a u64 (0 when
// there are none or they do not fit).
std::vector<std::uint64_t> version_numbers(std::string_view text);
// Whether `latest` is above `current`; an all-zero `latest` never is.
bool version_is_newer(std::string_view latest, std::string_view current);

// The reply a readable manifest gives; `download_url` stands in for an empty "url".
UpdateReply reply_from_manifest(const Manifest& manifest, std::string_view current, std::string_view download_url);

struct UpdateSettings {
  std::string host;     // "https://HOST[:PORT]"; empty: no check is made
  std::string current;  // the running version
  std::chrono::milliseconds timeout = kUpdateTimeout;
  std::string ca_file;  // extra trust for a private host; empty: the system's roots
};

// The host from MORAVOX_UPDATE_URL, trailing "/" removed; empty when unset.
std::string update_host_from_environment();

// The whole check. Blocks for at most about the time-out.
UpdateReply check_for_update(const UpdateSettings& settings);

}  // namespace moravox
