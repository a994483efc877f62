// Help bubbles. Every help text goes through setHelp, which keeps the text in
// data-help and shows it as the title only while the tooltips setting is on.
import { readSetting, writeSetting } from './settings.js';
import { translate } from './i18n.js';

let tooltipsOn = readSetting('tooltips', true) !== false;

export function tooltipsEnabled() {
  return tooltipsOn;
}

// text: an English key; params fill its placeholders.
export function setHelp(el, text, params) {
  return setHelpText(el, text == null ? '' : translate(String(text), params));
}

// A help text that is already final: translated by the caller, or a name from a file or
// the backend, which is shown as it is.
export function setHelpText(el, text) {
  const value = text == null ? '' : String(text);
  el.setAttribute('data-help', value);
  if (tooltipsOn && value) el.setAttribute('title', value); else el.removeAttribute('title');
  return el;
}

export const helpOf = (el) => el.getAttribute('data-help') ?? el.getAttribute('title') ?? '';

// Moves titles written straight into markup aside and shows or hides every kept text.
export function applyHelpSetting(root = globalThis.document?.body) {
  if (!root) return;
  const all = [root, ...root.querySelectorAll('[title], [data-help]')];
  for (const el of all) {
    if (!el.getAttribute) continue;
    if (!el.hasAttribute('data-help')) {
      if (!el.hasAttribute('title')) continue;
      el.setAttribute('data-help', el.getAttribute('title'));
    }
    const text = el.getAttribute('data-help');
    if (tooltipsOn && text) el.setAttribute('title', text); else el.removeAttribute('title');
  }
}

export function previewTooltips(on) {
  tooltipsOn = on !== false;
  applyHelpSetting();
}

export function chooseTooltips(on) {
  writeSetting('tooltips', on !== false);
  previewTooltips(on);
}
