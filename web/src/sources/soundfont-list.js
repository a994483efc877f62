// The page's one copy of the SoundFont list (the `soundfont_list` reply), shared by the
// SoundFont browser, the Settings dialog's SoundFonts row and the composer's Sound
// selector, and the preset references they build.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';

let kept = null; // null until a read was made

function cleanList(reply) {
  return Array.isArray(reply) ? reply.filter((f) => f && typeof f === 'object') : [];
}

// A fresh read always asks the backend and replaces the kept list; a failure shows its
// text and keeps an empty list.
export async function readSoundFontList() {
  try {
    kept = cleanList(await invokeCommand('soundfont_list'));
  } catch (err) {
    kept = [];
    showStatus(String(err));
  }
  return kept;
}

// The kept list (an empty one included) once any read was made, else a fresh read.
export function cachedSoundFontList() {
  return kept === null ? readSoundFontList() : Promise.resolve(kept);
}

export function keptSoundFontList() {
  return kept;
}

export function forgetSoundFontListForTests() {
  kept = null;
}

// "sf:{file}|{bank}:{program}", numbers in decimal.
export function presetReference(file, bank, program) {
  return `sf:${file}|${bank}:${program}`;
}

// The file part of a reference: after "sf:" up to its last "|" (all of it without one).
export function fileOfReference(ref) {
  if (typeof ref !== 'string' || !ref.startsWith('sf:')) return '';
  const rest = ref.slice(3);
  const bar = rest.lastIndexOf('|');
  return bar < 0 ? rest : rest.slice(0, bar);
}

// "{bank}:{program}" with the program in three digits.
export function presetNumberText(bank, program) {
  return `${bank}:${String(program).padStart(3, '0')}`;
}
