// The categories and moods the library's dialogs offer, shown as they are (untranslated).
export const CATEGORIES = ['Pad', 'Ambient', 'Cinematic', 'Bass', 'Lead', 'Keys', 'Piano', 'Pluck', 'Bells', 'Arp',
  'FX', 'SoundFX', 'Strings', 'Textures', 'Sequence', 'Brass', 'Organ', 'Vocal', 'Drums', 'Guitar'];

export const MOODS = ['Bright', 'Dark', 'Warm', 'Cold', 'Evolving', 'Static', 'Playful', 'Serious', 'Calm',
  'Aggressive', 'Dreamy', 'Gritty', 'Cinematic', 'Organic', 'Soft'];
