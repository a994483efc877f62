// Modal dialogs that stack, the ready-made confirm and text dialogs, the pop-up menu,
// the busy overlay that follows the backend's progress reports, and the About box.
import { invokeCommand, listenEvent, shellVersion } from './bridge.js';
import { translate, textKeys } from './i18n.js';
import { buildLampButton } from './controls.js';
import { setHelp } from './help.js';
import { pageZoom, pointerInPage, rectInPage, viewportInPage } from './page-coords.js';
import { h } from './dom.js';

let titleCounter = 0;

const topmost = () => {
  const all = document.querySelectorAll('.modal-overlay');
  return all.length ? all[all.length - 1] : null;
};

export const isDialogOpen = () => !!document.querySelector('.modal-overlay');
export const isBusyShown = () => !!document.querySelector('.busy-overlay');

const FOCUSABLE = 'button, a[href], input, select, textarea, [tabindex]';

function focusables(box) {
  return [...box.querySelectorAll(FOCUSABLE)].filter((el) => {
    if (el.disabled) return false;
    if (el.hasAttribute('tabindex') && el.getAttribute('tabindex') === '-1') return false;
    const style = getComputedStyle(el);
    if (style.visibility === 'hidden' || style.display === 'none') return false;
    return el.getClientRects().length > 0;
  });
}

// title: an English key; params fill its placeholders (a name from a file or the
// backend is always a parameter, never part of the key).
export function openDialog(title, onClose, params) {
  const before = document.activeElement;
  const overlay = h('div', 'modal-overlay');
  const box = h('div', 'modal');
  box.setAttribute('role', 'dialog');
  box.setAttribute('aria-modal', 'true');
  box.tabIndex = -1;
  const titleId = `modal-title-${++titleCounter}`;
  const head = h('div', 'modal-head');
  const titleEl = h('div', 'modal-title', translate(title, params));
  titleEl.id = titleId;
  box.setAttribute('aria-labelledby', titleId);
  const x = h('button', 'modal-x', '\u2715');
  x.type = 'button';
  x.setAttribute('aria-label', translate('Close'));
  head.append(titleEl, x);
  const body = h('div', 'modal-body');
  box.append(head, body);
  overlay.append(box);

  let closed = false;
  function teardown() {
    if (closed) return false;
    closed = true;
    window.removeEventListener('keydown', onEscape, true);
    window.removeEventListener('keydown', onTab, true);
    window.removeEventListener('resize', onResize);
    overlay.remove();
    if (before && before.isConnected && typeof before.focus === 'function') before.focus();
    return true;
  }
  const handle = {
    el: overlay,
    body,
    box,
    close() { if (teardown()) onClose?.(); },
    dismiss() { teardown(); },
  };

  function onEscape(e) {
    if (e.key !== 'Escape' || topmost() !== overlay) return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeMenu();
    handle.close();
  }
  function onTab(e) {
    if (e.key !== 'Tab' || topmost() !== overlay) return;
    const list = focusables(box);
    if (!list.length) return;
    const first = list[0];
    const last = list[list.length - 1];
    const inside = box.contains(document.activeElement);
    if (!e.shiftKey && document.activeElement === last) {
      e.preventDefault(); first.focus();
    } else if (e.shiftKey && (document.activeElement === first || !inside)) {
      e.preventDefault(); last.focus();
    }
  }
  window.addEventListener('keydown', onEscape, true);
  window.addEventListener('keydown', onTab, true);
  x.addEventListener('click', () => handle.close());
  overlay.addEventListener('pointerdown', (e) => { if (e.target === overlay) handle.close(); });

  // Dragging by the title.
  let detached = false;
  let lastPress = null;
  // Positions in page pixels, the unit of the box's style lengths.
  const clampBox = (left, top) => {
    const w = box.offsetWidth;
    const view = viewportInPage();
    const maxLeft = Math.max(0, view.width - w);
    const maxTop = Math.max(0, view.height * 0.9 - 160);
    const l = Math.min(Math.max(0, left), maxLeft);
    const t = Math.min(Math.max(0, top), maxTop);
    box.style.left = `${l}px`;
    box.style.top = `${t}px`;
    box.style.maxHeight = `${Math.max(160, view.height * 0.9 - t)}px`;
  };
  function onResize() {
    if (!detached) return;
    clampBox(parseFloat(box.style.left) || 0, parseFloat(box.style.top) || 0);
  }
  window.addEventListener('resize', onResize);
  head.addEventListener('pointerdown', (e) => {
    if (e.button !== 0 || e.target.closest('button, input, select, a')) return;
    const now = performance.now();
    if (lastPress && now - lastPress.t < 350 &&
        Math.hypot(e.clientX - lastPress.x, e.clientY - lastPress.y) <= 8) {
      lastPress = null;
      detached = false;
      box.classList.remove('detached');
      for (const p of ['position', 'left', 'top', 'width', 'margin', 'maxHeight']) box.style[p] = '';
      return;
    }
    lastPress = { t: now, x: e.clientX, y: e.clientY };
    e.preventDefault();
    const zoom = pageZoom();
    if (!detached) {
      const r = rectInPage(box, zoom);
      detached = true;
      box.classList.add('detached');
      box.style.position = 'fixed';
      box.style.margin = '0';
      box.style.width = `${box.offsetWidth}px`;
      box.style.left = `${r.left}px`;
      box.style.top = `${r.top}px`;
    }
    const startLeft = parseFloat(box.style.left) || 0;
    const startTop = parseFloat(box.style.top) || 0;
    const p0 = pointerInPage(e, zoom);
    head.setPointerCapture(e.pointerId);
    head.classList.add('dragging');
    const move = (ev) => {
      const p = pointerInPage(ev, zoom);
      clampBox(startLeft + p.x - p0.x, startTop + p.y - p0.y);
    };
    const end = () => {
      head.classList.remove('dragging');
      head.removeEventListener('pointermove', move);
      head.removeEventListener('pointerup', end);
      head.removeEventListener('pointercancel', end);
    };
    head.addEventListener('pointermove', move);
    head.addEventListener('pointerup', end);
    head.addEventListener('pointercancel', end);
  });

  document.body.append(overlay);
  box.focus();
  return handle;
}

