// The VCA group: the amplifier's levels and modulation depths, with shortcuts to the
// oscillators and the effects.
import { knob, buildSection, panelGroup } from './kit.js';
import { h } from '../dom.js';
import { translate, textKeys } from '../i18n.js';
import { setHelp } from '../help.js';

export const vcaRows = [
  knob('oscsLevel', 'Oscillators', 0, 128),
  knob('vcaLevel', 'Level', 0, 128),
  knob('initialLevel', 'Initial', 0, 128),
  knob('lfo3Amount', 'LFO 3', -64, 64),
  knob('velocityEnv', 'Velocity', -64, 64),
  knob('polyat', 'Aftertouch', -64, 64),
];

function flashGroup(key) {
  const target = document.querySelector(`[data-group-key="${key}"]`);
  if (!target) return;
  target.scrollIntoView({ behavior: 'smooth', block: 'nearest' });
  target.classList.remove('flash');
  void target.offsetWidth;
  target.classList.add('flash');
  setTimeout(() => target.classList.remove('flash'), 900);
}

export function buildVcaGroup(patch) {
  const { el, body } = panelGroup('vca', 'VCA', null, 'vca-group');
  const rows = vcaRows.map((r) => (r.field === 'vcaLevel' ? { ...r, fullName: 'vcaLevel' } : r));
  body.append(buildSection('', 'vca', patch.vca, rows));
  const jumps = h('div', 'vca-jumps');
  for (const [key, label, hint] of textKeys([['osc', 'OSC', 'Go to the oscillators'], ['chorus', 'FX', 'Go to the effects']])) {
    const b = h('button', 'btn vca-jump', translate(label));
    b.type = 'button';
    setHelp(b, hint);
    b.addEventListener('click', () => flashGroup(key));
    jumps.append(b);
  }
  body.append(jumps);
  return el;
}

export const paramSections = () => [['vca', vcaRows.map((r) => (r.field === 'vcaLevel' ? { ...r, fullName: 'vcaLevel' } : r))]];
