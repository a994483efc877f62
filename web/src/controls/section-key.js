// The section key: the On/Off key in a section's head; it greys its group while off. Its
// owner decides what turning it means (a guard may refuse), so it sends nothing itself.
import { h } from '../dom.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { valueControl } from './value-control.js';

export function buildSectionKey(opts) {
  const el = h('button', 'section-key');
  el.type = 'button';
  const dot = h('span', 'sk-dot');
  const word = h('span', 'sk-word');
  el.append(dot, word);
  if (opts.title) setHelp(el, opts.title);
  const label = opts.label ? translate(opts.label) : '';
  const ctl = valueControl({ param: opts.param, value: !!opts.on, paint, onChange: opts.onChange, sends: false });
  function paint() {
    const on = ctl.value;
    word.textContent = translate(on ? 'On' : 'Off');
    el.classList.toggle('on', on);
    el.setAttribute('aria-pressed', String(on));
    el.setAttribute('aria-label', `${label}: ${translate(on ? 'On' : 'Off')}`);
    el.closest('.group')?.classList.toggle('group-off', !on);
  }
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    const next = !ctl.value;
    if (opts.guard && opts.guard(next) === false) return;
    ctl.change(next);
  });
  ctl.attach(el, null, { lo: 0, hi: 1, isSwitch: true });
  paint();
  el.setOn = (state) => ctl.show(!!state);
  el.refreshGroup = paint;
  return el;
}
