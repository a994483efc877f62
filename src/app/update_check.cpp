/*
 * Downloads a small JSON manifest over HTTPS and turns it into a reply that compares its version
 * with the running one. check_for_update drives the steps in order: host test, fetch, UTF-8 test,
 * read_manifest, reply_from_manifest. The first step that fails ends the check with a reply
 * holding just the current version, so the error texts of read_manifest go no further than that.
 * The UTF-8 test comes ahead of parsing because trim expects valid text. Calls share one thing,
 * the one-time curl initialisation in fetch.
 */
#include "app/update_check.hpp"

#include <charconv>
#include <cstdlib>

#include <curl/curl.h>

#include "json/json_read.hpp"
#include "json/json_write.hpp"
#include "json/utf8.hpp"
#include "sources/soundfont_file.hpp"

namespace moravox {
namespace {

// The text without Unicode white space at either end (the text is valid UTF-8).
std::string_view trim(std::string_view text) {
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t n = white_space_length_at(text, start);
    if (n == 0) break;
    start += n;
  }
  // White space can take several bytes, so the end is found by walking forward. It moves past each
  // other character and thus stops after the last one: " a b " gives start 1 and end 4, hence "a
  // b". Text of white space alone leaves both at its size, an empty view.
  std::size_t end = start;
  for (std::size_t i = start; i < text.size();) {
    const std::size_t space = white_space_length_at(text, i);
    if (space > 0) {
      i += space;
      continue;
    }
    const auto byte = static_cast<unsigned char>(text[i]);
    std::size_t n = byte < 0x80 ? 1 : json::utf8_sequence_length(text, i);
    // A length of 0 would keep the loop in place for ever, so it steps one byte.
    if (n == 0) n = 1;
    i += n;
    end = i;
  }
  return text.substr(start, end - start);
}

// A missing key and a null both read as the empty string, which callers treat as not given; any
// other non-string type is an error.
std::expected<std::string, std::string> string_member(const json::Json& object, std::string_view key) {
  const auto it = object.find(key);
  if (it == object.end() || it->is_null()) return std::string();
  if (!it->is_string()) return std::unexpected("`" + std::string(key) + "` is not a string");
  return it->get<std::string>();
}

// Collects the body up to the cap; returning less than given makes curl stop the transfer.
std::size_t collect_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<std::string*>(user);
  const std::size_t n = size * count;
  // curl may deliver the body in several pieces, so the cap applies to the running total: exactly
  // 65536 bytes pass, one more fails the transfer and fetch answers nothing.
  if (body->size() + n > kManifestLimit) return 0;
  body->append(data, n);
  return n;
}

// The body of a 2xx answer to GET `address`, or nothing.
std::optional<std::string> fetch(const std::string& address, const UpdateSettings& settings) {
  // A static local is initialised once even when several threads arrive together; a failure is
  // remembered, and later calls give up here too.
  static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!initialised) return std::nullopt;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return std::nullopt;
  std::string body;
  curl_easy_setopt(curl, CURLOPT_URL, address.c_str());
  // Only HTTPS, with the peer and its name verified (curl's defaults, set here so that no
  // later edit can loosen them by accident).
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!settings.ca_file.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, settings.ca_file.c_str());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(settings.timeout.count()));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // runs on pool threads
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect_body);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  const CURLcode done = curl_easy_perform(curl);
  // Stays 0 when no response came. Redirects are not followed, so a 301 counts as a failure.
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  if (done != CURLE_OK || status < 200 || status > 299) return std::nullopt;
  return body;
}

}  // namespace

std::string update_reply_json(const UpdateReply& reply) {
  std::string out = "{";
  json::append_key(out, "current");
  json::append_json_string(out, reply.current);
  out.push_back(',');
  json::append_key(out, "latest");
  json::append_json_string(out, reply.latest);
  out.push_back(',');
  json::append_key(out, "newer");
  out += reply.newer ? "true" : "false";
  out.push_back(',');
  json::append_key(out, "url");
  json::append_json_string(out, reply.url);
  out.push_back(',');
  json::append_key(out, "notes");
  json::append_json_string(out, reply.notes);
  out.push_back('}');
  return out;
}

