// Application services of the command set, and the readers of the settings records.
#include "app/commands.hpp"
#include "app/player_settings.hpp"
#include "app/progress.hpp"
#include "json/json_write.hpp"
#include "patch/seq.hpp"

namespace moravox {

namespace {

constexpr std::string_view kGenres[] = {
    "Techno",    "House",   "Deep House", "Trance", "Progressive", "Drum & Bass", "Dubstep",
    "Hip-Hop",   "Trap",    "Synthwave",  "Electro", "Acid",       "Ambient",     "Funk",
    "Disco",     "Pop",     "Reggaeton",  "Breakbeat", "Minimal",  "Cinematic"};

template <class T>
std::expected<std::any, std::string> as_any(json::Result<T> read) {
  if (!read) return std::unexpected(std::move(read.error()));
  return std::any(std::move(*read));
}

}  // namespace

std::span<const std::string_view> sequence_genre_names() { return kGenres; }

namespace commands {

CommandAnswer patch_progress_state(AppState&, CommandArgs&, const CommandEntry&) {
  return moravox::patch_progress_state();
}

CommandAnswer sequence_genres(AppState&, CommandArgs&, const CommandEntry&) {
  std::string out = "[";
  for (const std::string_view genre : kGenres) {
    if (out.size() > 1) out.push_back(',');
    json::append_json_string(out, genre);
  }
  out.push_back(']');
  return out;
}

std::expected<std::any, std::string> read_gen_settings_arg(const json::Json& value) {
  return as_any(gen_dto_from_value(value));
}

std::expected<std::any, std::string> read_cls_settings_arg(const json::Json& value) {
  return as_any(cls_dto_from_value(value));
}

std::expected<std::any, std::string> read_seq_arg(const json::Json& value) { return as_any(seq_dto_from_arg(value)); }

}  // namespace commands
}  // namespace moravox
