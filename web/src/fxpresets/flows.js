// The flows that change the store (saving, renaming, deleting, folders, the factory
// rebuild) are not part of this build yet: their controls say so in the status line.
import { showStatus } from '../bridge.js';
import { translate } from '../i18n.js';

export function makeFlows() {
  const later = () => showStatus(translate('Not available yet'));
  return {
    saveChain: later, saveCopy: later, renamePreset: later, deletePreset: later,
    newFolder: later, renameFolder: later, deleteFolder: later, rebuildFactory: later,
  };
}
