// The Guitar Rig panel's "Load IR…" key: a cabinet impulse response from a WAV file.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { buildLampButton } from '../controls.js';
import { setHelp } from '../help.js';
import { translate } from '../i18n.js';
import { writeSetting } from '../settings.js';
import { sendTextParam } from '../patch-sync.js';

// panel: the element whose selectors offering "user" follow a loaded response.
export function buildLoadIrKey(panel) {
  const key = buildLampButton('Load IR…', 'cyan');
  key.classList.add('load-ir');
  setHelp(key, 'Load a cabinet impulse response (.wav)');
  key.addEventListener('click', async () => {
    let path;
    try {
      path = await invokeCommand('pick_ir_file');
    } catch {
      return;
    }
    if (typeof path !== 'string' || !path) return;
    let what;
    try {
      what = await invokeCommand('load_amp_ir', { path });
    } catch (err) {
      showStatus(translate('Cannot load that impulse response: {what}', { what: String(err) }));
      return;
    }
    writeSetting('ampIrPath', path);
    await sendTextParam('ampIrPath', path);
    await sendTextParam('fxAmpCab', 'user');
    const root = panel?.() ?? key.closest('.fx-mod') ?? document;
    for (const select of root.querySelectorAll('select')) {
      if ([...select.options].some((o) => o.value === 'user')) select.value = 'user';
    }
    showStatus(translate('Cabinet loaded: {what}', { what: String(what ?? '') }));
  });
  return key;
}
