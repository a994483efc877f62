// The genre table of the factory step sequences: twenty rows of musical material, each the
// scale, the rhythm patterns, the lengths the tracks may take, the words of the sequence
// names and the numbers that shape velocity, gate, ratchets, nudges and chances. Constant
// data compiled into the program (sequence_genre_rows.cpp). A row's position is its genre
// number, which seeds its sequences; the row names, in order, are the genre list that the
// page offers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace moravox {

inline constexpr std::size_t kSequenceGenreCount = 20;
inline constexpr std::size_t kSeqPatternSteps = 16;
inline constexpr std::size_t kSeqNameWords = 5;

// How the first track's notes are chosen (the generator's steps are in factory_sequences).
enum class MelodyStyle : std::uint8_t {
  Riff = 0,      // mostly the root, with octave or fifth jumps and short scale steps
  Arpeggio = 1,  // chord tones in an arpeggio order
  Walk = 2,      // a random walk over the scale degrees
  Root = 3,      // one chord tone held, with an occasional fifth above
};

struct SequenceGenre {
  std::string_view name;
  MelodyStyle style;
  std::uint64_t division;            // the sequencer division index; 10 sixteenths, 9 eighths
  float swing;                       // percent, 50 straight
  float gate_min;                    // the first track's gate bounds, percent
  float gate_max;
  float ratchet_probability;         // 0..1: a hit of the first track repeats
  float nudge_max;                   // the largest nudge of a hit on an odd step; 0 none
  float reduced_chance_probability;  // 0..1: a hit off the quarter notes gets a chance below 100
  std::span<const std::int8_t> scale;  // semitones above the root, ascending from 0
  std::span<const std::string_view> main_patterns;    // 16 steps each: "x" a hit, "." a rest
  std::span<const std::string_view> accent_patterns;  // may be empty
  std::span<const std::uint32_t> track_lengths;
  std::span<const std::uint32_t> polymeter_lengths;   // may be empty
  std::array<std::string_view, kSeqNameWords> first_words;
  std::array<std::string_view, kSeqNameWords> second_words;
};

// The twenty rows in table order. Never fails, allocates nothing.
std::span<const SequenceGenre> sequence_genre_table();

}  // namespace moravox
