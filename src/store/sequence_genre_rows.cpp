// The twenty genres of the factory step sequences, one sheet each, read as a musician reads
// them: the scale in semitones above the root, the rhythm patterns ("x" a hit, "." a rest,
// step 0 first; a pattern of any other length or letter does not compile), the lengths the
// tracks may take (a length listed twice is drawn twice as often), the words of the names,
// then the numbers. The order of the rows, and of the entries in every list, is what the
// generator draws from: changing it changes every sequence after it.
#include "store/sequence_genres.hpp"

#include <stdexcept>

namespace moravox {
namespace {

// Being consteval, it runs only in the compiler: a throw that is reached makes the call no
// constant expression and stops the build, so neither exception can occur at run time. To add a
// pattern, wrap it in this call, or its length and letters go unchecked.
consteval std::string_view steps(std::string_view pattern) {
  if (pattern.size() != kSeqPatternSteps) throw std::logic_error("a pattern has 16 steps");
  for (char c : pattern)
    if (c != 'x' && c != '.') throw std::logic_error("a step is 'x' or '.'");
  // The view still points at the string literal, which lives as long as the program, so nothing is
  // copied.
  return pattern;
}

using Words = std::array<std::string_view, kSeqNameWords>;

// 0 Techno
namespace techno {
// The natural minor scale, seven notes to the octave; the octave itself, 12, is not listed.
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 10};
// The last pattern hits steps 0, 3, 6, 9, 12 and 14: four gaps of three and two of two fill the 16
// steps, so it starts afresh on step 0.
constexpr std::string_view main_patterns[] = {
    steps("..x...x...x...x."),
    steps("x.x.x.x.x.x.x.x."),
    steps(".xx..xx..xx..xx."),
    steps("..x.x.x...x.x.xx"),
    steps("x..x..x..x..x.x."),
};
// Hits on steps 4 and 12 in the first, 6 and 14 in the second; each is an eight-step figure played
// twice.
constexpr std::string_view accent_patterns[] = {
    steps("....x.......x..."),
    steps("......x.......x."),
};
// With 16 listed twice among three entries, it has two chances in three and 32 has one.
constexpr std::uint32_t track_lengths[] = {16, 16, 32};
// None of these divides 16, which is what makes such a track drift: 3 steps against 16 line up
// again after 48, 5 after 80 and 7 after 112.
constexpr std::uint32_t polymeter_lengths[] = {3, 5, 7};
// Five words here and five in second_words give 25 pairs, such as "Warehouse" with "Pulse". A list
// that is too long does not compile, but one that is too short does, leaving empty words at its
// end, so count them when editing.
constexpr Words first_words = {"Warehouse", "Concrete", "Steel", "Midnight", "Hollow"};
constexpr Words second_words = {"Pulse", "Drive", "Tunnel", "Engine", "Strobe"};
}  // namespace techno

// 1 House
namespace house {
// The Dorian mode: natural minor with the sixth raised from 8 to 9.
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 9, 10};
// The second pattern hits 0, 3, 6, 10 and 13, the spacing 3-3-4-3-3 of the bossa nova clave. The
// third and fourth are eight-step figures played twice.
constexpr std::string_view main_patterns[] = {
    steps("..x...x...x...x."),
    steps("x..x..x...x..x.."),
    steps("..xx..x...xx..x."),
    steps("x...x.x.x...x.x."),
};
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
    steps("....x.......x..."),
};
// There is no polymeter list for this genre; its row passes {} in that place.
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Sunday", "Velvet", "Golden", "Rooftop", "Disco"};
constexpr Words second_words = {"Groove", "Shuffle", "Bounce", "Jack", "Strut"};
}  // namespace house

