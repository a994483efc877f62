// The one way the page builds an element: a tag, its classes and its text. Text always goes
// in as textContent, so names from files or the backend never become markup.
export function h(tag, cls, text) {
  const el = document.createElement(tag);
  if (cls) el.className = cls;
  if (text !== undefined) el.textContent = text;
  return el;
}

const SVG = 'http://www.w3.org/2000/svg';

// An SVG element with its attributes.
export function svg(tag, attrs) {
  const el = document.createElementNS(SVG, tag);
  for (const [k, v] of Object.entries(attrs || {})) el.setAttribute(k, String(v));
  return el;
}
