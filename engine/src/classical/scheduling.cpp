/*
 * Turns due score notes into calls on slot engines and carries their audio into the orchestra's
 * buses. dispatch_note picks the target and starts the note at once through slot_note_on, leaving
 * later trill and tremolo strokes in the bank's event queue. run_slots starts the strokes that
 * have come due, releases expired notes and renders the awake engines into their slot buffers; the
 * two mix functions read those buffers, so they come after it in a block. Starting and rendering
 * share the slot's idle counter: a note start sets it to 0, and rendering stops once it reaches
 * kSlotIdleLimit.
 */
#include "classical/scheduling.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace moravox::classical {
namespace {

constexpr double kSqrt2 = std::numbers::sqrt2;
constexpr double kQuarterPi = std::numbers::pi / 4.0;
constexpr float kAudible = 0.00001f;
constexpr std::size_t kRepetitionLimit = 64;

void real_note_on(Engine& e, int key, float v) { e.note_on(key, v); }
void real_note_on_swell(Engine& e, int key, std::uint32_t ramp, float a, float b) {
  e.note_on_swell(key, ramp, a, b);
}
void real_note_off(Engine& e, int key) { e.note_off(key); }
void real_all_notes_off(Engine& e) { e.all_notes_off(); }
void real_render(Engine& e, std::span<float> l, std::span<float> r) { e.render(l, r); }
// Checks the engine's own voices, then those of its SoundFont sub-engine. Without the second check
// a slot sounding only through the sub-engine would count as idle in run_slots and stop being
// rendered mid-note.
bool real_sounding(const Engine& e) {
  if (e.active_voice_count() > 0) return true;
  if (const SoundFontSubEngine* sub = e.sub_engine())
    for (const SoundFontSubVoice& v : sub->voices())
      if (v.active) return true;
  return false;
}

constexpr SlotEngineCalls kEngineCalls{&real_note_on,       &real_note_on_swell, &real_note_off,
                                       &real_all_notes_off, &real_render,        &real_sounding};

// A non-negative sample count from a double, saturating (NaN counts as 0).
std::uint64_t samples(double x) {
  // The negated test also catches NaN, for which x > 0.0 is false.
  if (!(x > 0.0)) return 0;
  // 1.8e19 lies just under 2^64 (about 1.845e19). Converting a double beyond the integer's range
  // is undefined, so larger values stop here.
  if (x >= 1.8e19) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(x);
}

float clamp_velocity(double v) { return static_cast<float>(std::clamp(v, 0.05, 1.0)); }

void slot_note_on(PatchSlots& slots, std::size_t slot, int key, std::uint64_t start, std::uint64_t length,
                  float a, float b, const SlotEngineCalls& calls) {
  if (slot >= slots.size() || key < 0 || key >= 128) return;
  Engine* engine = slots.engine(slot);
  if (!engine) return;
  auto& offs = slots.note_offs();
  const auto pending = offs.items();
  // The old note-off of a key struck again would cut the new note short, so it goes first. The
  // loop ends right after the removal because the queue it walks has changed.
  for (std::size_t i = 0; i < pending.size(); ++i)
    if (pending[i].slot == slot && pending[i].key == key) {
      offs.remove_at(i);
      break;
    }
  a = std::clamp(a, 0.05f, 1.0f);
  b = std::clamp(b, 0.05f, 1.0f);
  // Decided on the clamped velocities: 0.50 to 0.51 plays as a plain note at 0.50, 0.50 to 0.60 as
  // a swell over the note's length. The ramp is a 32-bit count, so a longer note is capped instead
  // of wrapping.
  if (std::fabs(a - b) > 0.02f)
    calls.note_on_swell(*engine, key,
                        static_cast<std::uint32_t>(
                            std::min<std::uint64_t>(length, std::numeric_limits<std::uint32_t>::max())),
                        a, b);
  else
    calls.note_on(*engine, key, a);
  // Wakes the slot, since run_slots skips an engine whose count has reached kSlotIdleLimit.
  slots.counter_ref(slot) = 0;
  const std::uint64_t end = length == 0 ? start + 1 : start + length;
  if (!offs.push(PendingNoteOff{slot, static_cast<std::uint8_t>(key), end})) calls.note_off(*engine, key);
}

// Equal-power panning scaled to 1 at the centre: pan 0 gives 1 and 1, pan -1 gives about 1.414 and
// 0. Callers keep pan within -1 to 1, because beyond that one gain turns negative.
void pan_gains(double pan, double& left, double& right) {
  left = kSqrt2 * std::cos((pan + 1.0) * kQuarterPi);
  right = kSqrt2 * std::sin((pan + 1.0) * kQuarterPi);
}

bool mono_mixed(std::size_t instrument) {
  return instrument == kTimpani || instrument == kCelesta || instrument == kGranCassa ||
         instrument == kCymbals || instrument == kGlockenspiel || instrument == kMarimba;
}

// Adds one slot's block into a bus pair and the send; raises the peak and marks activity.
void add_slot(PatchSlots& slots, std::size_t slot, double left_gain, double right_gain, double send,
              bool mono, float* bus_l, float* bus_r, const OrchBuses& buses, float& peak, bool& heard) {
  const std::span<float> sl = slots.left(slot);
  const std::span<float> sr = slots.right(slot);
  for (int i = 0; i < kSlotBlock; ++i) {
    double x = sl[i], y = sr[i];
    if (std::fabs(sl[i]) > kAudible || std::fabs(sr[i]) > kAudible) heard = true;
    if (mono) x = y = 0.5 * (x + y);
    const auto l = static_cast<float>(left_gain * x);
    const auto r = static_cast<float>(right_gain * y);
    bus_l[i] += l;
    bus_r[i] += r;
    buses.send_left[i] += static_cast<float>(send * l);
    buses.send_right[i] += static_cast<float>(send * r);
    // The peak is taken after the gains, while heard tests the raw samples, so a slot turned down
    // to zero still counts as heard.
    peak = std::max(peak, std::max(std::fabs(l), std::fabs(r)));
  }
}

}  // namespace

