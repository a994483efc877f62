// Value arithmetic shared by every control: unit positions, step rounding, the value
// texts, the reset values, the send coalescer and the knob glow colour. No document here,
// so all of it runs under node's test runner as well.
import { initialPatch } from './initial-patch.js';

export const clamp = (v, lo, hi) => Math.min(hi, Math.max(lo, v));

function finite(v, fallback = 0) {
  const n = Number(v);
  return Number.isFinite(n) ? n : fallback;
}

// Rounds to the nearest multiple of step counted from zero, and trims float dust.
export function roundToStep(value, step) {
  if (!(step > 0)) return value;
  const r = Math.round(value / step) * step;
  return Number(r.toFixed(10));
}

export function clampToRange(value, range) {
  let v = finite(value, range.min);
  if (range.step > 0) v = roundToStep(v, range.step);
  return clamp(v, range.min, range.max);
}

export function unitOf(value, range) {
  const span = range.max - range.min;
  if (!(span > 0)) return 0;
  return clamp((finite(value, range.min) - range.min) / span, 0, 1);
}

export function valueOfUnit(u, range) {
  const v = range.min + clamp(finite(u), 0, 1) * (range.max - range.min);
  return clampToRange(v, range);
}

function fixed(n, decimals) {
  const text = n.toFixed(decimals);
  return /^-0(\.0+)?$/.test(text) ? text.slice(1) : text;
}

export function formatValue(value, range = { min: 0, max: 1 }, kind = 'plain') {
  const min = finite(range?.min, 0);
  const max = finite(range?.max, 1);
  const v = clamp(finite(value, min), Math.min(min, max), Math.max(min, max));
  if (range?.step > 0) return String(Number(roundToStep(v, range.step).toFixed(6)) || 0);
  switch (kind) {
    case 'cutoff': {
      const f = 20 * Math.pow(1000, clamp(v / 128, 0, 1));
      if (f >= 1000) return `${fixed(f / 1000, f < 10000 ? 2 : 1)} kHz`;
      return `${Math.round(f)} Hz`;
    }
    case 'pct':
      return `${fixed(Math.round(v), 0)} %`;
    case 'bpm':
      return `${String(Math.round(v * 10) / 10)} BPM`;
    case 'time':
      return v < 1 ? `${fixed(Math.round(v * 1000), 0)} ms` : `${fixed(v, 2)} s`;
    case 'hz':
      if (v >= 1000) return `${fixed(v / 1000, 2)} kHz`;
      return `${fixed(v, v < 10 ? 2 : 0)} Hz`;
    case 'db':
      if (v <= 0.00001) return '\u2212\u221e dB';
      return `${fixed(20 * Math.log10(v), 1)} dB`;
    case 'gaindb': {
      const r = Math.round(v * 10) / 10;
      return `${r > 0 ? '+' : ''}${fixed(r, 1)} dB`;
    }
    default: {
      const span = Math.abs(max - min);
      return fixed(v, span >= 50 ? 0 : span >= 5 ? 1 : 2);
    }
  }
}

const DEFAULTS = {
  algorithm: 1, modIndex: 1, ringAmount: 0, level: 64, pan: 0.5, analog: 0, finalGain: 1,
  globalPitch: 0, bendRange: 2, tuningRoot: 0, particleMix: 0, particleSize: 0.5,
  particleDensity: 0.5, particleSpread: 0.5, particlePitch: 0.5, noise1Level: 0,
  noise1Pan: 0.5, noise2Level: 0, noise2Pan: 0.5, vcaOscsLevel: 128, vcaLevel: 128,
  vcaInitialLevel: 0, vcaLfo3Amount: 0, vcaVelocityEnv: 64, vcaPolyat: 0, dFilterCutoff: 128,
  dFilterReso: 0, dFilterMorph: 0, dFilterEnvAmt: 0, dFilterLfoAmt: 0, dFilterKeytrack: 0,
  dFilterLevel: 64, aFilterCutoff: 128, aFilterReso: 0, aFilterPreDrive: 16, aFilterEnvAmt: 0,
  aFilterLfoAmt: 0, aFilterKeytrack: 100,
};

const lowerFirst = (s) => s.charAt(0).toLowerCase() + s.slice(1);
const numberOrNothing = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

