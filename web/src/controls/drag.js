// Dragging a control: one pointer followed from the press to its release, and the vertical
// form that knobs, sliders and faders share, where Shift starts a finer drag from where
// the pointer is.
import { clamp } from '../values.js';

// Follows one pointer from a press on target until release, cancel, loss of capture or
// the window losing focus; onEnd runs exactly once per drag.
export function startDrag(target, event, { onMove, onEnd, onShift }) {
  if (target.__endDrag) target.__endDrag();
  const id = event.pointerId;
  try { target.setPointerCapture(id); } catch { /* pointer already gone */ }
  globalThis.getSelection?.()?.removeAllRanges();
  document.body.classList.add('dragging-control');
  const noNative = (e) => e.preventDefault();
  let ended = false;
  const move = (e) => { if (e.pointerId === id) onMove(e); };
  const key = (e) => { if (e.key === 'Shift' && onShift) onShift(e.type === 'keydown'); };
  // [where, event, handler, capture] of everything the drag listens to.
  let listening = [];
  const end = () => {
    if (ended) return;
    ended = true;
    target.__endDrag = null;
    for (const [where, type, fn, capture] of listening) where.removeEventListener(type, fn, capture);
    document.body.classList.remove('dragging-control');
    try { target.releasePointerCapture(id); } catch { /* released already */ }
    onEnd();
  };
  const up = (e) => { if (e.pointerId === id) end(); };
  listening = [
    [target, 'pointermove', move, false], [target, 'pointerup', up, false], [target, 'pointercancel', up, false],
    [target, 'lostpointercapture', up, false], [window, 'blur', end, false], [window, 'keydown', key, true],
    [window, 'keyup', key, true], [document, 'selectstart', noNative, true], [document, 'dragstart', noNative, true],
  ];
  for (const [where, type, fn, capture] of listening) where.addEventListener(type, fn, capture);
  target.__endDrag = end;
  return end;
}

// Moves a unit value (0..1) from `from` while the pointer goes up or down: delta(dy, shift)
// is the change for dy pixels upwards. Pressing or letting go of Shift mid-drag re-anchors
// at the pointer, so the value never jumps.
export function dragVertical(handle, event, { from, delta, onUnit, onEnd }) {
  let u = from;
  let u0 = u;
  let y0 = event.clientY;
  let lastY = event.clientY;
  let shift = event.shiftKey;
  const reanchor = (now) => {
    if (now === shift) return;
    shift = now; u0 = u; y0 = lastY;
  };
  return startDrag(handle, event, {
    onShift: reanchor,
    onMove(ev) {
      reanchor(ev.shiftKey);
      lastY = ev.clientY;
      u = clamp(u0 + delta(y0 - ev.clientY, shift), 0, 1);
      onUnit(u);
    },
    onEnd,
  });
}
