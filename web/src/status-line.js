// The status line at the foot of the window: a persistent text (the audio status) that a
// short message may cover for a few seconds.
export const STATUS_HOLD_MS = 4000;

let statusEl = null;
let persistentText = '';
let transientUntil = 0;
let transientTimer = null;

export function attachStatusLine(el) {
  statusEl = el;
}

export function showStatus(text) {
  if (!statusEl) return;
  statusEl.textContent = String(text);
  statusEl.classList.add('status-msg');
  transientUntil = Date.now() + STATUS_HOLD_MS;
  clearTimeout(transientTimer);
  transientTimer = setTimeout(() => { transientTimer = null; }, STATUS_HOLD_MS);
}

export function setStatusText(text) {
  persistentText = String(text);
  if (!statusEl) return;
  if (transientTimer !== null && Date.now() < transientUntil) return;
  statusEl.classList.remove('status-msg');
  if (statusEl.textContent !== persistentText) statusEl.textContent = persistentText;
}