// 2 Deep House
namespace deep_house {
// The notes of a minor ninth chord folded into one octave: root 0, third 3, fifth 7, seventh 10,
// and the ninth, 14, written as 2.
constexpr std::int8_t scale[] = {0, 2, 3, 7, 10};
// Sparse on purpose of the long gates in the row, 60 to 95: two to four hits in 16 steps.
constexpr std::string_view main_patterns[] = {
    steps("...x......x....."),
    steps("..x....x..x....."),
    steps("x......x...x...."),
    steps("...x..x....x..x."),
};
// Steps 6 and 14, the same place in each half of the pattern.
constexpr std::string_view accent_patterns[] = {
    steps("......x.......x."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Late", "Smoky", "Blue", "Warm", "Underground"};
constexpr Words second_words = {"Chord", "Lounge", "Haze", "Dub", "Room"};
}  // namespace deep_house

// 3 Trance
namespace trance {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 10};
// From every step, to 12 hits with a rest on 1, 5, 9 and 13, to 12 with the rests one step later,
// to every second step.
constexpr std::string_view main_patterns[] = {
    steps("xxxxxxxxxxxxxxxx"),
    steps("x.xxx.xxx.xxx.xx"),
    steps("xx.xxx.xxx.xxx.x"),
    steps("x.x.x.x.x.x.x.x."),
};
// Steps 0, 4, 8 and 12, the first of each group of four.
constexpr std::string_view accent_patterns[] = {
    steps("x...x...x...x..."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Euphoric", "Crystal", "Starlight", "Rising", "Eternal"};
constexpr Words second_words = {"Gate", "Ascent", "Horizon", "Wave", "Anthem"};
}  // namespace trance

// 4 Progressive
namespace progressive {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 10};
// The first and third are five-step figures, "x.xx." and "xx.x.", played three times; that fills
// 15 steps, and step 15 begins a fourth round that is cut off. The second is an eight-step figure
// played twice.
constexpr std::string_view main_patterns[] = {
    steps("x.xx.x.xx.x.xx.x"),
    steps("x..x.x..x..x.x.."),
    steps("xx.x.xx.x.xx.x.x"),
};
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
    steps("..x.......x....."),
};
// The reverse of the Techno weighting: 32 is drawn two times in three.
constexpr std::uint32_t track_lengths[] = {32, 32, 16};
// Against the favoured length of 32, a track of 5 steps comes back into line after 160 and one of
// 7 after 224.
constexpr std::uint32_t polymeter_lengths[] = {5, 7};
constexpr Words first_words = {"Slow", "Deep", "Shifting", "Lunar", "Distant"};
constexpr Words second_words = {"Bloom", "Journey", "Drift", "Tide", "Current"};
}  // namespace progressive

// 5 Drum & Bass
namespace drum_bass {
// The minor pentatonic: natural minor without its 2 and 8, which leaves no two notes a semitone
// apart.
constexpr std::int8_t scale[] = {0, 3, 5, 7, 10};
// All four patterns hit steps 0 and 10; what lies between and after is what tells them apart.
constexpr std::string_view main_patterns[] = {
    steps("x.....x...x....."),
    steps("x..x......x..x.."),
    steps("x.....xx..x...x."),
    steps("x...x.....x.x..."),
};
// Both hit 4 and 12; the second adds step 7.
constexpr std::string_view accent_patterns[] = {
    steps("....x.......x..."),
    steps("....x..x....x..."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Rolling", "Liquid", "Neuro", "Amen", "Jungle"};
constexpr Words second_words = {"Roller", "Reese", "Step", "Break", "Pressure"};
}  // namespace drum_bass

// 6 Dubstep
namespace dubstep {
// The Phrygian mode, marked by the 1, a semitone above the root.
constexpr std::int8_t scale[] = {0, 1, 3, 5, 7, 8, 10};
// Steps 0 and 8 are hit in all four, so both halves open on a note.
constexpr std::string_view main_patterns[] = {
    steps("x.....x.x......."),
    steps("x.......x..x...."),
    steps("x..x....x.....x."),
    steps("x.x.....x.x.x..."),
};
// The single accent, step 8, falls on a step that every main pattern of this genre hits.
constexpr std::string_view accent_patterns[] = {
    steps("........x......."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
// A hyphenated entry such as "Half-Time" counts as one word of the list.
constexpr Words first_words = {"Heavy", "Half-Time", "Growling", "Dark", "Sub"};
constexpr Words second_words = {"Wobble", "Drop", "Grime", "Weight", "Riddim"};
}  // namespace dubstep

// 7 Hip-Hop
namespace hip_hop {
constexpr std::int8_t scale[] = {0, 3, 5, 7, 10};
// The first pattern is the 3-3-4-3-3 spacing also used for House. The feel comes as much from the
// row: its swing of 62 and nudge maximum of 22 are the highest in the table.
constexpr std::string_view main_patterns[] = {
    steps("x..x..x...x..x.."),
    steps("x.....x.x.....x."),
    steps("..x...x...x.x..."),
    steps("x..x.....x..x..."),
};
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
    steps("....x.......x.x."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Dusty", "Lazy", "Boom-Bap", "Vinyl", "Smoked"};
constexpr Words second_words = {"Loop", "Cipher", "Sample", "Head-Nod", "Block"};
}  // namespace hip_hop

// 8 Trap
namespace trap {
// Phrygian without its 5 and 10, leaving two semitone pairs, 0 with 1 and 7 with 8.
constexpr std::int8_t scale[] = {0, 1, 3, 7, 8};
constexpr std::string_view main_patterns[] = {
    steps("x.....x...x....."),
    steps("x.......x.x....."),
    steps("x..x......x...x."),
    steps("x.....x.....x..."),
};
// Denser than the main patterns, unlike the other genres: 8 and 10 hits here against 3 or 4 there.
// The row's ratchet probability, 0.35, is also the highest in the table.
constexpr std::string_view accent_patterns[] = {
    steps("x.x.x.x.x.x.x.x."),
    steps("xxx.x.x.xxx.x.x."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
// "808" is text like the other words, not a number.
constexpr Words first_words = {"Icy", "Southside", "Phantom", "808", "Night"};
constexpr Words second_words = {"Slide", "Roll", "Glide", "Bounce", "Flex"};
}  // namespace trap

// 9 Synthwave
namespace synthwave {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 10};
// The same strings as three of the Trance patterns, but in another order; since draws depend on
// position, the lists are not interchangeable.
constexpr std::string_view main_patterns[] = {
    steps("x.x.x.x.x.x.x.x."),
    steps("xxxxxxxxxxxxxxxx"),
    steps("x.xxx.xxx.xxx.xx"),
};
constexpr std::string_view accent_patterns[] = {
    steps("x...x...x...x..."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Neon", "Chrome", "Outrun", "Retro", "Sunset"};
constexpr Words second_words = {"Highway", "Drive", "Grid", "Cruise", "Skyline"};
}  // namespace synthwave

// 10 Electro
namespace electro {
// The blues scale: the minor pentatonic with 6 added between 5 and 7.
constexpr std::int8_t scale[] = {0, 3, 5, 6, 7, 10};
// The third pattern hits each third step from 2 to 14, so the gap across the repeat, from 14 to
// the next 2, is four steps instead of three.
constexpr std::string_view main_patterns[] = {
    steps("x..x..x...x..x.."),
    steps("x.x...x.x.x...x."),
    steps("..x..x..x..x..x."),
    steps("x...x..x..x.x..."),
};
constexpr std::string_view accent_patterns[] = {
    steps("....x.......x..."),
};
// A single entry leaves no choice of length, but the list still has to be there for the row.
constexpr std::uint32_t track_lengths[] = {16};
constexpr std::uint32_t polymeter_lengths[] = {3};
constexpr Words first_words = {"Robot", "Detroit", "Planet", "Circuit", "Breaker"};
constexpr Words second_words = {"Funk", "Zap", "Signal", "Pop", "Lock"};
}  // namespace electro

// 11 Acid
namespace acid {
// Phrygian without its 8, six notes in all.
constexpr std::int8_t scale[] = {0, 1, 3, 5, 7, 10};
// The third pattern rests on 2, 6, 10 and 13: the last rest comes a step earlier than the spacing
// of four would put it. No accent list follows, as C++ has no empty arrays; the row passes {}
// instead, so code that draws an accent must allow for none.
constexpr std::string_view main_patterns[] = {
    steps("xxxxxxxxxxxxxxxx"),
    steps("x.xxx.xxx.xxx.xx"),
    steps("xx.xxx.xxx.xx.xx"),
    steps("x.x.xxx.x.x.xxx."),
};
constexpr std::uint32_t track_lengths[] = {16, 16, 32};
constexpr Words first_words = {"Squelchy", "Acid", "Rubber", "Wired", "Rave"};
constexpr Words second_words = {"Line", "Squeal", "Twist", "Bubble", "Snake"};
}  // namespace acid

// 12 Ambient
namespace ambient {
// The major pentatonic, with no semitone between any two notes.
constexpr std::int8_t scale[] = {0, 2, 4, 7, 9};
// Two or three hits in 16 steps; the row pairs them with gates of 90 to 150 and the table's
// highest reduced-chance probability, 0.4.
constexpr std::string_view main_patterns[] = {
    steps("x...x.......x..."),
    steps("x.......x......."),
    steps("x.....x.....x..."),
    steps("..x.......x....."),
};
constexpr std::string_view accent_patterns[] = {
    steps("x..............."),
    steps("........x......."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
// The longest cycle comes from 11: beside a track of 16 steps it lines up again after 176, beside
// one of 32 after 352.
constexpr std::uint32_t polymeter_lengths[] = {5, 7, 11};
constexpr Words first_words = {"Floating", "Glacial", "Still", "Open", "Morning"};
constexpr Words second_words = {"Field", "Cloud", "Mist", "Shore", "Light"};
}  // namespace ambient

// 13 Funk
namespace funk {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 9, 10};
// Each pattern starts on step 0, and none repeats its first half in its second.
constexpr std::string_view main_patterns[] = {
    steps("x..x.x...x.x..x."),
    steps("x.xx..x.x..x.x.."),
    steps("x...x.xx..x..x.x"),
    steps("x..x..x.x.x..x.."),
};
// Steps 2, 6, 10 and 14, halfway through each group of four.
constexpr std::string_view accent_patterns[] = {
    steps("..x...x...x...x."),
};
constexpr std::uint32_t track_lengths[] = {16};
constexpr Words first_words = {"Greasy", "Slap", "Uptown", "Tight", "Soul"};
constexpr Words second_words = {"Pocket", "Pop", "Strut", "Thump", "Stride"};
}  // namespace funk

// 14 Disco
namespace disco {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 9, 10};
// The second is an eight-step figure played twice. The third is "xx." five times, 15 steps, with a
// lone hit on step 15 that runs into step 0 of the repeat.
constexpr std::string_view main_patterns[] = {
    steps("x.x.x.x.x.x.x.x."),
    steps("x.xx.xx.x.xx.xx."),
    steps("xx.xx.xx.xx.xx.x"),
};
constexpr std::string_view accent_patterns[] = {
    steps("..x...x...x...x."),
};
constexpr std::uint32_t track_lengths[] = {16};
constexpr Words first_words = {"Mirror", "Studio", "Boogie", "Glitter", "Saturday"};
constexpr Words second_words = {"Ball", "Octave", "Fever", "Shine", "Dancer"};
}  // namespace disco

// 15 Pop
namespace pop {
// The major scale; with Ambient, one of two genres here whose third is major, 4 rather than 3.
constexpr std::int8_t scale[] = {0, 2, 4, 5, 7, 9, 11};
// The last pattern is "x..x" four times over, so hits meet in pairs across the joins: 3 with 4, 7
// with 8, 11 with 12, and 15 with the next 0.
constexpr std::string_view main_patterns[] = {
    steps("x.x.x.x.x.x.x.x."),
    steps("x.xxx.xxx.xxx.xx"),
    steps("x..xx..xx..xx..x"),
};
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Bright", "Summer", "Candy", "Radio", "Sweet"};
constexpr Words second_words = {"Hook", "Chorus", "Melody", "Hit", "Spark"};
}  // namespace pop

// 16 Reggaeton
namespace reggaeton {
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 10};
// The first is the 3-3-2 tresillo twice, on 0, 3, 6, 8, 11 and 14. The third is the same with
// steps 0 and 8 left out, which are the very steps the accent pattern hits.
constexpr std::string_view main_patterns[] = {
    steps("x..x..x.x..x..x."),
    steps("x..x...xx..x...x"),
    steps("...x..x....x..x."),
};
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
};
constexpr std::uint32_t track_lengths[] = {16};
constexpr Words first_words = {"Caliente", "Perreo", "Tropical", "Barrio", "Fuego"};
constexpr Words second_words = {"Dembow", "Flow", "Ritmo", "Calle", "Noche"};
}  // namespace reggaeton

// 17 Breakbeat
namespace breakbeat {
constexpr std::int8_t scale[] = {0, 3, 5, 7, 10};
// No pattern here repeats after eight steps; each half has hits of its own.
constexpr std::string_view main_patterns[] = {
    steps("x..x..x...xx..x."),
    steps("x.x...x..x..x..."),
    steps("x...x.x...x.x.x."),
    steps("x..x.x....x..x.x"),
};
constexpr std::string_view accent_patterns[] = {
    steps("....x.......x..."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Broken", "Funky", "Nu-Skool", "Chopped", "Big"};
constexpr Words second_words = {"Beat", "Break", "Skank", "Stomp", "Chunk"};
}  // namespace breakbeat

// 18 Minimal
namespace minimal {
// Just the four notes of a minor seventh chord, the shortest scale in the table.
constexpr std::int8_t scale[] = {0, 3, 7, 10};
// Exactly three hits in each pattern.
constexpr std::string_view main_patterns[] = {
    steps("..x.....x.....x."),
    steps("x.....x....x...."),
    steps("...x....x..x...."),
    steps("..x..x....x....."),
};
constexpr std::string_view accent_patterns[] = {
    steps("........x......."),
};
// The ordinary lengths already drift against each other: 16 and 12 meet after 48 steps, 16 and 20
// after 80, and all three together after 240.
constexpr std::uint32_t track_lengths[] = {16, 12, 20};
// A length of 3 fits into a track of 12 without drifting, but needs 48 steps against 16; 9 against
// 16 needs 144.
constexpr std::uint32_t polymeter_lengths[] = {3, 5, 7, 9};
constexpr Words first_words = {"Micro", "Clicky", "Dry", "Sparse", "Glitch"};
constexpr Words second_words = {"Tick", "Cell", "Dot", "Loop", "Pattern"};
}  // namespace minimal

// 19 Cinematic
namespace cinematic {
// The harmonic minor: natural minor with the seventh raised from 10 to 11, a semitone below the
// octave.
constexpr std::int8_t scale[] = {0, 2, 3, 5, 7, 8, 11};
constexpr std::string_view main_patterns[] = {
    steps("xxxxxxxxxxxxxxxx"),
    steps("x.xx.xx.x.xx.xx."),
    steps("x.x.x.x.x.x.x.x."),
};
// All three accent step 0, which every main pattern of this genre also hits; they differ in adding
// nothing, step 8, or steps 4, 8 and 12.
constexpr std::string_view accent_patterns[] = {
    steps("x.......x......."),
    steps("x..............."),
    steps("x...x...x...x..."),
};
constexpr std::uint32_t track_lengths[] = {16, 32};
constexpr Words first_words = {"Epic", "Tense", "Brooding", "Heroic", "Shadow"};
constexpr Words second_words = {"Ostinato", "Chase", "March", "Pursuit", "Rise"};
}  // namespace cinematic

// The numbers of each row in the order of the table: style, division, swing, gate minimum
// and maximum, ratchet probability, nudge maximum, reduced-chance probability.
constexpr SequenceGenre kRows[] = {
    {"Techno", MelodyStyle::Riff, 10, 50.0f, 25.0f, 50.0f, 0.04f, 0.0f, 0.06f,
     techno::scale, techno::main_patterns, techno::accent_patterns,
     techno::track_lengths, techno::polymeter_lengths, techno::first_words, techno::second_words},
    {"House", MelodyStyle::Riff, 10, 56.0f, 35.0f, 65.0f, 0.02f, 4.0f, 0.04f,
     house::scale, house::main_patterns, house::accent_patterns,
     house::track_lengths, {}, house::first_words, house::second_words},
    {"Deep House", MelodyStyle::Root, 10, 58.0f, 60.0f, 95.0f, 0.0f, 6.0f, 0.08f,
     deep_house::scale, deep_house::main_patterns, deep_house::accent_patterns,
     deep_house::track_lengths, {}, deep_house::first_words, deep_house::second_words},
    {"Trance", MelodyStyle::Arpeggio, 10, 50.0f, 35.0f, 60.0f, 0.03f, 0.0f, 0.0f,
     trance::scale, trance::main_patterns, trance::accent_patterns,
     trance::track_lengths, {}, trance::first_words, trance::second_words},
    {"Progressive", MelodyStyle::Arpeggio, 10, 52.0f, 40.0f, 70.0f, 0.02f, 0.0f, 0.05f,
     progressive::scale, progressive::main_patterns, progressive::accent_patterns,
     progressive::track_lengths, progressive::polymeter_lengths, progressive::first_words, progressive::second_words},
    {"Drum & Bass", MelodyStyle::Riff, 10, 50.0f, 20.0f, 70.0f, 0.1f, 0.0f, 0.05f,
     drum_bass::scale, drum_bass::main_patterns, drum_bass::accent_patterns,
     drum_bass::track_lengths, {}, drum_bass::first_words, drum_bass::second_words},
    {"Dubstep", MelodyStyle::Riff, 10, 50.0f, 40.0f, 100.0f, 0.25f, 0.0f, 0.03f,
     dubstep::scale, dubstep::main_patterns, dubstep::accent_patterns,
     dubstep::track_lengths, {}, dubstep::first_words, dubstep::second_words},
    {"Hip-Hop", MelodyStyle::Walk, 10, 62.0f, 45.0f, 90.0f, 0.03f, 22.0f, 0.05f,
     hip_hop::scale, hip_hop::main_patterns, hip_hop::accent_patterns,
     hip_hop::track_lengths, {}, hip_hop::first_words, hip_hop::second_words},
    {"Trap", MelodyStyle::Riff, 10, 50.0f, 60.0f, 140.0f, 0.35f, 0.0f, 0.04f,
     trap::scale, trap::main_patterns, trap::accent_patterns,
     trap::track_lengths, {}, trap::first_words, trap::second_words},
    {"Synthwave", MelodyStyle::Arpeggio, 10, 50.0f, 40.0f, 65.0f, 0.0f, 0.0f, 0.0f,
     synthwave::scale, synthwave::main_patterns, synthwave::accent_patterns,
     synthwave::track_lengths, {}, synthwave::first_words, synthwave::second_words},
    {"Electro", MelodyStyle::Root, 10, 54.0f, 20.0f, 45.0f, 0.08f, 3.0f, 0.04f,
     electro::scale, electro::main_patterns, electro::accent_patterns,
     electro::track_lengths, electro::polymeter_lengths, electro::first_words, electro::second_words},
    {"Acid", MelodyStyle::Walk, 10, 54.0f, 25.0f, 140.0f, 0.03f, 0.0f, 0.1f,
     acid::scale, acid::main_patterns, {},
     acid::track_lengths, {}, acid::first_words, acid::second_words},
    {"Ambient", MelodyStyle::Walk, 9, 50.0f, 90.0f, 150.0f, 0.0f, 8.0f, 0.4f,
     ambient::scale, ambient::main_patterns, ambient::accent_patterns,
     ambient::track_lengths, ambient::polymeter_lengths, ambient::first_words, ambient::second_words},
    {"Funk", MelodyStyle::Riff, 10, 58.0f, 25.0f, 50.0f, 0.05f, 6.0f, 0.04f,
     funk::scale, funk::main_patterns, funk::accent_patterns,
     funk::track_lengths, {}, funk::first_words, funk::second_words},
    {"Disco", MelodyStyle::Riff, 10, 52.0f, 35.0f, 60.0f, 0.0f, 2.0f, 0.02f,
     disco::scale, disco::main_patterns, disco::accent_patterns,
     disco::track_lengths, {}, disco::first_words, disco::second_words},
    {"Pop", MelodyStyle::Arpeggio, 9, 50.0f, 50.0f, 85.0f, 0.0f, 0.0f, 0.02f,
     pop::scale, pop::main_patterns, pop::accent_patterns,
     pop::track_lengths, {}, pop::first_words, pop::second_words},
    {"Reggaeton", MelodyStyle::Root, 10, 50.0f, 35.0f, 60.0f, 0.02f, 3.0f, 0.03f,
     reggaeton::scale, reggaeton::main_patterns, reggaeton::accent_patterns,
     reggaeton::track_lengths, {}, reggaeton::first_words, reggaeton::second_words},
    {"Breakbeat", MelodyStyle::Riff, 10, 56.0f, 25.0f, 55.0f, 0.1f, 4.0f, 0.05f,
     breakbeat::scale, breakbeat::main_patterns, breakbeat::accent_patterns,
     breakbeat::track_lengths, {}, breakbeat::first_words, breakbeat::second_words},
    {"Minimal", MelodyStyle::Root, 10, 54.0f, 15.0f, 40.0f, 0.05f, 5.0f, 0.3f,
     minimal::scale, minimal::main_patterns, minimal::accent_patterns,
     minimal::track_lengths, minimal::polymeter_lengths, minimal::first_words, minimal::second_words},
    {"Cinematic", MelodyStyle::Arpeggio, 9, 50.0f, 50.0f, 90.0f, 0.03f, 0.0f, 0.0f,
     cinematic::scale, cinematic::main_patterns, cinematic::accent_patterns,
     cinematic::track_lengths, {}, cinematic::first_words, cinematic::second_words},
};

// The array takes its size from its rows, so a row added or dropped without changing the constant
// stops the build. Only the number is checked: swapped rows, or a row pointing at another genre's
// lists, still compile.
static_assert(std::size(kRows) == kSequenceGenreCount);

}  // namespace

// A view of the constant table, not a copy; it stays valid for the whole run, and a row's position
// in it is the number in the comment above its namespace.
std::span<const SequenceGenre> sequence_genre_table() { return kRows; }

}  // namespace moravox
