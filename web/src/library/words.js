// The categories and moods the library's dialogs offer, shown as they are (untranslated),
// and the page texts of the save and move dialogs and the details pane, listed for the
// translation tables.
export const CATEGORIES = ['Pad', 'Ambient', 'Cinematic', 'Bass', 'Lead', 'Keys', 'Piano', 'Pluck', 'Bells', 'Arp',
  'FX', 'SoundFX', 'Strings', 'Textures', 'Sequence', 'Brass', 'Organ', 'Vocal', 'Drums', 'Guitar'];

export const MOODS = ['Bright', 'Dark', 'Warm', 'Cold', 'Evolving', 'Static', 'Playful', 'Serious', 'Calm',
  'Aggressive', 'Dreamy', 'Gritty', 'Cinematic', 'Organic', 'Soft'];

export const LIBRARY_TEXT_KEYS = [
  // Save patch
  'Save patch', 'Save {name} (overwrites your patch)',
  'Save {name} as your own copy (factory patches are not changed)', 'Save your patch', 'Name', 'My Patch',
  'Users folder', 'New folder…', 'New sub-folder', 'New folder', 'Create', 'Folder {name} created', 'Mood',
  'Cancel', 'Save', 'Saved {name}',
  // Move to category
  'Move to another category', 'Category', 'Move',
  // Details
  'Click a patch to see its details.', 'Details', 'No cover', 'Soundbank: {bank}', 'by {author}',
  '★ Favourite', '☆ Not a favourite', 'Favourite', 'Complexity', 'Complexity: {n} of 5', 'Oscillators', 'Filters',
  'FM and ring modulation', 'Effects', 'Arpeggiator, sequencer and motion', 'none', 'Noise', 'Digital', 'Analog',
  'FM · algorithm {n}', 'Ring modulator', 'DX7 6-operator FM (OSC 8)', 'Chorus', 'Flanger', 'Phaser', 'Distortion',
  'Lo-Fi', 'Delay', 'Reverb', 'Rotary', 'Tremolo', 'Vibrato', 'Wah', 'Vovizozer', 'Guitar Rig',
  'Particle (granular)', 'Analog drive', 'Arpeggiator · {mode}', 'Sequencer · {name}', 'Sequencer',
  '{n} LFO(s) moving the sound', '{n} modulation route(s)',
];
