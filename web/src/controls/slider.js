// The slider form of a knob: the same value, range and keys on a vertical lever, for panels
// set to sliders. A press on the slot jumps the cap there; a press on the cap only drags.
import { h } from '../dom.js';
import { setHelp } from '../help.js';
import { pageZoom, pointerInPage, rectInPage } from '../page-coords.js';
import { clamp, clampToRange, unitOf, valueOfUnit } from '../values.js';
import { normaliseRange, resetValueOf } from './value-control.js';
import { dragVertical } from './drag.js';
import { attachTypedValue } from './typed-value.js';
import { rangedValue, valueTextOf, labelRanged, paintRanged, addArrowKeys, repaintFromOutside } from './ranged.js';

// Ticks beside the slot for a stepped range of at most this many steps.
const MOST_TICKED_STEPS = 20;

export function buildSlider(opts) {
  const range = normaliseRange(opts.range);
  const builtWith = clampToRange(opts.value ?? range.min, range);
  let dragging = false;

  const el = h('div', 'ctl lever');
  const valueText = h('div', 'ctl-value');
  setHelp(valueText, 'Click to type a value');
  const slot = h('div', 'lever-slot');
  slot.tabIndex = 0;
  slot.setAttribute('role', 'slider');
  const trackEl = h('div', 'lever-track');
  const fill = h('div', 'lever-fill');
  const cap = h('div', 'lever-cap');
  slot.append(trackEl, fill, cap);
  if (range.step > 0) {
    const steps = Math.round((range.max - range.min) / range.step);
    if (steps >= 1 && steps <= MOST_TICKED_STEPS) {
      for (let i = 0; i <= steps; i++) {
        for (const side of ['left', 'right']) {
          const tick = h('div', `lever-tick ${side}`);
          tick.style.top = `calc(8px + (100% - 16px) * ${1 - i / steps})`;
          slot.append(tick);
        }
      }
    }
  }
  el.append(valueText, slot);
  labelRanged(el, slot, opts, range);

  const text = valueTextOf(opts, range);
  const ctl = rangedValue(opts, range, builtWith, paint);

  function paint() {
    const u = unitOf(ctl.value, range);
    cap.style.top = `calc(8px + (100% - 16px) * ${1 - u})`;
    fill.style.height = `calc((100% - 16px) * ${u})`;
    paintRanged(el, slot, valueText, u, ctl.value, text);
  }

  slot.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const rect = rectInPage(slot);
    const travel = Math.max(20, rect.height - 16);
    let u = unitOf(ctl.value, range);
    if (e.target !== cap) {
      u = clamp(1 - (pointerInPage(e).y - rect.top - 8) / travel, 0, 1);
      ctl.change(valueOfUnit(u, range), { coalesce: true });
    }
    dragging = true;
    el.classList.add('active');
    dragVertical(slot, e, {
      from: u,
      delta: (dy, shift) => (dy / pageZoom() / travel) * (shift ? 0.2 : 1),
      onUnit: (next) => ctl.change(valueOfUnit(next, range), { coalesce: true }),
      onEnd() { dragging = false; el.classList.remove('active'); ctl.flush(); },
    });
  });
  slot.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (!dir) return;
    ctl.change(ctl.value + dir * (range.step > 0 ? range.step : 0.012 * (range.max - range.min)));
  }, { passive: false });
  addArrowKeys(slot, range, () => ctl.value, (v) => ctl.change(v));
  slot.addEventListener('dblclick', (e) => { e.preventDefault(); ctl.change(resetValueOf(opts, builtWith), { force: true }); });
  attachTypedValue(valueText, () => ctl.value, (v) => ctl.change(v, { force: true }), paint);

  const repaint = repaintFromOutside(ctl, range, () => dragging);
  ctl.attach(el, repaint, { lo: range.min, hi: range.max, register: opts.register });
  paint();
  el.setValue = repaint;
  el.getValue = () => ctl.value;
  return el;
}