const SlotEngineCalls& engine_slot_calls() { return kEngineCalls; }

std::size_t articulation_variant(std::uint8_t articulation) {
  switch (articulation) {
    case kLegato:
      return 3;
    case kShort:
      return 0;
    case kPizzicato:
      return 1;
    case kBowingVariant:
      return 2;
    default:
      return 0;
  }
}

void part_note_on(PatchSlots& parts, std::size_t slot, int key, std::uint64_t start, std::uint64_t length,
                  float velocity, const SlotEngineCalls& calls) {
  slot_note_on(parts, slot, key, start, length, velocity, velocity, calls);
}

void bank_note_on(PatchSlots& bank, std::size_t slot, int key, std::uint64_t start, std::uint64_t length,
                  float start_velocity, float end_velocity, const SlotEngineCalls& calls) {
  slot_note_on(bank, slot, key, start, length, start_velocity, end_velocity, calls);
}

// At 48 kHz a nominal length of 24,000 samples sounds for 25,440 when legato, 12,000 when short,
// 24,000 when pizzicato and 22,560 otherwise. A short note of one sample gets a sounding length of
// 0, which slot_note_on turns into a note-off one sample after the start.
NoteLengths note_lengths(const ScoreNote& note, double ticks_per_sample, double sample_rate) {
  NoteLengths out;
  out.nominal = std::max<std::uint64_t>(samples(static_cast<double>(note.duration) / ticks_per_sample), 1);
  const std::uint64_t l = out.nominal;
  switch (note.articulation) {
    case kLegato:
      out.sounding = l + samples(std::floor(0.03 * sample_rate));
      break;
    case kShort:
      out.sounding = l / 2;
      break;
    case kPizzicato:
      out.sounding = l;
      break;
    default:
      out.sounding = samples(std::floor(static_cast<double>(l) * 0.94));
      break;
  }
  if (note.instrument == kCymbals)
    out.sounding = std::max(out.sounding, samples(std::floor(2.5 * sample_rate)));
  return out;
}

