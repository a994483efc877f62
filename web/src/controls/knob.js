// The knob: a turned dial with its lit arc, dragged up and down, turned by the wheel and
// the arrow keys, reset by a double click, typed into through its value text. A panel set
// to sliders gets the slider form instead.
import { h, svg } from '../dom.js';
import { clampToRange, unitOf, valueOfUnit } from '../values.js';
import { normaliseRange, resetValueOf } from './value-control.js';
import { controlStyle } from './control-style.js';
import { dragVertical } from './drag.js';
import { attachTypedValue } from './typed-value.js';
import { rangedValue, valueTextOf, labelRanged, paintRanged, addArrowKeys, repaintFromOutside } from './ranged.js';
import { buildSlider } from './slider.js';

const KNOB_SIZES = { xs: 38, sm: 44, md: 52, xl: 76 };

export function buildKnob(opts) {
  if (opts.lever && controlStyle(opts.lever, opts.leverDefault || 'knobs') === 'sliders') {
    return buildSlider(opts);
  }
  const range = normaliseRange(opts.range);
  const size = KNOB_SIZES[opts.size] ? opts.size : 'md';
  const builtWith = clampToRange(opts.value ?? range.min, range);

  const el = h('div', `ctl ctl-${size}`);
  el.style.setProperty('--knob-size', `${KNOB_SIZES[size]}px`);
  const knob = h('div', `knob ${size}`);
  knob.tabIndex = 0;
  knob.setAttribute('role', 'slider');
  // Back to front: the picture layer with its mark, the arc drawing, the vector face with
  // its pointer. A pictured skin hides the face, the pointer and the unlit arc, so the lit
  // arc is drawn over the picture.
  const img = h('div', 'knob-img');
  img.append(h('div', 'knob-mark'));
  const arcs = svg('svg', { viewBox: '0 0 100 100', class: 'knob-arc', 'aria-hidden': 'true' });
  const track = svg('circle', { cx: 50, cy: 50, r: 44, pathLength: 100, class: 'knob-track',
    transform: 'rotate(135 50 50)', 'stroke-dasharray': '75 100' });
  const arc = svg('circle', { cx: 50, cy: 50, r: 44, pathLength: 100, class: 'knob-value',
    transform: 'rotate(135 50 50)' });
  arcs.append(track, arc);
  const face = h('div', 'knob-face');
  const pointer = h('div', 'knob-ptr');
  face.append(pointer);
  knob.append(img, arcs, face);
  const valueText = h('div', 'ctl-value');
  valueText.tabIndex = -1;
  el.append(knob, valueText);
  labelRanged(el, knob, opts, range);

  const text = valueTextOf(opts, range);
  const ctl = rangedValue(opts, range, builtWith, paint);

  function paint() {
    const value = ctl.value;
    const u = unitOf(value, range);
    arc.setAttribute('stroke-dasharray', `${75 * u} 100`);
    arc.style.visibility = u < 0.004 ? 'hidden' : 'visible';
    const turn = `rotate(${-135 + 270 * u}deg)`;
    pointer.style.transform = turn;
    img.style.transform = turn;
    paintRanged(el, knob, valueText, u, value, text);
  }

  knob.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    knob.focus({ preventScroll: true });
    el.classList.add('active');
    dragVertical(knob, e, {
      from: unitOf(ctl.value, range),
      delta: (dy, shift) => dy * 0.005 * (shift ? 0.2 : 1),
      onUnit: (u) => ctl.change(valueOfUnit(u, range), { coalesce: true }),
      onEnd() { el.classList.remove('active'); ctl.flush(); },
    });
  });

  knob.addEventListener('wheel', (e) => {
    e.preventDefault();
    const dir = e.deltaY < 0 ? 1 : e.deltaY > 0 ? -1 : 0;
    if (!dir) return;
    // A stepped knob moves one step per notch, so short stepped ranges move at all.
    if (range.step > 0) ctl.change(ctl.value + dir * range.step);
    else ctl.change(valueOfUnit(unitOf(ctl.value, range) + dir * 0.012, range));
  }, { passive: false });

  addArrowKeys(knob, range, () => ctl.value, (v) => ctl.change(v));

  knob.addEventListener('dblclick', (e) => {
    e.preventDefault();
    ctl.change(resetValueOf(opts, builtWith), { force: true });
  });

  attachTypedValue(valueText, () => ctl.value, (v) => ctl.change(v, { force: true }), paint);

  const repaint = repaintFromOutside(ctl, range);
  ctl.attach(el, repaint, { lo: range.min, hi: range.max, register: opts.register });
  paint();
  el.setValue = repaint;
  el.getValue = () => ctl.value;
  return el;
}
