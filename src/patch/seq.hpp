// The step-sequence section of a patch: eight tracks of 64 steps with the sequencer's
// clock, swing, direction and name. The same record is the `seq` of sequence files and of
// the sequence commands.
//
// Forms:
//   compact   write_seq_dto_json, every track and step written, keys in declaration order
//   value     seq_dto_to_value, a generic JSON object (floats widened exactly, non-finite
//             as null), written as text with its keys sorted
//   stored    the value form with its default entries left out, as a text patch file
//             keeps it (store_patch_seq / expand_patch_seq work on a whole parameter text)
//   array     every reader also takes each record as an array of its values in order
// Every reader gives exactly 8 tracks of exactly 64 steps: longer lists are cut, shorter
// ones filled up with defaults. The writers write what the record holds. Values only:
// nothing is clamped and no word is checked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "json/record.hpp"

namespace moravox {

inline constexpr std::size_t kSeqTrackCount = 8;
inline constexpr std::size_t kSeqStepCount = 64;

struct SeqStepDto {
  bool on = false;
  float note = 0.0f;
  float velocity = 0.8f;
  float gate = 60.0f;
  float chance = 100.0f;
  float ratchet = 1.0f;
  float nudge = 0.0f;
  float modValue = 0.0f;

  bool operator==(const SeqStepDto&) const = default;
};
const json::Record<SeqStepDto>& json_record(std::type_identity<SeqStepDto>);

struct SeqTrackDto {
  bool on = false;
  std::uint64_t length = 16;
  std::vector<SeqStepDto> steps = std::vector<SeqStepDto>(kSeqStepCount);

  bool operator==(const SeqTrackDto&) const = default;
};
const json::Record<SeqTrackDto>& json_record(std::type_identity<SeqTrackDto>);

struct SeqDto {
  bool enabled = false;
  std::vector<SeqTrackDto> tracks = std::vector<SeqTrackDto>(kSeqTrackCount);
  std::uint64_t division = 10;  // index into the arpeggiator's division table; 10 is "1/16"
  float swing = 50.0f;
  std::string direction = "forward";
  std::string name;
  std::string origin;
  bool latch = false;
  bool midiTempo = false;

  bool operator==(const SeqDto&) const = default;
};
const json::Record<SeqDto>& json_record(std::type_identity<SeqDto>);

// The default sequence: disabled, 8 off tracks of length 16 with 64 default steps each.
SeqDto default_seq();

// Appends the compact form of the sequence (no key before it).
void write_seq_dto_json(std::string& out, const SeqDto& seq);

// One sequence from JSON text at the reader's position.
json::Result<SeqDto> read_seq_dto(json::JsonReader& in);
// One sequence from a generic value (command arguments, patch files); the value is only read.
json::Result<SeqDto> seq_dto_from_arg(const json::Json& value);

// The list readers of `tracks` and `steps`: an array of records, all read, then fitted to
// 8 tracks or 64 steps.
json::Result<std::vector<SeqTrackDto>> read_seq_tracks(json::JsonReader& in);
json::Result<std::vector<SeqTrackDto>> read_seq_tracks(const json::Json& value);
json::Result<std::vector<SeqStepDto>> read_seq_steps(json::JsonReader& in);
json::Result<std::vector<SeqStepDto>> read_seq_steps(const json::Json& value);

// The value forms.
json::Json seq_dto_to_value(const SeqDto& seq);
json::Json seq_track_to_value(const SeqTrackDto& track);
json::Json seq_step_to_value(const SeqStepDto& step);

// The stored form of a sequence: its value form with every step entry and track entry that
// equals the default left out, trailing default steps and tracks dropped. Reading it back
// gives the same sequence, except that a float that is not finite is stored as its finite
// stand-in (json_number.hpp) rather than null, so that the file reads back.
json::Json seq_dto_to_stored_value(const SeqDto& seq);

// A patch parameter text with its `seq` in the stored form and every object's keys sorted,
// as a text patch file keeps it. When the text is not a JSON object, has no `seq` or its
// `seq` cannot be read, the text comes back unchanged.
std::string store_patch_seq(std::string_view params_text);
// The reverse on loading: the `seq` of a parameter text expanded to the full value form
// (8 tracks of 64 steps, every key), every object's keys sorted. Unchanged on the same
// conditions. Both texts hold finite stand-ins where the sequence held floats that are not
// finite (a stored 1e39 reads as an infinity).
std::string expand_patch_seq(std::string_view params_text);

}  // namespace moravox
