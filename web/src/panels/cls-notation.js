// The now-playing texts of the classical panel: the key in US and French notation, the
// movement line and the chord line, from the `cls` status of a meters reply.
import { translate, textKeys } from '../i18n.js';

const US_MAJOR = ['C', 'Db', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'Ab', 'A', 'Bb', 'B'];
const US_MINOR = ['C', 'C#', 'D', 'Eb', 'E', 'F', 'F#', 'G', 'G#', 'A', 'Bb', 'B'];
const FR_MAJOR = ['DO', 'RÉb', 'RÉ', 'MIb', 'MI', 'FA', 'FA#', 'SOL', 'LAb', 'LA', 'SIb', 'SI'];
const FR_MINOR = ['DO', 'DO#', 'RÉ', 'MIb', 'MI', 'FA', 'FA#', 'SOL', 'SOL#', 'LA', 'SIb', 'SI'];

export const SECTION_KINDS = textKeys(['Theme 1', 'Transition', 'Theme 2', 'Closing', 'Development', 'Retransition',
  'Recapitulation', 'Coda', 'Ritornello', 'Episode', 'Trio', 'Variation', 'Introduction', 'Build', 'Climax',
  'Outro', 'Middle section']);
const TRANSLATED_TITLES = new Set(textKeys(['Epic', 'Elegy', 'Adventure']));
const NUMERALS = ['I', 'II', 'III', 'IV', 'V', 'VI', 'VII', 'VIII', 'IX', 'X'];

const pc = (v) => ((Math.trunc(Number(v) || 0) % 12) + 12) % 12;
const minorOf = (v) => v === true || v === 1;

// The key of one notation: 'us' or 'fr'.
export function keyName(tonic, minor, notation) {
  const m = minorOf(minor);
  if (notation === 'fr') return `${(m ? FR_MINOR : FR_MAJOR)[pc(tonic)]} ${m ? 'mineur' : 'majeur'}`;
  return `${(m ? US_MINOR : US_MAJOR)[pc(tonic)]} ${m ? 'minor' : 'major'}`;
}

// The two key lines; while playing in a local key other than the home key it follows "→".
export function keyLines(st, playing) {
  const local = playing && (pc(st.localTonic) !== pc(st.tonic) || minorOf(st.localMinor) !== minorOf(st.minor));
  return ['us', 'fr'].map((n) => keyName(st.tonic, st.minor, n)
    + (local ? `  → ${keyName(st.localTonic, st.localMinor, n)}` : ''));
}

export function movementLine(st, playing) {
  const n = Math.max(0, Math.trunc(Number(st.movement) || 0));
  const title = typeof st.kind === 'string' ? st.kind : '';
  let line = `${NUMERALS[n % 10]}. ${TRANSLATED_TITLES.has(title) ? translate(title) : title}`;
  if (playing) {
    const kind = SECTION_KINDS[Math.trunc(Number(st.section) || 0)];
    if (kind) line += ` · ${translate(kind)}`;
  }
  return line;
}

export function chordLine(st, playing) {
  const bpm = `${Math.round(Number(st.bpm) || 0)} BPM`;
  if (!playing) return bpm;
  const chord = typeof st.chord === 'string' && st.chord ? st.chord : '—';
  const bar = translate('bar {n}', { n: Math.trunc(Number(st.bar) || 0) });
  return `${chord} · ${bar}/${Math.trunc(Number(st.bars) || 0)} · ${bpm}`;
}
