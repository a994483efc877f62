/*
 * Provides the shared operations on the composer's records: meter arithmetic in ticks, text
 * labels, the starting orchestration, and creating a composer. `save_carry` and `load_carry` pass
 * the linking state from one composer to another, and `key_segments` turns the section's spans
 * into absolute positions.
 */
#include "classical/compose.hpp"

#include <algorithm>
#include <cstring>

namespace moravox::classical {
namespace {

// Indexed by the `Instrument` value, so the order must follow that enum.
constexpr std::string_view kInstrumentNames[kInstrumentCount] = {
    "Violins I", "Violins II", "Violas",   "Cellos",      "Basses",  "Flutes",
    "Oboes",     "Clarinets",  "Bassoons", "Horns",       "Trumpets", "Trombones",
    "Tuba",      "Timpani",    "Harp",     "Harpsichord", "Choir",   "Celesta",
    "Gran cassa", "Cymbals",   "Piano",    "Glockenspiel", "Marimba",
};

}  // namespace

std::int64_t bar_sixteenths(const MovementPlan& plan) {
  return static_cast<std::int64_t>(plan.beats_per_bar) * static_cast<std::int64_t>(plan.sixteenths_per_beat);
}

std::int64_t bar_ticks(const MovementPlan& plan) {
  const std::int64_t sixteenths = bar_sixteenths(plan);
  return sixteenths == 0 ? 1 : sixteenths * kTicksPerSixteenth;
}

std::int64_t beat_ticks(const MovementPlan& plan) {
  return static_cast<std::int64_t>(plan.sixteenths_per_beat) * kTicksPerSixteenth;
}

std::string_view instrument_name(std::uint8_t instrument) {
  return instrument < kInstrumentCount ? kInstrumentNames[instrument] : std::string_view{};
}

// The view points into `label` and is valid only as long as the label is.
std::string_view label_text(const Label& label) {
  const auto end = std::find(label.begin(), label.end(), '\0');
  return {label.data(), static_cast<std::size_t>(end - label.begin())};
}

Label make_label(std::string_view text) {
  Label label{};
  std::memcpy(label.data(), text.data(), std::min(text.size(), label.size()));
  return label;
}

void Orchestration::reset() {
  *this = Orchestration{};
  // `melody_voices` needs no loop, since its zero default already means `kViolins1`.
  for (ChordVoice& v : chord_voices) v = {0, kHorns, 0};
  for (AccompanimentPart& a : accompaniment) a = {1, kViolins2, 0};
  for (LineVoice& b : bass_voices) b = {kCellos, 0};
}

std::unique_ptr<Composer> Composer::create(const MovementPlan& plan) {
  // Built in place on the heap: the record is too large for any stack.
  std::unique_ptr<Composer> composer(new Composer());
  composer->plan = plan;
  return composer;
}

CarryState Composer::save_carry() const {
  CarryState carry;
  carry.motif_slots = motif_slots;
  carry.line_hashes = line_hashes;
  carry.last_bass = last_bass;
  carry.last_voicing = last_voicing;
  carry.last_flourish_kind = last_flourish_kind;
  return carry;
}

// Must cover the same fields as `save_carry`; a field added to only one of them would break the
// continuation between composers.
void Composer::load_carry(const CarryState& carry) {
  motif_slots = carry.motif_slots;
  line_hashes = carry.line_hashes;
  last_bass = carry.last_bass;
  last_voicing = carry.last_voicing;
  last_flourish_kind = carry.last_flourish_kind;
}

KeySegments Composer::key_segments(std::int64_t start) const {
  KeySegments out;
  out.count = static_cast<std::size_t>(std::min<std::uint64_t>(span_count, kMaxSpans));
  for (std::size_t i = 0; i < out.count; ++i) {
    const ChordSpan& span = spans[i];
    // The segment's `local_tonic` receives the chord's own key, so a secondary chord reports its
    // target and not the span's local key. `start` shifts the section-relative tick.
    out.items[i] = {span.chord_tonic, span.chord_minor != 0, span.start + start, span.label};
  }
  return out;
}

}  // namespace moravox::classical