export function defaultOf(name, patch = initialPatch) {
  if (typeof name !== 'string') return undefined;
  if (Object.prototype.hasOwnProperty.call(DEFAULTS, name)) return DEFAULTS[name];
  const indexed = /^(osc|env)(\d+)([A-Za-z]\w*)$/.exec(name);
  if (indexed) {
    const list = indexed[1] === 'osc' ? patch?.oscs : patch?.envs;
    if (!Array.isArray(list) || list.length === 0) return undefined;
    const record = list[Number(indexed[2]) - 1] ?? list[0];
    return numberOrNothing(record?.[lowerFirst(indexed[3])]);
  }
  const fx = /^fx([A-Za-z]\w*)$/.exec(name);
  if (fx) return numberOrNothing(patch?.fx?.[lowerFirst(fx[1])]);
  return undefined;
}

// At most one pending (name, value); sent when the timer fires or on flushNow.
export function makeCoalescer(delayMs, send) {
  let pending = null;
  let timer = null;
  const fire = () => {
    timer = null;
    if (!pending) return;
    const { name, value } = pending;
    pending = null;
    send(name, value);
  };
  return {
    push(name, value) {
      pending = { name, value };
      if (timer === null) timer = setTimeout(fire, delayMs);
    },
    flushNow() {
      if (timer !== null) clearTimeout(timer);
      timer = null;
      fire();
    },
    get pending() { return pending; },
  };
}

// ---- glow colour ---------------------------------------------------------------

const STOPS = [[0, '#155EC4'], [0.22, '#1E9BFF'], [0.42, '#8FD0FF'], [0.49, '#FFC46B'],
  [0.6, '#FF8A2B'], [1, '#57E39B']];

const toLinear = (c) => (c <= 0.04045 ? c / 12.92 : Math.pow((c + 0.055) / 1.055, 2.4));
const toGamma = (c) => (c <= 0.0031308 ? 12.92 * c : 1.055 * Math.pow(c, 1 / 2.4) - 0.055);

export function hexToOklab(hex) {
  const n = parseInt(hex.slice(1), 16);
  const r = toLinear(((n >> 16) & 255) / 255);
  const g = toLinear(((n >> 8) & 255) / 255);
  const b = toLinear((n & 255) / 255);
  const l = Math.cbrt(0.4122214708 * r + 0.5363325363 * g + 0.0514459929 * b);
  const m = Math.cbrt(0.2119034982 * r + 0.6806995451 * g + 0.1073969566 * b);
  const s = Math.cbrt(0.0883024619 * r + 0.2817188376 * g + 0.6299787005 * b);
  return [0.2104542553 * l + 0.7936177850 * m - 0.0040720468 * s,
    1.9779984951 * l - 2.4285922050 * m + 0.4505937099 * s,
    0.0259040371 * l + 0.7827717662 * m - 0.8086757660 * s];
}

export function oklabToHex([L, a, b]) {
  const l = (L + 0.3963377774 * a + 0.2158037573 * b) ** 3;
  const m = (L - 0.1055613458 * a - 0.0638541728 * b) ** 3;
  const s = (L - 0.0894841775 * a - 1.2914855480 * b) ** 3;
  const rgb = [4.0767416621 * l - 3.3077115913 * m + 0.2309699292 * s,
    -1.2684380046 * l + 2.6097574011 * m - 0.3413193965 * s,
    -0.0041960863 * l - 0.7034186147 * m + 1.7076147010 * s];
  return '#' + rgb.map((c) => Math.round(clamp(toGamma(c), 0, 1) * 255)
    .toString(16).padStart(2, '0')).join('');
}

let labStops = null;
const glowCache = new Map();

export function glowColor(u) {
  const k = Math.round(clamp(finite(u), 0, 1) * 400);
  const hit = glowCache.get(k);
  if (hit) return hit;
  if (!labStops) labStops = STOPS.map(([p, hex]) => [p, hexToOklab(hex)]);
  const o = k / 400;
  let i = 0;
  while (i < labStops.length - 2 && labStops[i + 1][0] < o) i++;
  const [p0, c0] = labStops[i];
  const [p1, c1] = labStops[i + 1];
  let t = p1 === p0 ? 1 : clamp((o - p0) / (p1 - p0), 0, 1);
  t = t * t * (3 - 2 * t);
  const out = oklabToHex(c0.map((c, j) => c + (c1[j] - c) * t));
  glowCache.set(k, out);
  return out;
}

export const glowCacheSize = () => glowCache.size;
