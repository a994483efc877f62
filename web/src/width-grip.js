// The width grip of the wide browsing dialogs (the patch browser, the effect-preset dialog):
// a handle on the dialog's right edge that sets its width between MIN_WIDTH and the
// window's width less MARGIN and less the dialog's left edge. The width is stored when the
// pointer is released and comes back when such a dialog opens; a double click gives the
// dialog its own width again and stores 0. The dialogs share one stored width.
import { readSetting, writeSetting } from './settings.js';
import { setHelp } from './help.js';
import { pageZoom, pointerInPage, rectInPage, viewportInPage } from './page-coords.js';

export const MIN_WIDTH = 560;
export const MARGIN = 48;
const KEY = 'pbModalWidth';

export function storedWidth() {
  const w = Number(readSetting(KEY, 0));
  return Number.isFinite(w) && w > 0 ? Math.round(w) : 0;
}

export function storeWidth(w) {
  return writeSetting(KEY, Math.max(0, Math.round(Number(w) || 0)));
}

// Adds the grip to `box` (the dialog's .modal element), restores the stored width and
// answers the grip.
export function addWidthGrip(box) {
  const width = storedWidth();
  if (width > 0) box.style.width = `${width}px`;
  const grip = document.createElement('div');
  grip.className = 'pb-wgrip';
  setHelp(grip, 'Drag to resize (double-click to reset)');
  grip.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    const zoom = pageZoom();
    const x0 = pointerInPage(e, zoom).x;
    const w0 = box.offsetWidth;
    const left = rectInPage(box, zoom).left;
    grip.setPointerCapture?.(e.pointerId);
    const max = () => Math.max(MIN_WIDTH, viewportInPage(zoom).width - MARGIN - left);
    const move = (ev) => {
      const w = w0 + pointerInPage(ev, zoom).x - x0;
      box.style.width = `${Math.round(Math.min(max(), Math.max(MIN_WIDTH, w)))}px`;
    };
    const end = () => {
      grip.removeEventListener('pointermove', move);
      grip.removeEventListener('pointerup', end);
      grip.removeEventListener('pointercancel', end);
      storeWidth(box.offsetWidth);
    };
    grip.addEventListener('pointermove', move);
    grip.addEventListener('pointerup', end);
    grip.addEventListener('pointercancel', end);
  });
  grip.addEventListener('dblclick', () => { box.style.width = ''; storeWidth(0); });
  box.append(grip);
  return grip;
}
