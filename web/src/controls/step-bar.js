// The step bar: a whole-number value between − and + buttons (held down, they repeat),
// with a track to click or drag along, the wheel and the arrow keys.
import { h } from '../dom.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { pointerInPage, rectInPage } from '../page-coords.js';
import { clamp, roundToStep } from '../values.js';
import { valueControl } from './value-control.js';
import { startDrag } from './drag.js';

const DRAGGED = { coalesce: true };

export function buildStepBar(opts) {
  const step = opts.step > 0 ? opts.step : 1;
  const min = Number(opts.min ?? 0);
  const max = Number(opts.max ?? min + step);
  const fit = (v) => clamp(roundToStep(Number(v), step), min, max);
  const el = h('div', 'step-bar');
  const minus = h('button', 'step-btn step-minus', '\u2212');
  const plus = h('button', 'step-btn step-plus', '+');
  minus.type = plus.type = 'button';
  const trackEl = h('div', 'step-track');
  trackEl.tabIndex = 0;
  trackEl.setAttribute('role', 'slider');
  const fill = h('div', 'step-fill');
  const valueText = h('span', 'step-value');
  trackEl.append(fill, valueText);
  el.append(minus, trackEl, plus);
  if (opts.label) el.append(h('span', 'step-label', translate(opts.label)));
  if (opts.hint) setHelp(el, opts.hint);

  const ctl = valueControl({ param: opts.param, value: fit(opts.value ?? min), fit, paint, onChange: opts.onChange });
  function paint() {
    const value = ctl.value;
    const u = max > min ? (value - min) / (max - min) : 0;
    fill.style.width = `${u * 100}%`;
    valueText.textContent = String(value);
    minus.disabled = value <= min;
    plus.disabled = value >= max;
    el.classList.toggle('at-min', value <= min);
    el.classList.toggle('at-max', value >= max);
    trackEl.setAttribute('aria-valuenow', String(value));
  }
  const userSet = (v, how) => ctl.change(v, how);
  for (const [button, dir] of [[minus, -1], [plus, 1]]) {
    let delay = null;
    let repeat = null;
    const stop = () => {
      clearTimeout(delay); clearInterval(repeat); delay = repeat = null;
      window.removeEventListener('blur', stop);
    };
    button.addEventListener('pointerdown', (e) => {
      if (e.button !== 0) return;
      e.preventDefault();
      stop();
      try { button.setPointerCapture(e.pointerId); } catch { /* pointer already gone */ }
      userSet(ctl.value + dir * step);
      window.addEventListener('blur', stop);
      delay = setTimeout(() => { repeat = setInterval(() => userSet(ctl.value + dir * step), 70); }, 420);
    });
    button.addEventListener('pointerup', stop);
    button.addEventListener('pointercancel', stop);
    button.addEventListener('lostpointercapture', stop);
    // Activation from the keyboard (Enter or Space) comes as a click without a pointer.
    button.addEventListener('click', (e) => { if (e.detail === 0) userSet(ctl.value + dir * step); });
  }
  const fromX = (e) => {
    const r = rectInPage(trackEl);
    return min + ((pointerInPage(e).x - r.left) / (r.width || 1)) * (max - min);
  };
  trackEl.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    userSet(fromX(e), DRAGGED);
    startDrag(trackEl, e, {
      onMove(ev) { userSet(fromX(ev), DRAGGED); },
      onEnd() { ctl.flush(); },
    });
  });
  trackEl.addEventListener('wheel', (e) => {
    e.preventDefault();
    if (e.deltaY > 0) userSet(ctl.value - step); else if (e.deltaY < 0) userSet(ctl.value + step);
  }, { passive: false });
  trackEl.addEventListener('keydown', (e) => {
    const moves = { ArrowUp: step, ArrowRight: step, ArrowDown: -step, ArrowLeft: -step,
      PageUp: 4 * step, PageDown: -4 * step };
    let next = null;
    if (e.key in moves) next = ctl.value + moves[e.key];
    else if (e.key === 'Home') next = min;
    else if (e.key === 'End') next = max;
    if (next === null) return;
    e.preventDefault();
    userSet(next);
  });
  paint();
  el.getValue = () => ctl.value;
  return el;
}