function footer(...buttons) {
  const foot = h('div', 'modal-foot reg-foot');
  foot.append(...buttons);
  return foot;
}

function settleOnce(resolve) {
  let done = false;
  return (value) => { if (!done) { done = true; resolve(value); } };
}

// The title, text and action label are English keys; params fill their placeholders.
export function confirmAction(title, text, actionLabel, params) {
  return new Promise((resolve) => {
    const answer = settleOnce(resolve);
    const d = openDialog(title, () => answer(false), params);
    d.box.classList.add('modal-confirm');
    d.body.append(h('p', 'confirm-text', translate(text, params)));
    const cancel = buildLampButton('Cancel', 'green');
    const action = buildLampButton(actionLabel, 'red', 'primary', params);
    cancel.addEventListener('click', () => { d.dismiss(); answer(false); });
    action.addEventListener('click', () => { d.dismiss(); answer(true); });
    d.body.append(footer(cancel, action));
    action.focus();
  });
}

export function confirmDelete(title, text, actionLabel = 'Delete', params = undefined) {
  return new Promise((resolve) => {
    const answer = settleOnce(resolve);
    const d = openDialog(title, () => answer(false), params);
    d.box.classList.add('modal-confirm');
    d.body.append(h('p', 'reg-intro', translate(text, params)));
    const cancel = buildLampButton('Cancel', 'red');
    const action = buildLampButton(actionLabel, 'red', 'primary', params);
    cancel.addEventListener('click', () => { d.dismiss(); answer(false); });
    action.addEventListener('click', () => { d.dismiss(); answer(true); });
    d.body.append(footer(cancel, action));
    action.focus();
  });
}

// A notice with one OK: the title an English key (params fill it), the text shown as it
// is (a backend's error). textClass and boxClass are the caller's look.
export function showNotice(title, params, text, { textClass = 'confirm-text', boxClass = '' } = {}) {
  return new Promise((resolve) => {
    const d = openDialog(title, () => resolve(), params);
    d.box.classList.add('modal-confirm');
    if (boxClass) d.box.classList.add(boxClass);
    d.body.append(h('p', textClass, text));
    const ok = buildLampButton('OK', 'cyan', 'primary');
    ok.addEventListener('click', () => { d.dismiss(); resolve(); });
    const foot = h('div', 'modal-foot reg-foot');
    foot.append(ok);
    d.body.append(foot);
    ok.focus();
  });
}

