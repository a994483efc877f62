// The seed of the composing panels: a 32-bit number, typed or rolled.

export const SEED_MAX = 4294967295;

// The seed field's rule: floored, within 0..2^32-1, anything not a number gives 0.
export function clampSeed(v) {
  const n = typeof v === 'number' ? v : Number(String(v ?? '').trim() === '' ? NaN : v);
  if (!Number.isFinite(n)) return Number.isNaN(n) ? 0 : (n > 0 ? SEED_MAX : 0);
  return Math.min(SEED_MAX, Math.max(0, Math.floor(n)));
}

export function randomSeed() {
  const a = new Uint32Array(1);
  globalThis.crypto.getRandomValues(a);
  return a[0];
}
