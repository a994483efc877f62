// What a knob and its slider form share: the label, help and accessible range, the glow
// and value text painted from the unit position, the arrow keys, and the repaint from
// outside.
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { h } from '../dom.js';
import { clamp, clampToRange, formatValue, glowColor } from '../values.js';
import { valueControl } from './value-control.js';

// The value of a knob or slider: stepped and clamped to its range, sent as its parameter.
export const rangedValue = (opts, range, value, paint) => valueControl({
  param: opts.param, value, fit: (v) => clampToRange(v, range), paint, onChange: opts.onChange,
});

// The shown text of a value: the owner's format, else the range's.
export const valueTextOf = (opts, range) => (v) => (opts.format ? String(opts.format(v)) : formatValue(v, range, opts.kind));

// The caption under the control, its help, and what assistive technology reads on handle.
export function labelRanged(el, handle, opts, range) {
  if (!opts.hideLabel && opts.label) el.append(h('div', 'ctl-label', translate(opts.label, opts.labelParams)));
  if (opts.hint) setHelp(el, opts.hint);
  if (opts.label) handle.setAttribute('aria-label', translate(opts.label, opts.labelParams));
  handle.setAttribute('aria-valuemin', String(range.min));
  handle.setAttribute('aria-valuemax', String(range.max));
}

// u: the value's unit position; the value text is left alone while it is being typed.
export function paintRanged(el, handle, valueText, u, value, text) {
  el.style.setProperty('--glow-up', String(u));
  el.style.setProperty('--glow-color', glowColor(u));
  if (!valueText.querySelector('input')) valueText.textContent = text(value);
  handle.setAttribute('aria-valuenow', String(Math.round(value * 1000) / 1000));
  handle.setAttribute('aria-valuetext', text(value));
}

// Arrows move a step (or a hundredth of the range, a tenth with Shift); Home and End go
// to the ends.
export function addArrowKeys(handle, range, getValue, userSet) {
  handle.addEventListener('keydown', (e) => {
    const value = getValue();
    const span = range.max - range.min;
    const inc = range.step > 0 ? range.step : (span / 100) * (e.shiftKey ? 10 : 1);
    let next = null;
    if (e.key === 'ArrowUp' || e.key === 'ArrowRight') next = value + inc;
    else if (e.key === 'ArrowDown' || e.key === 'ArrowLeft') next = value - inc;
    else if (e.key === 'Home') next = range.min;
    else if (e.key === 'End') next = range.max;
    if (next === null) return;
    e.preventDefault();
    userSet(next);
  });
}

// The repaint the registry calls with the backend's value: anything but a finite number is
// ignored, and nothing repaints while skip() says so (a drag in progress).
export function repaintFromOutside(ctl, range, skip = () => false) {
  return (v) => {
    const n = Number(v);
    if (skip() || !Number.isFinite(n)) return;
    ctl.show(clamp(n, range.min, range.max));
  };
}
