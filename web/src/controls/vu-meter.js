// The level meter: sixteen segments from -48 dB up, green, amber and red, with a peak mark
// that holds a moment and then falls.
import { h } from '../dom.js';
import { clamp } from '../values.js';

export function meterLitCount(level) {
  const L = level > 0.00001 ? 20 * Math.log10(level) : -60;
  if (!(L > -48)) return 0;
  return Math.min(16, Math.round(((L + 48) / 48) * 15) + 1);
}

export function buildVuMeter() {
  const el = h('div', 'vu');
  const segs = [];
  for (let d = 0; d < 16; d++) {
    const db = -48 + (48 * d) / 15;
    const seg = h('div', `vu-seg ${db > -3 ? 'red' : db > -12 ? 'amber' : 'green'}`);
    seg.style.bottom = `${(d / 16) * 100}%`;
    segs.push(seg);
    el.append(seg);
  }
  for (const db of [-24, -12, -6]) {
    const tick = h('div', 'vu-tick');
    tick.style.bottom = `${((db + 48) / 48) * 100}%`;
    el.append(tick);
  }
  const peakMark = h('div', 'vu-peak');
  el.append(peakMark);
  let peak = -60;
  let held = 0;
  function setLevel(x) {
    const L = x > 0.00001 ? 20 * Math.log10(x) : -60;
    const lit = meterLitCount(x);
    segs.forEach((s, i) => s.classList.toggle('lit', i < lit));
    if (L > peak) { peak = L; held = 0; } else if (++held > 4) peak -= 1.4;
    peakMark.style.bottom = `${clamp((peak + 48) / 48, 0, 1) * 100}%`;
    peakMark.hidden = !(peak > -47);
  }
  setLevel(0);
  return { el, setLevel, peak: () => peak };
}
