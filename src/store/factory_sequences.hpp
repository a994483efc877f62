// The 500 factory step sequences: 25 for each row of the genre table, generated in memory
// from the table with one seeded SplitMix64 stream per sequence, so that every run on every
// machine makes the same bank. Entry k is sequence k mod 25 of genre row k div 25; its id is
// "factory:<k>".
//
// Each sequence uses up to three tracks: the melody on the genre's main patterns (track 0),
// an optional accent layer on one fixed note (track 1) and an optional polymeter layer of
// one or two long notes in a track of odd length (track 2); the other five stay as
// default_seq leaves them.
//
// The draws. Stream (g, i) starts in the state ((i + 1) * 0xBF58476D1CE4E5B9) XOR
// (((g + 1) << 32) XOR 0x9E3779B97F4A7C15). A draw u is the top 24 bits of the next output
// times 2^-24 as a float (unit24_from_u32 of next_upper32); choosing one of n entries is
// u * n in float arithmetic, truncated, limited to n - 1. Every threshold is compared in
// float arithmetic, and a draw whose condition fails is not made. The order of the draws
// is the contract: one more or one less changes every value after it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "patch/seq.hpp"
#include "store/sequence_genres.hpp"

namespace moravox {

inline constexpr std::size_t kSequencesPerGenre = 25;
inline constexpr std::size_t kFactorySequenceCount = kSequenceGenreCount * kSequencesPerGenre;

struct FactorySequence {
  std::string name;  // "<first word> <second word>" of its genre row
  SeqDto seq;
  std::string genre;

  bool operator==(const FactorySequence&) const = default;
};

// The start state of the stream of sequence `i` of genre row `g`.
std::uint64_t factory_sequence_seed(std::size_t g, std::size_t i);

// One sequence of a row (g its genre number, i its number in the row).
FactorySequence build_factory_sequence(const SequenceGenre& genre, std::size_t g, std::size_t i);

// All 500, rows in table order, sequences 0..24 within a row. Reads only the table.
std::vector<FactorySequence> build_factory_sequences();

// The process-wide bank: built completely by the first caller (callers that arrive
// meanwhile wait), then only read. Hand out copies (clone_seq_dto), never the entries.
const std::vector<FactorySequence>& factory_sequences();

}  // namespace moravox
