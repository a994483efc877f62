// Where the panel modules put their group builders. The frame builds whatever is
// registered here, in the order of its own table, so a panel that does not exist yet is
// simply absent. A builder takes the patch and gives a group element, or (for the effect
// groups) a list of [key, element] pairs.
const builders = { top: new Map(), bottom: new Map() };

export const TOP_ORDER = ['osc', 'fm', 'ring', 'mixer', 'analog', 'vcf', 'vca', 'mod', 'spectrum'];
export const BOTTOM_ORDER = ['arp', 'seq', 'classical', 'ambient', 'final', 'effects'];

export function registerGroupBuilder(row, key, builder) {
  builders[row].set(key, builder);
}

export function groupBuilders(row) {
  const order = row === 'top' ? TOP_ORDER : BOTTOM_ORDER;
  return order.filter((k) => builders[row].has(k)).map((k) => [k, builders[row].get(k)]);
}

// Oscillator level displays {index, setLevel} registered by the oscillator group.
export const oscLevelDisplays = [];

// Redraws the oscillators' on and solo marks; filled in by the oscillator panels.
export let refreshOscMarks = () => {};
export function setRefreshOscMarks(fn) { refreshOscMarks = fn; }
