// Application services of the command set, and the readers of the settings records.
#include <array>

#include "app/commands.hpp"
#include "app/player_settings.hpp"
#include "app/progress.hpp"
#include "json/json_write.hpp"
#include "patch/seq.hpp"
#include "store/sequence_genres.hpp"

namespace moravox {

namespace {

// The genre list is the genre table's names, in table order.
const std::array<std::string_view, kSequenceGenreCount>& genre_names() {
  // Built on the first call and kept for good. The entries are views, so the table's text must
  // outlive them.
  static const std::array<std::string_view, kSequenceGenreCount> names = [] {
    std::array<std::string_view, kSequenceGenreCount> out{};
    const auto table = sequence_genre_table();
    // Bounded by both sizes: a shorter table leaves empty names at the end, a longer one is cut.
    for (std::size_t g = 0; g < out.size() && g < table.size(); ++g) out[g] = table[g].name;
    return out;
  }();
  return names;
}

template <class T>
std::expected<std::any, std::string> as_any(json::Result<T> read) {
  // The reader's error text passes through unchanged; read_command_args adds the key and command
  // to it.
  if (!read) return std::unexpected(std::move(read.error()));
  return std::any(std::move(*read));
}

}  // namespace

std::span<const std::string_view> sequence_genre_names() { return genre_names(); }

namespace commands {

CommandAnswer patch_progress_state(AppState&, CommandArgs&, const CommandEntry&) {
  // Without moravox:: the bare name would find this handler.
  return moravox::patch_progress_state();
}

CommandAnswer sequence_genres(AppState&, CommandArgs&, const CommandEntry&) {
  std::string out = "[";
  for (const std::string_view genre : genre_names()) {
    // Past the opening bracket, so a comma is due. Even an empty name adds two quotes, which keeps
    // the test right for the second item.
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

// The any holds the sequence type itself, which is the type save_sequence asks for at index 2.
std::expected<std::any, std::string> read_seq_arg(const json::Json& value) { return as_any(seq_dto_from_arg(value)); }

}  // namespace commands
}  // namespace moravox
