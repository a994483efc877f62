// The patch library's side of the page that the frame calls: the loaded-patch record,
// the patch browser and the save dialog (library/). The browser arrives with the library
// panels; until then it opens a dialog that says so.
import { openDialog } from './dialogs.js';
import { translate } from './i18n.js';
import { openSavePatchDialog } from './library/save-dialog.js';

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

export function openPatchBrowser() {
  return notYet('Patches', 'patch-browser');
}

export function openSoundbankImport(path) {
  const d = notYet('Import Soundbank', 'mor-import');
  const p = document.createElement('p');
  p.className = 'reg-intro';
  p.textContent = path;
  d.body.append(p);
  return d;
}
