// Knob skins: the vector knob `painted`, whose colours follow the material and the theme,
// or one of the pictured caps under /knobs/. One picture serves every knob of every size
// and is turned by a CSS transform, so a drag never redraws or reloads it; choosing a style
// changes one attribute on the root, read by one style sheet built on first use.
import { readSetting, writeSetting } from './settings.js';
import { textKeys } from './i18n.js';

const DARK_MARK = '#0B0E12';
const WHITE_MARK = '#FFFFFF';

// id, name and note, English; the page shows the texts through translate.
const NAMES = textKeys([
  ['painted', 'Painted', 'Follows the skin'],
  ['brushed-fluted', 'Brushed fluted', 'Knurled silver'],
  ['brushed', 'Brushed', 'Spun aluminium'],
  ['walnut', 'Walnut', 'Dark wood'],
  ['oak', 'Oak', 'Pale wood'],
  ['scalloped', 'Scalloped', 'Matte black'],
  ['ivory', 'Ivory', 'Soft cream'],
  ['glass', 'Clear glass', 'Crystal'],
  ['smoked-glass', 'Smoked glass', 'Bronze tint'],
  ['gold-rosette', 'Gilded rosette', 'Engraved gold'],
  ['nautilus', 'Nautilus', 'Iridescent shell'],
  ['gold-emerald', 'Gold and emerald', 'Hammered, gem set'],
  ['tech-ring', 'Tech ring', 'Lit segments'],
  ['lava-blue', 'Blue lava', 'Cracked stone'],
  ['meteorite', 'Meteorite', 'Etched metal'],
  ['coral-amber', 'Amber coral', 'Reef'],
  ['grille', 'Speaker grille', 'Ribbed black'],
  ['gold-black', 'Gold and black', 'Printed pointer'],
  ['coral-bone', 'Bone coral', 'Reef'],
  ['scalloped-steel', 'Scalloped steel', 'Printed pointer'],
  ['knurl-cyan', 'Knurled cyan', 'Printed pointer'],
  ['gold-blue', 'Gold and blue', 'Spun blue'],
]);

// Caps light enough to need a dark mark are the rule; these are dark and take a white one.
const WHITE_MARKED = new Set(['walnut', 'scalloped', 'lava-blue', 'coral-amber', 'grille', 'gold-blue']);
// Caps that carry their own printed pointer: no mark is drawn over them.
const PRINTED_POINTER = new Set(['gold-black', 'scalloped-steel', 'knurl-cyan']);
// The mark that follows the value arc's colour.
const GLOW_MARKED = new Set(['tech-ring']);

function knobStyle([id, name, note]) {
  if (id === 'painted') return { id, name, note, mark: null, glowMark: false, hasMark: false };
  const hasMark = !PRINTED_POINTER.has(id);
  const glowMark = GLOW_MARKED.has(id);
  let mark = null;
  if (hasMark && !glowMark) mark = WHITE_MARKED.has(id) ? WHITE_MARK : DARK_MARK;
  return { id, name, note, image: `/knobs/${id}.png`, mark, glowMark, hasMark };
}

export const KNOB_STYLES = Object.freeze(NAMES.map(knobStyle));

export function findKnobStyle(id) {
  return KNOB_STYLES.find((s) => s.id === id) || KNOB_STYLES[0];
}

export function currentKnobStyle() {
  return findKnobStyle(readSetting('knobStyle', 'painted'));
}

// The rules of every pictured style, in list order: the mark's colour, the picture, and for
// printed pointers no mark. The colour is set on the picture layer itself, so it holds
// whatever the theme leaves on the root.
function knobSheetText() {
  const lines = [];
  for (const s of KNOB_STYLES) {
    if (!s.image) continue;
    const on = `:root[data-knob="${s.id}"]`;
    if (s.glowMark) {
      lines.push(`${on} .knob-img { --knob-mark: var(--accent, #1e9bff); }`);
      lines.push(`${on}[data-glow="colored"] .knob-img { --knob-mark: var(--glow-color, var(--accent, #1e9bff)); }`);
    } else if (s.mark) {
      lines.push(`${on} .knob-img { --knob-mark: ${s.mark}; }`);
    }
    lines.push(`${on} .knob-img { background-image: url("${s.image}"); }`);
    if (!s.hasMark) lines.push(`${on} .knob-mark { display: none; }`);
  }
  return `${lines.join('\n')}\n`;
}

export function applyKnobStyle(style) {
  const chosen = style && typeof style.id === 'string' ? findKnobStyle(style.id) : KNOB_STYLES[0];
  if (!document.getElementById('knob-sheet')) {
    const sheet = document.createElement('style');
    sheet.id = 'knob-sheet';
    sheet.textContent = knobSheetText();
    document.head.append(sheet);
  }
  document.documentElement.setAttribute('data-knob', chosen.id);
}

export function storeKnobStyle(id) {
  return writeSetting('knobStyle', findKnobStyle(id).id);
}

// The swatch of a knob style in the Skins dialog: a small round cap.
export function knobChip(style) {
  const chip = document.createElement('span');
  chip.className = 'knob-chip';
  if (style?.image) {
    chip.style.background = `url("${style.image}") center / contain no-repeat`;
  } else {
    chip.style.background = 'radial-gradient(circle at 35% 30%, var(--knob-top, #edf1f4) 0%, var(--knob-bot, #99a1aa) 100%)';
    chip.style.boxShadow = 'inset 0 1px 0 rgba(255,255,255,.45), inset 0 -2px 3px rgba(0,0,0,.45)';
  }
  return chip;
}