void dispatch_note(NoteRouting& r, const ScoreNote& note, std::uint64_t now, double ticks_per_sample,
                   const SlotEngineCalls& calls) {
  const std::uint8_t instrument =
      note.instrument < kInstrumentCount ? note.instrument : std::uint8_t{kViolins1};
  const NoteLengths lengths = note_lengths(note, ticks_per_sample, r.sample_rate);
  const std::uint64_t s = lengths.sounding;

  bool connected = false;
  if (note.melody == 1) {
    std::uint64_t& last = r.last_end[instrument];
    // Both values are unsigned, so the larger comes first; a plain difference would wrap to a huge
    // gap when the note starts before the last end.
    const std::uint64_t gap = now > last ? now - last : last - now;
    connected = note.articulation == kLegato && gap <= samples(std::floor(0.06 * r.sample_rate));
    // Stored for legato and other melody notes alike, and from the nominal length, so the legato
    // overlap does not distort the next gap.
    last = now + lengths.nominal;
  }

  // A velocity offset from -0.025 to just under 0.025. Drawn before the routing, so a note uses
  // one draw whichever engines are loaded and later notes get the same offsets.
  const double j = (static_cast<double>(r.humanise.next_u32()) / 4294967296.0 - 0.5) * 0.05;
  int key = note.key;
  if (instrument == kGranCassa && key < 1) key = 36;
  if (instrument == kCymbals && key < 1) key = 49;

  const std::size_t part = instrument_part(instrument);
  if (r.parts.engine(part)) {
    part_note_on(r.parts, part, key, now, s, clamp_velocity((j + note.velocity) * 0.7 + 0.3), calls);
    return;
  }

  std::size_t slot = instrument * 4u + articulation_variant(note.articulation);
  if (!r.bank.engine(slot)) slot = instrument * 4u;
  if (r.bank.engine(slot)) {
    const float v0 = clamp_velocity((j + note.velocity) * 0.75 + 0.25);
    if (note.articulation != kTrill && note.articulation != kTremolo) {
      bank_note_on(r.bank, slot, key, now, s, v0, clamp_velocity((j + note.second_velocity) * 0.75 + 0.25),
                   calls);
      return;
    }
    const bool trill = note.articulation == kTrill;
    // At 48 kHz a tremolo period is 2,976 samples, so a sounding length of 24,000 gives 8 strokes
    // of 8,928 samples. These overlap, and each new stroke takes the earlier stroke's queued
    // note-off away. Trill notes last one period and alternate between the key and two semitones
    // above it.
    const std::uint64_t period =
        std::max<std::uint64_t>(samples(std::floor(r.sample_rate * (trill ? 0.077 : 0.062))), 1);
    const std::uint64_t count = s < period ? 1 : std::min<std::uint64_t>(s / period, kRepetitionLimit);
    const std::uint64_t each = trill ? period : 3 * period;
    bank_note_on(r.bank, slot, key, now, each, v0, v0, calls);
    for (std::uint64_t i = 1; i < count; ++i) {
      const int k = trill && i % 2 == 1 ? key + 2 : key;
      if (k < 0 || k >= 128) continue;
      // The change stops short of the second velocity: of 8 strokes the last has gone 7/8 of the
      // way.
      const double ramp = static_cast<double>(i) / static_cast<double>(count) *
                          (static_cast<double>(note.second_velocity) - note.velocity);
      const float v = clamp_velocity((note.velocity + ramp + j) * 0.75 + 0.25);
      if (!r.bank.note_events().push(
              PendingNoteEvent{slot, static_cast<std::uint8_t>(k), v, v, 0, now + i * period, each}))
        break;
    }
    return;
  }

  r.orchestra.start_builtin_voice(key, static_cast<float>(note.velocity + j),
                                  static_cast<float>(note.second_velocity + j), instrument, note.articulation,
                                  s, connected);
}

bool any_engine(const PatchSlots& slots) {
  for (std::size_t i = 0; i < slots.size(); ++i)
    if (slots.engine(i)) return true;
  return false;
}

// Events come before note-offs for the case where a key's old release and its next strike fall due
// in the same block: slot_note_on removes that release, which would otherwise follow the new
// strike and end it.
void run_slots(PatchSlots& slots, std::uint64_t now, const SlotEngineCalls& calls) {
  auto& events = slots.note_events();
  for (std::size_t i = 0; i < events.size();) {
    const PendingNoteEvent e = events.items()[i];
    if (e.due > now) {
      ++i;
      continue;
    }
    events.remove_at(i);
    // Started from its due time, not from now, so the release does not drift by the part of a
    // block the start came late.
    slot_note_on(slots, e.slot, e.key, e.due, e.length, e.velocity, e.velocity, calls);
  }
  auto& offs = slots.note_offs();
  for (std::size_t i = 0; i < offs.size();) {
    const PendingNoteOff off = offs.items()[i];
    if (off.due > now) {
      ++i;
      continue;
    }
    offs.remove_at(i);
    if (Engine* engine = slots.engine(off.slot)) calls.note_off(*engine, off.key);
  }
  for (std::size_t slot = 0; slot < slots.size(); ++slot) {
    const std::span<float> l = slots.left(slot).first(kSlotBlock);
    const std::span<float> r = slots.right(slot).first(kSlotBlock);
    std::fill(l.begin(), l.end(), 0.0f);
    std::fill(r.begin(), r.end(), 0.0f);
    Engine* engine = slots.engine(slot);
    std::uint64_t& idle = slots.counter_ref(slot);
    if (!engine || idle >= kSlotIdleLimit) continue;
    calls.render(*engine, l, r);
    // A sounding block resets the count; 2,250 silent blocks of 128 frames in a row reach 288,000
    // and put the engine to rest.
    idle = calls.sounding(*engine) ? 0 : idle + kSlotBlock;
  }
}

