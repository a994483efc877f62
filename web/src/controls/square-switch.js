// The small square switch: on or off, told to its owner.
import { h } from '../dom.js';
import { setHelp } from '../help.js';
import { valueControl } from './value-control.js';

export function buildSquareSwitch(opts) {
  const el = h('button', 'sq-sw');
  el.type = 'button';
  if (opts.title) setHelp(el, opts.title);
  const ctl = valueControl({ value: !!opts.on, paint, onChange: opts.onChange, sends: false });
  function paint() {
    el.classList.toggle('on', ctl.value);
    el.setAttribute('aria-pressed', String(ctl.value));
  }
  el.addEventListener('click', (e) => { e.stopPropagation(); ctl.change(!ctl.value); });
  el.setOn = (state) => ctl.show(!!state);
  paint();
  return el;
}
