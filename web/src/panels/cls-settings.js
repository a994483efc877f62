// The classical composer's settings as the page keeps them ("moravox.clsMusic"), the ten
// orchestra sections, and the reading of what an older page version stored.
import { clampSeed } from './seed.js';
import { textKeys } from '../i18n.js';

export { SEED_MAX, clampSeed, randomSeed } from './seed.js';

export const CLS_STORE_KEY = 'clsMusic';
export const SECTION_COUNT = 10;

// key, strip name, long name (both English keys), colour; in the order of the settings' lists.
export const CLS_SECTIONS = [
  ['strings', textKeys('Strings'), textKeys('Violins, violas, cellos'), '#6fa8ff'],
  ['basses', textKeys('Basses'), textKeys('Double basses'), '#3f6fd8'],
  ['woodwinds', textKeys('Winds'), textKeys('Woodwinds'), '#5fd69b'],
  ['brass', textKeys('Brass'), textKeys('Brass'), '#ffb340'],
  ['piano', textKeys('Piano'), textKeys('Piano'), '#e8e6df'],
  ['perc', textKeys('Perc.'), textKeys('Timpani, bass drum and marimba'), '#ff7a5c'],
  ['harp', textKeys('Harp'), textKeys('Harp and harpsichord'), '#b98cff'],
  ['choir', textKeys('Choir'), textKeys('Choir'), '#ff8fc7'],
  ['mallets', textKeys('Mallets'), textKeys('Glockenspiel, celesta'), '#66e0e8'],
  ['cymbals', textKeys('Cymb.'), textKeys('Cymbals'), '#e6d24f'],
].map(([key, strip, long, colour]) => ({ key, strip, long, colour }));

export const DEFAULT_MIX = [55, 130, 70, 55, 170, 35, 160, 55, 80, 100];
export const DEFAULT_SOUND_SET = 'Timbres of Heaven.sf3';

export function defaultClsSettings() {
  return {
    on: false,
    style: 3,
    ensemble: 2,
    seed: 2024,
    autoMinutes: 0,
    syncTempo: false,
    tempoRatio: 1,
    syncDaw: false,
    volume: 70,
    mix: [...DEFAULT_MIX],
    mute: Array(SECTION_COUNT).fill(false),
    solo: Array(SECTION_COUNT).fill(false),
    pan: Array(SECTION_COUNT).fill(0.5),
    reverb: 100,
    reverbOn: true,
    patches: Array(SECTION_COUNT).fill(''),
    soundSet: DEFAULT_SOUND_SET,
  };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

// A six-entry list of the first versions, widened to the eight sections they grew into.
function widenSix(list, fill, doubleFirst) {
  if (!Array.isArray(list) || list.length !== 6) return list;
  const [a, b, c, d, e, f] = list;
  return [a, doubleFirst ? a : fill, b, c, fill, d, e, f];
}

// Ten entries: the stored ones where they exist and have the kind of the default.
function tenOf(list, defaults) {
  const src = Array.isArray(list) ? list : [];
  return defaults.map((d, i) => (i < src.length && typeof src[i] === typeof d
    && (typeof d !== 'number' || Number.isFinite(src[i])) ? src[i] : d));
}

const OLD_SOUND_SETS = /default orchestra|vsco/i;

// The settings from what the store held (anything at all), laid over the defaults.
export function loadClsSettings(stored) {
  const defaults = defaultClsSettings();
  if (!isObject(stored)) return defaults;
  const s = { ...defaults };
  for (const [k, v] of Object.entries(stored)) {
    // Only keys the settings know, and only values of their kind: a broken store must not
    // give the backend a settings object it refuses.
    if (!(k in defaults)) continue;
    if (Array.isArray(defaults[k]) ? Array.isArray(v) : typeof v === typeof defaults[k]) s[k] = v;
  }
  s.mix = tenOf(widenSix(s.mix, 100, true), defaults.mix);
  s.mute = tenOf(widenSix(s.mute, false, true), defaults.mute);
  s.patches = tenOf(widenSix(s.patches, '', false), defaults.patches);
  s.solo = tenOf(s.solo, defaults.solo);
  s.pan = tenOf(s.pan, defaults.pan);
  s.reverbOn = stored.reverbOn !== false;
  for (const k of ['style', 'ensemble', 'seed', 'autoMinutes', 'tempoRatio', 'volume', 'reverb']) {
    if (!Number.isFinite(s[k])) s[k] = defaults[k];
  }
  s.seed = clampSeed(s.seed);
  // Style and ensemble travel as unsigned integers.
  s.style = Math.max(0, Math.trunc(s.style));
  s.ensemble = Math.max(0, Math.trunc(s.ensemble));
  if (OLD_SOUND_SETS.test(s.soundSet)) s.soundSet = DEFAULT_SOUND_SET;
  if (!Array.isArray(stored.solo)) {
    for (const k of ['style', 'ensemble', 'soundSet']) s[k] = defaults[k];
    s.mix = [...defaults.mix];
    s.mute = [...defaults.mute];
  }
  return s;
}

// A section sounds muted when it is, or when another section is soloed and it is not.
export function sectionSilenced(settings, i) {
  if (settings.mute[i]) return true;
  return settings.solo.some(Boolean) && !settings.solo[i];
}
