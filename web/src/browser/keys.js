// The browser's own keys: Escape closes a docked browser; the arrows walk the list (up and
// down, auditioning) and the folder tree (left and right) while the browser is topmost.
import { closeMenu } from '../dialogs.js';
import { rowAt, markSelectedRow } from './view.js';
import { audition } from './audition.js';
import { selectFolder } from './navigation.js';
import { closeBrowser } from './session.js';

const menuOpen = () => !!document.querySelector('.ctx-menu');

export function installKeys(state) {
  const container = () => state.aside ?? state.dialog?.el;
  const topmostIsMine = () => {
    const all = document.querySelectorAll('.modal-overlay');
    if (state.docked) return all.length === 0;
    return all.length > 0 && all[all.length - 1] === state.dialog.el;
  };
  const onKey = (ev) => {
    if (state.session.ended) return;
    if (ev.key === 'Escape') {
      if (state.docked && !document.querySelector('.modal-overlay') && !menuOpen()) {
        ev.preventDefault();
        closeBrowser(state);
      }
      return;
    }
    const arrows = ['ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight'];
    if (!arrows.includes(ev.key) || ev.altKey || ev.ctrlKey || ev.metaKey || menuOpen() || !topmostIsMine()) return;
    const focus = document.activeElement;
    const box = container();
    const inSearch = focus === state.parts.search;
    if (focus && focus !== document.body && box && !box.contains(focus)) {
      if (focus.matches('input, select, textarea, button, [tabindex]')) return;
    }
    if (focus && focus.matches?.('input, select, textarea') && !(inSearch && (ev.key === 'ArrowUp' || ev.key === 'ArrowDown'))) return;
    ev.preventDefault();
    ev.stopImmediatePropagation();
    if (ev.key === 'ArrowUp' || ev.key === 'ArrowDown') {
      if (!state.list.shown.length) return;
      const at = state.session.selected ? state.list.shown.indexOf(state.session.selected) : -1;
      let next;
      if (at < 0) next = ev.key === 'ArrowDown' ? 0 : state.list.shown.length - 1;
      else next = at + (ev.key === 'ArrowDown' ? 1 : -1);
      if (next < 0 || next >= state.list.shown.length) return;
      const entry = state.list.shown[next];
      audition(state, entry);
      const row = rowAt(state, next);
      if (!inSearch) row?.focus();
    } else {
      const rows = state.list.treeRows ?? [];
      if (!rows.length) return;
      let at = rows.findIndex((r) => r.path === state.view.folder);
      if (at < 0) at = 0;
      const next = at + (ev.key === 'ArrowRight' ? 1 : -1);
      if (next < 0 || next >= rows.length) return;
      selectFolder(state, rows[next].path);
      state.parts.tree.querySelector('.pb-tree-row.selected')?.scrollIntoView?.({ block: 'nearest' });
      markSelectedRow(state);
    }
  };
  window.addEventListener('keydown', onKey, true);
  state.session.cleanups.push(() => { window.removeEventListener('keydown', onKey, true); closeMenu(); });
}
