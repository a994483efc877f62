/*
 * Builds the ready-made controller maps in memory and writes them to a folder. Each row gives a
 * brand, a model, device names, a note for the player and tables that pair synth targets with MIDI
 * numbers; the builders merge the tables into one document in which a target has at most one
 * controller. Installing first registers the writer with the store's maintenance code, then asks
 * that code to refresh or rebuild the folder. A target's position in its row decides which number
 * it gets, so reordering a row changes the maps built from it.
 */
#include "midi/factory_maps.hpp"

#include <array>
#include <cerrno>
#include <mutex>
#include <set>
#include <system_error>

#include "store/content_writers.hpp"
#include "store/maintenance.hpp"
#include "util/system_error.hpp"

namespace moravox {

namespace {

// The order is a priority: a controller with fewer than eight knobs takes the front of the row, so
// two knobs reach the digital filter's cutoff and resonance and nothing else.
constexpr std::array<std::string_view, 8> kKnobRow = {"dFilterCutoff", "dFilterReso", "aFilterCutoff", "aFilterReso",
                                                      "env1Attack",    "env1Release", "lfo1Rate",      "modIndex"};
constexpr std::array<std::string_view, 8> kFaderRow = {"osc1Level", "osc2Level", "osc3Level", "osc4Level",
                                                       "osc5Level", "osc6Level", "osc7Level", "osc8Level"};
// Five switches, so a run starting at 34 ends at 38 even when the hardware has more buttons.
constexpr std::array<std::string_view, 5> kButtonRow = {"fxDelayOn", "fxReverbOn", "fxChorusOn", "arpOn", "arpLatch"};
// Shares its switches with kButtonRow. build_pad_map settles the overlap by leaving out a pad
// whose target a controller already drives.
constexpr std::array<std::string_view, 8> kPadRow = {"action:panic", "arpLatch",       "fxDelayOn",   "fxReverbOn",
                                                     "fxChorusOn",   "action:sustain", "action:undo", "arpOn"};
// Pads count up from this note, which puts action:panic on 36 and arpOn on 43.
constexpr std::uint8_t kFirstPad = 36;

// Gives consecutive numbers to the front of a row: kKnobRow with count 4 and first 21 yields
// dFilterCutoff 21, dFilterReso 22, aFilterCutoff 23 and aFilterReso 24. A count above the row's
// length is cut to it. The caller keeps first + count - 1 within MIDI's limit of 127; the highest
// number reached in the catalogue is 116.
template <std::size_t N>
ControllerTable numbered(const std::array<std::string_view, N>& row, std::size_t count, std::uint8_t first) {
  ControllerTable out;
  for (std::size_t i = 0; i < count && i < N; ++i) out.emplace_back(row[i], static_cast<std::uint8_t>(first + i));
  return out;
}
// For hardware whose numbers do not run in sequence: the first number goes to the first target,
// and so on. The list must not be longer than the row, as i indexes it directly; the calls below
// each pass eight numbers for a row of eight.
template <std::size_t N>
ControllerTable listed(const std::array<std::string_view, N>& row, std::initializer_list<std::uint8_t> numbers) {
  ControllerTable out;
  std::size_t i = 0;
  for (std::uint8_t n : numbers) out.emplace_back(row[i++], n);
  return out;
}

ControllerTable knobs(std::uint8_t first, std::size_t count = 8) { return numbered(kKnobRow, count, first); }
ControllerTable faders(std::uint8_t first, std::size_t count = 8) { return numbered(kFaderRow, count, first); }
ControllerTable buttons(std::uint8_t first) { return numbered(kButtonRow, kButtonRow.size(), first); }
// A table with one entry, so that the master fader can be passed beside the other tables.
ControllerTable master(std::uint8_t number) { return {{"level", number}}; }
ControllerTable pad_row() { return numbered(kPadRow, kPadRow.size(), kFirstPad); }

// The Arturia user-preset layout shared by several rows.
ControllerTable arturia_knobs() { return listed(kKnobRow, {74, 71, 76, 77, 93, 18, 19, 16}); }
ControllerTable arturia_faders() { return listed(kFaderRow, {73, 75, 79, 72, 80, 81, 82, 83}); }
// The run breaks after the fourth knob: aFilterReso is on 47 and env1Attack on 62, which is why
// the numbers are listed one by one.
ControllerTable oxygen_pro_knobs() { return listed(kKnobRow, {44, 45, 46, 47, 62, 63, 75, 76}); }

// The brand of the three controllers whose maker's name the library leaves out.
constexpr std::string_view kOtherBrand = "Other";

// These notes are shared, so an edit shows up in each row that passes the same constant. The CC
// numbers in them are plain text that nothing compares with the tables; change both together.
constexpr std::string_view kLaunchkeyMk4Note =
    "Custom Mode 1 (Shift + the first pad selects it). Encoders CC 21-28, faders CC 71-78, master CC 79, pads "
    "36-51. This is the layout the owner plays, so it is the one kept exact.";
constexpr std::string_view kLaunchkeyMk3Note = "Custom Mode 1. Encoders CC 21-28, faders CC 53-60, master CC 61.";
constexpr std::string_view kKeyLabEssentialNote =
    "User preset: knobs CC 74/71/76/77/93/18/19/16, faders CC 73/75/79/72/80/81/82/83, master CC 85. Press USER "
    "first \u2014 the Analog Lab and DAW maps send MCU, not CC.";
constexpr std::string_view kOxygenProNote =
    "Preset 16 (external control): knobs CC 44-47/62/63/75/76, faders CC 32-39, master CC 40. Shift + DAW/PRESET "
    "opens the edit page if a control disagrees.";
constexpr std::string_view kPresetKnobsFadersNote = "Best effort: preset 1: knobs CC 21-28, faders CC 71-78.";

// Tells model sizes apart by the end of the name, so a model name must end in its key count for
// this test to work.
bool ends_with_any(std::string_view text, std::initializer_list<std::string_view> tails) {
  for (std::string_view tail : tails)
    if (text.ends_with(tail)) return true;
  return false;
}

}  // namespace

// Merges the tables in the order given, and the first table to name a target wins: with
// dFilterCutoff on 21 in one table and on 30 in a later one, only 21 is kept. Numbers are not
// compared, so one controller may drive two targets. With no tables the document still has its
// devices and note, but no mappings.
MapDoc build_cc_map(std::string_view brand, std::string_view model, std::vector<std::string> devices,
                    std::string_view note, const std::vector<ControllerTable>& tables) {
  std::vector<Mapping> mappings;
  std::set<std::string_view> taken;
  for (const ControllerTable& table : tables)
    for (const auto& [target, number] : table)
      if (taken.insert(target).second) mappings.push_back(make_mapping(target, number));
  // The model comes before the brand here, the reverse of this function's own parameters. Both are
  // string views, so swapping them would still compile.
  return make_map_doc(model, brand, note, std::move(devices), std::move(mappings));
}

// Builds the controller part first and then appends the pads as notes, so a controller wins over a
// pad for the same target. The knob, fader and master tables share no target with kPadRow, so maps
// made of those keep all eight pads.
MapDoc build_pad_map(std::string_view brand, std::string_view model, std::string_view device, std::string_view note,
                     const std::vector<ControllerTable>& tables, const ControllerTable& pads) {
  MapDoc doc = build_cc_map(brand, model, {std::string(device)}, note, tables);
  // Holds copies rather than views, because doc.mappings grows in the loop below and may move its
  // strings. Only controller targets are entered, so two pads with the same target would both
  // stay.
  std::set<std::string> controller_targets;
  for (const Mapping& m : doc.mappings) controller_targets.insert(m.target);
  for (const auto& [target, number] : pads) {
    if (controller_targets.contains(std::string(target))) continue;
    Mapping m = make_mapping(target, number);
    // Sets a pad apart from a controller of the same number: note 36 and CC 36 are different
    // messages.
    m.kind = "note";
    doc.mappings.push_back(std::move(m));
  }
  return doc;
}

// Returns the whole catalogue, one document for each model. The order of the rows is the order in
// which the files are written.
std::vector<MapDoc> factory_controller_maps() {
  std::vector<MapDoc> out;
  // The number of maps added below, with the loops counted out. It only spares reallocation, so
  // the result stays right if a row is added and this is not changed.
  out.reserve(83);
  auto cc = [&](std::string_view brand, std::string_view model, std::vector<std::string> devices,
                std::string_view note, std::vector<ControllerTable> tables) {
    out.push_back(build_cc_map(brand, model, std::move(devices), note, tables));
  };
  // The pad controllers whose device name is their model.
  auto pads = [&](std::string_view brand, std::string_view model, std::string_view note,
                  std::vector<ControllerTable> tables, const ControllerTable& pad_table) {
    out.push_back(build_pad_map(brand, model, model, note, tables, pad_table));
  };

  for (std::string_view model : {"Launchkey MK4 25", "Launchkey MK4 37", "Launchkey MK4 49", "Launchkey MK4 61",
                                 "Launchkey MK4 88"}) {
    std::vector<ControllerTable> tables = {knobs(21)};
    // Only the larger models get faders and a master. The 37-key map has 16 mappings, eight knobs
    // and eight pads; the 49-key one has 25, with eight faders and the master on top.
    if (ends_with_any(model, {"49", "61", "88"})) {
      tables.push_back(faders(71));
      tables.push_back(master(79));
    }
    pads("Novation", model, kLaunchkeyMk4Note, tables, pad_row());
  }
  pads("Novation", "Launchkey Mini MK4 25", kLaunchkeyMk4Note, {knobs(21)}, pad_row());
  pads("Novation", "Launchkey Mini MK4 37", kLaunchkeyMk4Note, {knobs(21)}, pad_row());
  pads("Novation", "Launchkey MK3 49", kLaunchkeyMk3Note, {knobs(21), faders(53), master(61)}, pad_row());
  pads("Novation", "Launchkey MK3 61", kLaunchkeyMk3Note, {knobs(21), faders(53), master(61)}, pad_row());
  pads("Novation", "Launchkey Mini MK3",
       "Custom Mode 1 on the knobs: CC 21-28. The pads in drum mode play notes 36-43, which reach panic, the "
       "switches and undo.",
       {knobs(21)}, pad_row());
  // Each figure is the start of a run: knobs(13) covers CC 13 to 20 and faders(77) covers 77 to
  // 84.
  cc("Novation", "Launch Control XL", {"Launch Control XL"},
     "Top knob row CC 13-20, faders CC 77-84. The other two knob rows (29-36, 49-56) are free for MIDI Learn.",
     {knobs(13), faders(77)});
  cc("Novation", "Launch Control", {"Launch Control"},
     "Factory template 1: the top knob row sends CC 21-28. The bottom knob row and the pads are free for MIDI Learn.",
     {knobs(21)});
  // Calls the builder directly because the device name differs from the model, which the pads
  // helper would use for both.
  out.push_back(build_pad_map(
      "Novation", "Launchpad Pro MK3", "Launchpad Pro",
      "Programmer mode: the pads send notes, and 36-43 carry panic, the switches and undo. The fader page sends CC "
      "21-28 on its first eight faders.",
      {knobs(21)}, pad_row()));
  // All three rows list the shorter device name as well. Their mappings are identical, so the
  // numbers are the same whichever of them is used.
  for (std::string_view model : {"KeyLab Essential 49", "KeyLab Essential 61", "KeyLab Essential 88"})
    cc("Arturia", model, {std::string(model), "KeyLab Essential"}, kKeyLabEssentialNote,
       {arturia_knobs(), arturia_faders(), master(85)});
  for (std::string_view model : {"KeyLab Essential 49 mk3", "KeyLab Essential 61 mk3"})
    cc("Arturia", model, {std::string(model)}, kKeyLabEssentialNote, {arturia_knobs(), arturia_faders(), master(85)});
  // One map for three sizes: the model names one of them, and the device list carries the others.
  cc("Arturia", "KeyLab 61 MK2", {"KeyLab 61", "KeyLab 49", "KeyLab 88"},
     "User preset: knobs CC 74/71/76/77/93/18/19/16, faders CC 73/75/79/72/80/81/82/83, master CC 85. Pick a user "
     "preset on the unit first; the DAW preset sends MCU, not CC.",
     {arturia_knobs(), arturia_faders(), master(85)});
  cc("Arturia", "MiniLab 3", {"MiniLab 3"},
     "User mode: the eight encoders send CC 74/71/76/77/93/18/19/16. The faders and pads are free for MIDI Learn.",
     {arturia_knobs()});
  cc("Arturia", "MiniLab MK2", {"MiniLab"},
     "User preset 1: the first eight encoders send CC 74/71/76/77/93/18/19/16. The second row is free for MIDI "
     "Learn.",
     {arturia_knobs()});
  // Written out because attack and release come third and fourth here. knobs(76, 4) would put
  // aFilterCutoff on 78 and aFilterReso on 79 instead.
  cc("Arturia", "KeyStep 37", {"KeyStep 37"},
     "The four knobs send CC 76-79 in the default setup: cutoff, resonance, attack and release. Learn the rest from "
     "the panel.",
     {{{"dFilterCutoff", 76}, {"dFilterReso", 77}, {"env1Attack", 78}, {"env1Release", 79}}});
  // The pad table is empty, so this map holds controllers only: encoders on 26 to 33, the fader on
  // 25 and the five switches on 34 to 38.
  out.push_back(build_pad_map(
      "Behringer", "X-Touch Mini", "X-Touch Mini",
      "Layer B (the unit starts on Layer A, whose encoders are CC 1-8 \u2014 those collide with the mod wheel). Press "
      "the Layer button, then this map answers: encoders CC 26-33, fader CC 25, buttons CC 34-41.",
      {knobs(26), master(25), buttons(34)}, {}));
  cc("Behringer", "X-Touch", {"X-Touch"},
     "MC mode off: the eight encoders send CC 26-33, as on the X-Touch Mini's Layer B. Learn the faders from the "
     "panel.",
     {knobs(26)});
  cc("Behringer", "BCR2000", {"BCR2000"},
     "Factory preset 1, encoder group 1: top-row encoders CC 1-8 (group 2 is 9-16, 3 is 17-24, 4 is 25-32). CC 1-3 "
     "double as the mod wheel and VCA controls, so start on group 2 if a knob stutters.",
     {knobs(21)});
  cc("Behringer", "BCF2000", {"BCF2000"},
     "Preset 1: faders CC 1-8, top encoders CC 9-16. CC 1 doubles as the mod wheel, so move the first fader gently.",
     {knobs(9), faders(1)});
  cc("Behringer", "DeepMind 12", {"DeepMind"},
     "Best effort: switch the DeepMind's CC transmit on; its first sliders send CC 21-28. Learn anything else from "
     "the panel.",
     {knobs(21)});
  // Here the five switches fill the button run exactly, from 112 to 116.
  cc("Native Instruments", "Komplete Kontrol A25 / A49 / A61", {"Komplete Kontrol A"},
     "Best effort: MIDI mode (Shift + Plug-in): knobs CC 14-21, transport buttons CC 112-116.",
     {knobs(14), buttons(112)});
  cc("Native Instruments", "Komplete Kontrol S49 / S61 / S88 MK2", {"Komplete Kontrol S"},
     "Best effort: MIDI mode (Shift + Plug-in): the eight knobs send CC 14-21.", {knobs(14)});
  // Shares a device name with the row above. Both use knobs(14), so the two maps agree on the
  // numbers.
  cc("Native Instruments", "Komplete Kontrol S MK3", {"Komplete Kontrol S88 MK3", "Komplete Kontrol S"},
     "Best effort: MIDI mode: the eight knobs send CC 14-21.", {knobs(14)});
  cc("Native Instruments", "Komplete Kontrol M32", {"Komplete Kontrol M32"},
     "Best effort: MIDI mode (Shift + Plug-in): knobs CC 14-21.", {knobs(14)});
  cc("Native Instruments", "Maschine Mikro MK3", {"Maschine Mikro"},
     "Best effort: MIDI mode (Shift + Channel): the controls of the first page send CC 14-21.", {knobs(14)});
  for (std::string_view model : {"Oxygen Pro 25", "Oxygen Pro 49", "Oxygen Pro 61"})
    cc("M-Audio", model, {std::string(model)}, kOxygenProNote, {oxygen_pro_knobs(), faders(32), master(40)});
  cc("M-Audio", "Oxygen Pro Mini", {"Oxygen Pro Mini"}, kOxygenProNote, {oxygen_pro_knobs()});
  cc("M-Audio", "Oxygen 49 MK4", {"Oxygen 49", "Oxygen 61"}, kPresetKnobsFadersNote, {knobs(21), faders(71)});
  cc("M-Audio", "Axiom 49 MK2", {"Axiom"}, "Best effort: preset 1: encoders CC 21-28, faders CC 71-78.",
     {knobs(21), faders(71)});
  cc("Nektar", "Impact LX49+ / LX61+", {"Impact LX"},
     "Best effort: Preset mode, not DAW mode: pots CC 21-28, faders CC 71-78.", {knobs(21), faders(71)});
  cc("Nektar", "Impact LX Mini", {"Impact LX Mini", "LX Mini"}, "Best effort: Preset mode: pots CC 21-28.",
     {knobs(21)});
  cc("Nektar", "Panorama P4 / P6", {"Panorama"},
     "Best effort: Internal mode: encoders CC 21-28, faders CC 71-78.", {knobs(21), faders(71)});
  // The four runs must stay apart, since a number used twice would move two targets: faders 0 to
  // 7, master 8, knobs 16 to 23 and switches 32 to 36.
  cc("Korg", "nanoKONTROL2", {"nanoKONTROL2"},
     "CC mode: hold Set Marker + Cycle while connecting. Sliders CC 0-7, knobs CC 16-23, solo 32-39, mute 48-55, "
     "record 64-71.",
     {knobs(16), faders(0), master(8), buttons(32)});
  cc("Korg", "nanoKONTROL Studio", {"nanoKONTROL Studio"},
     "CC mode, scene 1: sliders CC 0-7, knobs CC 16-23, and CC 8 for the master level.",
     {knobs(16), faders(0), master(8)});
  cc("Korg", "nanoKEY Studio", {"nanoKEY Studio"},
     "Best effort: set the knobs to CC 21-28 in the editor; the pads are free for MIDI Learn.", {knobs(21)});
  // An empty table list is deliberate in rows like this: the controller still gets a map that
  // carries its note, with no mappings in it.
  cc("Korg", "microKEY Air 49", {"microKEY"},
     "A keyboard without knobs or faders: it plays notes and its wheels as they are, so learn what you need from "
     "the panel.",
     {});
  cc("Alesis", "VI49", {"VI49"}, kPresetKnobsFadersNote, {knobs(21), faders(71)});
  // Four knobs take the front half of the knob row: cutoff and resonance of the digital filter on
  // 21 and 22, of the analog-named pair on 23 and 24.
  cc("Alesis", "V49", {"V49"}, "Best effort: the four knobs send CC 21-24.", {knobs(21, 4)});
  cc("Alesis", "Q49 MKII", {"Q49"}, "Best effort: assign the controls to CC 21-28 in the edit mode.", {knobs(21)});
  cc("Roli", "Seaboard Rise 2", {"Seaboard Rise"},
     "MPE controller: switch MPE on in the Final Mixer. Slide is CC 74 (MPE-Y), press is channel pressure, and both "
     "reach the mod matrix per note \u2014 no CC map is needed.",
     {});
  cc("Roli", "Seaboard Block", {"Seaboard Block"},
     "An MPE surface: switch MPE on in the Final Mixer. Strike, glide, slide and press reach the mod matrix per "
     "note, so no CC map is needed.",
     {});
  cc("Roli", "Lightpad Block", {"Lightpad"},
     "An MPE pad: switch MPE on in the Final Mixer. Slide and press reach the mod matrix per note, so no CC map is "
     "needed.",
     {});
  cc("Studiologic", "SL Mixface", {"Mixface"}, "Best effort: the default user set: knobs CC 14-21, faders CC 22-29.",
     {knobs(14), faders(22)});
  cc("Studiologic", "SL88 Grand", {"SL88"},
     "A keyboard with no knobs in its factory program: assign its wheels and pedals with MIDI Learn.", {});
  cc("Studiologic", "Numa Compact 2x", {"Numa Compact"},
     "Best effort: set the control knobs to CC 21-28 in the MIDI menu.", {knobs(21)});
  // Attack follows resonance here, which the knob row cannot express: knobs(2, 3) would put
  // aFilterCutoff on CC 4.
  cc("Doepfer", "Pocket Dial", {"Pocket Dial"},
     "Best effort: bank 1 sends CC 2-4 on its first knobs: cutoff, resonance and attack. CC 1 is left to the mod "
     "wheel.",
     {{{"dFilterCutoff", 2}, {"dFilterReso", 3}, {"env1Attack", 4}}});
  // Stops after osc4Level on CC 4; the other four oscillator levels stay without a controller.
  cc("Doepfer", "Pocket Fader", {"Pocket Fader"},
     "Best effort: the first four faders send CC 1-4 to the first four oscillator levels. CC 1 is also the mod "
     "wheel.",
     {faders(1, 4)});
  cc("Doepfer", "Drehbank", {"Drehbank"},
     "Best effort: the first knob row on CC 1-8. CC 1-3 double as the mod wheel and VCA controls, so move that row "
     "to other numbers if a knob stutters.",
     {knobs(1)});
  cc("CME Pro", "Xkey 37", {"Xkey"},
     "A slim keyboard without knobs: its mod and pitch keys work as they are; learn anything else from the panel.",
     {});
  cc("CME Pro", "UF 80", {"UF 80", "UF80"}, "Best effort: preset 1: the eight knobs send CC 21-28.", {knobs(21)});
  cc("CME Pro", "WIDI Master", {"WIDI"},
     "A wireless bridge with no controls of its own: whatever keyboard is behind it keeps its numbers, so map that "
     "keyboard instead.",
     {});
  cc("IK Multimedia", "iRig Keys 2 Pro", {"iRig Keys 2"}, "Best effort: the four knobs of the first bank send CC 21-24.",
     {knobs(21, 4)});
  cc("IK Multimedia", "iRig Keys I/O 49", {"iRig Keys I/O"}, "Best effort: the first four knobs send CC 21-24.",
     {knobs(21, 4)});
  cc("IK Multimedia", "iRig Keys 2 Mini", {"iRig Keys 2 Mini"},
     "Best effort: the two knobs send CC 21-22: digital cutoff and resonance.", {knobs(21, 2)});
  // Starting at 2 leaves CC 1 to the mod wheel; the eighth target, modIndex, lands on CC 9.
  cc(kOtherBrand, "QuNexus", {"QuNexus"},
     "Best effort: a preset whose key controls send CC 2-9; they drive the eight targets of the knob row.",
     {knobs(2)});
  cc(kOtherBrand, "K-Board Pro 4", {"K-Board"},
     "Best effort: set the keys' controls to CC 2-9 in the editor; they drive the eight targets of the knob row.",
     {knobs(2)});
  // These targets come from the pad and switch rows, but they go through build_cc_map, so
  // controllers drive them here, the two actions included.
  cc(kOtherBrand, "SoftStep 2", {"SoftStep"},
     "A foot controller: its ten keys send CC 1-10. These four are the ones played standing up \u2014 learn "
     "anything else from the panel.",
     {{{"action:sustain", 1}, {"action:panic", 2}, {"fxDelayOn", 3}, {"fxReverbOn", 4}}});
  cc("Expressive E", "Osmose", {"Osmose"},
     "An MPE keyboard: switch MPE on in the Final Mixer. Press and slide reach the mod matrix per note, so no CC map "
     "is needed.",
     {});
  // fxReverbMix and particleMix are in none of the shared rows, so this table has to be written by
  // hand.
  cc("Expressive E", "Touche SE", {"Touche"},
     "The four directions of the touch plate send CC 16-19: cutoff, FM index, reverb mix and particle mix. Set them "
     "so in its editor.",
     {{{"dFilterCutoff", 16}, {"modIndex", 17}, {"fxReverbMix", 18}, {"particleMix", 19}}});
  cc("Roland", "A-49", {"A-49", "A-49 MIDI"}, "Best effort: the two knobs send CC 21-22: digital cutoff and resonance.",
     {knobs(21, 2)});
  cc("Roland", "A-88 MK2", {"A-88MK2", "A-88"}, "Best effort: the eight knobs of the first bank send CC 21-28.",
     {knobs(21)});
  cc("Roland", "A-800 PRO", {"A-800PRO", "A-800"}, "Best effort: a user map with knobs CC 21-28 and faders CC 71-78.",
     {knobs(21), faders(71)});
  cc("Icon Pro Audio", "iKeyboard 6", {"iKeyboard"}, "Best effort: the knobs send CC 21-28.", {knobs(21)});
  cc("Icon Pro Audio", "Platform M+", {"Platform"},
     "Best effort: MIDI mode, not Mackie mode: the channel encoders send CC 16-23.", {knobs(16)});
  cc("Icon Pro Audio", "iControls Pro", {"iControls"}, "Best effort: the knobs send CC 21-28.", {knobs(21)});
  cc("Samson", "Graphite 49", {"Graphite 49", "Graphite"}, kPresetKnobsFadersNote, {knobs(21), faders(71)});
  cc("Samson", "Graphite 61", {"Graphite 61"}, kPresetKnobsFadersNote, {knobs(21), faders(71)});
  // A count of 1 leaves a single mapping, dFilterCutoff on CC 21.
  cc("Samson", "Carbon 49", {"Carbon"}, "Best effort: the single knob sends CC 21.", {knobs(21, 1)});
  cc("Miditech", "i2 Control 49", {"i2 Control"}, kPresetKnobsFadersNote, {knobs(21), faders(71)});
  cc("Miditech", "i2 Control 25", {"i2 Control 25"}, "Best effort: preset 1: knobs CC 21-28.", {knobs(21)});
  cc("Miditech", "Midistart 49", {"Midistart"},
     "Best effort: a plain keyboard without assignable knobs: play it, and learn its wheels from the panel.", {});
  cc("Worlde", "EasyControl.9", {"EasyControl"}, "Best effort: knobs CC 21-28, faders CC 71-78.",
     {knobs(21), faders(71)});
  cc("Worlde", "Panda 49", {"Panda"}, "Best effort: the knobs send CC 21-28.", {knobs(21)});
  cc("Worlde", "Kong 49", {"Kong"}, "Best effort: the knobs send CC 21-28.", {knobs(21)});
  return out;
}

// Creates the folder if needed and returns how many maps were written. Only a problem with the
// folder itself is an error; a map that cannot be written is left out of the count, so a result
// below the catalogue's size means some files failed.
std::expected<std::size_t, std::string> write_factory_midi_maps(const std::filesystem::path& factory_folder) {
  std::error_code ec;
  std::filesystem::create_directories(factory_folder, ec);
  if (ec) return std::unexpected(system_error_text(ec.value()));
  // Refuses a path that cannot be confirmed as a folder before the first map is written.
  if (!std::filesystem::is_directory(factory_folder, ec)) return std::unexpected(system_error_text(ENOTDIR));
  std::size_t written = 0;
  // One failed file does not stop the rest; the loop goes on with the next map.
  for (const MapDoc& doc : factory_controller_maps())
    if (write_midi_map_file(factory_folder, doc, doc.brand)) ++written;
  return written;
}

// Hands the writer to the store side once per process. Threads that arrive together wait until the
// registration is done, so on return the writer is in place for each of them.
void register_factory_map_writer() {
  static std::once_flag once;
  std::call_once(once, [] { register_controller_maps_writer(write_factory_midi_maps); });
}

// Registers the writer before calling into the store, so callers need no set-up step of their own.
// IfStale takes the ensure path; any other mode rebuilds. The count or error text of the chosen
// call is passed on unchanged.
std::expected<std::size_t, std::string> install_factory_midi_maps(FactoryInstall mode) {
  register_factory_map_writer();
  if (mode == FactoryInstall::IfStale) return ensure_factory_midi_maps();
  return rebuild_factory_midi_maps();
}

}  // namespace moravox
