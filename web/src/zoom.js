// The whole interface's zoom on a fixed ladder of steps, and the window's size, place and
// maximized state carried from one start to the next.
import { readSetting, writeSetting } from './settings.js';
import { isPluginMode } from './bridge.js';
import { translate } from './i18n.js';

export const DEFAULT_ZOOM = 1.2;
// 0.25, 0.30 … 3.00
export const ZOOM_STEPS = Array.from({ length: 56 }, (_, k) => Math.round((0.25 + 0.05 * k) * 100) / 100);

export function snapZoom(value) {
  const v = typeof value === 'number' ? value : NaN;
  if (!Number.isFinite(v) || v <= 0) return DEFAULT_ZOOM;
  const c = Math.min(3, Math.max(0.25, v));
  let best = ZOOM_STEPS[0];
  for (const s of ZOOM_STEPS) if (Math.abs(s - c) < Math.abs(best - c)) best = s;
  return best;
}

let factor = DEFAULT_ZOOM;
const subscribers = new Set();

export const currentZoom = () => factor;

export function onZoomChange(callback) {
  subscribers.add(callback);
  return () => subscribers.delete(callback);
}

// The shell refuses to zoom its web view, so the root element's style sheet zoom does it.
async function applyZoom(f) {
  const root = document.documentElement;
  try {
    const { setZoom: setViewZoom } = await import('./shell/webview.js');
    await setViewZoom(f);
    root.style.removeProperty('zoom');
  } catch {
    if (f === 1) root.style.removeProperty('zoom');
    else root.style.zoom = String(f);
  }
}

function setZoom(value) {
  factor = snapZoom(value);
  writeSetting('zoom', factor);
  const applied = applyZoom(factor);
  for (const s of [...subscribers]) {
    try { s(factor); } catch { /* one subscriber's fault stays its own */ }
  }
  applied.finally(() => window.dispatchEvent(new Event('resize')));
  return applied;
}

export function zoomIn() {
  return setZoom(ZOOM_STEPS.find((s) => s > factor + 0.001) ?? 3);
}

export function zoomOut() {
  return setZoom([...ZOOM_STEPS].reverse().find((s) => s < factor - 0.001) ?? 0.25);
}

export function resetZoom() {
  return setZoom(DEFAULT_ZOOM);
}

function onZoomKey(e) {
  if (isPluginMode() || !(e.ctrlKey || e.metaKey) || e.altKey) return;
  let act = null;
  if (e.key === '+' || e.key === '=' || e.code === 'NumpadAdd') act = zoomIn;
  else if (e.key === '-' || e.key === '_' || e.code === 'NumpadSubtract') act = zoomOut;
  else if (e.key === '0' || e.code === 'Numpad0') act = resetZoom;
  if (!act) return;
  e.preventDefault();
  act();
}

function onZoomWheel(e) {
  if (isPluginMode() || !e.ctrlKey) return;
  e.preventDefault();
  if (e.deltaY < 0) zoomIn(); else zoomOut();
}

let started = false;

// Answers once the first zoom is applied.
export function startZoom() {
  if (started) return Promise.resolve();
  started = true;
  const stored = readSetting('zoom', null);
  factor = stored === null ? DEFAULT_ZOOM : snapZoom(stored);
  if (readSetting('zoomDefaultMigrated', false) !== true) {
    if (factor <= 1.0) factor = DEFAULT_ZOOM;
    writeSetting('zoomDefaultMigrated', true);
    writeSetting('zoom', factor);
  }
  // Capture phase: the keys act while typing in a field and while a dialog is open.
  window.addEventListener('keydown', onZoomKey, true);
  window.addEventListener('wheel', onZoomWheel, { passive: false });
  return factor !== 1.0 ? applyZoom(factor) : Promise.resolve();
}

