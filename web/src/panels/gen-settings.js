// The ambient generator's settings as the page keeps them ("moravox.genMusic"), its eleven
// layers, and the key display's texts.
import { clampSeed } from './seed.js';
import { textKeys } from '../i18n.js';

export const GEN_STORE_KEY = 'genMusic';
export const LAYER_COUNT = 11;

// key, strip name, long name (both English keys), whether a patch can play it; in the order of the settings' lists.
export const GEN_LAYERS = textKeys([
  ['pad', 'Pads', 'Pads', true],
  ['voice', 'Voices', 'Voices', true],
  ['bass', 'Bass', 'Bass', true],
  ['drone', 'Drone', 'Drone', false],
  ['seq', 'Plucks', 'Sequence (plucks)', true],
  ['glass', 'Glass', 'Glass ticks', true],
  ['metal', 'Metal', 'Metal strikes', true],
  ['bell', 'Bells', 'Bells', true],
  ['wind', 'Wind', 'Wind', false],
  ['fx', 'Chorus', 'Chorus / flanger', false],
  ['revM', 'Reverb', 'Reverb (music)', false],
]).map(([key, strip, long, patch], index) => ({ key, strip, long, patch, meter: index <= 8, send: index <= 8 }));

export const GEN_DEFAULT_MIX = [110, 120, 90, 150, 10, 10, 20, 2, 40, 120, 45];

export function defaultGenSettings() {
  return {
    on: false,
    seed: 12345,
    autoMinutes: 0,
    syncTempo: false,
    tempoRatio: 0.5,
    syncDaw: false,
    volume: 60,
    mood: 10,
    mix: [...GEN_DEFAULT_MIX],
    mute: Array(LAYER_COUNT).fill(false),
    norev: Array(LAYER_COUNT).fill(false),
    revMs: 5000,
    light: false,
    sea: true,
    patches: Array(LAYER_COUNT).fill(''),
  };
}

const isObject = (v) => v !== null && typeof v === 'object' && !Array.isArray(v);

function elevenOf(list, defaults) {
  const src = Array.isArray(list) ? list : [];
  return defaults.map((d, i) => (i < src.length && typeof src[i] === typeof d
    && (typeof d !== 'number' || Number.isFinite(src[i])) ? src[i] : d));
}

// The settings from what the store held (anything at all), laid over the defaults.
export function loadGenSettings(stored) {
  const defaults = defaultGenSettings();
  if (!isObject(stored)) return defaults;
  const s = { ...defaults };
  for (const [k, v] of Object.entries(stored)) {
    // Only known keys with values of their kind: the backend refuses a settings object of
    // the wrong shape.
    if (!(k in defaults)) continue;
    if (Array.isArray(defaults[k]) ? Array.isArray(v) : typeof v === typeof defaults[k]) s[k] = v;
  }
  for (const k of ['mix', 'mute', 'norev', 'patches']) s[k] = elevenOf(s[k], defaults[k]);
  for (const k of ['seed', 'autoMinutes', 'tempoRatio', 'volume', 'mood', 'revMs']) {
    if (!Number.isFinite(s[k])) s[k] = defaults[k];
  }
  s.seed = clampSeed(s.seed);
  // The reverb length travels as an unsigned integer.
  s.revMs = Math.min(12000, Math.max(500, Math.round(s.revMs / 500) * 500));
  return s;
}

// The settings "Reset mix" puts back.
export const MIX_KEYS = ['mix', 'mute', 'norev', 'revMs', 'light', 'sea'];

const US = ['C', 'C#', 'D', 'D#', 'E', 'F', 'F#', 'G', 'G#', 'A', 'A#', 'B'];
const FR = ['DO', 'DO#', 'RÉ', 'RÉ#', 'MI', 'FA', 'FA#', 'SOL', 'SOL#', 'LA', 'LA#', 'SI'];
export const MODE_NAMES = [
  ['dorian', 'dorien'], ['aeolian', 'éolien'], ['lydian', 'lydien'], ['mixolydian', 'mixolydien'],
  ['minor pentatonic', 'pentatonique mineure'], ['major pentatonic', 'pentatonique majeure'],
  ['phrygian', 'phrygien'], ['ionian', 'ionien'], ['harmonic minor', 'mineur harmonique'],
  ['lydian dominant', 'lydien dominant'], ['hirajoshi', 'hirajoshi'], ['whole tone', 'par tons'],
  ['in sen', 'in sen'], ['double harmonic', 'double harmonique'],
];

// The key display's three lines from a `gen` status: US root and mode, French root and
// mode, the tempo. An unknown mode shows the root alone.
export function genKeyLines(st) {
  const pc = ((Math.trunc(Number(st.root) || 0) % 12) + 12) % 12;
  const mode = Number.isInteger(st.mode) ? MODE_NAMES[st.mode] : undefined;
  const line = (name, m) => (m ? `${name} ${m}` : name);
  return [line(US[pc], mode?.[0]), line(FR[pc], mode?.[1]), `${Math.round(Number(st.bpm) || 0)} BPM`];
}

// A layer's meter from its level in dB: nothing below -40 dB, 12 dB the top of the meter.
export function meterFromDb(level) {
  const db = Number(level);
  if (typeof level !== 'number' || !Number.isFinite(db) || db < -40) return 0;
  return 10 ** ((db - 12) / 20);
}
