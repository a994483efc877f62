/*
 * Holds the fixed settings of the drum sounds as compile-time tables and hands them out by index.
 * Small builders turn rows of positional numbers into records, and filter sections are chained
 * into descriptions that go with them. The envelope, filter and noise source tables share one slot
 * order, while placement goes by part and drift by voice, so these indexes are not
 * interchangeable. The accessors at the end wrap their index and return references into constant
 * data, which need no setup, stay valid for the whole run and can be read in any order.
 */
#include "drums/drumbox_voices.hpp"

namespace moravox {
namespace {

// ---- Filter description builders (every listed section has its flag set) -------------
constexpr DrumFilterSection section(std::uint8_t type, double v0, double v1 = 0.0,
                                    double v2 = 0.0, double v3 = 0.0, double v4 = 0.0) {
  // The meaning of the five values depends on the type, and those a type does not use stay 0. The
  // builders below fix type and argument order together, so tables should go through them.
  DrumFilterSection s;
  s.values = {v0, v1, v2, v3, v4};
  s.type = type;
  s.flag = 1;
  return s;
}
// Types 0 and 1 carry a frequency alone, types 2 to 4 a frequency and a q, and type 5 also a level
// in decibels, which may be negative for a cut.
constexpr DrumFilterSection lp1(double f) { return section(0, f); }
constexpr DrumFilterSection hp1(double f) { return section(1, f); }
constexpr DrumFilterSection lp2(double f, double q) { return section(2, f, q); }
constexpr DrumFilterSection hp2(double f, double q) { return section(3, f, q); }
constexpr DrumFilterSection bp2(double f, double q) { return section(4, f, q); }
constexpr DrumFilterSection peak(double f, double q, double db) { return section(5, f, q, db); }
// The circuit types store resistances and capacitances instead of a frequency and a q. Nothing is
// converted here, so whoever reads the section must derive the response from the parts.
constexpr DrumFilterSection circuit_hp(double r1, double c1, double r2, double c2, double r3) {
  return section(8, r1, c1, r2, c2, r3);
}
constexpr DrumFilterSection circuit_lp(double r1, double c1, double r2, double c2, double r3) {
  return section(9, r1, c1, r2, c2, r3);
}
// The order differs from the two builders above: both capacitances stand between the resistances,
// and the fifth value stays 0. Arguments copied from a circuit_hp row would compile but land in
// the wrong places.
constexpr DrumFilterSection circuit_bp(double r1, double c1, double c2, double r2) {
  return section(10, r1, c1, c2, r2);
}

template <typename... S>
constexpr DrumFilterDescription cascade(S... s) {
  // Sections are stored in argument order and count tells how many are in use; hp2, bp2, lp2 gives
  // a count of 3. At least one section is needed, since the local array cannot be empty; gain_only
  // serves that case. In a constexpr table, more sections than the record can hold stop the build.
  DrumFilterDescription d;
  const DrumFilterSection list[] = {s...};
  for (std::size_t i = 0; i < sizeof...(S); ++i) d.sections[i] = list[i];
  d.count = sizeof...(S);
  return d;
}
// Adds no section and leaves the record at its defaults, for voices that have no filter of their
// own.
constexpr DrumFilterDescription gain_only() { return DrumFilterDescription{}; }

// ---- Tone voices ----------------------------------------------------------------------
constexpr DrumToneParams tone(double freq, double start_phase, double sweep, double sweep_ms,
                              double h2, double h3, double h5, double h7, double attack_ms,
                              double attack_start, double hold_ms, double decay_ms,
                              double step_db, double cut_ms, double floor_db, double smooth_ms,
                              double click, double click_ms, double gain, std::int32_t quant,
                              DrumFilterDescription filter) {
  // Twenty numbers come in a row before the filter, nearly all of type double, so two swapped
  // arguments compile without a warning. Check a changed row against the parameter list: names
  // ending in ms are milliseconds, those ending in db are decibels.
  DrumToneParams p;
  p.frequency = freq;
  p.start_phase = start_phase;
  p.sweep_depth = sweep;
  p.sweep_time_ms = sweep_ms;
  p.h2 = h2;
  p.h3 = h3;
  p.h5 = h5;
  p.h7 = h7;
  p.attack_ms = attack_ms;
  p.attack_start = attack_start;
  p.hold_ms = hold_ms;
  p.decay_ms = decay_ms;
  p.decay_step_db = step_db;
  p.cut_ms = cut_ms;
  p.floor_db = floor_db;
  p.smoothing_ms = smooth_ms;
  p.click_level = click;
  p.click_ms = click_ms;
  p.gain = gain;
  p.quantisation = quant;
  p.filter = filter;
  return p;
}

// The row order is the index that drum_tone_params takes: bass drum 0, low tom 1, mid tom 2, high
// tom 3. Only the bass drum has a sweep depth and a cut time above 0; the toms have a floor of -40
// dB instead. A row too many fails to compile, but a missing one would leave a default record at
// the end.
constexpr std::array<DrumToneParams, 4> kTone = {
    // bass drum
    tone(81.4351035821076, 0.12361609435037224, 0.0244777962144549, 3.436130658338334,
         0.005478804276314236, 0.030647729964639023, 0.020576116494948657, 0.0, 1.5, 0.75,
         15.842886416454887, 13.257055532545584, 1.219555304358854, 61.95357492253417, 0.0,
         0.4, 0.0, 1.5, 0.3463724477693427, 64,
         cascade(circuit_lp(10000, 4.7e-08, 10000, 4.7e-08, 5000), hp1(18))),
    // low tom
    tone(119.8, 0.0, 0.0, 3.5, 0.0, 0.009058159317142038, 0.0333312689596706, 0.0, 9.0,
         0.7531873599959751, 3.727666929782579, 75.1331631965395, 1.2, 0.0, -40.0, 0.4, 0.0,
         1.5, 0.18733483061319872, 48, cascade(lp1(150), hp1(20), peak(1400, 0.75, 10))),
    // mid tom
    tone(154.58019873247804, 0.0, 0.0, 3.5, 0.0, 0.0, 0.0, 0.0, 9.0, 0.7826764671612081, 0.5,
         48.25393077282832, 1.2, 0.0, -40.0, 0.4, 0.0, 1.5, 0.18089376828290207, 48,
         cascade(circuit_lp(33000, 1.5e-08, 10000, 1.5e-08, 5000), hp1(22),
                 peak(1400, 0.75, 10))),
    // high tom
    tone(193.92273241639438, 0.0, 0.0, 3.5, 0.0, 0.007942282355011633, 0.007029379666815393,
         0.0, 9.0, 0.7136534765462703, 4.0129111152871735, 45.821300623346886, 1.2, 0.0, -40.0,
         0.4, 0.0, 1.5, 0.1535556026274004, 48,
         cascade(circuit_lp(33000, 1.5e-08, 10000, 1.5e-08, 5000), hp1(22),
                 peak(1400, 0.75, 7.7184859463637725))),
};

// ---- Resonator voices -----------------------------------------------------------------
constexpr DrumResonatorParams resonator(double freq, double sweep, double sweep_ms,
                                        double res_ms, double ex_attack_ms, double ex_decay_ms,
                                        double direct, double ex_lp_hz, double intermod,
                                        double drive, double burst, double burst_hz,
                                        double burst_decay_ms, double burst_phase, double gain) {
  // All fifteen arguments are doubles, so their order is the only thing that tells them apart.
  DrumResonatorParams p;
  p.frequency = freq;
  p.sweep_depth = sweep;
  p.sweep_time_ms = sweep_ms;
  p.resonance_ms = res_ms;
  p.exciter_attack_ms = ex_attack_ms;
  p.exciter_decay_ms = ex_decay_ms;
  p.direct_level = direct;
  p.exciter_lowpass_hz = ex_lp_hz;
  p.intermod_level = intermod;
  p.drive = drive;
  p.burst_level = burst;
  p.burst_hz = burst_hz;
  p.burst_decay_ms = burst_decay_ms;
  p.burst_phase = burst_phase;
  p.gain = gain;
  // The filter is not an argument: every resonator row gets the empty description, and a voice
  // that needs sections has to set them here or through a new parameter.
  p.filter = gain_only();
  return p;
}

// The row order is the index for drum_resonator_params. The snare drum is split: its body is row 0
// here, while its noise has a row in kEnvelope, so a change to the snare's balance must weigh both
// gains. A burst level of 0, as for the bongo, stands beside burst figures that are still filled
// in.
constexpr std::array<DrumResonatorParams, 4> kResonator = {
    resonator(237.17703305905113, 0.25, 2.5, 13.756833563576391, 0.22, 1.6, 0.06, 180, 0.03,
              0.0, 0.18, 1100, 0.35, 0.2, 0.29332249934644433),  // snare body
    resonator(505, 0.0, 4.999999999999999, 21.965154782131712, 0.15, 1.1, 0.0, 200, 0.015, 0.0,
              0.0, 900, 0.3, 0.2, 0.013362095557089778),  // bongo
    resonator(1525, 0.04, 0.812958780071421, 1.6911387833000813, 0.05, 0.5,
              0.20154868054692346, 750, 0.02, 0.0, 0.16, 1950, 0.35, 0.2,
              0.15265127016838964),  // rim shot
    resonator(2504, 0.0, 4, 18.157718244421964, 0.08, 0.65, 0.35, 1200, 0.01, 0.0, 0.16, 2500,
              0.25, 0.2, 0.0621259023714379),  // claves
};

// ---- Envelopes of the noise-based parts and the cowbell -------------------------------
constexpr DrumEnvelopeParams envelope(double gate_ms, double gate_decay_ms, double attack_ms,
                                      double release_ms, double drive, double step_db,
                                      double floor_db, double smooth_ms, double gain,
                                      double click, double click_ms, double burst,
                                      double burst_hz, double burst_decay_ms) {
  // Fourteen doubles in a fixed order, with gain after the smoothing time and before the click and
  // burst figures, unlike the resonator rows, where gain comes last.
  DrumEnvelopeParams p;
  p.gate_ms = gate_ms;
  p.gate_decay_ms = gate_decay_ms;
  p.attack_ms = attack_ms;
  p.release_ms = release_ms;
  p.drive = drive;
  p.decay_step_db = step_db;
  p.floor_db = floor_db;
  p.smoothing_ms = smooth_ms;
  p.gain = gain;
  p.click_level = click;
  p.click_ms = click_ms;
  p.burst_level = burst;
  p.burst_hz = burst_hz;
  p.burst_decay_ms = burst_decay_ms;
  return p;
}

// Rows follow DrumEnvelopeSlot, as the lookup casts the slot to an index. The same number picks
// the row in kEnvelopeFilter and kSelector, so a row added or moved here must be added or moved in
// both. The hi-hats and the cymbal alone have a decay step and a floor other than 0; the first six
// rows leave both at 0.
constexpr std::array<DrumEnvelopeParams, kDrumEnvelopeCount> kEnvelope = {
    envelope(4.5, 450, 0.5, 20.075534561194846, 2.4, 0, 0, 0.35, 0.024775808999957974, 0, 1.5,
             0.008, 1900, 1.2),  // snare noise
    envelope(2.5, 300, 0.35, 30.97769099382789, 2.8, 0, 0, 0.35, 0.026043755524563495, 0.35,
             1.8, 0, 5000, 1.5),  // cowbell
    envelope(3.5, 400, 0.5, 14, 2.4, 0, 0, 0.35, 0.06079843501021143, 0, 1.5, 0.004,
             4733.98336521719, 2),  // tambourine
    envelope(118, 600, 2, 14, 2.2, 0, 0, 0.35, 0.04163413084794692, 0, 1.5, 0, 5000,
             1.5),  // guiro
    envelope(3, 300, 0.4, 9.634037317555444, 2.4, 0, 0, 0.35, 0.03519482037833684, 0, 1.5, 0,
             5000, 1.5),  // high scratch
    envelope(3.5, 300, 0.5, 8, 2.4, 0, 0, 0.35, 0.02842381298665799, 0, 1.5, 0, 5000,
             1.5),  // low scratch
    envelope(5.879863303563723, 1285.9430031284235, 0.12, 22, 0.5, 1.5613148258971263, -45, 0.4,
             0.0409899301786856, 0, 1.5, 0, 5000, 1.5),  // closed hi-hat
    envelope(5.627952862219634, 499.0266261578936, 0.12, 86.0867701165471, 0.5,
             1.1040506763375038, -26.05572813905895, 0.4, 0.055847357216238264, 0, 1.5, 0, 5000,
             1.5),  // open hi-hat
    envelope(158.66718963623848, 404.462949596626, 0.12, 137.46851932525274, 0.5, 0.6, -36,
             0.4, 0.25, 0, 1.5, 0, 5000, 1.5),  // cymbal
};

// Must keep the row order of kEnvelope. The tambourine's band-pass and its burst share the figure
// 4733.98 Hz, so retuning one alone pulls them apart. The guiro has two band-passes of equal q set
// 60 Hz apart, at about 4562 and 4622 Hz.
constexpr std::array<DrumFilterDescription, kDrumEnvelopeCount> kEnvelopeFilter = {
    // snare noise
    cascade(hp2(950, 0.78), peak(3600, 1.1, 1.646257906836742), lp1(13500)),
    // cowbell
    cascade(circuit_bp(10000, 6.799704697645553e-09, 3.9e-08, 3197.3),
            peak(334, 2.2, -3.80283853927866), peak(1000, 2, -9),
            peak(2554.5923695470415, 0.65, 11.975367803949675),
            lp2(11993.679174558736, 0.75)),
    // tambourine
    cascade(hp2(3300, 0.9), bp2(4733.98336521719, 3.596910668098826), lp2(7200, 0.85)),
    // guiro
    cascade(hp2(3200, 0.85), bp2(4562.190760255117, 3.350938831009376),
            bp2(4622.190760255117, 3.350938831009376), lp2(5400.704989698653, 0.85)),
    // high scratch
    cascade(hp2(1600, 0.85), bp2(2254.2464271201156, 1.8803938232184858), lp2(4200, 0.85)),
    // low scratch
    cascade(hp2(620, 0.85), bp2(966.5980337750549, 1.3205176178879903), lp2(2400, 0.85)),
    // closed hi-hat
    cascade(circuit_hp(10000, 1.4516969305783823e-09, 5600, 1.4516969305783823e-09, 3589.7),
            lp1(13728.562109407227), peak(11285.22608439146, 2.5, -1.5990039549598385)),
    // open hi-hat
    cascade(circuit_hp(10000, 1.483112152854488e-09, 5600, 1.483112152854488e-09, 3589.7),
            lp1(13303.237461403305), peak(3500, 0.65, 1.4011546753360569)),
    // cymbal
    cascade(circuit_hp(33000, 7.168585131338477e-10, 10000, 7.168585131338477e-10, 5000),
            lp1(12552.145352137873), peak(3500, 0.65, 2.017206076873058)),
};

// The default record means ordinary noise, with no metal number or weights set.
constexpr DrumNoiseSelector plain() { return DrumNoiseSelector{}; }
constexpr DrumNoiseSelector metal(int k, double c0, double c1, double c2, double c3) {
  // Setting the kind is what marks a row as metal; the number and the four weights go with it.
  DrumNoiseSelector s;
  s.kind = DrumNoiseSelector::Kind::metal;
  s.metal_index = k;
  s.weights = {c0, c1, c2, c3};
  return s;
}

// Same slot order again: six plain rows, then closed hi-hat, open hi-hat and cymbal with metal
// numbers 1, 2 and 3. The weights are used as given here and are not scaled to a sum of 1; the
// closed hi-hat's add up to about 1.47.
constexpr std::array<DrumNoiseSelector, kDrumEnvelopeCount> kSelector = {
    plain(), plain(), plain(), plain(), plain(), plain(),
    metal(1, 0.8940159465420598, 0.5768257885359132, 0.0, 0.0013899172420779797),
    metal(2, 1.0040971534915741, 0.024706084630622408, 0.02, 0.0),
    metal(3, 1.0069504134966032, 0.002, 0.0, 0.0),
};

// ---- Placement and drift --------------------------------------------------------------
constexpr std::array<DrumPartPlacement, kDrumPartCount> kPlacement = {{
    {0.0, false},    // bass drum
    {0.0, false},    // snare body
    {-0.3, false},   // low tom
    {-0.14, false},  // mid tom
    {0.26, false},   // high tom
    {-0.48, false},  // bongo
    {0.16, false},   // rim shot
    {0.36, false},   // claves
    {0.3, false},    // cowbell
    {0.0, true},     // snare noise
    {0.56, true},    // tambourine
    {-0.56, true},   // guiro
    {-0.34, true},   // high scratch
    {-0.5, true},    // low scratch
    {-0.42, true},   // closed hi-hat
    {-0.42, true},   // open hi-hat
    {0.6, true},     // cymbal
}};

// Goes by voice number, not by part, so the snare drum has a single row for its body and its
// noise. Voices 8 to 15 share the same figures, with 0 in the middle, and the rim shot has the
// widest spread in all three columns.
constexpr std::array<DrumDriftSpread, kDrumVoiceCount> kDrift = {{
    {0.016, 0.0018, 0.018},                                                  // bass drum
    {0.022, 0.002, 0.02},                                                    // snare drum
    {0.02, 0.002, 0.018},   {0.02, 0.002, 0.018},   {0.02, 0.002, 0.018},    // toms
    {0.02, 0.003, 0.018},                                                    // bongo
    {0.04, 0.0035, 0.02},                                                    // rim shot
    {0.02, 0.003, 0.018},                                                    // claves
    {0.016, 0.0, 0.018},    {0.016, 0.0, 0.018},    {0.016, 0.0, 0.018},     // 8..10
    {0.016, 0.0, 0.018},    {0.016, 0.0, 0.018},    {0.016, 0.0, 0.018},     // 11..13
    {0.016, 0.0, 0.018},    {0.016, 0.0, 0.018},                             // 14, 15
}};

// The two strings of a row are 21 and 25 digits long. These lengths have no common factor, so two
// loops stepped together line up again only after 525 steps. The logic entry names how the two
// bits are combined.
constexpr std::array<DrumMetalPattern, 3> kMetal = {{
    {"111001111111111111110", "1001010010000000011001000", DrumMetalPattern::Logic::not_a_or_b},
    {"111010111001011011001", "1101100101001000000110110", DrumMetalPattern::Logic::a_and_b},
    {"111111011111111110101", "1101111011110100000101100", DrumMetalPattern::Logic::not_a_and_b},
}};
// A digit lost or added while editing would change the length of a loop without any other sign, so
// the build stops here instead.
static_assert(kMetal[0].bits21.size() == 21 && kMetal[0].bits25.size() == 25);
static_assert(kMetal[1].bits21.size() == 21 && kMetal[1].bits25.size() == 25);
static_assert(kMetal[2].bits21.size() == 21 && kMetal[2].bits25.size() == 25);

}  // namespace

// Goes by part, and there are seventeen parts for sixteen voices because the snare's body and
// noise are separate. Both have the same placement value of 0, so moving the snare means changing
// two rows. The two hi-hats likewise share -0.42.
const DrumPartPlacement& drum_part_placement(DrumPart part) {
  return kPlacement[static_cast<std::size_t>(part) % kDrumPartCount];
}

// The mask works because there are sixteen rows, and it also handles negative numbers: 16 reads
// row 0 and -1 reads row 15.
const DrumDriftSpread& drum_drift_spread(int voice) {
  return kDrift[static_cast<std::size_t>(voice & 15)];
}

// The index counts tone rows only and is neither a part nor a voice number. It wraps, so 5 gives
// row 1, the low tom, rather than reading past the table.
const DrumToneParams& drum_tone_params(std::size_t index) { return kTone[index % kTone.size()]; }

// Also numbered on its own: the bongo is row 1 here but voice 5 in the drift table.
const DrumResonatorParams& drum_resonator_params(std::size_t index) {
  return kResonator[index % kResonator.size()];
}

// Use the same slot for this, drum_envelope_filter and drum_noise_selector; mixing slots would
// pair one drum's envelope with another's filter or noise.
const DrumEnvelopeParams& drum_envelope_params(DrumEnvelopeSlot slot) {
  return kEnvelope[static_cast<std::size_t>(slot) % kDrumEnvelopeCount];
}

// The description holds frequencies and component values only, so nothing in it depends on the
// sample rate.
const DrumFilterDescription& drum_envelope_filter(DrumEnvelopeSlot slot) {
  return kEnvelopeFilter[static_cast<std::size_t>(slot) % kDrumEnvelopeCount];
}

const DrumNoiseSelector& drum_noise_selector(DrumEnvelopeSlot slot) {
  return kSelector[static_cast<std::size_t>(slot) % kDrumEnvelopeCount];
}

// Returns the whole table without wrapping, so the caller must keep its row index within 0..2.
const std::array<DrumMetalPattern, 3>& drum_metal_patterns() { return kMetal; }

}  // namespace moravox
