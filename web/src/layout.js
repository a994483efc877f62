// The two layout containers (the top panel and the bottom row): groups stacked in
// columns, the columns packed into the container's width like a masonry wall, groups
// moved by dragging their handle, folds and arrangements kept in the settings store.
import { readSetting, writeSetting } from './settings.js';
import { translate } from './i18n.js';
import { pageZoom, pointerInPage, rectInPage } from './page-coords.js';

// Preferred and least width of each group, in CSS pixels at zoom 1.
export const GROUP_WIDTHS = {
  osc: [480, 470], fm: [260, 220], ring: [260, 220], mixer: [380, 340], spectrum: [380, 340],
  analog: [260, 220], vcf: [260, 220], vca: [260, 220], mod: [290, 240],
  arp: [560, 420], seq: [560, 420], gen: [560, 420], cls: [560, 420], drumbox: [620, 520], amp: [520, 460],
  chorus: [300, 250], flanger: [300, 250], phaser: [300, 250], dist: [300, 250], lofi: [300, 250],
  rotary: [300, 250], tremolo: [300, 250], vibrato: [300, 250], wah: [300, 250],
  echo: [380, 320], bbd: [300, 250], eq: [380, 320], reverb: [380, 320], final: [340, 340],
};
const UNKNOWN_WIDTHS = [240, 200];

export const TOP_DEFAULT_LAYOUT = [['osc'], ['fm', 'ring'], ['mixer', 'spectrum', 'analog'], ['vcf', 'vca'], ['mod']];
export const BOTTOM_DEFAULT_LAYOUT = [
  ['drumbox'], ['arp', 'seq', 'gen', 'cls'], ['amp'], ['chorus', 'flanger', 'phaser', 'dist', 'lofi'],
  ['rotary', 'tremolo', 'vibrato', 'wah'], ['echo', 'bbd', 'reverb', 'eq'], ['final'],
];

const DRAG_THRESHOLD = 4;
const DOUBLE_PRESS_MS = 350;
const DOUBLE_PRESS_PX = 8;
const EDGE_BAND = 48;
const MIN_SLACK_PER_COLUMN = 24;
const MAX_WIDEN = 80;

const widthsOf = (key) => GROUP_WIDTHS[key] ?? UNKNOWN_WIDTHS;

// ---- merging a stored layout -------------------------------------------------------------

// The columns to build from a stored layout, the default layout and the keys present (in
// build order). Stored keys that are gone or repeated drop out; present keys the stored
// layout misses join their default neighbours.
export function mergeLayout(stored, defaults, present) {
  const presentSet = new Set(present);
  const placed = new Set();
  const columns = [];
  if (Array.isArray(stored)) {
    for (const entry of stored) {
      if (!Array.isArray(entry)) continue;
      const col = [];
      for (const key of entry) {
        if (typeof key !== 'string' || !presentSet.has(key) || placed.has(key)) continue;
        placed.add(key);
        col.push(key);
      }
      if (col.length) columns.push(col);
    }
  }
  defaults.forEach((defaultCol, i) => {
    for (const key of defaultCol) {
      if (!presentSet.has(key) || placed.has(key)) continue;
      const neighbour = defaultCol.find((k) => k !== key && placed.has(k));
      const home = neighbour === undefined ? null : columns.find((c) => c.includes(neighbour));
      if (home) home.push(key);
      else columns.splice(Math.min(i, columns.length), 0, [key]);
      placed.add(key);
    }
  });
  for (const key of present) {
    if (!placed.has(key)) {
      placed.add(key);
      columns.push([key]);
    }
  }
  return columns;
}

// ---- packing ------------------------------------------------------------------------------

function px(value) {
  const n = parseFloat(value);
  return Number.isFinite(n) ? n : 0;
}

const columnsOf = (container) => [...container.children].filter((c) => c.classList.contains('panel-col'));
const groupsOf = (col) => [...col.children].filter((g) => g.classList.contains('group'));

// The widths a column asks for, from its groups; empty columns go.
function measure(container) {
  const entry = registry.get(container);
  for (const col of columnsOf(container)) {
    const keys = groupsOf(col).map((g) => g.dataset.groupKey);
    if (!keys.length) {
      col.remove();
      continue;
    }
    const basis = Math.max(...keys.map((k) => widthsOf(k)[0]));
    const min = Math.max(...keys.map((k) => widthsOf(k)[1]));
    col.dataset.basis = String(basis);
    col.dataset.basis0 = String(basis);
    col.dataset.min = String(min);
    entry?.watch(col);
  }
  packContainer(container);
}

