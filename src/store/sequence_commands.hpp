// The bodies of the sequence commands: listing and loading the factory and user sequences,
// and saving, renaming and deleting the user's files. Each takes the user sequence folder (sequences_dir() in the program, a fixture in
// tests), keeps no state and takes no lock; two commands on the same file are ordered only
// by the file system.
#pragma once

#include <cstddef>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "patch/seq.hpp"
#include "store/sequence_files.hpp"

namespace moravox {

// Every sequence the program knows: the 500 factory entries in bank order, then the user's
// files "<folder>/<genre folder>/<name>.morseq" ordered by genre folder and then file name
// (bytes compared), each named by the `name` and `genre` it holds. A folder that cannot be
// listed gives no user entries; an entry that cannot be read, a genre folder that cannot
// be listed, a file whose extension is not exactly "morseq", a file directly in the folder
// or deeper down, and a file that does not read as a sequence are left out silently.
std::vector<SeqEntry> list_sequences(const std::filesystem::path& folder);
// The compact JSON array of the entries.
std::string seq_entry_list_json(const std::vector<SeqEntry>& entries);

// The position a factory id names: the text after "factory:" as an optional single "+"
// and one or more ASCII digits within 64 bits, below 500; else std::nullopt.
std::optional<std::size_t> factory_seq_index(std::string_view id);

// One sequence by its id: a copy of a factory sequence (origin "factory"; an id that names
// no position answers "unknown sequence: <id>"), or a user file's sequence with its `name`
// the file's name and its origin "user" (the texts of user_sequence_path and
// read_user_seq_file otherwise).
std::expected<SeqDto, std::string> get_sequence(const std::filesystem::path& folder, std::string_view id);

// write_user_seq_file: a sequence whose cleaned name and genre lead to an existing file
// replaces it.
std::expected<SeqEntry, std::string> save_sequence(const std::filesystem::path& folder, std::string_view name,
                                                   std::string_view genre, SeqDto seq);

// Gives a user sequence a new name or genre, in order: the id resolved (user_sequence_path);
// the destination worked out as the writer would; a destination that exists and is not the
// source itself (or cannot be resolved) answers "there is already a sequence called
// \"<new name trimmed>\" in <genre as passed>"; the source read; the new file written with
// the source's sequence, put in place without replacing anything when it is not the source
// (a clash that appears meanwhile answers the same text); then the source removed when the
// file moved (a failed removal is not reported). An id that is a link inside the folder
// moves as a link: the link goes, the file it pointed to stays. Answers the new entry.
std::expected<SeqEntry, std::string> rename_sequence(const std::filesystem::path& folder, std::string_view id,
                                                     std::string_view name, std::string_view genre);

// Removes the file an id names (user_sequence_path first). An id that is a link removes
// the link, never the file it points to, and the link itself must sit inside the folder
// ("<id> is outside the sequence folder"). A failed removal answers "<path>: <system
// error text>".
std::expected<void, std::string> delete_sequence(const std::filesystem::path& folder, std::string_view id);

}  // namespace moravox
