// The patch library's side of the page that the frame calls: the loaded-patch record,
// the patch browser (browser/) and the save dialog (library/).
import { openDialog } from './dialogs.js';
import { translate, textKeys } from './i18n.js';
import { openSavePatchDialog } from './library/save-dialog.js';
import { openPatchBrowser as openBrowser } from './browser/index.js';

export { loadedPatch, setLoadedPatch, updateLoadedPatch } from './library/loaded-patch.js';
export { openSavePatchDialog };
export { openMoveDialog } from './library/move-dialog.js';

function notYet(title, cls) {
  const d = openDialog(title);
  d.box.classList.add(cls);
  const p = document.createElement('p');
  p.className = 'confirm-text';
  p.textContent = translate('Not available in this build yet.');
  d.body.append(p);
  return d;
}

export { reloadAndSelect, setSoundbankDialogs } from './browser/index.js';

export function openPatchBrowser() {
  return openBrowser();
}

export function openSoundbankImport(path) {
  const d = notYet(textKeys('Import Soundbank'), 'mor-import');
  const p = document.createElement('p');
  p.className = 'reg-intro';
  p.textContent = path;
  d.body.append(p);
  return d;
}
