// The Settings dialog's "SoundFonts" row: the folder, what it holds, a folder change and
// the build of a patch for every preset.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { forgetPatchList } from '../app-hooks.js';
import { buildLampButton } from '../controls.js';
import { setHelp, setHelpText } from '../help.js';
import { translate } from '../i18n.js';
import { h as el } from '../dom.js';
import { readSoundFontList } from './soundfont-list.js';

const builtListeners = [];

// Runs fn after each build that wrote patches, so that the patch browser lists the
// library again when next shown.
export function onSoundFontPatchesBuilt(fn) {
  builtListeners.push(fn);
}

export function soundFontInfoText(files) {
  if (!files.length) return translate('No SoundFonts in this folder.');
  const n = files.reduce((sum, f) => sum + (Array.isArray(f.presets) ? f.presets.length : 0), 0);
  return translate('{files} SoundFonts, {n} presets', { files: files.length, n });
}

export function buildSoundFontsRow() {
  const row = el('div', 'setting-row soundfonts-row');
  const label = el('span', 'setting-label', translate('SoundFonts'));
  const box = el('div', 'sf-settings');
  const path = el('div', 'sf-folder-path');
  const info = el('div', 'sf-folder-info');
  const folderKey = buildLampButton('Folder…', 'cyan');
  folderKey.classList.add('sf-folder-key');
  const buildKey = buildLampButton('Build patches', 'amber');
  buildKey.classList.add('sf-build-key');
  setHelp(buildKey, 'Make a Moravox patch for every preset of every SoundFont, in the patch browser under Users / Soundfonts.');
  const keys = el('div', 'sf-settings-keys');
  keys.append(folderKey, buildKey);
  box.append(path, info, keys);
  row.append(label, box);

  async function refresh() {
    let folder = '';
    try {
      const got = await invokeCommand('soundfont_folder');
      folder = typeof got === 'string' ? got : '';
    } catch { folder = ''; }
    path.textContent = folder;
    setHelpText(path, folder);
    info.textContent = soundFontInfoText(await readSoundFontList());
  }

  folderKey.addEventListener('click', async () => {
    try {
      const chosen = await invokeCommand('pick_folder', { start: path.textContent || null });
      if (typeof chosen !== 'string' || !chosen) return;
      await invokeCommand('soundfont_set_folder', { path: chosen });
    } catch (err) {
      showStatus(String(err));
      return;
    }
    await refresh();
  });

  buildKey.addEventListener('click', async () => {
    buildKey.disabled = true;
    showStatus(translate('Building the SoundFont patches…'));
    try {
      const report = await invokeCommand('soundfont_build');
      const written = Number(report?.written) || 0;
      const errors = Array.isArray(report?.errors) ? report.errors : [];
      let text = translate('{n} SoundFont patches in Users / Soundfonts', { n: written });
      if (errors.length) text += ` — ${String(errors[0])}`;
      showStatus(text);
      try { forgetPatchList(); } catch { /* no patch browser on this page */ }
      for (const fn of builtListeners) { try { fn(report); } catch { /* a listener's fault stays its own */ } }
    } catch (err) {
      showStatus(String(err));
    } finally {
      buildKey.disabled = false;
    }
  });

  row.ready = refresh();
  return row;
}