export function askText(title, caption, initial = '', actionLabel = 'OK', params = undefined) {
  return new Promise((resolve) => {
    const answer = settleOnce(resolve);
    const d = openDialog(title, () => answer(undefined), params);
    const field = h('label', 'reg-field');
    const input = h('input', 'setting-input reg-input');
    input.type = 'text';
    input.value = initial ?? '';
    field.append(h('span', 'reg-cap', translate(caption, params)), input);
    d.body.append(field);
    const cancel = buildLampButton('Cancel', 'red');
    const action = buildLampButton(actionLabel, 'cyan', 'primary', params);
    const take = () => { const text = input.value; d.dismiss(); answer(text); };
    cancel.addEventListener('click', () => { d.dismiss(); answer(undefined); });
    action.addEventListener('click', take);
    input.addEventListener('keydown', (e) => { if (e.key === 'Enter') { e.preventDefault(); take(); } });
    d.body.append(footer(cancel, action));
    input.focus();
    input.select();
  });
}

// ---- pop-up menu ------------------------------------------------------------------------

let openMenuState = null;

export function closeMenu() {
  if (!openMenuState) return;
  const { el, cleanup } = openMenuState;
  openMenuState = null;
  cleanup();
  el.remove();
}

// x and y: a pointer position in window pixels (a pointer event's clientX and clientY).
export function openMenu(x, y, items) {
  closeMenu();
  const menu = h('div', 'ctx-menu');
  menu.setAttribute('role', 'menu');
  for (const item of items || []) {
    if (Array.isArray(item.swatches)) {
      const row = h('div', 'ctx-swatches');
      row.setAttribute('role', 'group');
      if (item.label) setHelp(row, item.label);
      const current = item.swatchCurrent ?? '';
      for (const sw of item.swatches) {
        const b = h('button', 'ctx-swatch');
        b.type = 'button';
        if (sw.value) b.style.background = sw.value; else b.classList.add('none');
        if ((sw.value ?? '') === current) b.classList.add('current');
        if (sw.label) setHelp(b, sw.label);
        b.addEventListener('click', () => { closeMenu(); item.onSwatch?.(sw.value ?? ''); });
        row.append(b);
      }
      menu.append(row);
    } else {
      const b = h('button', `ctx-item${item.danger ? ' danger' : ''}`, translate(item.label ?? ''));
      b.type = 'button';
      b.setAttribute('role', 'menuitem');
      b.disabled = !!item.disabled;
      if (item.hint) setHelp(b, item.hint);
      b.addEventListener('click', () => { closeMenu(); item.run?.(); });
      menu.append(b);
    }
  }
  document.body.append(menu);
  const w = menu.offsetWidth;
  const hgt = menu.offsetHeight;
  const { width: vw, height: vh } = viewportInPage();
  const at = pointerInPage({ clientX: x, clientY: y });
  let left = at.x;
  let top = at.y;
  if (left + w > vw - 4) left = vw - 4 - w;
  if (top + hgt > vh - 4) top = vh - 4 - hgt;
  menu.style.left = `${Math.max(0, left)}px`;
  menu.style.top = `${Math.max(0, top)}px`;

  const onPress = (e) => { if (!menu.contains(e.target)) closeMenu(); };
  const onKey = (e) => {
    if (e.key !== 'Escape') return;
    e.preventDefault();
    e.stopImmediatePropagation();
    closeMenu();
    // The Escape goes no further than the menu, but a dialog under it closes with it.
    const overlay = topmost();
    if (overlay) overlay.querySelector('.modal-x')?.click();
  };
  const onWheel = () => closeMenu();
  let armed = false;
  const arm = setTimeout(() => {
    armed = true;
    window.addEventListener('pointerdown', onPress, true);
    window.addEventListener('keydown', onKey, true);
    window.addEventListener('wheel', onWheel, { capture: true, passive: true });
  }, 0);
  openMenuState = {
    el: menu,
    cleanup() {
      clearTimeout(arm);
      if (!armed) return;
      window.removeEventListener('pointerdown', onPress, true);
      window.removeEventListener('keydown', onKey, true);
      window.removeEventListener('wheel', onWheel, { capture: true });
    },
  };
  return menu;
}

// ---- busy overlay -------------------------------------------------------------------------

const STAGES = textKeys({
  building: 'Building the factory bank',
  listing: 'Reading patches',
  importing: 'Converting Hydra banks',
  generating: 'Rebuilding the extra volume',
});