std::expected<Manifest, std::string> read_manifest(std::string_view text) {
  auto value = json::parse_json(text, /*reject_duplicates=*/true);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_object()) return std::unexpected(std::string("the manifest is not an object"));
  Manifest manifest;
  // Pairs each key with the field it fills; the first one of a wrong type rejects the whole
  // manifest.
  for (const auto& [key, field] : {std::pair{"latest", &manifest.latest}, std::pair{"version", &manifest.version},
                                   std::pair{"url", &manifest.url}}) {
    auto read = string_member(*value, key);
    if (!read) return std::unexpected(std::move(read.error()));
    *field = std::move(*read);
  }
  // At most one of the two notes fields gets set; a missing or null "notes" leaves both unset.
  const auto notes = value->find("notes");
  if (notes != value->end()) {
    if (notes->is_string()) {
      manifest.notes_text = notes->get<std::string>();
    } else if (notes->is_array()) {
      std::vector<std::string> lines;
      for (const auto& line : *notes) {
        if (!line.is_string()) return std::unexpected(std::string("`notes` is neither a text nor a list of texts"));
        lines.push_back(line.get<std::string>());
      }
      manifest.notes_list = std::move(lines);
    } else if (!notes->is_null()) {
      return std::unexpected(std::string("`notes` is neither a text nor a list of texts"));
    }
  }
  return manifest;
}

std::vector<std::uint64_t> version_numbers(std::string_view text) {
  text = trim(text);
  while (!text.empty() && text.front() == 'v') text.remove_prefix(1);
  // "v1.10-beta.x" splits into "1", "10-beta" and "x", giving {1, 10, 0}. The list is never empty:
  // an empty text gives {0}.
  std::vector<std::uint64_t> numbers;
  while (true) {
    const std::size_t dot = text.find('.');
    const std::string_view segment = text.substr(0, dot);
    std::size_t digits = 0;
    while (digits < segment.size() && segment[digits] >= '0' && segment[digits] <= '9') ++digits;
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(segment.data(), segment.data() + digits, number);
    // On overflow from_chars reports an error, so 18446744073709551616, one above the largest u64,
    // counts as 0.
    if (digits == 0 || error != std::errc() || end != segment.data() + digits) number = 0;
    numbers.push_back(number);
    if (dot == std::string_view::npos) break;
    text.remove_prefix(dot + 1);
  }
  return numbers;
}

bool version_is_newer(std::string_view latest, std::string_view current) {
  const auto l = version_numbers(latest);
  const auto c = version_numbers(current);
  // Without this test "0.0" would rank above "0", being the longer list. An empty or unreadable
  // version also lands here as {0}.
  bool all_zero = true;
  for (const auto n : l) all_zero = all_zero && n == 0;
  if (all_zero) return false;
  // Lexicographic, a longer list above its own prefix: exactly vector's ordering.
  return l > c;
}

UpdateReply reply_from_manifest(const Manifest& manifest, std::string_view current, std::string_view download_url) {
  UpdateReply reply;
  reply.current = std::string(current);
  // "version" is the fallback for an empty "latest"; with both empty, newer comes out false.
  reply.latest = manifest.latest.empty() ? manifest.version : manifest.latest;
  reply.newer = version_is_newer(reply.latest, current);
  reply.url = manifest.url.empty() ? std::string(download_url) : manifest.url;
  if (manifest.notes_text) {
    reply.notes = std::string(trim(*manifest.notes_text));
  } else if (manifest.notes_list) {
    // Counts lines kept, not lines read, so blank ones use up none of the limit. The limit applies
    // to the list form alone; a single text is just trimmed.
    std::size_t kept = 0;
    for (const auto& line : *manifest.notes_list) {
      const std::string_view trimmed = trim(line);
      if (trimmed.empty()) continue;
      if (kept == kNotesLimit) break;
      // The break goes before each line but the first, so the notes don't end in one.
      if (kept > 0) reply.notes.push_back('\n');
      reply.notes += trimmed;
      ++kept;
    }
  }
  return reply;
}

std::string update_host_from_environment() {
  // getenv needs a terminated string, which a string_view doesn't promise; the temporary lives
  // until the call is done.
  const char* value = std::getenv(std::string(kUpdateUrlVariable).c_str());
  std::string host = value == nullptr ? std::string() : std::string(value);
  while (!host.empty() && host.back() == '/') host.pop_back();
  return host;
}

UpdateReply check_for_update(const UpdateSettings& settings) {
  // Filled before any test, so every early return says newer = false with the other texts empty.
  UpdateReply failed;
  failed.current = settings.current;
  // Only an HTTPS host is asked; curl refuses any other scheme as well.
  if (settings.host.rfind("https://", 0) != 0 || settings.host.size() == 8) return failed;
  // The path is appended as is, so a host ending in "/" would yield "//version.json";
  // update_host_from_environment strips those.
  const auto body = fetch(settings.host + "/version.json", settings);
  if (!body || !json::is_valid_utf8(*body)) return failed;
  const auto manifest = read_manifest(*body);
  if (!manifest) return failed;
  return reply_from_manifest(*manifest, settings.current, settings.host + "/#download");
}

}  // namespace moravox
