// The patch library's side of the page that the frame calls: the loaded-patch record,
// the patch browser and the save dialog. The browser and the save dialog arrive with the
// library panels; until then they open a dialog that says so.
import { readSetting, writeSetting } from './settings.js';
import { paintPatchBar } from './bridge.js';
import { openDialog } from './dialogs.js';
import { translate } from './i18n.js';

function readLoaded() {
  const v = readSetting('loadedPatch', null);
  return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
}

let loaded = readLoaded();

export function loadedPatch() {
  return loaded;
}

export function setLoadedPatch(record) {
  loaded = record && typeof record === 'object' ? { ...record } : null;
  writeSetting('loadedPatch', loaded);
  paintPatchBar();
}

function notYet(title, cls) {
  const d = openDialog(title);
  d.box.classList.add(cls);
  const p = document.createElement('p');
  p.className = 'confirm-text';
  p.textContent = translate('Not available in this build yet.');
  d.body.append(p);
  return d;
}

export function openPatchBrowser() {
  return notYet('Patches', 'patch-browser');
}

export function openSavePatchDialog() {
  return notYet('Save Patch', 'save-patch');
}

export function openSoundbankImport(path) {
  const d = notYet('Import Soundbank', 'mor-import');
  const p = document.createElement('p');
  p.className = 'reg-intro';
  p.textContent = path;
  d.body.append(p);
  return d;
}
