// The layout boxes panels are put together from: clusters, boxes, rows, the power slot,
// section heads and the MIDI tag.
import { h } from '../dom.js';
import { translate } from '../i18n.js';

export function buildCluster(label, head) {
  const el = h('div', 'fx-cluster hw-cluster');
  el.setAttribute('role', 'group');
  const labelEl = h('div', 'hw-cluster-label', label ? translate(label) : '');
  const top = h('div', 'hw-cluster-head');
  top.append(labelEl);
  if (head) top.append(head);
  const body = h('div', 'hw-cluster-body');
  el.append(top, body);
  return { el, body, label: labelEl };
}

export function buildBox(label) {
  const el = h('div', 'fx-cluster fm-box');
  el.setAttribute('role', 'group');
  if (label) el.append(h('div', 'fm-box-label', translate(label)));
  const body = h('div', 'fm-box-body');
  el.append(body);
  return { el, body };
}

export function buildRow(...children) {
  const el = h('div', 'hw-row');
  el.append(...children);
  return el;
}

export function buildPowerSlot(switchEl, caption) {
  const el = h('div', 'hw-power-slot');
  el.append(switchEl, h('span', 'hw-power-caption', translate(caption ?? '')));
  return el;
}

export function buildSectionHead(title, element) {
  const el = h('div', 'section-head');
  el.append(h('span', 'section-title', translate(title)));
  if (element) el.append(element);
  return el;
}

export function addMidiTag(heading) {
  heading.append(h('span', 'midi-tag', 'MIDI'));
  return heading;
}
