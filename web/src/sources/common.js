// What the two browsers share: the oscillator's source and name noted at opening, the
// restore that puts them back.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { getCurrentPatch, setCurrentPatch, schedulePatchSave } from '../patch-sync.js';
import { translate } from '../i18n.js';

// {existed, source, name} of oscillator n in the page's copy.
export function noteOscillator(n) {
  const osc = getCurrentPatch()?.oscs?.[n - 1];
  if (!osc || typeof osc !== 'object') return { existed: false, source: '', name: '' };
  return {
    existed: true,
    source: typeof osc.source === 'string' ? osc.source : '',
    name: typeof osc.wtName === 'string' ? osc.wtName : '',
  };
}

// Sends the name and then the source of oscillator n; the copy takes the second reply.
// Answers false (and says nothing) when a call fails.
export async function setOscSource(n, source, name) {
  await invokeCommand('set_text_param', { name: `osc${n}WtName`, value: name });
  const set = await invokeCommand('set_text_param', { name: `osc${n}Source`, value: source });
  if (set && typeof set === 'object' && !Array.isArray(set)) setCurrentPatch(set);
  schedulePatchSave();
}

export async function restoreOscillator(n, noted, report) {
  try {
    await setOscSource(n, noted.source, noted.name);
  } catch {
    return;
  }
  report?.(n, noted.source, noted.name);
  showStatus(translate('Cancelled'));
}
