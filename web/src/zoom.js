// Zoom and window size. Until zooming arrives the page stays at its natural size and
// the window as the shell opened it.
import { readSetting } from './settings.js';

export const storedZoom = (() => {
  const z = Number(readSetting('zoom', 1.2));
  return Number.isFinite(z) ? z : 1.2;
})();

export function startZoom() {}
export async function restoreWindowSize() {}
export function watchWindowSize() {}
export function zoomBy() {}
export function zoomReset() {}
export function buildZoomControl() {
  const el = document.createElement('span');
  el.className = 'zoom-ctl';
  return el;
}
