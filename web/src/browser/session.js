// The one opened browser, and how it closes and ends.
import { store } from './storage.js';

let current = null;

export const openedBrowser = () => current;

export function setOpenedBrowser(state) {
  current = state;
}

export function layoutAgain() {
  window.dispatchEvent(new Event('resize'));
}

// Ends the browser whichever way it leaves: its cleanups run, its frame goes.
export function endBrowser(state) {
  const { session } = state;
  if (session.ended) return;
  session.ended = true;
  for (const fn of session.cleanups) fn();
  if (state.aside) {
    state.aside.remove();
    document.body.classList.remove('pb-dock-open');
    document.body.style.removeProperty('--pb-dock-width');
    layoutAgain();
  }
  if (state.dialog) state.dialog.dismiss();
  if (current === state) current = null;
}

// Closing as the user does: a floating browser closes its dialog (which ends it); a docked
// one also notes that the dock is closed.
export function closeBrowser(state) {
  if (!state.docked) { state.dialog.close(); return; }
  if (state.session.ended) return;
  store.setDockOpen(false);
  endBrowser(state);
}
