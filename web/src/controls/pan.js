// The pan bar: a dot on a short horizontal bar, dragged sideways, centred by a double click.
// It shows -1..1 (L 100 … C … R 100) and sends 0..1.
import { h } from '../dom.js';
import { setHelpText } from '../help.js';
import { clamp } from '../values.js';
import { valueControl } from './value-control.js';
import { startDrag } from './drag.js';

export function panText(p) {
  const pct = Math.round(Math.abs(p) * 100);
  if (pct === 0) return 'C';
  return `${p < 0 ? 'L' : 'R'} ${pct}`;
}

export function buildPan(opts) {
  let start = clamp(Number(opts.value ?? 0.5) * 2 - 1, -1, 1);
  if (!Number.isFinite(start)) start = 0;
  // The bar holds the fill and the dot; the value text sits under it.
  const [el, bar, fill, dot, valueText] = ['pan', 'pan-bar', 'pan-fill', 'pan-dot', 'pan-value'].map((c) => h('div', c));
  bar.append(fill, dot);
  el.append(bar, valueText);
  // Every move of a pan bar is coalesced, a click as much as a drag.
  const moved = { coalesce: true };
  const ctl = valueControl({
    param: opts.param, value: start, fit: (p) => clamp(p, -1, 1), paint,
    outward: (p) => (p + 1) / 2, onChange: opts.onChange,
  });
  function paint() {
    const p = ctl.value;
    const at = (p + 1) / 2;
    dot.style.left = `calc(${at * 100}% - 4px)`;
    fill.style.width = `calc(${at * 100}% - 4px)`;
    valueText.textContent = panText(p);
    setHelpText(el, panText(p));
  }
  bar.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const p0 = ctl.value;
    const x0 = e.clientX;
    startDrag(bar, e, {
      onMove(ev) { ctl.change(p0 + (ev.clientX - x0) * 0.02, moved); },
      onEnd() { ctl.flush(); },
    });
  });
  bar.addEventListener('dblclick', (e) => {
    e.preventDefault();
    ctl.change(0, { ...moved, force: true });
  });
  const repaint = (v) => {
    const n = Number(v);
    if (!Number.isFinite(n)) return;
    ctl.show(clamp(n, 0, 1) * 2 - 1);
  };
  ctl.attach(el, repaint, { lo: 0, hi: 1 });
  paint();
  return el;
}
