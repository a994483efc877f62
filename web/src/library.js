// The patch library's side of the page that the frame calls: the loaded-patch record,
// the patch browser (browser/) and the save dialog (library/).
import { openSavePatchDialog } from './library/save-dialog.js';
import { openPatchBrowser as openBrowser, setSoundbankDialogs } from './browser/index.js';
import { openExportDialog } from './soundbank/export-dialog.js';
import { openImportDialog } from './soundbank/import-dialog.js';

export { loadedPatch, setLoadedPatch, updateLoadedPatch } from './library/loaded-patch.js';
export { openSavePatchDialog };
export { openMoveDialog } from './library/move-dialog.js';

export { reloadAndSelect, setSoundbankDialogs } from './browser/index.js';

export function openPatchBrowser() {
  return openBrowser();
}

// The browser's Export .mor and Import .mor buttons and folder-menu entries open these.
setSoundbankDialogs({ openExport: openExportDialog, openImport: openImportDialog });

export { openExportDialog };

// A soundbank file dropped on the window, or none to ask for one.
export function openSoundbankImport(path) {
  return openImportDialog(path ?? null);
}