// The pure part of packing: where each column goes, given what it asks for. `heightAt`
// answers a column's height once its width is set (the browser lays it out then).
export function packColumns(columns, W, g, heightAt) {
  for (const c of columns) c.basis = c.basis0 ?? 240;
  let sum = 0;
  columns.forEach((c, i) => { sum += Math.min(c.basis, W) + (i > 0 ? g : 0); });
  const slack = W - sum;
  if (sum < W && slack >= MIN_SLACK_PER_COLUMN * columns.length) {
    const widen = Math.round(Math.min(slack / columns.length, MAX_WIDEN));
    for (const c of columns) c.basis += widen;
  }
  const placed = [];
  let x = 0;
  let bottom = 0;
  columns.forEach((c, i) => {
    const css = c.cssMin ?? 0;
    const p = Math.min(Math.max(c.basis, css), W);
    const m = Math.min(Math.max(c.min ?? 200, css), p);
    const r = W - x;
    let width = p;
    if (r < p) {
      if (x > 0 && r >= m) width = r;
      else x = 0;
    }
    const left = x;
    const right = left + width;
    let top = 0;
    for (const rect of placed) {
      if (rect.left < right - 0.5 && rect.right > left + 0.5) top = Math.max(top, rect.bottom + g);
    }
    const height = heightAt(i, { left, top, width });
    placed.push({ left, right, bottom: top + height });
    bottom = Math.max(bottom, top + height);
    x += width + g;
    if (x >= W) x = 0;
  });
  return { placed, height: Math.ceil(bottom) };
}

export function packContainer(container) {
  const cols = columnsOf(container);
  if (!cols.length) return;
  const style = getComputedStyle(container);
  let g = px(style.columnGap);
  if (!g) g = px(style.gap);
  if (!g) g = 8;
  const W = Math.max(0, container.clientWidth - px(style.paddingLeft) - px(style.paddingRight));
  if (W === 0) return;
  const specs = cols.map((col) => ({
    basis0: Number(col.dataset.basis0) || 240,
    min: Number(col.dataset.min) || 200,
    cssMin: Math.max(0, ...groupsOf(col).map((grp) => px(getComputedStyle(grp).minWidth))),
  }));
  const { height } = packColumns(specs, W, g, (i, { left, top, width }) => {
    const col = cols[i];
    col.dataset.basis = String(specs[i].basis);
    col.style.left = `${left}px`;
    col.style.top = `${top}px`;
    col.style.width = `${width}px`;
    return col.offsetHeight;
  });
  container.style.height = `${height}px`;
}

// ---- the registry ----------------------------------------------------------------------

// container -> {defaults, storeKey, observer, watch(col)}
const registry = new Map();

function watcherFor(container) {
  let scheduled = false;
  const schedule = () => {
    if (scheduled) return;
    scheduled = true;
    requestAnimationFrame(() => {
      scheduled = false;
      if (container.isConnected) packContainer(container);
    });
  };
  const observer = typeof ResizeObserver === 'function' ? new ResizeObserver(schedule) : null;
  observer?.observe(container);
  const watched = new WeakSet();
  return {
    observer,
    watch(col) {
      if (!observer || watched.has(col)) return;
      watched.add(col);
      observer.observe(col);
    },
  };
}

function buildColumns(container, columns, elements) {
  const made = [];
  for (const keys of columns) {
    const col = document.createElement('div');
    col.className = 'panel-col';
    for (const key of keys) {
      const el = elements.get(key);
      if (el) col.append(el);
    }
    made.push(col);
  }
  container.replaceChildren(...made);
  measure(container);
}

const presentGroups = (container) => {
  const out = new Map();
  for (const col of columnsOf(container)) for (const g of groupsOf(col)) out.set(g.dataset.groupKey, g);
  return out;
};

function storeLayout(container) {
  const entry = registry.get(container);
  if (!entry) return;
  const layout = columnsOf(container).map((col) => groupsOf(col).map((g) => g.dataset.groupKey)).filter((c) => c.length);
  writeSetting(entry.storeKey, layout);
}

// One container back to its default arrangement, with the groups it holds now.
function resetContainer(container) {
  const entry = registry.get(container);
  if (!entry) return;
  writeSetting(entry.storeKey, []);
  const groups = presentGroups(container);
  buildColumns(container, mergeLayout([], entry.defaults, [...groups.keys()]), groups);
}