void mix_part_slots(PatchSlots& parts, const SlotMixInput& mix, const OrchBuses& buses,
                    std::array<float, kPartCount>& part_peak, bool& heard) {
  for (std::size_t p = 0; p < std::min(parts.size(), kPartCount); ++p) {
    if (!parts.engine(p)) continue;
    const double g = static_cast<double>(mix.gain_targets[p]) * 0.8;
    double left = 0.0, right = 0.0;
    pan_gains(std::clamp(static_cast<double>(mix.applied_pans[p]), -1.0, 1.0), left, right);
    add_slot(parts, p, left * g, right * g, 0.3, false, buses.front_left, buses.front_right, buses,
             part_peak[p], heard);
  }
}

void mix_sound_set(PatchSlots& bank, const SlotMixInput& mix, const OrchBuses& buses,
                   std::array<float, kPartCount>& part_peak, bool& heard) {
  const double width = mix.baroque ? 0.75 : 1.0;
  for (std::size_t i = 0; i < kInstrumentCount; ++i) {
    const std::size_t first = i * 4;
    if (!bank.engine(first) && !bank.engine(first + 1) && !bank.engine(first + 2) && !bank.engine(first + 3))
      continue;
    const auto instrument = static_cast<std::uint8_t>(i);
    const std::size_t part = instrument_part(instrument);
    const Seat& place = seat(instrument);
    const double limit = i == kCymbals ? 0.75 : 0.8;
    const double pan =
        std::clamp(bank_seat_pan(instrument, mix.baroque) * width + mix.applied_pans[part], -limit, limit);
    double left = 0.0, right = 0.0;
    pan_gains(pan, left, right);
    // The trim is in decibels: -6 dB is a factor of about 0.501, so with a target gain of 1 the
    // level is about 0.25. At depth 0.5 the send is 0.37 and the instrument goes to the back pair.
    const double level = std::pow(10.0, place.trim_db / 20.0) * mix.gain_targets[part] * 0.5;
    const double send = place.depth * 0.42 + 0.16;
    const bool back = place.depth >= 0.5f;
    for (std::size_t v = 0; v < 4; ++v) {
      if (!bank.engine(first + v)) continue;
      add_slot(bank, first + v, left * level, right * level, send, mono_mixed(i),
               back ? buses.back_left : buses.front_left, back ? buses.back_right : buses.front_right, buses,
               part_peak[part], heard);
    }
  }
}

void smooth_part_mix(std::array<float, kPartCount>& applied_gains,
                     const std::array<float, kPartCount>& gain_targets,
                     std::array<float, kPartCount>& applied_pans,
                     const std::array<float, kPartCount>& pan_targets) {
  for (std::size_t p = 0; p < kPartCount; ++p) {
    applied_gains[p] += 0.2f * (gain_targets[p] - applied_gains[p]);
    applied_pans[p] += 0.2f * (pan_targets[p] - applied_pans[p]);
  }
}

std::unique_ptr<Engine> swap_slot_patch_10(PatchSlots& parts, std::size_t slot,
                                           std::unique_ptr<Engine> engine) {
  if (slot >= kPartCount) return engine;
  return swap_slot_patch(parts, slot, std::move(engine));
}

void silence_all(PatchSlots& parts, PatchSlots& bank, BuiltinOrchestra& orchestra,
                 const SlotEngineCalls& calls) {
  orchestra.release_all();
  for (PatchSlots* slots : {&parts, &bank}) {
    for (std::size_t i = 0; i < slots->size(); ++i)
      if (Engine* e = slots->engine(i)) calls.all_notes_off(*e);
    // Keeps waiting trill and tremolo strokes from starting after the silence. The idle counters
    // are left alone, so run_slots goes on rendering tails that still sound.
    slots->note_events().clear();
    slots->note_offs().clear();
  }
}

}  // namespace moravox::classical
