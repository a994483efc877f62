// The hardware key: a labelled key, optionally with a lamp, that its owner lights; a key
// that stands for a parameter carries a learn mark.
import { h } from '../dom.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { valueControl } from './value-control.js';

export function buildHardwareKey(opts) {
  const el = h('button', 'hw-key');
  el.type = 'button';
  if (opts.small) el.classList.add('small');
  if (opts.glyph) el.classList.add('glyph');
  let lamp = null;
  if (opts.led) { lamp = h('span', `led ${opts.led}`); el.append(lamp); }
  const label = h('span', 'hw-key-label', translate(opts.label ?? ''));
  el.append(label);
  if (opts.title) setHelp(el, opts.title);
  // What a press does is the owner's; the key only shows the state it is given.
  const ctl = valueControl({ param: opts.learn, value: !!opts.on, paint, sends: false });
  function paint() {
    el.classList.toggle('on', ctl.value);
    el.setAttribute('aria-pressed', String(ctl.value));
  }
  el.setOn = (state) => ctl.show(!!state);
  el.setLabel = (text) => { label.textContent = translate(text); };
  paint();
  el.addEventListener('click', (e) => opts.onClick?.(e));
  ctl.attach(el, null, { lo: 0, hi: 1, isSwitch: true });
  return el;
}