export function registerLayout(container, pairs, defaults, storeKey) {
  const old = registry.get(container);
  old?.observer?.disconnect();
  const entry = { defaults, storeKey, ...watcherFor(container) };
  registry.set(container, entry);
  container.classList.add('layout-container');
  const elements = new Map();
  for (const [key, el] of pairs) {
    el.dataset.groupKey = key;
    if (!el.querySelector(':scope > .group-handle')) el.prepend(makeHandle(el, container));
    if (!elements.has(key)) elements.set(key, el);
  }
  const stored = readSetting(storeKey, []);
  buildColumns(container, mergeLayout(stored, defaults, [...elements.keys()]), elements);
}

export function resetAllLayouts() {
  for (const container of [...registry.keys()]) {
    if (!container.isConnected) {
      registry.get(container)?.observer?.disconnect();
      registry.delete(container);
      continue;
    }
    resetContainer(container);
  }
  for (const button of document.querySelectorAll('.group.folded .group-fold')) button.click();
  document.getElementById('workspace')?.scrollTo({ top: 0 });
}

// ---- folding ------------------------------------------------------------------------------

export function makeFoldable(group, foldKey, startFolded = false) {
  const title = group.querySelector(':scope > h3');
  if (!title) return () => {};
  const button = document.createElement('button');
  button.type = 'button';
  button.className = 'group-fold';
  title.append(button);
  const paint = () => {
    const on = group.classList.contains('folded');
    button.textContent = on ? '\u25b8' : '\u25be';
    button.title = translate(on ? 'Open this section' : 'Close this section');
    button.setAttribute('aria-expanded', on ? 'false' : 'true');
  };
  const set = (folded, store = true) => {
    const on = !!folded;
    group.classList.toggle('folded', on);
    paint();
    if (store) writeSetting(`fold:${foldKey}`, on);
    window.dispatchEvent(new Event('resize'));
  };
  // Owners that fold through the class alone (an effect switched off) still get a true button.
  if (typeof MutationObserver === 'function') {
    new MutationObserver(paint).observe(group, { attributes: true, attributeFilter: ['class'] });
  }
  button.addEventListener('click', (e) => {
    e.stopPropagation();
    set(!group.classList.contains('folded'));
  });
  if (startFolded) set(true, false);
  else set(readSetting(`fold:${foldKey}`, false) === true, true);
  return set;
}

// ---- dragging -------------------------------------------------------------------------------

function distanceToRect(x, y, r) {
  const dx = Math.max(r.left - x, 0, x - r.right);
  const dy = Math.max(r.top - y, 0, y - r.bottom);
  return Math.hypot(dx, dy);
}

const inside = (x, y, r) => x >= r.left && x <= r.right && y >= r.top && y <= r.bottom;

// Where a group dragged to the pointer would go: {target, zone} or null.
export function findDropTarget(container, dragged, home, x, y) {
  if (inside(x, y, home)) return null;
  const others = [];
  for (const col of columnsOf(container)) for (const g of groupsOf(col)) if (g !== dragged) others.push(g);
  for (const g of others) {
    const r = rectInPage(g);
    if (!inside(x, y, r)) continue;
    const band = Math.min(EDGE_BAND, r.width / 4);
    if (x < r.left + band) return { target: g, zone: 'left' };
    if (x > r.right - band) return { target: g, zone: 'right' };
    return { target: g, zone: y < r.top + r.height / 2 ? 'above' : 'below' };
  }
  for (const col of columnsOf(container)) {
    const r = rectInPage(col);
    if (x < r.left || x > r.right) continue;
    const groups = groupsOf(col).filter((g) => g !== dragged);
    if (!groups.length) continue;
    const first = groups[0];
    if (y < rectInPage(first).top) return { target: first, zone: 'above' };
    return { target: groups[groups.length - 1], zone: 'below' };
  }
  let best = null;
  let bestDistance = Infinity;
  for (const g of others) {
    const d = distanceToRect(x, y, rectInPage(g));
    if (d < bestDistance) { bestDistance = d; best = g; }
  }
  if (!best) return null;
  const r = rectInPage(best);
  return { target: best, zone: x < r.left + r.width / 2 ? 'left' : 'right' };
}

function applyDrop(container, group, { target, zone }) {
  const targetCol = target.parentElement;
  const oldCol = group.parentElement;
  if (zone === 'above') targetCol.insertBefore(group, target);
  else if (zone === 'below') targetCol.insertBefore(group, target.nextSibling);
  else {
    const alone = groupsOf(oldCol).length === 1;
    const col = alone ? oldCol : document.createElement('div');
    col.className = 'panel-col';
    if (!alone) col.append(group);
    container.insertBefore(col, zone === 'left' ? targetCol : targetCol.nextSibling);
  }
  measure(container);
  storeLayout(container);
}

