// The generated volumes under Users (SQ-80, WAVE and the extra volume) and the rebuild of
// the factory bank: each runs behind the busy overlay and reports what it wrote.
import { invokeCommand } from '../bridge.js';
import { showStatus } from '../status-line.js';
import { translate, textKeys } from '../i18n.js';
import { confirmAction, busyOverlay } from '../dialogs.js';
import { reloadLibrary } from './navigation.js';
import { errorNotice, errText } from './notice.js';

export const SQ80 = 'Users/Moravox SQ-80 Volume 01';
export const WAVE = 'Users/Moravox WAVE Volume 01';
export const EXTRA_NAME = 'Moravox Extra Volume 01';
export const EXTRA = `Users/${EXTRA_NAME}`;

const firstError = (report) => (Array.isArray(report?.errors) && report.errors.length ? String(report.errors[0]) : '');
const written = (report) => Number(report?.written) || 0;
const withFirstError = (text, report) => {
  const first = firstError(report);
  return text + (first ? ` ${first}` : '');
};

async function generate(state, { stage, command, ready, folder, failTitle }) {
  busyOverlay.begin(200);
  busyOverlay.set(translate(stage), 0);
  try {
    const report = await invokeCommand(command);
    showStatus(withFirstError(translate(ready, { n: written(report) }), report));
    await reloadLibrary(state);
    state.view.folder = folder;
    state.store.setFolder(folder);
    await reloadLibrary(state);
  } catch (err) {
    busyOverlay.end();
    await errorNotice(failTitle, undefined, errText(err));
  }
  busyOverlay.end();
}

export const generateSq80 = (state) => generate(state, {
  ...textKeys({ stage: 'Generating the SQ-80 volume', ready: 'SQ-80 volume ready: {n} patches',
    failTitle: 'The SQ-80 volume could not be generated' }), command: 'generate_sq80_volume', folder: SQ80 });

export const generateWave = (state) => generate(state, {
  ...textKeys({ stage: 'Generating the WAVE volume', ready: 'WAVE volume ready: {n} patches',
    failTitle: 'The WAVE volume could not be generated' }), command: 'generate_wave_volume', folder: WAVE });

// fromUsers: asked from the Users folder's menu, where a failure gets its own notice.
export async function buildExtra(state, fromUsers) {
  busyOverlay.begin(200);
  busyOverlay.set(translate('Rebuilding the extra volume'), 0);
  try {
    const report = await invokeCommand('generate_extra_volume');
    showStatus(withFirstError(translate('{name} rebuilt: {n} patches', { name: EXTRA_NAME, n: written(report) }), report));
    if (!await reloadLibrary(state, { report: !fromUsers }) && !fromUsers) throw new Error(state.library.lastError);
  } catch (err) {
    busyOverlay.end();
    if (fromUsers) await errorNotice(textKeys('The extra volume could not be built'), undefined, errText(err));
    else showStatus(errText(err));
  }
  busyOverlay.end();
}

export async function rebuildFactory(state) {
  const yes = await confirmAction('Rebuild the factory patches?',
    'This resets every factory patch to its original value. All changes you have made to factory patches will be lost. Your own patches in Users are not affected.',
    'Yes, reset the factory');
  if (!yes) return;
  const button = state.parts.rebuild;
  const label = button.textContent;
  button.disabled = true;
  button.textContent = translate('Rebuilding…');
  busyOverlay.begin(200);
  busyOverlay.set(translate('Building the factory bank'), 0);
  try {
    const report = await invokeCommand('generate_factory_bank');
    showStatus(withFirstError(translate('Created {n} patches in {c} categories',
      { n: written(report), c: Number(report?.banks) || 0 }), report));
    await reloadLibrary(state, { report: true });
  } catch (err) {
    showStatus(errText(err));
  }
  busyOverlay.end();
  button.disabled = false;
  button.textContent = label;
}
