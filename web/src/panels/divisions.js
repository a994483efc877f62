// The note values of the tempo-synced controls, in the engine's order and lengths. The LFOs
// and the echo index the 24 sync divisions (fastest first: 0 is a 1/64 triplet, 10 an eighth,
// 23 eight bars); the arpeggiator and the sequencer index the 18 step lengths (slowest
// first: 0 is 64', 10 a sixteenth). Each row: the label shown, then the length in beats as
// numerator and denominator (a quarter note is one beat).
import { textKeys } from '../i18n.js';

export const SYNC_DIVISIONS = textKeys([
  ['1/64T', 1, 24], ['1/64', 1, 16], ['1/64.', 3, 32], ['1/32T', 1, 12], ['1/32', 1, 8], ['1/32.', 3, 16],
  ['1/16T', 1, 6], ['1/16', 1, 4], ['1/16.', 3, 8], ['1/8T', 1, 3], ['1/8', 1, 2], ['1/8.', 3, 4],
  ['1/4T', 2, 3], ['1/4', 1, 1], ['1/4.', 3, 2], ['1/2T', 4, 3], ['1/2', 2, 1], ['1/2.', 3, 1],
  ['1/1T', 8, 3], ['1/1', 4, 1], ['1/1.', 6, 1], ['2 bars', 8, 1], ['4 bars', 16, 1], ['8 bars', 32, 1],
]);

export const STEP_DIVISIONS = textKeys([
  ["64'", 32, 1], ["32'", 16, 1], ["24'", 12, 1], ["16'", 8, 1], ["12'", 6, 1], ["8'", 4, 1],
  ['1/1', 4, 1], ['1/2', 2, 1], ['1/4', 1, 1], ['1/8', 1, 2], ['1/16', 1, 4], ['1/32', 1, 8],
  ['1/1T', 8, 3], ['1/2T', 4, 3], ['1/4T', 2, 3], ['1/8T', 1, 3], ['1/16T', 1, 6], ['1/32T', 1, 12],
]);

// [index, label] pairs for a select.
export const divisionChoices = (table) => table.map(([label], i) => [i, label]);

export const divisionBeats = (table, index) => {
  const row = table[index];
  return row ? row[1] / row[2] : NaN;
};
