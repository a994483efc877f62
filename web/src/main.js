// The page script. Each part reads its own settings as it is defined (language, knob
// glow and tooltips, custom skins, zoom, the loaded-patch record), then the hooks table
// is registered, the players' settings are read, the document-wide handlers go in, and
// the frame starts on #app.
import './i18n.js';
import './help.js';
import './controls.js';
import './themes.js';
import './zoom.js';
import './library.js';
import { wireApp } from './app-hooks.js';
import { readSetting } from './settings.js';
import { defaultOf } from './initial-patch.js';
import { queueHistory, resetHistory, markPatchClean, schedulePatchSave } from './patch-sync.js';
import { startPage, rebuildPanel, paintPatchBar, forgetPatchList, installDocumentHandlers } from './frame.js';
import { setDetailLabels } from './library/details.js';
import { oscillatorLabels, ampRigLabels } from './panels/labels.js';
import { onSoundFontPatchesBuilt } from './sources/soundfont-row.js';
import { relistLibrary } from './browser/index.js';

wireApp({
  rebuildPanel, schedulePatchSave, queueHistory, resetHistory, markPatchClean, paintPatchBar,
  forgetPatchList, defaultOf: (name) => defaultOf(name),
});

// The generator's and the composer's settings, laid over their defaults by their panels.
export const playerSettings = {
  genMusic: readSetting('genMusic', null),
  clsMusic: readSetting('clsMusic', null),
};

// The patch details name oscillators, filters and the rig as the panels do.
setDetailLabels({ ...oscillatorLabels, ...ampRigLabels });
// A SoundFont bank build adds patches: an open patch browser lists them at once.
onSoundFontPatchesBuilt(() => relistLibrary());

installDocumentHandlers();

const root = document.getElementById('app');
if (root) {
  startPage(root).catch((err) => console.error('failed to mount:', err));
}
