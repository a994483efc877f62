// Knobs or sliders: each panel may draw its value controls either way, its own setting
// first, then the page-wide one; the toggle in a panel's head switches its own.
import { readSetting, writeSetting } from '../settings.js';
import { translate } from '../i18n.js';
import { setHelp } from '../help.js';
import { h } from '../dom.js';

const STYLES = ['knobs', 'sliders'];

export function controlStyle(panelKey, fallback = 'knobs') {
  const own = readSetting(`controls:${panelKey}`, '');
  if (STYLES.includes(own)) return own;
  const all = readSetting('controls', '');
  if (STYLES.includes(all)) return all;
  return fallback;
}

export function setControlStyle(panelKey, style) {
  writeSetting(`controls:${panelKey}`, style);
}

export function buildStyleToggle(panelKey, onToggle, fallback = 'knobs') {
  const el = h('button', 'ctl-key');
  el.type = 'button';
  el.setAttribute('aria-label', translate("Draw this panel's controls as knobs or as sliders"));
  const style = controlStyle(panelKey, fallback);
  const sliders = style === 'sliders';
  el.append(h('span', 'led cyan'), h('span', `ctl-key-icon ${sliders ? 'icon-slider' : 'icon-knob'}`),
    h('span', 'ctl-key-word', translate(sliders ? 'Sliders' : 'Knobs')));
  el.classList.toggle('on', sliders);
  el.setAttribute('aria-pressed', String(sliders));
  setHelp(el, sliders ? 'Sliders \u2014 click for knobs' : 'Knobs \u2014 click for sliders');
  el.addEventListener('click', (e) => {
    e.stopPropagation();
    const next = sliders ? 'knobs' : 'sliders';
    setControlStyle(panelKey, next);
    onToggle?.(next);
  });
  return el;
}
