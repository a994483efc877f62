// Where the MIDI box finds the Controller maps dialog. Until that dialog is part of the
// page, its button says so on the status line.
import { showStatus } from '../bridge.js';
import { translate } from '../i18n.js';

export function openControllerMaps() {
  showStatus(translate('Not available in this build yet.'));
}
