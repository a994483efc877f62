// The built-in rhythm patterns and fill-ins. Each voice's steps are written as in the
// pattern sheets: "x" = hit, "." = rest, read from step 0. A string of one bar repeats in
// every bar; a longer one lists the bars in order, separated by spaces. The masks are
// decoded at compile time, and a string of the wrong length does not compile.
#include <cstddef>
#include <initializer_list>
#include <stdexcept>

#include "drums/drumbox_seq.hpp"

namespace moravox {
namespace {

// The values are array indices: pattern() and fill() cast a track's voice straight to a position
// in `masks`. Changing a number moves that voice's hits to another slot, so whatever reads the
// masks must keep to the same numbering.
enum Voice : int {
  kBD = 0,
  kSD = 1,
  // No rhythm pattern in the table strikes this voice. It sounds only in the fill-ins, which give
  // it the last quarter of their bar.
  kLTom = 2,
  kMTom = 3,
  kHTom = 4,
  kBongo = 5,
  kRim = 6,
  kClaves = 7,
  kCowbell = 8,
  kTamb = 9,
  kGuiro = 10,
  kScrHi = 11,
  kScrLo = 12,
  kChh = 13,
  // In the table below no step hits both this voice and kChh. Where a bar has hits for both, they
  // interleave: DISCO_1 has kChh on steps 0 and 1 and this voice on step 2.
  kOhh = 14,
  kCym = 15,
};

// Exists only while the tables are being built at compile time. The strings are turned into bit
// masks and are not kept in the finished pattern or fill-in.
struct Track {
  Voice voice;
  // A view that owns nothing, which is enough because each track is written with a string literal.
  // Spaces may stand anywhere and take up no step.
  std::string_view steps;
};

// Returns the number of steps, not characters. The four-bar kSD string of JAZZ_WALTZ has 39
// characters, but its 3 spaces are skipped and the result is 36, the pattern's length.
consteval int count_steps(std::string_view s) {
  int n = 0;
  for (char c : s) {
    if (c == 'x' || c == '.') {
      ++n;
    } else if (c != ' ') {
      // Reaching a throw during constant evaluation is a compile error, so a mistyped character
      // stops the build and no exception can arise at run time. A capital X or a tab is rejected
      // too.
      throw std::logic_error("a step is 'x' or '.'");
    }
  }
  return n;
}

// Sets the bits of `steps` in a mask of `length` bits, repeating a one-bar string.
consteval std::array<std::uint64_t, 2> decode(std::string_view steps, int steps_per_bar,
                                              int length) {
  const int n = count_steps(steps);
  // Only two sizes pass: one bar or the whole pattern. With 12 steps per bar and a length of 48, a
  // string of 24 steps is refused even though it would divide evenly. This also turns away an
  // empty string when a bar has steps, which would otherwise leave the loop below with a stride of
  // 0.
  if (n != steps_per_bar && n != length) throw std::logic_error("steps fill neither a bar nor the pattern");
  std::array<std::uint64_t, 2> mask{};
  // The stride is the string's own step count, so one loop serves both forms. For a length of 48,
  // a 12-step string is laid down at 0, 12, 24 and 36, while a 48-step string is laid down once,
  // at 0.
  for (int bar_start = 0; bar_start < length; bar_start += n) {
    int k = bar_start;
    for (char c : steps) {
      // The space must be skipped before k advances. If it counted as a step, each bar after the
      // first would land late, by one more step for each gap.
      if (c == ' ') continue;
      // Step k is bit k % 64 of word k / 64, lowest bit first. In BALLAD_2 the third bar starts at
      // step 48 and its bass drum hit on step 22 of the bar is step 70, so it goes to word 1, bit
      // 6. The 1 has to be 64 bits wide, since shifting a plain int that far is not valid.
      if (c == 'x') mask[static_cast<std::size_t>(k / 64)] |= std::uint64_t{1} << (k % 64);
      ++k;
    }
  }
  return mask;
}

// Builds one table entry: checks the length, copies the descriptive values and has decode() turn
// each track into a mask. Being consteval, it runs wholly in the compiler, and any failed check
// ends the build.
consteval RhythmPattern pattern(std::string_view identifier, std::string_view name,
                                double beats_per_bar, int steps_per_bar, int length, int bank,
                                int row, int variation, std::initializer_list<Track> tracks) {
  // 128 is the capacity of the two 64-bit words decode() fills. The length must also be whole
  // bars, because decode() repeats a one-bar string without clipping it: a length of 40 with
  // 12-step bars would set bits up to step 47. A bar of 0 steps fails to compile here as a
  // division by zero.
  if (length > 128 || length % steps_per_bar != 0) throw std::logic_error("bad pattern length");
  RhythmPattern p;
  p.identifier = identifier;
  p.display_name = name;
  // Beats and steps are given separately because the grid differs between rhythms. Twelve steps
  // make four per beat in WALTZ, which has 3 beats, but three per beat in BALLAD_1, which has 4.
  p.beats_per_bar = beats_per_bar;
  // The three casts narrow int to 8 bits without a range check. The table stays far below the
  // limit, with banks 0 to 1, rows 0 to 7 and variations 0 to 1.
  p.bank = static_cast<std::uint8_t>(bank);
  p.row = static_cast<std::uint8_t>(row);
  p.variation = static_cast<std::uint8_t>(variation);
  p.steps_per_bar = steps_per_bar;
  p.length = length;
  for (const Track& t : tracks) {
    // This assigns and does not merge, so if a voice were listed twice, the later track would
    // replace the earlier one. A voice with no track keeps the mask the pattern was constructed
    // with.
    p.masks[static_cast<std::size_t>(t.voice)] = decode(t.steps, steps_per_bar, length);
  }
  return p;
}

// Works like pattern() for a single bar, with one 32-bit mask per voice. It takes no separate
// length, so a fill-in cannot run over several bars.
consteval FillIn fill(std::string_view identifier, std::string_view name, int steps_per_bar,
                      std::initializer_list<Track> tracks) {
  FillIn f;
  f.identifier = identifier;
  f.display_name = name;
  f.steps_per_bar = steps_per_bar;
  for (const Track& t : tracks) {
    // Unlike in a rhythm pattern, there is no second accepted size. The bar is passed to decode()
    // as the length as well, so its loop lays the string down exactly once.
    if (count_steps(t.steps) != steps_per_bar) throw std::logic_error("a fill-in is one bar");
    // Only the low 32 bits of the first word are kept, which limits a fill-in to 32 steps. The
    // longest one here has 24, so its last step is bit 23.
    f.masks[static_cast<std::size_t>(t.voice)] =
        static_cast<std::uint32_t>(decode(t.steps, steps_per_bar, steps_per_bar)[0]);
  }
  return f;
}

// The entries are ordered so that index = 16 * bank + 2 * row + variation: TANGO, with bank 1, row
// 2 and variation 0, is number 20. Keep that order when editing. Every entry spans four bars, and
// only BALLAD_2, with 96 steps, reaches the second mask word. The array size is fixed, so adding a
// rhythm means changing the count here and in the accessor's return type.
constexpr std::array<RhythmPattern, 32> kRhythmPatterns = {
    // 0
    pattern("WALTZ", "WALTZ", 3.0, 12, 48, 0, 0, 0,
            {{kBD, "x..........."},
             {kChh, "....x...x..."},
             {kOhh, "x..........."}}),
    // 1
    pattern("JAZZ_WALTZ", "JAZZ WALTZ", 3.0, 9, 36, 0, 0, 1,
            {{kBD, "x........"},
             {kSD, "..x...x.. ...x..x.. ..x...x.. ...x..x.."},
             {kChh, "x....xx.."},
             {kOhh, "...x....."}}),
    // 2
    pattern("BALLAD_1", "BALLAD I", 4.0, 12, 48, 0, 1, 0,
            {{kBD, "x....xx....x"},
             {kRim, "...x.....x.."},
             {kChh, "xxxxxxxxxxxx"}}),
    // 3
    pattern("BALLAD_2", "BALLAD II", 4.0, 24, 96, 0, 1, 1,
            {{kBD, "x.........x.x.........x."},
             {kSD, "......x...........x....."},
             {kChh, "x.xxx.x.x.x.x.xxx.x.x.x."}}),
    // 4
    pattern("SWING_1", "SWING I", 4.0, 12, 48, 0, 2, 0,
            {{kBD, "x.....x....."},
             {kSD, "...x.....x.."},
             {kChh, "...x.x.....x ...x.x...x.x ...x.x...x.x ...x.x...x.x"},
             {kOhh, "x.....x....."}}),
    // 5
    pattern("SWING_2", "SWING II", 4.0, 12, 48, 0, 2, 1,
            {{kBD, "x.....x....."},
             {kSD, "...x.....x.."},
             {kOhh, "x..x.xx..x.x"}}),
    // 6
    pattern("SWING_3", "SWING III", 4.0, 12, 48, 0, 3, 0,
            {{kBD, "x..x..x..x.."},
             {kOhh, "x..x.xx..x.x"}}),
    // 7
    pattern("SWING_4", "SWING IV", 4.0, 12, 48, 0, 3, 1,
            {{kBD, "x..x..x..x.."},
             {kHTom, ".........x.x"},
             {kRim, "...x........"},
             {kOhh, "x..x.xx..x.x"}}),
    // 8
    pattern("SHUFFLE", "SHUFFLE", 4.0, 12, 48, 0, 4, 0,
            {{kBD, "x....xx....x"},
             {kRim, "...x.....x.."},
             {kChh, "x.xx.xx.xx.x"}}),
    // 9
    pattern("BOLERO", "BOLERO", 4.0, 12, 48, 0, 4, 1,
            {{kBD, "x.....x....."},
             {kSD, "x..xxxx..xxx x..xxxxxxxxx x..xxxx..xxx x..xxxxxxxxx"},
             {kMTom, "x..xxxx..xxx x..xxxxxxxxx x..xxxx..xxx x..xxxxxxxxx"},
             {kOhh, "x.....x....."}}),
    // 10
    pattern("ROCK_1", "ROCK I", 4.0, 16, 64, 0, 5, 0,
            {{kBD, "x.....x.x.....x."},
             {kSD, "....x.......x..."},
             {kChh, "x.x...x.x.x...x."},
             {kOhh, "....x.......x..."}}),
    // 11
    pattern("ROCK_2", "ROCK II", 4.0, 16, 64, 0, 5, 1,
            {{kBD, "x.x...x.x..x..x."},
             {kSD, "....x.......x..."},
             {kTamb, "x.x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. ....x.x.x.x...x. x.x.x.x.x...x.x."},
             {kScrHi, "xx......xx......"},
             {kScrLo, "..xx......x..... ..xx......x..... ..xx......xx.... ..xx......xx...."},
             {kChh, "x.x...x.x.x...x."},
             {kOhh, "....x.......x..."}}),
    // 12
    pattern("ROCK_3", "ROCK III", 4.0, 16, 64, 0, 6, 0,
            {{kBD, "x.....x.x.x...x."},
             {kSD, "....x..x.x..x..."},
             {kChh, "x.x...x.x.x...x."},
             {kOhh, "....x.......x..."}}),
    // 13
    pattern("ROCK_4", "ROCK IV", 4.0, 16, 64, 0, 6, 1,
            {{kBD, "x.x...x.xx.xx..x"},
             {kSD, "....x..x.x..x..."},
             {kMTom, "....x..x....x..x"},
             {kHTom, "x.x.....x......."},
             {kScrHi, "xx......xx......"},
             {kScrLo, "..x.......x..... ..xx......xx.... ..xx......xx.... ..xx......x....."},
             {kChh, "x.x...x.x.x...x."},
             {kOhh, "....x.......x..."}}),
    // 14
    pattern("DISCO_1", "DISCO I", 4.0, 16, 64, 0, 7, 0,
            {{kBD, "x...x...x...x..."},
             {kSD, "....x.......x..."},
             {kChh, "xx..xx..xx..xx.."},
             {kOhh, "..x...x...x...x."}}),
    // 15
    pattern("DISCO_2", "DISCO II", 4.0, 16, 64, 0, 7, 1,
            {{kBD, "x......xx.x...x. x......xx.xx.x.x x......xx.x...x. x......xx.xx.x.x"},
             {kSD, "....x.......x..."},
             {kScrHi, "xx......xx......"},
             {kScrLo, "..xx......xx.... ..xx......xx.... ..xx......xx.... ..xx......x....."},
             {kChh, "xxxxxxxxxxxxxxxx xxxxxxxxxx..x..x xxxxxxxxxxxxxxxx xxxxxxxxxx..x..x"},
             {kOhh, "................ ..........x..x.. ................ ..........x..x.."}}),
    // 16
    pattern("MARCH_1", "MARCH I", 4.0, 16, 64, 1, 0, 0,
            {{kBD, "x...x...x...x..."},
             {kSD, "..x...x...x...x. ..x...x...xxx.x. ..x...x...x...x. ..x...x...xxx.x."},
             {kChh, "x.x.x.x.x.x.x.x."}}),
    // 17
    pattern("MARCH_2", "MARCH II", 4.0, 16, 64, 1, 0, 1,
            {{kBD, "x...x...x...x... x...x.....x.x... x...x...x...x... x...x.....x.x..."},
             {kSD, "x.x.x.xxx.x.x.xx x.x.xxxxx.x.x.x. x.x.x.xxx.x.x.xx x.x.xxxxx.x.x.x."},
             {kChh, "..x.x.x.x.x.x.x. x.x.x.x.x.x.x.x. x.x...x.x...x.x. x.x.x.x...x.x.x."}}),
    // 18
    pattern("MARCH_3", "MARCH III", 4.0, 12, 48, 1, 1, 0,
            {{kBD, "x..x..x.xx.."},
             {kSD, "x.xx.xxxxx.x"}}),
    // 19
    pattern("MARCH_4", "MARCH IV", 4.0, 12, 48, 1, 1, 1,
            {{kBD, "x..x..x.xx.."},
             {kSD, "x.xxxxx.xxxx"},
             {kOhh, "..x..x..x..x"},
             {kCym, "x..x..x..x.."}}),
    // 20
    pattern("TANGO", "TANGO", 4.0, 16, 64, 1, 2, 0,
            {{kBD, "x...x...x...x.x."},
             {kSD, "..............x."},
             {kChh, "x...x...x...x..."},
             {kOhh, "..............x."}}),
    // 21
    pattern("HABANERA", "HABANERA", 4.0, 16, 64, 1, 2, 1,
            {{kBD, "x.......x...x..."},
             {kSD, "......x.x....... ..x...x.x....... ......x.x....... ..x...x.x......."},
             {kChh, "x.....x.x....... x.x...x.x....... x.....x.x....... x.x...x.x......."},
             {kOhh, "............x..."}}),
    // 22
    pattern("CHA_CHA", "CHA-CHA", 4.0, 16, 64, 1, 3, 0,
            {{kBD, "x.......x...x..."},
             {kMTom, "x...x...x....... x...x...xxxxx... x...x...x....... x...x...xxxxx..."},
             {kHTom, "............x.x."},
             {kCowbell, "x...x...x.x.x..."},
             {kTamb, "x.x.x.x.x.x.x.x."},
             {kChh, "x.x.x.x.x.x.x.x."}}),
    // 23
    pattern("BAION", "BAION", 4.0, 16, 64, 1, 3, 1,
            {{kBD, "x.....x.x......."},
             {kMTom, "......x.x......."},
             {kHTom, "x..............."},
             {kRim, "....x.......x..."},
             {kCowbell, "x.....x.x......."},
             {kTamb, "x.x.x.x.x.x.x.x."},
             {kChh, "x.x.x.x.x.x.x.x."}}),
    // 24
    pattern("SAMBA", "SAMBA", 4.0, 16, 64, 1, 4, 0,
            {{kBD, "x.....x.x.....x."},
             {kMTom, "......x.x......."},
             {kHTom, "x.............x. ..x............. x.............x. ..x............."},
             {kCowbell, "x...x...x.....x. ..x...x.x....... x...x...x.....x. ..x...x.x......."},
             {kTamb, "..x.x.....x.x... ..x.x.....x.x... ....x.....x.x... ..x.x.....x.x..."},
             {kChh, "..x.x.x...x.x.x."},
             {kOhh, "x.......x......."}}),
    // 25
    pattern("MAMBO", "MAMBO", 4.0, 16, 64, 1, 4, 1,
            {{kBD, "x.......x...x..."},
             {kMTom, "............x.x."},
             {kHTom, "..........x....."},
             {kCowbell, "x...x...x...x..."},
             {kGuiro, "xxx.x.x.xxx.x.x."},
             {kChh, "x.x.x.x.x.x.x.x."}}),
    // 26
    pattern("BEGUINE", "BEGUINE", 4.0, 16, 64, 1, 5, 0,
            {{kBD, "x.......x...x..."},
             {kMTom, "..........x...x."},
             {kHTom, "............x..."},
             {kBongo, "..x...x........."},
             {kClaves, "x.....x.....x... ....x...x....... x.....x.....x... ....x...x......."},
             {kChh, "x.....x.x.x.x.x."},
             {kOhh, "..x............."}}),
    // 27
    pattern("RHUMBA", "RHUMBA", 4.0, 16, 64, 1, 5, 1,
            {{kBD, "x.......x...x..."},
             {kMTom, "............x.x."},
             {kHTom, "..........x....."},
             {kBongo, "......x........."},
             {kClaves, "x.....x.....x... ....x...x....... x.....x.....x... ....x...x......."},
             {kGuiro, "xxx.x.x.xxx.x.x."},
             {kChh, "x.xxx.x.x.x.x.x."}}),
    // 28
    pattern("BOSSA_NOVA_1", "BOSSA-NOVA I", 4.0, 16, 64, 1, 6, 0,
            {{kBD, "x.....x.x.....x."},
             {kRim, "x.....x.....x... ....x.....x..... x.....x.....x... ....x.....x....."},
             {kTamb, "..x.x.....x.x..."},
             {kGuiro, "xxx.x.x.xxx.x.x. xxx.x.x.xxx.x.x. xxx...x.xxx.x.x. xxx.x.x.xxx.x.x."},
             {kChh, "x.x.x.x.x.x.x.x."}}),
    // 29
    pattern("BOSSA_NOVA_2", "BOSSA-NOVA II", 4.0, 16, 64, 1, 6, 1,
            {{kBD, "x.....x.x.....x."},
             {kRim, "x...x.x...x...x. ..x...x...x.x... x...x.x...x...x. ..x...x...x.x..."},
             {kGuiro, "xxx...x.xxx...x. xxx...x.xxx.x.x. xxx...x.xxx...x. xxx.x.x.xxx...x."},
             {kScrHi, "....xx......xx.."},
             {kScrLo, "......xx......xx ......xx......xx ......xx......xx ......xx.......x"},
             {kChh, "x.x.....x.x....."},
             {kCym, "....x.......x..."}}),
    // 30
    pattern("SOUL_1", "SOUL I", 4.0, 16, 64, 1, 7, 0,
            {{kBD, "x...x...x..x...x"},
             {kSD, "....x.......x..."},
             {kHTom, "............xx.."},
             {kCowbell, "x...x...x...x... x...x...x..x.xx. x...x...x...x... x...x...x..x.xx."},
             {kChh, "xx..xx..xx..xx.."},
             {kOhh, "..x...x...x...x."}}),
    // 31
    pattern("SOUL_2", "SOUL II", 4.0, 16, 64, 1, 7, 1,
            {{kBD, "x.....x.x.x...x. x.....x.x.x..x.x x.....x.x.x...x. x.....x.x.x..x.x"},
             {kSD, "....x.......x..."},
             {kScrHi, "....xx.......... .....x......xx.. ....xx......xx.. ....xx......xx.."},
             {kScrLo, "......xx......xx"},
             {kChh, "x.xxx.xxx.xxx.xx x.xxx.xxxx..x..x x.xxx.xxx.xxx.xx x.xxx.xxxx..x..x"},
             {kOhh, "................ ..........x..x.. ................ ..........x..x.."}}),
};

// Every fill-in strikes the bass drum on its first step and rolls down the drums beat by
// beat: snare, high tom, mid tom, low tom.
constexpr std::array<FillIn, 4> kFillIns = {
    fill("FILL_IN_1", "FILL IN 1", 8,
         {{kBD, "x......."},
          {kSD, "xx......"},
          {kHTom, "..xx...."},
          {kMTom, "....xx.."},
          {kLTom, "......xx"}}),
    fill("FILL_IN_2", "FILL IN 2", 16,
         {{kBD, "x..............."},
          {kSD, "xxxx............"},
          {kHTom, "....xxxx........"},
          {kMTom, "........xxxx...."},
          {kLTom, "............xxxx"}}),
    fill("FILL_IN_3", "FILL IN 3", 12,
         {{kBD, "x..........."},
          {kSD, "xxx........."},
          {kHTom, "...xxx......"},
          {kMTom, "......xxx..."},
          {kLTom, ".........xxx"}}),
    fill("FILL_IN_4", "FILL IN 4", 24,
         {{kBD, "x......................."},
          {kSD, "xxxxxx.................."},
          {kHTom, "......xxxxxx............"},
          {kMTom, "............xxxxxx......"},
          {kLTom, "..................xxxxxx"}}),
};

}  // namespace

// Hands out a reference to constant data with static storage, so callers may keep it for the life
// of the program. Nothing is decoded on the call, and the table is ready even during the start-up
// of other static objects.
const std::array<RhythmPattern, 32>& rhythm_pattern_table() { return kRhythmPatterns; }
// The same holds for this reference. The order is that of the identifiers, with 8, 16, 12 and 24
// steps per bar, so the step counts do not rise with the index.
const std::array<FillIn, 4>& fill_in_table() { return kFillIns; }

}  // namespace moravox
