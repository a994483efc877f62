// The progression tables of the four styles: for each style one table for a major and one
// for a minor key, sixteen lists of progression strings each, strings in pick order.
// Identical lists are stored once and shared between tables.
#include "classical/theory.hpp"

namespace moravox::classical {
namespace {

using std::string_view_literals::operator""sv;

// Slot 0 of the Baroque major row of kTables. Strings in every slot 0 list start on the tonic and
// hold two groups split by a bar sign. The array takes its size from the initialiser and the span
// in kTables takes it from the array, so no count needs changing when a string is added. Keep the
// comma after each entry: two neighbouring sv literals would join into one string and still
// compile.
constexpr std::string_view kList0[] = {
    "I | V7 I"sv,
    "I IV | V I"sv,
    "I V6 | I IV"sv,
    "I V43 | I6 V"sv,
    "I - V - | I -"sv,
    "I | viih7 I6"sv,
    "I viio6 | I6 V"sv,
    "I | I+ IV"sv,
};
constexpr std::string_view kList1[] = {
    "V7 | I"sv,
    "V | V7 I"sv,
    "IV V | I"sv,
    "viih7 | I"sv,
};
// A numeral after a slash names the chord being approached. In C major, viio65/ii is built on C
// sharp and leads to D minor, and the V after it is G.
constexpr std::string_view kList2[] = {
    "vi ii | V I"sv,
    "IV viio6 | iii vi"sv,
    "I6 IV | ii V"sv,
    "viio65/ii | ii V"sv,
    "IV+ | V I"sv,
};
// Every string here stops on V, a half cadence, while each one in kList4 goes on to I. Compare "IV
// | V" here with "IV V7 | I" there. An edit that changes the last chord removes that difference.
constexpr std::string_view kList3[] = {
    "ii6 | V"sv,
    "IV | V"sv,
    "IV6 | V"sv,
    "vi ii6 | V"sv,
    "viih7 | V"sv,
};
// In "I64 V7 | I" the bass of I64 is already the fifth of the key (G in C major), so the chord
// leans on the V7 that follows and belongs directly before it.
constexpr std::string_view kList4[] = {
    "ii6 V7 | I"sv,
    "IV V7 | I"sv,
    "I64 V7 | I"sv,
    "ii65 V | I"sv,
    "viih7 | I"sv,
};
// No string ends on the tonic, and this holds for the slot 5 list of every table.
constexpr std::string_view kList5[] = {
    "I IV | vi ii"sv,
    "I vi | IV ii"sv,
    "I IV | viio iii"sv,
    "I | viih7/V V"sv,
};
// From slot 6 on, strings have four groups, except in slot 10, which goes back to two. All eight
// tables keep this split, so a list can be reused only in a slot of the same length. The first
// string is a chain of fifths: in C major it gives E7 Am, A7 Dm, D7 G, G7 C. Tokens with an @
// occur only in slot 6 lists and always open their group.
constexpr std::string_view kList6[] = {
    "V7/vi vi | V7/ii ii | V7/V V | V7 I"sv,
    "I6 viio6 | vi6 V6 | IV6 iii6 | ii6 V"sv,
    "@vi i iv | V7 i | @ii iv V | i V"sv,
    "viih7/V | V | viih7/vi | vi"sv,
    "V7/IV IV | viih7/V V | V7/vi vi | V7/ii ii"sv,
};
// All strings end on V7, so the dominant is still unresolved at the end. In C major, viih7/V
// stands on F sharp, a half step below the G it leads to.
constexpr std::string_view kList7[] = {
    "V | V7 | V | V7"sv,
    "I64 V | I64 V | V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
};
constexpr std::string_view kList8[] = {
    "I64 V7 | I | IV V7 | I"sv,
    "viih7 | I | IV V7 | I"sv,
};
constexpr std::string_view kList9[] = {
    "I | IV V7 | I IV | I"sv,
    "I | viih7 | I64 V7 | I"sv,
    "I | I+ | IV | I"sv,
};
// Five of these strings are also in kList0 but in a different order. Since order counts, the two
// lists can't be merged.
constexpr std::string_view kList10[] = {
    "I - V - | I -"sv,
    "I IV | V I"sv,
    "I | V7 I"sv,
    "I V6 | I IV"sv,
    "I V43 | I6 V"sv,
    "I I6 | IV V"sv,
};
// The second string is also written out in kList6. The copies are separate, so an edit to one
// leaves the other as it was.
constexpr std::string_view kList11[] = {
    "vi ii | V I | IV viio | iii vi"sv,
    "I6 viio6 | vi6 V6 | IV6 iii6 | ii6 V"sv,
    "V7/IV IV | V7/V V | V7/vi vi | V7/ii ii"sv,
    "I V6 | vi iii6 | IV I6 | IV V"sv,
    "IV viio | iii vi | ii V | I IV"sv,
    "iih7 | V7 | viih7 | I"sv,
};
// Shared by slot 12 of the Baroque, Classical and Romantic major rows, so an edit here changes
// three styles. To change one style alone, give it an array of its own and put that in its row.
// With a single string, every pick gives the same progression.
constexpr std::string_view kList12[] = {
    "I | V | vi | IV"sv,
};
// Serves two different slots: 13 in Baroque and Classical major, and 7 in Cinematic major. An edit
// has to suit both places.
constexpr std::string_view kList13[] = {
    "IV | V | IV | V"sv,
};
// Strings in the slot 14 list of every table end on the tonic; here the second one rests on it for
// two groups.
constexpr std::string_view kList14[] = {
    "IV | I | IV | I"sv,
    "I64 | V7 | I | I"sv,
};
// kList45 starts with these same eight strings in the same order and adds two more. It is a
// separate copy, so a change meant for both styles must be made twice.
constexpr std::string_view kList15[] = {
    "I | I | V | V"sv,
    "I | IV | V | I"sv,
    "I | vi | ii6 | V"sv,
    "I | I6 | IV | V"sv,
    "I | V6 | vi | IV"sv,
    "I | I | IV | V"sv,
    "I - | viih7 - | I6 - | V -"sv,
    "I | I+ | IV | V"sv,
};
// Matches kList0 string by string for a minor key; for example "I | I+ IV" becomes "i | III+ VI".
// V keeps its capital because it is a major chord in minor too: in C minor it has B natural, not B
// flat.
constexpr std::string_view kList16[] = {
    "i | V7 i"sv,
    "i iv | V i"sv,
    "i V6 | i iv"sv,
    "i V43 | i6 V"sv,
    "i - V - | i -"sv,
    "i | viih7 i6"sv,
    "i viio6 | i6 V"sv,
    "i | III+ VI"sv,
};
constexpr std::string_view kList17[] = {
    "V7 | i"sv,
    "V | V7 i"sv,
    "iv V | i"sv,
    "viih7 | i"sv,
};
// The first string falls by fifths without leaving the key: in C minor, Fm Bb, Eb Ab.
constexpr std::string_view kList18[] = {
    "iv VII | III VI"sv,
    "VI iio | V i"sv,
    "i6 iv | iio V"sv,
    "viio65/iv | iv V"sv,
    "iv+ | V i"sv,
};
constexpr std::string_view kList19[] = {
    "iv6 | V"sv,
    "iio6 | V"sv,
    "iv | V"sv,
    "VI iv6 | V"sv,
    "viih7 | V"sv,
};
constexpr std::string_view kList20[] = {
    "iio6 V7 | i"sv,
    "iv V7 | i"sv,
    "i64 V7 | i"sv,
    "iio65 V | i"sv,
    "viih7 | i"sv,
};
constexpr std::string_view kList21[] = {
    "i iv | VII III"sv,
    "i iv | VI iio"sv,
    "i VI | iv iio"sv,
    "i | viih7/V V"sv,
};
// In C minor the first string gives C7 Fm, F7 Bb, Bb7 Eb, Eb7 Ab: each target's root becomes the
// root of the next dominant. The first three strings are also written out in kList27.
constexpr std::string_view kList22[] = {
    "V7/iv iv | V7/VII VII | V7/III III | V7/VI VI"sv,
    "i v6 | iv6 V | VI iv6 | V -"sv,
    "i6 viio6 | VI6 V6 | iv6 III6 | iio6 V"sv,
    "viih7/V | V | viih7/iv | iv"sv,
    "iih7 | V7 | viih7 | i"sv,
};
constexpr std::string_view kList23[] = {
    "V | V7 | V | V7"sv,
    "i64 V | i64 V | V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
};
constexpr std::string_view kList24[] = {
    "i64 V7 | i | iv V7 | i"sv,
    "viih7 | i | iv V7 | i"sv,
};
constexpr std::string_view kList25[] = {
    "i | iv V7 | i iv | I"sv,
    "i | viih7 | i64 V7 | i"sv,
    "i | III+ | VI | i"sv,
};
constexpr std::string_view kList26[] = {
    "i - V - | i -"sv,
    "i iv | V i"sv,
    "i | V7 i"sv,
    "i V6 | i iv"sv,
    "i V43 | i6 V"sv,
    "i i6 | iv V"sv,
};
// None of these strings ends on the tonic. The last has the same four chords as the last string of
// kList22, but there viih7 comes before i and here it comes after.
constexpr std::string_view kList27[] = {
    "iv VII | III VI | iio V | i iv"sv,
    "i v6 | iv6 V | VI iv6 | V -"sv,
    "V7/iv iv | V7/VII VII | V7/III III | V7/VI VI"sv,
    "i6 viio6 | VI6 V6 | iv6 III6 | iio6 V"sv,
    "i VII | VI V | iv III | iio V"sv,
    "iih7 | V7 | i | viih7"sv,
};
// The minor counterpart of kList12, shared in the same way by slot 12 of the Baroque, Classical
// and Romantic minor rows.
constexpr std::string_view kList28[] = {
    "i | VI | III | VII"sv,
};
// Used in slot 13 of Baroque and Classical minor and in slot 7 of Cinematic minor.
constexpr std::string_view kList29[] = {
    "iv | V | iv | V"sv,
};
constexpr std::string_view kList30[] = {
    "iv | i | iv | i"sv,
    "i64 | V7 | i | i"sv,
};
// Both v and V occur. In C minor the small v has B flat and the capital V has B natural, which
// pulls to the tonic; the strings with viih7 and N6 use the capital.
constexpr std::string_view kList31[] = {
    "i | i | v | v"sv,
    "i | iv | v | i"sv,
    "i | VI | iv | v"sv,
    "i | iio6 | v | i"sv,
    "i | III | iv | v"sv,
    "i | i | VI | v"sv,
    "i - | viih7 - | i6 - | V -"sv,
    "i | N6 | i64 | V"sv,
};
// With fifteen strings this is the longest list, while the shortest have one. A pick must
// therefore use the size of the returned span and not a fixed count. In "I | IV64 I" the bass
// stays on the tonic throughout, C in C major.
constexpr std::string_view kList32[] = {
    "I | V65"sv,
    "I | V65 I"sv,
    "I V65 | I V43"sv,
    "I | ii65 V7"sv,
    "I V6 | vi iii6"sv,
    "I | IV64 I"sv,
    "I - V43 - | I6 - IV -"sv,
    "I | V7/IV IV"sv,
    "I IV | V65 I"sv,
    "I | I V7"sv,
    "I | I+ IV"sv,
    "I I+ | IV V65"sv,
    "I | viih7 I6"sv,
    "I | viih7/V V7"sv,
    "I viio6 | I V65"sv,
};
// Unlike kList1, not every string reaches the tonic: "V43 I6 | V7 -" and "V | V7" stop on the
// dominant.
constexpr std::string_view kList33[] = {
    "V7 | I"sv,
    "V65 | V65 I"sv,
    "V43 I6 | V7 -"sv,
    "V | V7"sv,
    "ii65 | V7 I"sv,
    "V+ | I"sv,
    "viih7 | I"sv,
    "V7 | I I6"sv,
};
constexpr std::string_view kList34[] = {
    "IV V6 | vi I6"sv,
    "ii V | vi IV"sv,
    "IV I6 | ii6 -"sv,
    "vi ii | V/V V"sv,
    "I6 IV | ii V/V"sv,
    "V/vi vi | V/V V"sv,
    "ii7 | V7 I6"sv,
    "viio65/ii | ii V"sv,
    "IV+ | V V7"sv,
    "viih7/V | V I6"sv,
};
constexpr std::string_view kList35[] = {
    "ii6 | V"sv,
    "IV | V"sv,
    "IV I64 | V"sv,
    "V/V | V"sv,
    "ii6 V/V | V"sv,
    "vi ii6 | V"sv,
    "I6 IV | V"sv,
    "viih7 | V"sv,
    "ii65 | V"sv,
    "viih7/V | V7"sv,
};
// Groups of one string need not have equally many tokens: "ii6 - I64 V7 | I" has four in the first
// and one in the second.
constexpr std::string_view kList36[] = {
    "ii6 V7 | I"sv,
    "I64 V7 | I"sv,
    "IV V7 | I"sv,
    "ii65 V7 | I"sv,
    "ii6 - I64 V7 | I"sv,
    "IV ii6 | V7 I"sv,
    "viih7 | I"sv,
    "V+ | I"sv,
    "ii65 V+ | I"sv,
};
constexpr std::string_view kList37[] = {
    "I IV | vi ii"sv,
    "I vi | IV ii"sv,
    "I V6 | vi ii"sv,
    "I | vi ii"sv,
    "I | viih7/V V"sv,
    "I I+ | IV ii"sv,
};
constexpr std::string_view kList38[] = {
    "@vi i iv | V | @ii i iv | V"sv,
    "V7/vi vi | V7/ii ii | V7/V V | V/V V"sv,
    "@ii i V65 | i V | @vi V65 i | iv V"sv,
    "@vi i | V65 i | @IV V65/IV IV | ii65 V"sv,
    "@iii i iv6 | V | @vi i iv | V7"sv,
};
constexpr std::string_view kList39[] = {
    "V | V7 | V | V7"sv,
    "IV64 | V | viih7/V V | V7"sv,
    "V | ii65 V | viih7/V V | V7"sv,
    "I64 V | I64 V | V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
    "V | V+ | V | V7"sv,
};
// The second and third strings end on V7. Apart from kList54, the slot 8 lists of the other tables
// end on the tonic.
constexpr std::string_view kList40[] = {
    "I64 V7 | I | I64 V7 | I"sv,
    "I IV | I64 V7 | I IV | I64 V7"sv,
    "I | IV V7 | I | IV V7"sv,
    "viih7 | I | IV V7 | I"sv,
};
// The second string carries a line falling by half steps: in C major, B flat in V7/IV, A in IV, A
// flat in iv and G in I64. Swapping IV and iv would break it.
constexpr std::string_view kList41[] = {
    "I | IV64 I | IV V7 | I"sv,
    "I V7/IV | IV iv | I64 V7 | I"sv,
    "I | ii65 V7 | I | I"sv,
    "I IV | I V7 | I | I"sv,
    "I | I+ | IV | I"sv,
    "I64 | viih7 I | IV V7 | I"sv,
    "I | viih7 | I64 V7 | I"sv,
};
// Shared by slot 10 of the Classical and Romantic major rows; kList43 is shared by the same two
// rows in slot 11.
constexpr std::string_view kList42[] = {
    "I | V7 I"sv,
};
// The roots go down the scale in fifths: in C major, A D, G C, F B, E A.
constexpr std::string_view kList43[] = {
    "vi ii | V I | IV viio | iii vi"sv,
};
constexpr std::string_view kList44[] = {
    "IV | I | IV | I"sv,
    "I64 | V7 | I | I"sv,
    "IV | iv | I | I"sv,
    "I | viih7 | I | I"sv,
};
constexpr std::string_view kList45[] = {
    "I | I | V | V"sv,
    "I | IV | V | I"sv,
    "I | vi | ii6 | V"sv,
    "I | I6 | IV | V"sv,
    "I | V6 | vi | IV"sv,
    "I | I | IV | V"sv,
    "I - | viih7 - | I6 - | V -"sv,
    "I | I+ | IV | V"sv,
    "I | viih7/V | V | V7"sv,
    "I | ii65 | V7 | I64"sv,
};
constexpr std::string_view kList46[] = {
    "i | V65"sv,
    "i | V65 i"sv,
    "i V65 | i V43"sv,
    "i | iio65 V7"sv,
    "i | iv6 V"sv,
    "i - V43 - | i6 - iv -"sv,
    "i | viih7 i"sv,
    "i iv | V65 i"sv,
    "i | III+ VI"sv,
    "i | iih7 V7"sv,
    "i | iih7 i"sv,
    "i viio65 | i V43"sv,
};
// N6 is the major chord on the lowered second degree with its third in the bass: D flat major over
// F in C minor. The minor tables write N6 where the Romantic major table writes bII.
constexpr std::string_view kList47[] = {
    "V7 | i"sv,
    "V65 | V65 i"sv,
    "V43 i6 | V7 -"sv,
    "V | V7"sv,
    "iio65 | V7 i"sv,
    "viih7 | i"sv,
    "N6 | V7 i"sv,
};
constexpr std::string_view kList48[] = {
    "iv V6 | VI i6"sv,
    "iv V | VI iv"sv,
    "iv i6 | iio6 -"sv,
    "VI iio6 | V/V V"sv,
    "i6 iv | iio V/V"sv,
    "viio65/iv | iv V"sv,
    "iih7 | V7 i6"sv,
    "iv+ | V i"sv,
    "viih7/V | V i6"sv,
};
constexpr std::string_view kList49[] = {
    "iio6 | V"sv,
    "iv | V"sv,
    "iv6 | V"sv,
    "iv i64 | V"sv,
    "VI iio6 | V"sv,
    "N6 | V"sv,
    "viih7 | V"sv,
    "iih7 | V"sv,
};
constexpr std::string_view kList50[] = {
    "iio6 V7 | i"sv,
    "i64 V7 | i"sv,
    "iv V7 | i"sv,
    "iio65 V7 | i"sv,
    "N6 V7 | i"sv,
    "iv iio6 | V7 i"sv,
    "viih7 | i"sv,
    "iih7 V7 | i"sv,
};
constexpr std::string_view kList51[] = {
    "i iv | VI iio"sv,
    "i VI | iv iio"sv,
    "i iv | VII III"sv,
    "i | viih7/V V"sv,
};
constexpr std::string_view kList52[] = {
    "@iv i iv | V | @VII V65 I | V7/III III"sv,
    "V7/iv iv | V7/VII VII | V7/III III | V7/V V"sv,
    "@iv i V65 | i V | @v V65 i | iv V"sv,
    "@VI V65 I | IV V7 | @iv V65 i | iio65 V"sv,
    "viih7/iv | iv | viih7/V | V7"sv,
    "i | viih7 | @III V7/vi vi | V7 i"sv,
    "iih7 | V7 | i | viih7/V V7"sv,
};
constexpr std::string_view kList53[] = {
    "V | V7 | V | V7"sv,
    "iv6 | V | viih7/V V | V7"sv,
    "V | iio65 V | viih7 V | V7"sv,
    "i64 V | i64 V | V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
};
constexpr std::string_view kList54[] = {
    "i64 V7 | i | i64 V7 | i"sv,
    "i iv | i64 V7 | i iv | i64 V7"sv,
    "i | iv V7 | i | N6 V7"sv,
    "viih7 | i | iv V7 | i"sv,
};
constexpr std::string_view kList55[] = {
    "i | iv64 i | iv V7 | i"sv,
    "i | N6 | i64 V7 | I"sv,
    "i iv | i V7 | i | I"sv,
    "i | iio65 V7 | i | I"sv,
    "i | III+ | VI | i"sv,
    "i64 | viih7 i | iv V7 | i"sv,
};
// Shared by slot 10 of the Classical and Romantic minor rows, as kList57 is by slot 11.
constexpr std::string_view kList56[] = {
    "i | V7 i"sv,
};
constexpr std::string_view kList57[] = {
    "iv VII | III VI | iio V | i iv"sv,
};
constexpr std::string_view kList58[] = {
    "iv | i | iv | i"sv,
    "i64 | V7 | i | i"sv,
    "VI | iv | i | i"sv,
    "i | viih7 | i | i"sv,
};
// The first seven strings equal those of kList31. The iih7 string then comes in between, which
// moves the N6 string from eighth to ninth place.
constexpr std::string_view kList59[] = {
    "i | i | v | v"sv,
    "i | iv | v | i"sv,
    "i | VI | iv | v"sv,
    "i | iio6 | v | i"sv,
    "i | III | iv | v"sv,
    "i | i | VI | v"sv,
    "i - | viih7 - | i6 - | V -"sv,
    "i | iih7 | V7 | i"sv,
    "i | N6 | i64 | V"sv,
    "i | III+ | VI | V"sv,
};
constexpr std::string_view kList60[] = {
    "I | iii"sv,
    "I | V65/vi vi"sv,
    "I | I+"sv,
    "I | bVI"sv,
    "I | ii7"sv,
    "I | IV"sv,
    "I IVM7 | I V65/ii"sv,
    "I | vi"sv,
    "I | bII"sv,
    "I | viih7 I6"sv,
    "I iv+ | I6 V"sv,
    "I | viih7/V V7"sv,
};
constexpr std::string_view kList61[] = {
    "IV | V7"sv,
    "ii65 | V7"sv,
    "IV iv6 | V"sv,
    "vi | V7"sv,
    "V+ | I"sv,
    "viih7 | I"sv,
    "bII | V7"sv,
};
// Ger6 appears only in the Romantic tables. In C major it holds A flat and F sharp, which both
// move by a half step to G, so a dominant or I64 follows it naturally.
constexpr std::string_view kList62[] = {
    "IV iv | iii vi"sv,
    "ii65 | Ger6 -"sv,
    "vi IV | ii65 viih7/V"sv,
    "IV | iv6 -"sv,
    "V7/ii ii | V7/V -"sv,
    "viih7/ii | ii V"sv,
    "bVI+ | V"sv,
    "IV+ | V7"sv,
};
constexpr std::string_view kList63[] = {
    "IV iv | V"sv,
    "ii65 | V"sv,
    "IV | V7"sv,
    "vi ii65 | V"sv,
    "iv6 | V"sv,
    "Ger6 | V"sv,
    "viih7 | V"sv,
    "bII | V"sv,
};
// The fourth string ends on V7, while the others here end on I.
constexpr std::string_view kList64[] = {
    "ii7 V7 | I"sv,
    "iv6 V7 | I"sv,
    "Ger6 V7 | I"sv,
    "IV iv | I64 V7"sv,
    "viih7/V I64 | V7 I"sv,
    "ii65 V7 | I"sv,
    "viih7 | I"sv,
    "V+ | I"sv,
    "bII V7 | I"sv,
};
constexpr std::string_view kList65[] = {
    "I iii | IV ii7"sv,
    "I | vi ii"sv,
    "I V/vi | vi ii"sv,
    "I | viih7/V V"sv,
};
constexpr std::string_view kList66[] = {
    "@bVI I IV | V7 I | @iii i iv | V7 -"sv,
    "I | V7/ii ii | V7/iii iii | V7/IV IV"sv,
    "@bIII I | ii65 V7 | @bVI I IV | ii65 V7"sv,
    "vi | IV | ii65 | V+"sv,
    "viih7/ii | ii | viih7/iii | iii"sv,
    "bVI | viih7/V | V | I"sv,
};
constexpr std::string_view kList67[] = {
    "V | V7 | V | V7"sv,
    "iv6 | V | viih7/V V | V7"sv,
    "Ger6 | I64 | V | V7"sv,
    "IV | V/V | I64 V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
};
constexpr std::string_view kList68[] = {
    "IV iv | I64 V7 | I IV | I"sv,
    "I | IV iv | I | I"sv,
    "viih7 | I | IV V7 | I"sv,
};
constexpr std::string_view kList69[] = {
    "I | IV | iv | I"sv,
    "I | iv6 | I64 V7 | I"sv,
    "I IV | iv I | IV iv | I"sv,
    "I | bVI | iv | I"sv,
    "I | I+ | IV | I"sv,
    "I | viih7 | I64 V7 | I"sv,
};
// The Romantic major row has this list in slot 13 instead of the shared kList13. Its strings end
// on V/V, V+ or V7/V, not on a plain V.
constexpr std::string_view kList70[] = {
    "ii | V7/iii iii | IV | V/V"sv,
    "vi | IV | ii65 | V+"sv,
    "IV | V/V | vi | V7/V"sv,
};
constexpr std::string_view kList71[] = {
    "IV | iv | I | I"sv,
    "I64 | V7 | I | I"sv,
    "I | viih7 | I | I"sv,
};
constexpr std::string_view kList72[] = {
    "I | I | IV | I"sv,
    "I | V | vi | IV"sv,
    "I | IV | I6 | V"sv,
    "I | ii6 | V | I"sv,
    "I | vi | IV | V"sv,
    "I - | viih7 - | I6 - | V -"sv,
    "I | bVI | bII | V"sv,
    "I | I+ | IV | V"sv,
    "I | iv | I | V"sv,
};
constexpr std::string_view kList73[] = {
    "i | iv"sv,
    "i | VI"sv,
    "i | III"sv,
    "i | VII"sv,
    "i | iio65"sv,
    "i | V7/iv iv"sv,
    "i iv | VI V65/III"sv,
    "i | viih7 i6"sv,
    "i | III+ VI"sv,
    "i | iih7 V7"sv,
};
constexpr std::string_view kList74[] = {
    "iv | V7"sv,
    "iio65 | V7"sv,
    "VI | V7"sv,
    "N6 | V7"sv,
    "viih7 | i"sv,
    "iih7 | i"sv,
};
constexpr std::string_view kList75[] = {
    "iv VI | III VI"sv,
    "VI iv | N6 -"sv,
    "iv | Ger6 -"sv,
    "VI | iio65 viih7/V"sv,
    "viih7/iv | iv V"sv,
    "iih7 | V7 i"sv,
};
constexpr std::string_view kList76[] = {
    "iv | V"sv,
    "VI | V"sv,
    "N6 | V"sv,
    "iv6 | V"sv,
    "Ger6 | V"sv,
    "iio65 | V"sv,
    "viih7 | V"sv,
};
// The last two strings differ only in the V7: "iih7 V7 | i" goes through the dominant, "iih7 | i"
// goes straight to the tonic.
constexpr std::string_view kList77[] = {
    "N6 V7 | i"sv,
    "iv V7 | i"sv,
    "Ger6 V7 | i"sv,
    "iio65 V7 | i"sv,
    "VI iio65 | V7 i"sv,
    "viih7/V i64 | V7 i"sv,
    "viih7 | i"sv,
    "iih7 V7 | i"sv,
    "iih7 | i"sv,
};
constexpr std::string_view kList78[] = {
    "i VI | iv iio"sv,
    "i | iv VII"sv,
    "i III | iv iio"sv,
    "i | viih7/V V"sv,
};
constexpr std::string_view kList79[] = {
    "@VI I IV | V7 I | @iv i iv | V7 -"sv,
    "i | V7/iv iv | V7/VII VII | V7/III III"sv,
    "@III I | ii65 V7 | @VI I IV | ii65 V7"sv,
    "iv | VI | iio65 | V7"sv,
    "viih7/iv | iv | viih7/V | V7"sv,
    "N6 | viih7 | i64 | V7"sv,
};
constexpr std::string_view kList80[] = {
    "V | V7 | V | V7"sv,
    "iv6 | V | viih7/V V | V7"sv,
    "Ger6 | i64 | V | V7"sv,
    "VI | N6 | i64 V | V7"sv,
    "viih7/V | V | viih7/V | V7"sv,
};
constexpr std::string_view kList81[] = {
    "iv | i64 V7 | i iv | i"sv,
    "i | iv | i | i"sv,
    "viih7 | i | iv V7 | i"sv,
};
constexpr std::string_view kList82[] = {
    "i | iv | i | I"sv,
    "i | iv6 | i64 V7 | I"sv,
    "i iv | i iv | N6 V7 | i"sv,
    "i | VI | iv | I"sv,
    "i | III+ | VI | i"sv,
    "i | viih7 | i64 V7 | i"sv,
};
constexpr std::string_view kList83[] = {
    "iv | V7/VI VI | iio65 | V"sv,
    "VI | iv | N6 | V"sv,
    "iv | V/V | VI | V7"sv,
};
constexpr std::string_view kList84[] = {
    "iv | i | iv | i"sv,
    "i64 | V7 | i | i"sv,
    "i | viih7 | i | i"sv,
};
constexpr std::string_view kList85[] = {
    "i | i | iv | i"sv,
    "i | VI | III | v"sv,
    "i | iv | v | i"sv,
    "i | iio6 | v | i"sv,
    "i | III | VI | iv"sv,
    "i - | viih7 - | i6 - | V -"sv,
    "i | N6 | i64 | V"sv,
};
// Numerals count from the scale of the key. B flat major is bVII in C major but plain VII in C
// minor, so only the major tables have flat signs.
constexpr std::string_view kList86[] = {
    "I | V"sv,
    "I | IV"sv,
    "I | vi"sv,
    "I | bVII"sv,
};
constexpr std::string_view kList87[] = {
    "vi | IV"sv,
    "IV | V"sv,
    "bVI | bVII"sv,
};
constexpr std::string_view kList88[] = {
    "vi | IV"sv,
    "IV | V"sv,
};
constexpr std::string_view kList89[] = {
    "IV | V"sv,
    "bVI | bVII"sv,
    "ii | V"sv,
};
constexpr std::string_view kList90[] = {
    "IV V | I"sv,
    "bVI bVII | I"sv,
    "IV iv | I"sv,
};
constexpr std::string_view kList91[] = {
    "I | vi"sv,
};
// Fills both slot 6 and slot 11 of the Cinematic major row, so an edit shows up in two places of
// one table.
constexpr std::string_view kList92[] = {
    "vi | IV | I | V"sv,
};
// Fills slots 8 and 9 of the Cinematic major row. The minor row has separate lists there, kList106
// and kList107.
constexpr std::string_view kList93[] = {
    "IV | iv | I | I"sv,
};
constexpr std::string_view kList94[] = {
    "I | V"sv,
};
// Starts with the one string of kList12, which the other three major rows use in slot 12.
constexpr std::string_view kList95[] = {
    "I | V | vi | IV"sv,
    "I | IV | vi | V"sv,
    "I | bVII | IV | I"sv,
    "I | iii | vi | IV"sv,
    "vi | IV | I | V"sv,
    "I | V6 | vi | IV"sv,
    "I | bVI | bVII | I"sv,
    "IV | I6 | V | vi"sv,
    "I | I+ | vi | IV"sv,
    "I | viih7 I6 | IV | V"sv,
};
constexpr std::string_view kList96[] = {
    "IV | V | IV | V"sv,
    "vi | IV | V | V"sv,
    "IV | V | vi | V"sv,
    "bVI | bVII | bVI | bVII"sv,
    "I+ | IV | V | V"sv,
};
constexpr std::string_view kList97[] = {
    "IV | iv | I | I"sv,
    "IV | I | IV | I"sv,
    "bVI | bVII | I | I"sv,
    "I64 | V7 | I | I"sv,
};
// In "I | i | IV | iv" each major chord turns minor by lowering its third: in C major, E to E
// flat, then A to A flat.
constexpr std::string_view kList98[] = {
    "I | I | IV | IV"sv,
    "vi | vi | IV | IV"sv,
    "I | I | bVI | bVI"sv,
    "I | V | vi | IV"sv,
    "I | i | IV | iv"sv,
    "I | IV | I | V"sv,
    "I | vi | ii | V"sv,
    "I - | viih7 - | I6 - | V -"sv,
};
constexpr std::string_view kList99[] = {
    "i | VI"sv,
    "i | III"sv,
    "i | iv"sv,
    "i | VII"sv,
};
constexpr std::string_view kList100[] = {
    "III | VII"sv,
    "iv | V"sv,
    "VI | VII"sv,
};
constexpr std::string_view kList101[] = {
    "VI | VII"sv,
    "iv | VI"sv,
};
constexpr std::string_view kList102[] = {
    "iv | V"sv,
    "VI | V"sv,
    "VI | VII"sv,
};
constexpr std::string_view kList103[] = {
    "VI VII | i"sv,
    "iv V | i"sv,
    "iv VII | i"sv,
};
// Fills slots 5 and 10 of the Cinematic minor row, which both take two-group strings.
constexpr std::string_view kList104[] = {
    "i | VI"sv,
};
// Fills slots 6 and 11 of the Cinematic minor row, as kList92 does in the major row.
constexpr std::string_view kList105[] = {
    "VI | III | VII | V"sv,
};
constexpr std::string_view kList106[] = {
    "iv | i | iv | i"sv,
};
constexpr std::string_view kList107[] = {
    "VI | iv | i | i"sv,
};
constexpr std::string_view kList108[] = {
    "i | VI | III | VII"sv,
    "i | VI | iv | V"sv,
    "i | VI | VII | i"sv,
    "i | iv | VI | VII"sv,
    "i | III | VII | iv"sv,
    "VI | VII | i | i"sv,
    "i | VI | III | V"sv,
    "i | VII | VI | VII"sv,
    "i | III+ | VI | V"sv,
    "i | viih7 i6 | VI | VII"sv,
};
constexpr std::string_view kList109[] = {
    "VI | VII | VI | VII"sv,
    "iv | VI | VII | VII"sv,
    "iv | V | VI | V"sv,
    "VI | VII | iv | V"sv,
    "iih7 | V | VI | VII"sv,
};
constexpr std::string_view kList110[] = {
    "VI | iv | i | i"sv,
    "iv | i | iv | i"sv,
    "VI | VII | i | i"sv,
    "i64 | V7 | i | i"sv,
};
constexpr std::string_view kList111[] = {
    "i | i | VI | VI"sv,
    "i | i | iv | iv"sv,
    "VI | VI | i | i"sv,
    "i | v | VI | iv"sv,
    "i | iv | v | i"sv,
    "i | III | VI | v"sv,
    "i | iio6 | v | i"sv,
    "i - | viih7 - | i6 - | V -"sv,
};

// [style][minor][list]
constexpr std::span<const std::string_view> kTables[4][2][16] = {
    {  // Baroque
        {kList0, kList1, kList2, kList3, kList4, kList5, kList6, kList7, kList8, kList9, kList10, kList11, kList12, kList13, kList14, kList15},  // major
        {kList16, kList17, kList18, kList19, kList20, kList21, kList22, kList23, kList24, kList25, kList26, kList27, kList28, kList29, kList30, kList31},  // minor
    },
    {  // Classical
        {kList32, kList33, kList34, kList35, kList36, kList37, kList38, kList39, kList40, kList41, kList42, kList43, kList12, kList13, kList44, kList45},  // major
        {kList46, kList47, kList48, kList49, kList50, kList51, kList52, kList53, kList54, kList55, kList56, kList57, kList28, kList29, kList58, kList59},  // minor
    },
    {  // Romantic
        {kList60, kList61, kList62, kList63, kList64, kList65, kList66, kList67, kList68, kList69, kList42, kList43, kList12, kList70, kList71, kList72},  // major
        {kList73, kList74, kList75, kList76, kList77, kList78, kList79, kList80, kList81, kList82, kList56, kList57, kList28, kList83, kList84, kList85},  // minor
    },
    {  // Cinematic
        {kList86, kList87, kList88, kList89, kList90, kList91, kList92, kList13, kList93, kList93, kList94, kList92, kList95, kList96, kList97, kList98},  // major
        {kList99, kList100, kList101, kList102, kList103, kList104, kList105, kList29, kList106, kList107, kList104, kList105, kList108, kList109, kList110, kList111},  // minor
    },
};

}  // namespace

// Returns a view of static constant data, so nothing is copied or allocated and the view stays
// valid for the whole run. No list in the tables is empty, so an empty result means that style or
// list was out of range; a caller must test for it before it picks by size.
std::span<const std::string_view> progression_list(std::uint8_t style, bool minor, std::size_t list) {
  // Both numbers are unsigned, so upper limits are enough. The 4 must match the first dimension of
  // kTables, and kProgressionLists must not exceed its last, 16, or the lookup below could read
  // past a row.
  if (style >= 4 || list >= kProgressionLists) return {};
  // For example, style 1, major, list 12 gives kList12, and style 3, minor, list 7 gives kList29,
  // each with one string.
  return kTables[style][minor ? 1 : 0][list];
}

}  // namespace moravox::classical
