// The fifteen rig families, as a guitarist would write them down: one sheet per family with
// what its rigs share (string, envelope, tone stack, filter), then one line per rig with its
// pedal, amplifier, cabinet and drive, its space (reverb, echo), its two effects and what it
// carries past the template.
//
// The numbers a family leaves to taste keep to the habits of the collection: a room of 0.8
// to 1.6 s at 16 to 24 %, a plate of 1.4 to 3 s at 22 to 34 %, a chamber of 1.2 to 1.6 s, a
// hall of 2.4 to 3.5 s, a shimmer of 4 to 6 s (the loud ones belong to the swells); a
// slapback of 0.09 to 0.12 s at 26 to 34 % with a single repeat's feedback, longer echoes at
// 22 to 32 % with 30 to 68 % feedback; choruses at 0.3 to 0.8 Hz, flangers slow and deep,
// tremolos from a 3 Hz pulse to a 9 Hz chop, wahs at mix 100.
#include "factory/guitar_rigs_rows.hpp"

#include <array>

namespace moravox::guitar_rigs {
namespace {

// A rig line's reverb as one argument. rig() copies the three values to reverb_type, reverb_time
// and reverb_mix, so a line names its space with a single call such as plate(1.8f, 24) instead of
// three loose values.
struct Space {
  // The reverb word as plain text. The helpers below fill it in so that a rig line cannot misspell
  // it; a new kind of reverb gets a helper of its own.
  std::string_view type;
  // Time is in seconds, mix in percent. Both are bare floats, so swapped arguments still compile:
  // room(18, 1.2f) would ask for an 18 second room at about 1 percent.
  float time, mix;
};
// The mix of 0 is what makes a rig dry, because the template leaves the reverb out at 0 or below.
// The type and the time still travel into the rig record, so test the mix and not the word to find
// out whether a rig has a reverb.
constexpr Space dry{"room", 1.8f, 0};
// This helper and its siblings only pair a fixed word with two numbers. They check no range, so a
// mix of 0 passed here gives a dry rig just as `dry` does. They are constexpr because the rig
// tables built from them are constants.
constexpr Space room(float time, float mix) { return {"room", time, mix}; }
constexpr Space plate(float time, float mix) { return {"plate", time, mix}; }
constexpr Space chamber(float time, float mix) { return {"chamber", time, mix}; }
constexpr Space hall(float time, float mix) { return {"hall", time, mix}; }
// Used by three rigs, all in the swell table, at 4.5 to 6 s and 34 to 38 percent.
constexpr Space shimmer(float time, float mix) { return {"shimmer", time, mix}; }
// Used by one rig, "Moorer Hall Swell", at 3 s and 34 percent.
constexpr Space moorer(float time, float mix) { return {"moorer", time, mix}; }

// A rig line's echo as one argument; rig() copies it to the four delay fields. Reverb and echo are
// independent, so a dry rig can still have repeats, and many do.
struct Echo {
  // Time in seconds, mix and feedback in percent, taps as a whole number kept in a float. The
  // order matters because all four have the same type: exchanging mix and feedback compiles and
  // quietly changes both the loudness and the length of the tail.
  float time, mix, feedback, taps;
};
// A time of 0 is the mark for no echo. Taps stays at 1, the default of GuitarRig, so that a rig
// without an echo has the same delay fields as one left at its defaults.
constexpr Echo no_echo{0, 0, 0, 1};
// Fixes the feedback at 10 percent, so after the first repeat the next is only about a tenth as
// loud and the ear hears a single one. For example, slap(0.11f, 34) becomes time 0.11, mix 34,
// feedback 10, taps 1.
constexpr Echo slap(float time, float mix) { return {time, mix, 10, 1}; }
// The general echo, with feedback and taps given by the rig line. The tables use 1 to 4 taps: 1
// for a plain repeat, 2 for the ping-pong rigs and "Frozen Echo Swell", 3 or 4 for multitap and
// similar patterns.
constexpr Echo echo(float time, float mix, float feedback, float taps) { return {time, mix, feedback, taps}; }

// The first effect of a rig. It holds one effect only, so two modulations from this group, say a
// chorus and a tremolo, cannot be combined on one rig. Vibrato, wah, lo-fi and equaliser belong to
// Fx2 and can be added next to it.
struct Fx {
  // The kind decides how the three numbers below are read, so never change it without rewriting
  // them. The helpers keep the two in step.
  RecipeFxKind kind;
  // Rate or speed, then depth, then mix, for the kinds that use them. They end up in fx_a, fx_b
  // and fx_c in the same order.
  float a, b, c;
};
// The kind None is what switches the effect off; the zeros only fill the fields.
constexpr Fx no_fx{RecipeFxKind::None, 0, 0, 0};
// The rate is in Hz, so chorus(0.4f, 52, 45) takes 2.5 seconds for one sweep.
constexpr Fx chorus(float rate, float depth, float mix) { return {RecipeFxKind::Chorus, rate, depth, mix}; }
constexpr Fx flanger(float rate, float depth, float mix) { return {RecipeFxKind::Flanger, rate, depth, mix}; }
// Takes no mix, because a tremolo changes the volume of the whole signal; the third number stays
// 0. The rate is in Hz: at 3 one pulse lasts about 333 ms, at 9 about 111 ms.
constexpr Fx tremolo(float rate, float depth) { return {RecipeFxKind::Tremolo, rate, depth, 0}; }
// The speed is not on the same scale as the rates of the chorus and flanger: the tables use 30 to
// 90 here and less than 1 there. Copying a number from one kind to the other gives a useless
// setting.
constexpr Fx rotary(float speed, float depth, float mix) { return {RecipeFxKind::Rotary, speed, depth, mix}; }
// A constant and not a function, since a rig has nothing to choose. Numbers written here would not
// shape the sound.
constexpr Fx phaser{RecipeFxKind::Phaser, 0, 0, 0};  // the phaser's settings are fixed

// The second effect of a rig. It is a separate type from Fx, so putting a wah in the first
// effect's column, or a chorus in this one, is a compile error and not a wrong sound.
struct Fx2 {
  // Selects the meaning of every position in params; the same index holds different things for
  // different kinds.
  RecipeFx2Kind kind;
  // Copied whole into fx2_params. Positions a kind does not use are 0. The mix has no common
  // place: the wah keeps it at index 4, the lo-fi at index 3.
  std::array<float, 5> params;
};
// The empty braces set all five numbers to 0, as in the default of GuitarRig.
constexpr Fx2 no_fx2{RecipeFx2Kind::None, {}};
// An auto wah sweeps at `rate`; the manual one is a wah pedal left half down, at `cutoff`.
constexpr Fx2 wah_auto(float rate, float depth, float cutoff) { return {RecipeFx2Kind::Wah, {rate, depth, cutoff, 5.5f, 100}}; }
// Rate and depth of 0 keep the filter still, so the cutoff in Hz alone sets the colour:
// wah_manual(850) gives 0, 0, 850, 4.5, 100. The fourth number is fixed a little below the 5.5 of
// the auto wah.
constexpr Fx2 wah_manual(float cutoff) { return {RecipeFx2Kind::Wah, {0, 0, cutoff, 4.5f, 100}}; }
// Here `rate` is the reduced sample rate, not a modulation speed. A rate of 8000 leaves nothing
// above 4000 Hz, half the rate, and 6 bits leave 64 levels where 12 bits leave 4096. Mix is the
// fourth number, so a low one lets the untouched guitar through beside the crushed one.
constexpr Fx2 lofi(float bits, float rate, float tone, float mix) { return {RecipeFx2Kind::Lofi, {bits, rate, tone, mix, 0}}; }
// A steady pitch wobble made by the second effect. It is separate from the arm flags in the last
// column, so a rig can have both, as "Hawaiian Vibrato Chamber" does.
constexpr Fx2 vibrato(float rate, float depth) { return {RecipeFx2Kind::Vibrato, {rate, depth, 0, 0, 0}}; }
// Gains are in dB, negative to cut, and the frequency of the middle band stands between the middle
// and high gains. For example, eq(3, -2, 600, -8) lifts the lows by 3 dB, takes 2 dB out around
// 600 Hz and darkens the top by 8 dB.
constexpr Fx2 eq(float low_db, float mid_db, float mid_hz, float high_db) {
  return {RecipeFx2Kind::Equaliser, {low_db, mid_db, mid_hz, high_db, 0}};
}

// Turns one written line into a RigRow, with arguments in the order of the column headings. The
// first four are all text, so a pedal and an amplifier in each other's place still compile, and no
// word is checked here. `adjust` is a set of flags joined with `|`; a line that leaves it out
// keeps the plain template.
constexpr RigRow rig(std::string_view name, std::string_view pedal, std::string_view amp, std::string_view cabinet,
                     float drive, Space space, Echo delay, Fx fx, Fx2 fx2, std::uint32_t adjust = kNoAdjust) {
  // Designated initialisers must follow the order in which GuitarRig declares its fields, so the
  // second effect comes before the first here although the arguments run the other way. All its
  // fields are named; one added there later keeps its default until it is added here too. "Bassman
  // Clean Slap", with dry and slap(0.11f, 28), gets reverb_mix 0, delay_time 0.11, delay_mix 28,
  // delay_feedback 10 and delay_taps 1.
  return {.rig = {.name = name,
                  .pedal = pedal,
                  .amp = amp,
                  .cabinet = cabinet,
                  .drive = drive,
                  .fx2_kind = fx2.kind,
                  .fx2_params = fx2.params,
                  .fx_kind = fx.kind,
                  .fx_a = fx.a,
                  .fx_b = fx.b,
                  .fx_c = fx.c,
                  .reverb_type = space.type,
                  .reverb_time = space.time,
                  .reverb_mix = space.mix,
                  .delay_time = delay.time,
                  .delay_mix = delay.mix,
                  .delay_feedback = delay.feedback,
                  .delay_taps = delay.taps},
          .adjust = adjust};
}

// A second name for the same flag, not a flag of its own: testing for kPitchArm also finds every
// lead rig. "Extreme Lead Echo" uses kPitchArm directly and so gets the same adjustment.
constexpr std::uint32_t kLeadArm = kPitchArm;
// Also just another name, so a change to what kToneBreath does changes all the swells. The slow
// rise in volume does not come from this flag but from the 0.3 s attack in the family's envelope.
constexpr std::uint32_t kSwell = kToneBreath;

// clang-format off
constexpr std::array kClean = {
  //  rig                      pedal   amp          cabinet      drive space             echo              first effect  second effect
  rig("Blackface Clean Room",  "off",  "blackface", "combo112",  30,   room(1.2f, 22),   no_echo,          no_fx,        no_fx2),
  rig("Twin Clean Dry",        "off",  "jc120",     "jc120",     24,   dry,              no_echo,          no_fx,        no_fx2),
  rig("Tweed Clean Room",      "off",  "tweed",     "combo112",  28,   room(1.0f, 18),   no_echo,          no_fx,        no_fx2),
  rig("AC30 Chime Plate",      "off",  "ac30",      "closed212", 34,   plate(1.8f, 24),  no_echo,          no_fx,        no_fx2),
  rig("Dumble Clean 2x12",     "off",  "dumble",    "closed212", 30,   chamber(1.4f, 24), no_echo,         no_fx,        no_fx2),
  rig("Bassman Clean Slap",    "off",  "bassman",   "closed212", 32,   dry,              slap(0.11f, 28),  no_fx,        no_fx2),
  rig("JC Clean V30 Dry",      "off",  "jc120",     "v30",       22,   dry,              no_echo,          no_fx,        no_fx2),
  rig("Blackface Clean Plate", "off",  "blackface", "combo112",  30,   plate(2.2f, 26),  no_echo,          no_fx,        no_fx2),
  rig("Warm Neck Clean EQ",    "off",  "tweed",     "combo112",  26,   dry,              no_echo,          no_fx,        eq(3, -2, 600, -8)),
  rig("Bassman Clean V30",     "off",  "bassman",   "v30",       30,   room(1.4f, 20),   no_echo,          no_fx,        no_fx2),
};

// The length of the array is deduced from its lines, so nothing in this declaration holds it at
// ten; adding or dropping a line here changes the total of 150 that the bank insists on. Drives
// run from 56 to 82, well above the 22 to 34 of the clean table. The two lowest, 56 and 58, belong
// to the klon and rat rigs, where the pedal adds dirt of its own.
constexpr std::array kCrunch = {
  rig("Plexi Crunch Dry",        "off",   "plexi",   "greenback", 64, dry,             no_echo,                no_fx,  no_fx2),
  rig("Plexi Crunch Room",       "off",   "plexi",   "greenback", 68, room(1.1f, 18),  no_echo,                no_fx,  no_fx2),
  rig("JCM800 Crunch G12T",      "off",   "jcm800",  "g12t75",    70, dry,             no_echo,                no_fx,  no_fx2),
  rig("AC30 Top Boost Crunch",   "boost", "ac30",    "closed212", 62, room(0.9f, 16),  no_echo,                no_fx,  no_fx2),
  rig("Tweed Breakup Slap",      "off",   "tweed",   "combo112",  66, dry,             slap(0.12f, 30),        no_fx,  no_fx2),
  rig("Klon Bluesbreaker Plate", "klon",  "bassman", "closed212", 56, plate(1.6f, 22), no_echo,                no_fx,  no_fx2),
  rig("Hot Rod Crunch Dry",      "off",   "hotrod",  "v30",       72, dry,             no_echo,                no_fx,  no_fx2),
  rig("Brown Sound Echo",        "boost", "plexi",   "greenback", 82, dry,             echo(0.32f, 24, 34, 1), no_fx,  eq(2, 4, 800, -2)),
  rig("Crunch Phaser Dry",       "off",   "plexi",   "greenback", 66, dry,             no_echo,                phaser, no_fx2),
  rig("Rat Crunch V30",          "rat",   "jcm800",  "v30",       58, dry,             no_echo,                no_fx,  no_fx2),
};

// Without reverb, echo or first effect, these rigs differ only in pedal, amplifier, cabinet, drive
// and equaliser. The two equalisers pull in opposite directions: one cuts 9 dB at 700 Hz for a
// scoop, the other adds 6 dB at 1400 Hz for attack. The last line carries kOwnEnvelope and
// therefore needs its entry in kOwnEnvelopes.
constexpr std::array kHighGain = {
  rig("Recto Rhythm Dry",      "tubescreamer", "recto",  "v30",       104, dry, no_echo, no_fx, no_fx2),
  rig("5150 Chug Dry",         "tubescreamer", "5150",   "v30",       110, dry, no_echo, no_fx, no_fx2),
  rig("Modern Tight V30",      "tubescreamer", "modern", "v30",       108, dry, no_echo, no_fx, no_fx2),
  rig("JCM800 Boosted Rhythm", "tubescreamer", "jcm800", "greenback", 100, dry, no_echo, no_fx, no_fx2),
  rig("Hot Rod Rhythm G12T",   "tubescreamer", "hotrod", "g12t75",    106, dry, no_echo, no_fx, no_fx2),
  rig("Scooped Recto EQ",      "metalzone",    "recto",  "v30",       112, dry, no_echo, no_fx, eq(4, -9, 700, 2)),
  rig("Recto Tight V30",       "tubescreamer", "recto",  "v30",       104, dry, no_echo, no_fx, no_fx2),
  rig("Thrash Rhythm JCM",     "tubescreamer", "jcm800", "v30",       108, dry, no_echo, no_fx, no_fx2),
  rig("Djent Tight 2x12",      "tubescreamer", "modern", "closed212", 114, dry, no_echo, no_fx, eq(-4, 6, 1400, 3)),
  rig("Palm Mute Gate 5150",   "tubescreamer", "5150",   "v30",       112, dry, no_echo, no_fx, no_fx2, kOwnEnvelope),
};

// Every line needs kLeadArm, because the arm is a flag of the rig and not part of the family; a
// new lead without it would lose the vibrato that the family's description promises. The lowest
// drive, 84, is the klon and dumble rig, which leans on its hall and echo instead.
constexpr std::array kLead = {
  rig("JCM800 Lead Echo",         "tubescreamer", "jcm800", "greenback", 100, dry,             echo(0.38f, 26, 40, 1), no_fx,                   no_fx2,          kLeadArm),
  rig("5150 Lead Plate Echo",     "tubescreamer", "5150",   "v30",       108, plate(2.0f, 22), echo(0.42f, 24, 38, 1), no_fx,                   no_fx2,          kLeadArm),
  rig("Recto Lead Dry",           "tubescreamer", "recto",  "v30",       110, dry,             no_echo,                no_fx,                   no_fx2,          kLeadArm),
  rig("Hot Rod Lead V30 Echo",    "tubescreamer", "hotrod", "v30",       104, dry,             echo(0.34f, 26, 42, 1), no_fx,                   no_fx2,          kLeadArm),
  rig("Shred Lead Multitap",      "tubescreamer", "modern", "v30",       112, dry,             echo(0.28f, 24, 36, 3), no_fx,                   no_fx2,          kLeadArm),
  rig("Cocked Wah Lead",          "tubescreamer", "jcm800", "greenback", 98,  dry,             no_echo,                no_fx,                   wah_manual(850), kLeadArm),
  rig("Hot Rod Lead Room",        "tubescreamer", "hotrod", "v30",       102, room(1.5f, 20),  no_echo,                no_fx,                   no_fx2,          kLeadArm),
  rig("Dumble Singing Lead Hall", "klon",         "dumble", "closed212", 84,  hall(2.6f, 26),  echo(0.45f, 24, 44, 1), no_fx,                   no_fx2,          kLeadArm),
  rig("Octave Fuzz Lead Dry",     "octavefuzz",   "jcm800", "greenback", 90,  dry,             no_echo,                no_fx,                   no_fx2,          kLeadArm),
  rig("5150 Lead Flanger Echo",   "tubescreamer", "5150",   "v30",       104, dry,             echo(0.36f, 24, 38, 1), flanger(0.16f, 78, 50),  no_fx2,          kLeadArm),
};

// The pedal makes the sound, so no line has it off. The bigmuff rigs are driven at 86 to 96, the
// fuzzface ones at 70 to 80. "Doom Fuzz Bass Cab" shows that kOctaveDown is not tied to the
// baritone family: any line may carry any flag.
constexpr std::array kFuzz = {
  rig("Big Muff Wall Dry",    "bigmuff",    "recto",  "v30",       90, dry,            no_echo,               no_fx,                  no_fx2),
  rig("Fuzz Face Blues Room", "fuzzface",   "plexi",  "greenback", 70, room(1.2f, 18), no_echo,               no_fx,                  no_fx2),
  rig("Big Muff Phaser",      "bigmuff",    "hotrod", "v30",       86, dry,            no_echo,               phaser,                 no_fx2),
  rig("Octave Fuzz Echo",     "octavefuzz", "plexi",  "greenback", 84, dry,            echo(0.3f, 24, 40, 1), no_fx,                  no_fx2),
  rig("Stoner Fuzz G12T",     "bigmuff",    "recto",  "g12t75",    92, dry,            no_echo,               no_fx,                  no_fx2),
  rig("Fuzz Tremolo Room",    "fuzzface",   "ac30",   "closed212", 76, room(1.3f, 18), no_echo,               tremolo(5.5f, 96),      no_fx2),
  rig("Doom Fuzz Bass Cab",   "bigmuff",    "recto",  "bass810",   96, dry,            no_echo,               no_fx,                  no_fx2, kOctaveDown),
  rig("Jet Flanger Fuzz",     "bigmuff",    "jcm800", "greenback", 88, dry,            no_echo,               flanger(0.12f, 92, 55), no_fx2),
  rig("Sputter Fuzz Lo-Fi",   "fuzzface",   "tweed",  "combo112",  80, dry,            no_echo,               no_fx,                  lofi(8, 12000, 5000, 50)),
  rig("Fuzz Auto Wah",        "fuzzface",   "plexi",  "greenback", 80, dry,            no_echo,               no_fx,                  wah_auto(2.0f, 1.4f, 850)),
};

// Drives stay between 26 and 32 except for "Fusion Lead Echo", which runs at 70 through a klon and
// is also the only one with an echo. It still has the family's dark tone and low cutoff, which
// keep it in this group.
constexpr std::array kJazz = {
  rig("Jazz Box Dry",        "off",  "jc120",     "jc120",     28, dry,             no_echo,                no_fx,                  no_fx2),
  rig("Jazz Clean Room",     "off",  "blackface", "combo112",  30, room(1.2f, 18),  no_echo,                no_fx,                  no_fx2),
  rig("Jazz Chorus Dry",     "off",  "jc120",     "jc120",     28, dry,             no_echo,                chorus(0.4f, 52, 45),   no_fx2),
  rig("Jazz Plate",          "off",  "dumble",    "closed212", 32, plate(1.8f, 22), no_echo,                no_fx,                  no_fx2),
  rig("Jazz Neck 2x12",      "off",  "dumble",    "closed212", 30, dry,             no_echo,                no_fx,                  no_fx2),
  rig("Fusion Lead Echo",    "klon", "dumble",    "closed212", 70, room(1.4f, 18),  echo(0.38f, 22, 36, 1), no_fx,                  no_fx2),
  rig("Jazz Vibrato Room",   "off",  "blackface", "combo112",  28, room(1.0f, 18),  no_echo,                no_fx,                  vibrato(4.8f, 34)),
  rig("Archtop Warm EQ",     "off",  "tweed",     "combo112",  26, dry,             no_echo,                no_fx,                  eq(4, 2, 500, -10)),
  rig("Jazz Trio V30 Room",  "off",  "jc120",     "v30",       26, room(0.9f, 16),  no_echo,                no_fx,                  no_fx2),
  rig("Ensemble Jazz Plate", "off",  "jc120",     "jc120",     30, plate(2.0f, 24), no_echo,                chorus(0.35f, 56, 48),  no_fx2),
};

// No line uses a drive pedal; the movement comes from the effects. The shortness comes from the
// family's envelope: a decay of 0.3 s to a sustain of 0.2, then a release of 0.12 s, which just
// fits a sixteenth at 120 beats per minute, 0.125 s. A long reverb would fill those gaps, so the
// two rooms last only 0.8 s.
constexpr std::array kFunk = {
  rig("Funk Auto Wah",        "off", "blackface", "combo112",  34, dry,            no_echo,         no_fx,                wah_auto(2.6f, 1.5f, 820)),
  rig("Funk Phaser",          "off", "jc120",     "jc120",     32, dry,            no_echo,         phaser,               no_fx2),
  rig("Funk Cluck Dry",       "off", "blackface", "combo112",  36, dry,            no_echo,         no_fx,                no_fx2),
  rig("Funk Cocked Wah Room", "off", "bassman",   "closed212", 40, room(0.8f, 16), no_echo,         no_fx,                wah_manual(1000)),
  rig("Chicken Picking Slap", "off", "tweed",     "combo112",  34, dry,            slap(0.09f, 26), no_fx,                no_fx2),
  rig("Disco Juno Chorus",    "off", "jc120",     "jc120",     30, dry,            no_echo,         chorus(0.8f, 58, 50), no_fx2),
  rig("Funk Crunch Wah",      "off", "plexi",     "greenback", 54, dry,            no_echo,         no_fx,                wah_auto(1.6f, 1.3f, 880)),
  rig("Funk Tremolo",         "off", "blackface", "combo112",  34, dry,            no_echo,         tremolo(8, 104),      no_fx2),
  rig("Funk Clean 2x12",      "off", "jc120",     "closed212", 28, dry,            no_echo,         no_fx,                eq(-6, 5, 1200, 2)),
  rig("Skank Room",           "off", "ac30",      "closed212", 34, room(0.8f, 18), no_echo,         no_fx,                no_fx2),
};

// Each line has a first effect and none has a second. The 0.375 s echo of "Juno Chorus Echo" is a
// dotted eighth at 120 beats per minute: three quarters of a 0.5 s beat. The echo time is a fixed
// number of seconds in the table, so it matches only that tempo.
constexpr std::array kModulated = {
  rig("80s Chorus Plate",        "off", "jc120",     "jc120",     28, plate(2.4f, 26), no_echo,                   chorus(0.7f, 60, 50),   no_fx2),
  rig("Juno Chorus Echo",        "off", "blackface", "combo112",  30, dry,             echo(0.375f, 24, 34, 1),   chorus(0.5f, 56, 48),   no_fx2),
  rig("Ensemble Clean Room",     "off", "dumble",    "closed212", 30, room(1.3f, 20),  no_echo,                   chorus(0.3f, 64, 50),   no_fx2),
  rig("Flanger Clean Dry",       "off", "jc120",     "jc120",     26, dry,             no_echo,                   flanger(0.2f, 74, 52),  no_fx2),
  rig("Jet Flanger Crunch",      "off", "plexi",     "greenback", 62, dry,             no_echo,                   flanger(0.22f, 86, 55), no_fx2),
  rig("Phaser Clean Room",       "off", "blackface", "combo112",  30, room(1.2f, 18),  no_echo,                   phaser,                 no_fx2),
  rig("Solina Chorus Ping Pong", "off", "jc120",     "closed212", 26, dry,             echo(0.42f, 26, 40, 2),    chorus(0.6f, 62, 50),   no_fx2),
  rig("Rotary Clean Dry",        "off", "ac30",      "closed212", 34, dry,             no_echo,                   rotary(40, 64, 72),     no_fx2),
  rig("Leslie Crunch Room",      "off", "plexi",     "greenback", 58, room(1.1f, 18),  no_echo,                   rotary(90, 68, 75),     no_fx2),
  rig("Chorus Crunch G12T",      "off", "jcm800",    "g12t75",    62, dry,             no_echo,                   chorus(0.45f, 50, 45),  no_fx2),
};

// The two uni-vibe rigs need both effects at once, a phaser in the first place and a vibrato in
// the second; this works only because the two belong to different types. "Vibrato Pedal Clean"
// uses the second place alone.
constexpr std::array kTremolo = {
  rig("Surf Tremolo Chamber", "off",      "blackface", "combo112",  32, chamber(1.6f, 28), no_echo,                tremolo(7, 100),    no_fx2),
  rig("Slow Tremolo Room",    "off",      "tweed",     "combo112",  30, room(1.4f, 20),    no_echo,                tremolo(3, 90),     no_fx2),
  rig("Choppy Tremolo Dry",   "off",      "bassman",   "closed212", 36, dry,               no_echo,                tremolo(9, 116),    no_fx2),
  rig("Uni-Vibe Clean",       "off",      "blackface", "combo112",  30, room(1.2f, 18),    no_echo,                phaser,             vibrato(5.2f, 40)),
  rig("Uni-Vibe Fuzz",        "fuzzface", "plexi",     "greenback", 72, dry,               no_echo,                phaser,             vibrato(5.6f, 44)),
  rig("Vibrato Pedal Clean",  "off",      "ac30",      "closed212", 32, dry,               no_echo,                no_fx,              vibrato(6, 36)),
  rig("Tremolo Crunch Dry",   "off",      "plexi",     "greenback", 60, dry,               no_echo,                tremolo(6, 88),     no_fx2),
  rig("Bias Tremolo V30",     "off",      "bassman",   "v30",       34, room(1.0f, 18),    no_echo,                tremolo(4.5f, 80),  no_fx2),
  rig("Slow Leslie Plate",    "off",      "tweed",     "combo112",  30, plate(2.2f, 24),   no_echo,                rotary(30, 60, 70), no_fx2),
  rig("Tremolo Echo",         "off",      "jc120",     "jc120",     28, dry,               echo(0.33f, 24, 36, 1), tremolo(5, 92),     no_fx2),
};

// The repeats are the part here, so they sit near the top of the habit.
constexpr std::array kEcho = {
  rig("Rockabilly Slapback", "off",          "tweed",     "combo112",  40, dry,             slap(0.11f, 34),        no_fx, no_fx2),
  rig("Dotted Eighth Echo",  "klon",         "ac30",      "closed212", 50, room(1.0f, 16),  echo(0.36f, 30, 44, 1), no_fx, no_fx2),
  rig("Ping Pong Clean",     "off",          "jc120",     "jc120",     26, dry,             echo(0.3f, 30, 42, 2),  no_fx, no_fx2),
  rig("Tape Echo Crunch",    "off",          "plexi",     "greenback", 60, dry,             echo(0.42f, 28, 56, 1), no_fx, lofi(12, 24000, 3500, 35)),
  rig("Multitap Clean Room", "off",          "blackface", "combo112",  30, room(1.2f, 18),  echo(0.25f, 28, 38, 4), no_fx, no_fx2),
  rig("Long Echo Lead",      "tubescreamer", "hotrod",    "v30",       96, dry,             echo(0.55f, 30, 52, 1), no_fx, no_fx2),
  rig("Echo Plate Clean",    "off",          "dumble",    "closed212", 30, plate(2.0f, 24), echo(0.4f, 28, 40, 1),  no_fx, no_fx2),
  rig("Slapback Crunch V30", "off",          "jcm800",    "v30",       64, dry,             slap(0.1f, 32),         no_fx, no_fx2),
  rig("Triplet Echo",        "off",          "bassman",   "closed212", 34, dry,             echo(0.27f, 30, 46, 3), no_fx, no_fx2),
  rig("Warm Analog Echo",    "off",          "tweed",     "combo112",  36, dry,             echo(0.32f, 32, 60, 1), no_fx, eq(2, 1, 900, -12)),
};

// The arm flag stands on every line, as in the lead table, but it is kSlideArm here. "Pedal Steel
// Chorus" joins two flags with `|`, so the separate envelope comes on top of the arm and does not
// replace it; its 0.22 s attack hides the pick.
constexpr std::array kSlide = {
  rig("Slide Blues Crunch",       "off",      "plexi",     "greenback", 62, dry,               no_echo,                no_fx,                 no_fx2,              kSlideArm),
  rig("Lap Steel Clean Room",     "off",      "blackface", "combo112",  34, room(1.4f, 20),    no_echo,                no_fx,                 no_fx2,              kSlideArm),
  rig("Slide Slapback",           "off",      "tweed",     "combo112",  46, dry,               slap(0.12f, 28),        no_fx,                 no_fx2,              kSlideArm),
  rig("Steel Plate",              "off",      "jc120",     "jc120",     28, plate(2.6f, 26),   no_echo,                no_fx,                 no_fx2,              kSlideArm),
  rig("Dobro Dry EQ",             "off",      "ac30",      "closed212", 36, dry,               no_echo,                no_fx,                 eq(-8, 6, 1600, 2),  kSlideArm),
  rig("Slide Fuzz Dry",           "fuzzface", "plexi",     "greenback", 74, dry,               no_echo,                no_fx,                 no_fx2,              kSlideArm),
  rig("Pedal Steel Chorus",       "off",      "blackface", "combo112",  30, room(1.5f, 20),    no_echo,                chorus(0.3f, 54, 46),  no_fx2,              kSlideArm | kOwnEnvelope),
  rig("Glass Slide 2x12 Echo",    "off",      "dumble",    "closed212", 40, dry,               echo(0.38f, 24, 40, 1), no_fx,                 no_fx2,              kSlideArm),
  rig("Bottleneck Room",          "off",      "bassman",   "closed212", 44, room(1.2f, 18),    no_echo,                no_fx,                 no_fx2,              kSlideArm),
  rig("Hawaiian Vibrato Chamber", "off",      "jc120",     "jc120",     28, chamber(1.5f, 26), no_echo,                no_fx,                 vibrato(4.5f, 32),   kSlideArm),
};

// All lines carry kSwell, and the two granular ones add kGrainCloud and leave the echo out.
// "Frozen Echo Swell" is the one without a reverb: its space is an echo at 68 percent feedback,
// where a repeat still has about a fifth of its level four passes later (0.68 to the fourth power
// is 0.21).
constexpr std::array kSwells = {
  rig("Swell Shimmer Echo",    "klon",    "dumble",    "closed212", 54, shimmer(5, 36),    echo(0.5f, 26, 50, 1),  no_fx,                no_fx2, kSwell),
  rig("Swell Granular Hall",   "off",     "ac30",      "closed212", 36, hall(3.5f, 34),    no_echo,                no_fx,                no_fx2, kSwell | kGrainCloud),
  rig("Ambient Echo Wash",     "off",     "jc120",     "jc120",     28, hall(3.2f, 32),    echo(0.48f, 28, 62, 4), no_fx,                no_fx2, kSwell),
  rig("Ensemble Swell Plate",  "off",     "blackface", "combo112",  30, plate(3.0f, 34),   no_echo,                chorus(0.3f, 60, 50), no_fx2, kSwell),
  rig("Granular Guitar Room",  "off",     "dumble",    "closed212", 34, room(1.6f, 24),    no_echo,                no_fx,                no_fx2, kSwell | kGrainCloud),
  rig("Shoegaze Fuzz Shimmer", "bigmuff", "recto",     "v30",       80, shimmer(6, 38),    no_echo,                chorus(0.5f, 64, 50), no_fx2, kSwell),
  rig("Moorer Hall Swell",     "off",     "blackface", "combo112",  30, moorer(3, 34),     no_echo,                no_fx,                no_fx2, kSwell),
  rig("Frozen Echo Swell",     "off",     "dumble",    "closed212", 34, dry,               echo(0.6f, 32, 68, 2),  no_fx,                no_fx2, kSwell),
  rig("Tremolo Swell Hall",    "off",     "tweed",     "combo112",  30, hall(2.8f, 30),    no_echo,                tremolo(4, 84),       no_fx2, kSwell),
  rig("Leslie Swell Shimmer",  "off",     "jc120",     "jc120",     28, shimmer(4.5f, 34), no_echo,                rotary(60, 70, 72),   no_fx2, kSwell),
};

// The family does not lower the pitch by itself: seven lines ask for it with kOctaveDown. Two take
// kTine instead, and "Octave Up Fuzz Dry" has no flag because its octavefuzz pedal supplies the
// octave. A new baritone line without the flag would sound at the normal pitch with only the
// darker tone.
constexpr std::array kBaritone = {
  rig("Baritone Clean Room",   "off",          "bassman", "closed212", 30,  room(1.2f, 18),  no_echo,        no_fx,                no_fx2, kOctaveDown),
  rig("Baritone Crunch Dry",   "off",          "plexi",   "greenback", 62,  dry,             no_echo,        no_fx,                no_fx2, kOctaveDown),
  rig("Baritone Metal V30",    "tubescreamer", "recto",   "v30",       106, dry,             no_echo,        no_fx,                no_fx2, kOctaveDown),
  rig("Drop Tune Djent Dry",   "tubescreamer", "modern",  "v30",       112, dry,             no_echo,        no_fx,                no_fx2, kOctaveDown),
  rig("Bass VI Twang Slap",    "off",          "tweed",   "combo112",  30,  dry,             slap(0.1f, 30), no_fx,                no_fx2, kOctaveDown),
  rig("Octave Up Fuzz Dry",    "octavefuzz",   "plexi",   "greenback", 80,  dry,             no_echo,        no_fx,                no_fx2),
  rig("Octave Tine Plate",     "klon",         "jc120",   "jc120",     40,  plate(1.6f, 24), no_echo,        no_fx,                no_fx2, kTine),
  rig("Twelve String Chorus",  "off",          "ac30",    "closed212", 32,  room(1.3f, 20),  no_echo,        chorus(0.6f, 50, 46), no_fx2, kTine),
  rig("Baritone Tremolo Room", "off",          "bassman", "closed212", 32,  room(1.4f, 20),  no_echo,        tremolo(4, 86),       no_fx2, kOctaveDown),
  rig("Low Fuzz Bass Cab",     "bigmuff",      "recto",   "bass810",   92,  dry,             no_echo,        no_fx,                no_fx2, kOctaveDown),
};

// The second effect does the damage here and the first is unused throughout. "Granular Glitch Dry"
// has neither: its character comes entirely from kGrainGlitch, so without that flag it would be an
// ordinary clean rig. "Toy Amp Honk" gets its dirt from a small amplifier at drive 90 with no
// pedal.
constexpr std::array kLofi = {
  rig("Telephone Guitar",    "off",      "blackface", "combo112",  40, dry,            no_echo,               no_fx, eq(-18, 8, 1800, -18)),
  rig("Bitcrush Crunch",     "off",      "plexi",     "greenback", 62, dry,            no_echo,               no_fx, lofi(6, 16000, 6000, 70)),
  rig("AM Radio Clean Room", "off",      "jc120",     "jc120",     28, room(0.8f, 16), no_echo,               no_fx, lofi(10, 8000, 3500, 60)),
  rig("Cocked Wah Rhythm",   "off",      "jcm800",    "greenback", 62, dry,            no_echo,               no_fx, wah_manual(700)),
  rig("Fuzz Wah Echo",       "bigmuff",  "hotrod",    "v30",       84, dry,            echo(0.3f, 24, 40, 1), no_fx, wah_auto(1.2f, 1.6f, 800)),
  rig("Garage Lo-Fi Fuzz",   "fuzzface", "tweed",     "combo112",  78, dry,            no_echo,               no_fx, lofi(8, 20000, 5500, 45)),
  rig("Toy Amp Honk",        "off",      "tweed",     "combo112",  90, dry,            no_echo,               no_fx, eq(-12, 7, 1000, -6)),
  rig("Broken Speaker Rat",  "rat",      "hotrod",    "combo112",  70, dry,            no_echo,               no_fx, lofi(7, 11025, 4000, 80)),
  rig("Old Record Clean",    "off",      "blackface", "combo112",  30, room(1.0f, 18), no_echo,               no_fx, lofi(11, 22050, 4500, 55)),
  rig("Granular Glitch Dry", "off",      "ac30",      "closed212", 36, dry,            no_echo,               no_fx, no_fx2, kGrainGlitch),
};

// Drives reach 122 on a scale that ends at 128, so there is little room left above. The family's
// envelope falls to 0.45 in 0.6 s, which suits riffs but would cut a solo short; "Extreme Lead
// Echo" therefore brings its own, with a 2 s decay to 0.86, and adds the pitch arm.
constexpr std::array kExtreme = {
  rig("Death Metal Rhythm",     "metalzone",    "hotrod", "v30",       120, dry, no_echo,                no_fx,           no_fx2),
  rig("Black Metal Tremolo FX", "metalzone",    "jcm800", "greenback", 114, dry, no_echo,                tremolo(9, 110), no_fx2),
  rig("Grind Tight V30",        "metalzone",    "modern", "v30",       122, dry, no_echo,                no_fx,           no_fx2),
  rig("Necro Lo-Fi",            "metalzone",    "jcm800", "v30",       116, dry, no_echo,                no_fx,           lofi(9, 14000, 5000, 40)),
  rig("Brutal Scoop EQ",        "metalzone",    "recto",  "v30",       118, dry, no_echo,                no_fx,           eq(4, -9, 750, 3)),
  rig("Sludge Gate Low",        "bigmuff",      "recto",  "v30",       104, dry, no_echo,                no_fx,           no_fx2, kOctaveDown),
  rig("Industrial Gate EQ",     "metalzone",    "modern", "v30",       118, dry, no_echo,                no_fx,           eq(-2, 6, 2000, -4)),
  rig("Mathcore Stab",          "tubescreamer", "5150",   "v30",       116, dry, no_echo,                no_fx,           no_fx2, kOwnEnvelope),
  rig("Extreme Lead Echo",      "metalzone",    "5150",   "v30",       112, dry, echo(0.32f, 22, 30, 1), no_fx,           no_fx2, kPitchArm | kOwnEnvelope),
  rig("Cold Wall V30",          "metalzone",    "hotrod", "v30",       120, dry, no_echo,                no_fx,           no_fx2),
};

// mood, note, filter; string damping, brightness, decay, dispersion, excitation; amp envelope;
// bass, mid, treble, presence; sag, gate, pedal drive; cutoff, filter envelope amount.
constexpr RigFamily family(std::string_view mood, std::string_view note, std::array<float, 4> string,
                           std::string_view excite, std::array<float, 4> envelope, std::array<float, 4> tone,
                           float sag, float gate, float pedal_drive, float cutoff, float env_amount) {
  // The filter kind is the same for all families and so is not an argument. The groups of four are
  // read by position, and a group with fewer than four numbers compiles with the rest at 0. The
  // last five are bare floats: the clean family's 64, 0, 40, 100, 18 means sag 64, gate 0, pedal
  // drive 40, cutoff 100, envelope amount 18. This cutoff is on another scale than the wah's:
  // families use 88 to 116, wahs 700 to 1000.
  return {.mood = mood, .note = note, .dfilter_kind = "lpStn12",
          .ks_damping = string[0], .ks_brightness = string[1], .ks_decay = string[2], .ks_dispersion = string[3],
          .ks_excite = excite,
          .amp_attack = envelope[0], .amp_decay = envelope[1], .amp_sustain = envelope[2], .amp_release = envelope[3],
          .bass = tone[0], .mid = tone[1], .treble = tone[2], .presence = tone[3],
          .sag = sag, .gate = gate, .pedal_drive = pedal_drive, .cutoff = cutoff, .filter_env_amount = env_amount};
}

// Pairs each family's shared settings with its table of rigs. The order here is the order of the
// finished bank, so moving a sheet moves ten rigs. The size is written as 15: a sixteenth sheet
// would not compile, while a missing one would leave an empty sheet at the end. Moods repeat,
// "Bright" for four families, so a mood cannot identify one. Two families break the pattern: the
// slides use a "metal" excitation, and the swells have an attack of 0.3 s where the others have
// 0.003 s or less.
const std::array<RigFamilySheet, 15> kFamilies = {{
  {family("Bright",
          "A clean, high-headroom amplifier: the string carries the sound, so the pick attack and the way the note "
          "dies are the patch. A little room on some, none on others.",
          {0.5f, 0.66f, 0.7f, 0.22f}, "guitar", {0.002f, 1.6f, 0.72f, 0.4f}, {2, 0, 6, 4}, 64, 0, 40, 100, 18),
   kClean},
  {family("Warm",
          "An amplifier just past break-up: chords stay readable, single notes bite. The classic rock rhythm, mostly "
          "dry or in a short room.",
          {0.44f, 0.68f, 0.62f, 0.24f}, "guitar", {0.001f, 1.2f, 0.66f, 0.3f}, {4, -1, 6, 4}, 76, 10, 50, 106, 22),
   kCrunch},
  {family("Aggressive",
          "A tight high-gain rhythm: an overdrive in front, a gate holding the silence between chugs, and no reverb, "
          "so the riff stays in your face.",
          {0.36f, 0.78f, 0.5f, 0.12f}, "guitar", {0.001f, 0.8f, 0.55f, 0.16f}, {3, -4, 5, 6}, 36, 88, 58, 112, 24),
   kHighGain},
  {family("Aggressive",
          "A singing lead: the string decays slowly, the amp compresses it, and an echo (or nothing) carries the "
          "tail. A slow vibrato arm arrives after the attack.",
          {0.34f, 0.74f, 0.88f, 0.16f}, "guitar", {0.002f, 2, 0.86f, 0.32f}, {2, 3, 4, 6}, 50, 40, 60, 110, 22),
   kLead},
  {family("Dark",
          "A fuzz in front of a loud amp: thick, compressed and woolly. Some are left dry, some go through a phaser, "
          "a flanger, a wah or a tremolo \u2014 the 60s and 70s pedalboard.",
          {0.4f, 0.6f, 0.76f, 0.2f}, "guitar", {0.002f, 1.6f, 0.76f, 0.34f}, {6, -3, 0, 2}, 80, 24, 70, 100, 18),
   kFuzz},
  {family("Warm",
          "A neck pickup into a clean amp with the treble rolled off: round and warm, for comping and lines. A chorus "
          "or a little plate on some, nothing on others.",
          {0.62f, 0.42f, 0.72f, 0.18f}, "guitar", {0.003f, 1.8f, 0.7f, 0.5f}, {6, 2, -6, 0}, 70, 0, 30, 88, 12),
   kJazz},
  {family("Playful",
          "A short, bright, percussive note for rhythm: the envelope is cut early so sixteenths stay apart, and the "
          "pedal (a wah, a phaser, a tremolo) does the moving.",
          {0.4f, 0.76f, 0.34f, 0.18f}, "guitar", {0.001f, 0.3f, 0.2f, 0.12f}, {-3, 4, 10, 8}, 40, 20, 40, 112, 22),
   kFunk},
  {family("Bright",
          "The modulated clean of the 80s and 90s: a chorus, a flanger, a phaser or a rotating speaker at a depth you "
          "can hear, then a plate, an echo, or nothing.",
          {0.48f, 0.7f, 0.72f, 0.2f}, "guitar", {0.002f, 1.6f, 0.72f, 0.45f}, {2, 0, 6, 4}, 64, 0, 40, 102, 18),
   kModulated},
  {family("Warm",
          "The amplifier's own tremolo and vibrato: a volume pulse deep enough to chop the note, or a pitch wobble "
          "with a phaser (the uni-vibe). Surf and swamp.",
          {0.48f, 0.68f, 0.74f, 0.2f}, "guitar", {0.002f, 1.6f, 0.74f, 0.45f}, {3, 0, 5, 3}, 66, 0, 40, 102, 18),
   kTremolo},
  {family("Bright",
          "The echo is the instrument: a slapback, a dotted eighth, a bouncing multitap or a dirty tape repeat, loud "
          "enough to play against. Most have no reverb so the repeats stay clear.",
          {0.46f, 0.68f, 0.68f, 0.22f}, "guitar", {0.002f, 1.4f, 0.7f, 0.4f}, {2, 1, 5, 4}, 64, 0, 50, 102, 18),
   kEcho},
  {family("Bright",
          "A metal string at high dispersion \u2014 inharmonic, glassy \u2014 with a slow vibrato arm after the "
          "attack: slide, lap steel and dobro.",
          {0.48f, 0.82f, 0.76f, 0.44f}, "metal", {0.003f, 1.8f, 0.76f, 0.45f}, {2, 2, 8, 6}, 60, 0, 50, 106, 20),
   kSlide},
  {family("Evolving",
          "Volume swells into a long space: a shimmer, a hall, a granular cloud or a long echo. The reverb is loud on "
          "purpose here \u2014 and it is the only family where it is.",
          {0.3f, 0.56f, 0.9f, 0.3f}, "guitar", {0.3f, 2.5f, 0.86f, 1.2f}, {0, 0, 2, 2}, 60, 0, 50, 94, 14),
   kSwells},
  {family("Dark",
          "The long scale an octave down \u2014 or an octave pedal and a DX7 tine an octave above \u2014 for riffs "
          "that sit under the band and twelve-string chimes over it.",
          {0.58f, 0.46f, 0.68f, 0.14f}, "guitar", {0.002f, 1.4f, 0.7f, 0.32f}, {4, 0, 2, 3}, 50, 30, 50, 94, 20),
   kBaritone},
  {family("Playful",
          "A guitar through something that is not a clean signal chain: a telephone band, a bit-crusher, a broken "
          "speaker, a cocked wah, an old record. Strange but playable.",
          {0.46f, 0.66f, 0.62f, 0.22f}, "guitar", {0.002f, 1.2f, 0.66f, 0.34f}, {2, 2, 4, 4}, 64, 10, 50, 104, 20),
   kLofi},
  {family("Cold",
          "The extreme end: a Metal Zone into a hot amp, gated hard, no reverb. Tight enough for blast beats; the "
          "space is left to the mix.",
          {0.3f, 0.82f, 0.38f, 0.1f}, "guitar", {0.001f, 0.6f, 0.45f, 0.12f}, {2, -6, 7, 8}, 24, 104, 66, 116, 26),
   kExtreme},
}};

// One entry for each rig flagged kOwnEnvelope, tied to it by name alone, so a rename must be made
// in both places. "Palm Mute Gate 5150" goes from the family's decay 0.8, sustain 0.55 and release
// 0.16 to 0.25, 0.2 and 0.08, and its gate from 88 to 112. std::nullopt means the entry names no
// gate, which differs from 0, a real setting that the clean family uses.
constexpr std::array<OwnEnvelope, 4> kOwnEnvelopes = {{
  //  rig                    attack  decay  sustain release gate
  {"Palm Mute Gate 5150",   0.001f, 0.25f, 0.2f,   0.08f,  112.0f},
  {"Pedal Steel Chorus",    0.22f,  2.0f,  0.85f,  0.6f,   std::nullopt},
  {"Mathcore Stab",         0.001f, 0.18f, 0.1f,   0.06f,  std::nullopt},
  {"Extreme Lead Echo",     0.002f, 2.0f,  0.86f,  0.3f,   std::nullopt},
}};
// clang-format on

}  // namespace

// The span points at a table that lives as long as the program, so callers may keep it, and the
// sheets cannot be changed through it. The table is const and not constexpr, so do not call this
// while another file's static objects are still being set up.
std::span<const RigFamilySheet> rig_families() { return kFamilies; }
// Gives the same lasting, read-only view. This table is constexpr, so it is complete before any
// code runs. A reader has to search it by rig name, since its order has nothing to do with
// positions in the bank.
std::span<const OwnEnvelope> own_envelopes() { return kOwnEnvelopes; }

}  // namespace moravox::guitar_rigs
