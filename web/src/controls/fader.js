// The mixer's fader: a cap on a vertical slot, dragged (finer with Shift), moved by the
// wheel, reset by a double click to the owner's level or three quarters up.
import { h } from '../dom.js';
import { pageZoom, rectInPage } from '../page-coords.js';
import { clampToRange, unitOf, valueOfUnit, formatValue } from '../values.js';
import { valueControl, normaliseRange } from './value-control.js';
import { dragVertical } from './drag.js';
import { repaintFromOutside } from './ranged.js';

export function buildFader(opts) {
  const range = normaliseRange(opts.range);
  const el = h('div', 'fader');
  const slot = h('div', 'fader-slot');
  const trackEl = h('div', 'fader-track');
  const fill = h('div', 'fader-fill');
  const cap = h('div', 'fader-cap');
  slot.append(trackEl, fill, cap);
  const valueText = h('div', 'fader-value');
  el.append(slot, valueText);

  const ctl = valueControl({
    param: opts.param, value: clampToRange(opts.value ?? range.min, range), fit: (v) => clampToRange(v, range),
    paint, onChange: opts.onChange,
  });
  function paint() {
    const u = unitOf(ctl.value, range);
    const capH = cap.offsetHeight || 24;
    cap.style.bottom = `calc(${u * 100}% - ${u * capH}px)`;
    fill.style.height = `${u * 100}%`;
    valueText.textContent = formatValue(ctl.value, range, opts.kind);
  }
  slot.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const hgt = Math.max(20, rectInPage(slot).height * pageZoom());
    el.classList.add('active');
    dragVertical(slot, e, {
      from: unitOf(ctl.value, range),
      delta: (dy, shift) => (dy / hgt) * (shift ? 0.1 : 1),
      onUnit: (u) => ctl.change(valueOfUnit(u, range), { coalesce: true }),
      onEnd() { el.classList.remove('active'); ctl.flush(); },
    });
  });
  slot.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (dir) ctl.change(valueOfUnit(unitOf(ctl.value, range) + dir * 0.02, range));
  }, { passive: false });
  slot.addEventListener('dblclick', (e) => {
    e.preventDefault();
    ctl.change(typeof opts.dblDefault === 'number' ? opts.dblDefault : valueOfUnit(0.75, range), { force: true });
  });
  ctl.attach(el, repaintFromOutside(ctl, range), { lo: range.min, hi: range.max });
  paint();
  el.getValue = () => ctl.value;
  return el;
}