export function stageText(stage) {
  return translate(STAGES[stage] ?? 'Please Wait');
}

export const busyOverlay = {
  overlay: null,
  timer: null,
  stageText: '',
  lastPercent: 0,
  parts: null,

  begin(delay = 200) {
    clearTimeout(this.timer);
    this.timer = null;
    if (this.overlay) return;
    this.timer = setTimeout(() => { this.timer = null; this.show(); }, delay);
  },

  show() {
    const overlay = h('div', 'busy-overlay');
    const box = h('div', 'busy-box');
    const dial = document.createElementNS('http://www.w3.org/2000/svg', 'svg');
    dial.setAttribute('viewBox', '0 0 120 120');
    dial.setAttribute('class', 'busy-dial');
    const ring = (cls, width) => {
      const c = document.createElementNS('http://www.w3.org/2000/svg', 'circle');
      for (const [k, v] of Object.entries({ cx: 60, cy: 60, r: 52, pathLength: 100, fill: 'none',
        'stroke-width': width, transform: 'rotate(-90 60 60)', class: cls })) c.setAttribute(k, String(v));
      return c;
    };
    const track = ring('busy-track', 7);
    const arc = ring('busy-arc', 9);
    arc.style.transition = 'stroke-dasharray 0.18s ease';
    dial.append(track, arc);
    const pct = h('div', 'busy-pct', '0%');
    const dialWrap = h('div', 'busy-dial-wrap');
    dialWrap.append(dial, pct);
    const words = h('div', 'busy-words', translate('Please Wait').toUpperCase());
    const stage = h('div', 'busy-stage');
    box.append(dialWrap, words, stage);
    overlay.append(box);
    overlay.addEventListener('pointerdown', (e) => { e.preventDefault(); e.stopPropagation(); });
    document.body.append(overlay);
    this.overlay = overlay;
    this.parts = { arc, pct, stage };
    this.paint();
  },

  paint() {
    if (!this.overlay) return;
    const { arc, pct, stage } = this.parts;
    arc.setAttribute('stroke-dasharray', `${this.lastPercent} 100`);
    arc.style.visibility = this.lastPercent > 0 ? 'visible' : 'hidden';
    pct.textContent = `${this.lastPercent}%`;
    stage.textContent = this.stageText;
  },

  set(text, percent) {
    this.stageText = text == null ? '' : String(text);
    const p = Math.round(Number(percent));
    this.lastPercent = Number.isFinite(p) ? Math.min(100, Math.max(0, p)) : 0;
    this.paint();
  },

  end() {
    clearTimeout(this.timer);
    this.timer = null;
    this.overlay?.remove();
    this.overlay = null;
    this.parts = null;
  },
};

function onProgress(payload) {
  if (!payload || typeof payload !== 'object') return;
  if (payload.stage === 'done') busyOverlay.end();
  else busyOverlay.set(stageText(payload.stage), payload.percent);
}

export async function followProgress() {
  try {
    await listenEvent('patch-progress', (message) => onProgress(message?.payload));
  } catch {
    return;
  }
  try {
    const state = await invokeCommand('patch_progress_state');
    if (state && typeof state === 'object' && state.stage !== 'done') onProgress(state);
  } catch { /* no report yet, or not in this build */ }
}

// ---- About -----------------------------------------------------------------------------------

export async function openAbout() {
  const d = openDialog('About Moravox');
  d.box.classList.add('modal-about');
  const about = h('div', 'about');
  const icon = h('img', 'about-icon');
  icon.src = '/brand-icon.png';
  icon.alt = '';
  icon.width = 64;
  icon.height = 64;
  const version = h('div', 'about-version', '');
  about.append(icon, h('div', 'about-word', translate('About')), h('div', 'about-name', 'Moravox'),
    version,
    h('p', 'about-desc', translate('A dual-engine wavetable and FM synthesizer in the spirit of the great hardware wavetable synths.')),
    h('hr', 'about-rule'));
  d.body.append(about);
  const close = buildLampButton('Close', 'cyan', 'primary');
  close.addEventListener('click', () => d.close());
  const foot = h('div', 'modal-foot');
  foot.append(close);
  d.body.append(foot);
  let v = '';
  try { v = await shellVersion(); } catch { v = ''; }
  version.textContent = v ? translate('Version {v}', { v }) : translate('Version unknown');
  return d;
}