function placeMark(container, mark, drop) {
  if (!drop) { mark.hidden = true; return; }
  const box = rectInPage(container);
  const local = (r) => ({ left: r.left - box.left, top: r.top - box.top, width: r.width, height: r.height });
  const t = local(rectInPage(drop.target));
  const c = local(rectInPage(drop.target.parentElement));
  mark.hidden = false;
  const s = mark.style;
  if (drop.zone === 'above' || drop.zone === 'below') {
    Object.assign(s, { left: `${t.left}px`, width: `${t.width}px`, height: '4px',
      top: `${drop.zone === 'above' ? t.top - 4 : t.top + t.height}px` });
  } else {
    Object.assign(s, { top: `${c.top}px`, height: `${c.height}px`, width: '4px',
      left: `${drop.zone === 'left' ? c.left - 4 : c.left + c.width}px` });
  }
}

function makeHandle(group, container) {
  const handle = document.createElement('div');
  handle.className = 'group-handle';
  handle.tabIndex = 0;
  handle.setAttribute('role', 'button');
  handle.title = translate('Drag to move this panel \u2014 double-click to put the layout back');
  handle.setAttribute('aria-label', translate('Drag to move this panel'));
  const grip = document.createElement('span');
  grip.className = 'group-grip';
  handle.append(grip);

  let lastPress = null;
  handle.addEventListener('pointerdown', (e) => {
    const now = performance.now();
    if (lastPress && now - lastPress.t < DOUBLE_PRESS_MS && Math.abs(e.clientX - lastPress.x) < DOUBLE_PRESS_PX &&
        Math.abs(e.clientY - lastPress.y) < DOUBLE_PRESS_PX) {
      lastPress = null;
      e.preventDefault();
      resetContainer(container);
      return;
    }
    lastPress = { t: now, x: e.clientX, y: e.clientY };
    if (e.button !== 0) return;
    e.preventDefault();
    try { handle.setPointerCapture(e.pointerId); } catch { /* no capture */ }
    // Everything in page pixels, so that the group follows the pointer at any zoom.
    const home = rectInPage(group);
    const zoom = pageZoom();
    const x0 = e.clientX;
    const y0 = e.clientY;
    let started = false;
    let drop = null;
    let mark = null;
    const move = (ev) => {
      if (!started) {
        if (Math.abs(ev.clientX - x0) < DRAG_THRESHOLD && Math.abs(ev.clientY - y0) < DRAG_THRESHOLD) return;
        started = true;
        group.classList.add('group-dragging');
        document.body.classList.add('panel-dragging');
        group.parentElement.classList.add('col-raised');
        mark = document.createElement('div');
        mark.className = 'drop-mark';
        mark.hidden = true;
        container.append(mark);
      }
      group.style.transform = `translate(${(ev.clientX - x0) / zoom}px, ${(ev.clientY - y0) / zoom}px)`;
      const p = pointerInPage(ev, zoom);
      drop = findDropTarget(container, group, home, p.x, p.y);
      placeMark(container, mark, drop);
    };
    const end = () => {
      handle.removeEventListener('pointermove', move);
      handle.removeEventListener('pointerup', end);
      handle.removeEventListener('pointercancel', end);
      if (!started) return;
      group.classList.remove('group-dragging');
      document.body.classList.remove('panel-dragging');
      group.parentElement?.classList.remove('col-raised');
      group.style.transform = '';
      mark?.remove();
      if (drop) applyDrop(container, group, drop);
    };
    handle.addEventListener('pointermove', move);
    handle.addEventListener('pointerup', end);
    handle.addEventListener('pointercancel', end);
  });
  handle.addEventListener('keydown', (e) => {
    if (e.key !== 'Enter' && e.key !== ' ') return;
    e.preventDefault();
    resetContainer(container);
  });
  return handle;
}

// ---- group elements ---------------------------------------------------------------------

export function buildGroup(key, title, extraClass = '') {
  const el = document.createElement('section');
  el.className = `group${extraClass ? ` ${extraClass}` : ''}`;
  el.dataset.groupKey = key;
  const h3 = document.createElement('h3');
  h3.textContent = title;
  const body = document.createElement('div');
  body.className = 'group-body';
  el.append(h3, body);
  return { el, body };
}
