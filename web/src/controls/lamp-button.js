// The lamp button: the page's ordinary button, a coloured lamp before its label.
import { h } from '../dom.js';
import { translate } from '../i18n.js';

const LAMP_COLOURS = ['green', 'red', 'cyan', 'amber', 'pink'];

// label: an English key; params fill its placeholders.
export function buildLampButton(label, colour = 'cyan', extraClass = '', params = undefined) {
  const el = h('button', `btn${extraClass ? ` ${extraClass}` : ''}`);
  el.type = 'button';
  el.append(h('span', `led ${LAMP_COLOURS.includes(colour) ? colour : 'cyan'}`));
  el.append(h('span', 'btn-label', translate(label, params)));
  return el;
}