export function buildZoomControl() {
  const el = document.createElement('span');
  el.className = 'tb-zoom';
  el.setAttribute('role', 'group');
  el.title = translate('Zoom the whole interface');
  const button = (cls, text, title, run) => {
    const b = document.createElement('button');
    b.type = 'button';
    b.className = cls;
    b.textContent = text;
    b.title = title;
    b.tabIndex = -1;
    b.addEventListener('click', () => run());
    return b;
  };
  const out = button('zoom-btn', '\u2212', `${translate('Zoom out')} (Ctrl+\u2212)`, zoomOut);
  const pct = button('zoom-pct', '', `${translate('Reset zoom')} (Ctrl+0)`, resetZoom);
  const inn = button('zoom-btn', '+', `${translate('Zoom in')} (Ctrl++)`, zoomIn);
  el.append(out, pct, inn);
  const paint = (f) => {
    pct.textContent = `${Math.round(f * 100)}%`;
    el.classList.toggle('zoomed', pct.textContent !== '100%');
  };
  paint(factor);
  onZoomChange(paint);
  return el;
}

// ---- window size and place -----------------------------------------------------------------

const isNumber = (v) => typeof v === 'number' && Number.isFinite(v);

function overlap(a, b) {
  const w = Math.min(a.x + a.width, b.x + b.width) - Math.max(a.x, b.x);
  const h = Math.min(a.y + a.height, b.y + b.height) - Math.max(a.y, b.y);
  return w > 0 && h > 0 ? w * h : 0;
}

// A stored window fitted to the monitors there are now: on the work area it overlaps most
// (the first one when it overlaps none), no larger than that area and wholly inside it.
// Without a position only the size is fitted, to the first area.
export function fitToWorkAreas(win, areas) {
  const usable = (areas ?? []).filter((a) => a && [a.x, a.y, a.width, a.height].every(isNumber) && a.width > 0 && a.height > 0);
  if (!usable.length) return { ...win };
  const placed = isNumber(win.x) && isNumber(win.y);
  let area = usable[0];
  if (placed) {
    let most = 0;
    for (const a of usable) {
      const o = overlap({ x: win.x, y: win.y, width: win.width, height: win.height }, a);
      if (o > most) { most = o; area = a; }
    }
  }
  const width = Math.min(win.width, area.width);
  const height = Math.min(win.height, area.height);
  const out = { width, height };
  if (placed) {
    out.x = Math.min(Math.max(win.x, area.x), area.x + area.width - width);
    out.y = Math.min(Math.max(win.y, area.y), area.y + area.height - height);
  }
  return out;
}

// The monitors' work areas in logical pixels, and whether the display lets a program place
// its own window (X11 does; Wayland does not). Null when the shell cannot tell.
const shellWindow = () => import('./shell/window.js');

async function workAreas() {
  try {
    const r = await (await shellWindow()).workAreas();
    return r && Array.isArray(r.areas) ? { positionable: r.positionable === true, areas: r.areas } : null;
  } catch {
    return null;
  }
}

export async function restoreWindowSize() {
  const stored = readSetting('windowSize', null);
  if (!stored || typeof stored !== 'object' || !(stored.width > 200) || !(stored.height > 200)) return;
  let height = Math.round(stored.height);
  if (readSetting('winHeightMigrated', false) !== true && height < 900) {
    height = 1000;
    writeSetting('winHeightMigrated', true);
  }
  const want = { width: Math.round(stored.width), height };
  const screens = await workAreas();
  const place = screens?.positionable === true && isNumber(stored.x) && isNumber(stored.y);
  if (place) { want.x = Math.round(stored.x); want.y = Math.round(stored.y); }
  const fit = screens ? fitToWorkAreas(want, screens.areas) : want;
  try {
    const win = await shellWindow();
    await win.setSize(fit.width, fit.height);
    if (place) await win.setPosition(fit.x, fit.y);
    if (stored.maximized === true) await win.maximize();
  } catch { /* the window stays as it is */ }
}

const WATCH_DEBOUNCE_MS = 500;

async function storeGeometry() {
  try {
    writeSetting('windowSize', await (await shellWindow()).readGeometry());
  } catch { /* kept as it was */ }
}

export async function watchWindowSize() {
  let timer = null;
  const later = () => {
    clearTimeout(timer);
    timer = setTimeout(storeGeometry, WATCH_DEBOUNCE_MS);
  };
  try {
    await (await shellWindow()).onGeometryChange(later);
  } catch { /* no notifications: nothing is stored */ }
}
