// The "WT" and "SF" keys of the oscillator rows and the row's name label. The browsers
// they open report a new source and name back here; the row then lights the key that
// matches, shows the source in its waveform selector and redraws its label.
import { h } from '../dom.js';
import { setHelpText } from '../help.js';
import { translate } from '../i18n.js';
import { openWavetableBrowser } from './wavetable-browser.js';
import { openSoundFontBrowser } from './soundfont-browser.js';

const rows = new Map(); // n -> {wt, sf, label}

export function sourceLabelText(osc) {
  const src = typeof osc?.source === 'string' ? osc.source : '';
  const name = typeof osc?.wtName === 'string' ? osc.wtName : '';
  if (src.startsWith('wt:')) return name || `WT ${src.slice(3)}`;
  if (src.startsWith('sf:')) return name || translate('SoundFont');
  return '';
}

function rowOf(n) {
  let r = rows.get(n);
  if (!r) { r = {}; rows.set(n, r); }
  return r;
}

function paintKeys(r, source) {
  const src = typeof source === 'string' ? source : '';
  r.wt?.classList.toggle('on', src.startsWith('wt:'));
  r.sf?.classList.toggle('on', src.startsWith('sf:'));
}

// tip: the help text, already translated.
function sourceKey(text, tip, onClick) {
  const key = h('button', 'osc-src-key', text);
  key.type = 'button';
  setHelpText(key, tip);
  key.addEventListener('click', (e) => { e.stopPropagation(); onClick(); });
  return key;
}

// The keys of oscillator n (1-based) for its row; rows 7 and 8 have none.
export function buildOscSourceKeys(n, osc) {
  const box = h('div', 'osc-src-keys');
  const r = rowOf(n);
  r.wt = null; r.sf = null;
  if (n >= 1 && n <= 6) {
    r.wt = sourceKey('WT', translate('Open the wavetable browser for oscillator {n}', { n }),
      () => openWavetableBrowser(n, reportOscSource));
    box.append(r.wt);
  }
  if (n >= 1 && n <= 3) {
    r.sf = sourceKey('SF', translate('Play a SoundFont preset on oscillator {n}', { n }),
      () => openSoundFontBrowser(n, reportOscSource));
    box.append(r.sf);
  }
  paintKeys(r, osc?.source);
  return box;
}

export function registerOscLabel(n, el, osc) {
  rowOf(n).label = el;
  el.textContent = sourceLabelText(osc);
}

// Redraws every row's keys and label from the page's copy of the patch.
export function repaintOscRows(patch) {
  for (const [n, r] of rows) {
    const osc = patch?.oscs?.[n - 1];
    paintKeys(r, osc?.source);
    if (r.label?.isConnected) r.label.textContent = sourceLabelText(osc);
  }
}

// A browser chose (or restored) a source and name for oscillator n.
export function reportOscSource(n, source, name) {
  const r = rowOf(n);
  paintKeys(r, source);
  if (r.label) r.label.textContent = sourceLabelText({ source, wtName: name });
  for (const select of document.querySelectorAll(`[data-param="osc${n}Source"] select`)) {
    if (![...select.options].some((o) => o.value === source)) {
      const o = document.createElement('option');
      o.value = source;
      o.textContent = sourceLabelText({ source, wtName: name }) || source;
      select.append(o);
    }
    select.value = source;
  }
}
