// The audio side of the page that the frame calls: the Settings dialog, the spectrum
// display and the meters poll. The Settings dialog and the spectrum drawing arrive with
// the audio panels.
import { invokeCommand } from './bridge.js';
import { openDialog } from './dialogs.js';
import { translate } from './i18n.js';

export function openSettingsDialog() {
  const d = openDialog('Settings');
  d.box.classList.add('settings-dialog');
  const p = document.createElement('p');
  p.className = 'confirm-text';
  p.textContent = translate('Not available in this build yet.');
  d.body.append(p);
  return d;
}

export async function createSpectrumDisplay() {
  throw new Error('no spectrum display in this build');
}

const METERS_EVERY_MS = 60;
let subscribers = [];
let pollTimer = null;
let inFlight = false;

async function pollOnce() {
  if (globalThis.document?.hidden || inFlight) return;
  inFlight = true;
  try {
    const reply = await invokeCommand('meters');
    for (const sub of [...subscribers].reverse()) {
      if (sub(reply) === false) subscribers = subscribers.filter((s) => s !== sub);
    }
  } catch { /* a missed round changes nothing */ } finally {
    inFlight = false;
  }
  if (!subscribers.length) { clearInterval(pollTimer); pollTimer = null; }
}

export function onMeters(subscriber) {
  subscribers.push(subscriber);
  if (pollTimer === null) pollTimer = setInterval(pollOnce, METERS_EVERY_MS);
}
