// The bodies of the sequence commands on the user's sequence files: save, rename and
// delete. Each takes the user sequence folder (sequences_dir() in the program, a fixture in
// tests), keeps no state and takes no lock; two commands on the same file are ordered only
// by the file system.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "patch/seq.hpp"
#include "store/sequence_files.hpp"

namespace moravox {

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
