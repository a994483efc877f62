// Panel materials: the surface of the plates the controls sit on, laid over the theme.
// `original` keeps the theme's own and derived plate colours, `glass` and four hardware
// panel styles set their variables outright, and fourteen textures tile a 256-pixel picture
// under every group. Changing back to a material with fewer variables goes through the
// theme, whose application clears every custom property first.
import { readSetting, writeSetting } from './settings.js';
import { textKeys } from './i18n.js';

// The legends of the hardware styles: upper case, spaced, with a shadow on each plate.
function legendCss(spacing, shadow, weight) {
  return `.group h3, .group-title, .ctl-label { text-transform: uppercase; letter-spacing: ${spacing};`
    + `${weight ? ` font-weight: ${weight};` : ''} }\n.group { text-shadow: ${shadow}; }\n`;
}

// Columns: glass, moog, roland, korg, hydrasynth (null: the style leaves the theme's value).
const PANEL_STYLE_IDS = ['glass', 'moog', 'roland', 'korg', 'hydrasynth'];
const PANEL_STYLE_VARS = {
  'group-border': ['rgba(255,255,255,0.38)', 'rgba(232,217,176,0.26)', 'rgba(255,110,58,0.30)', 'rgba(232,64,42,0.34)', 'rgba(63,169,245,0.30)'],
  'plate-hi': ['rgba(255,255,255,0.60)', 'rgba(255,244,214,0.38)', 'rgba(255,255,255,0.26)', 'rgba(255,255,255,0.22)', 'rgba(190,225,255,0.24)'],
  'plate-lo': ['rgba(0,0,0,0.45)', 'rgba(0,0,0,0.65)', 'rgba(0,0,0,0.62)', 'rgba(0,0,0,0.72)', 'rgba(0,0,0,0.70)'],
  'plate-shadow': ['rgba(0,0,0,0.45)', 'rgba(0,0,0,0.60)', 'rgba(0,0,0,0.60)', 'rgba(0,0,0,0.65)', 'rgba(0,0,0,0.62)'],
  'accent': [null, '#E8D9B0', '#FF6A2B', '#E8402A', '#3FA9F5'],
  'accent-soft': [null, '#F5E9C8', '#FF8F5C', '#FF6A55', '#7FC7FF'],
  'accent-fg': [null, '#12100C', '#1A0C06', '#FFFFFF', '#04121E'],
  'knob-top': ['rgba(255,255,255,0.92)', '#f0e4c6', '#eef1f4', '#dfe3e8', '#e8edf2'],
  'knob-bot': ['rgba(120,150,180,0.55)', '#8c7c58', '#7f8892', '#6d747c', '#767f88'],
  'arc-dim': ['rgba(200,220,240,0.35)', '#5c5340', '#4a4e55', '#3d3f43', '#3a3f45'],
  'arc-glow': [null, 'rgba(232,217,176,0.35)', 'rgba(255,106,43,0.45)', 'rgba(232,64,42,0.45)', 'rgba(63,169,245,0.55)'],
  'fg': ['#F2F8FF', '#F2EAD3', '#EDEFF2', '#F1F2F4', '#F0F4F8'],
  'fg-dim': ['rgba(226,240,255,0.72)', 'rgba(232,217,176,0.66)', 'rgba(226,232,240,0.66)', 'rgba(226,230,235,0.62)', 'rgba(200,216,228,0.62)'],
  'border': ['rgba(255,255,255,0.22)', 'rgba(232,217,176,0.18)', 'rgba(255,255,255,0.14)', 'rgba(255,255,255,0.12)', 'rgba(255,255,255,0.12)'],
};

const moogCheeks = 'linear-gradient(90deg, rgba(138,92,51,0.98) 0 7px, rgba(96,61,32,0.98) 7px 9px, '
  + 'transparent 9px calc(100% - 9px), rgba(96,61,32,0.98) calc(100% - 9px) calc(100% - 7px), '
  + 'rgba(138,92,51,0.98) calc(100% - 7px) 100%)';

// Background layers, topmost first, and the extra style text of each panel style.
const PANEL_STYLE_LOOK = {
  glass: {
    layers: ['linear-gradient(104deg, transparent 26%, rgba(255,255,255,0.12) 38%, rgba(255,255,255,0.03) 46%, transparent 56%)',
      'linear-gradient(150deg, rgba(255,255,255,0.22) 0%, rgba(255,255,255,0.07) 22%, rgba(255,255,255,0.02) 44%, rgba(255,255,255,0.09) 78%, rgba(255,255,255,0.16) 100%)',
      'rgba(12, 22, 36, 0.42)'],
    css: legendCss('0.08em', '0 0 6px rgba(190,225,255,0.25)'),
  },
  moog: {
    layers: [moogCheeks,
      'repeating-linear-gradient(90deg, rgba(255,214,160,0.10) 0 2px, rgba(50,28,12,0.14) 2px 5px, transparent 5px 9px)',
      '#1a1c1f'],
    css: legendCss('0.10em', '0 1px 2px rgba(0,0,0,0.6)', 600),
  },
  roland: {
    layers: ['repeating-linear-gradient(90deg, rgba(255,255,255,0.03) 0 1px, transparent 1px 4px)',
      'linear-gradient(170deg, #34373c 0%, #24262a 50%, #2b2e33 100%)'],
    css: legendCss('0.09em', '0 1px 2px rgba(0,0,0,0.55)'),
  },
  korg: {
    layers: ['linear-gradient(180deg, rgba(255,255,255,0.06) 0 1px, transparent 1px)',
      'linear-gradient(170deg, #1b1c1e 0%, #101112 60%, #17181a 100%)'],
    css: legendCss('0.08em', '0 1px 2px rgba(0,0,0,0.7)'),
  },
  hydrasynth: {
    layers: ['linear-gradient(180deg, rgba(63,169,245,0.10) 0 1px, transparent 1px)',
      'repeating-linear-gradient(0deg, rgba(255,255,255,0.022) 0 1px, transparent 1px 2px)',
      'linear-gradient(170deg, #23262a 0%, #17191c 45%, #1d2024 70%, #121417 100%)'],
    css: legendCss('0.09em', '0 0 6px rgba(63,169,245,0.18)'),
  },
};

// Names and notes, English; the page shows them through translate.
const NAMES = textKeys([
  ['original', 'Original', 'Skin colours'],
  ['glass', 'Glass', 'Smoked glass, bright rim'],
  ['moog', 'Moog style', 'Black panel, walnut cheeks'],
  ['roland', 'Roland style', 'Charcoal and orange'],
  ['korg', 'Korg style', 'Near-black and red'],
  ['hydrasynth', 'ASM Hydrasynth style', 'Matte black and cyan'],
]);

// The textures' names and notes.
const TEXTURE_NAMES = textKeys([
  ['tan-leather', 'Tan leather', 'Pebbled hide'],
  ['marble', 'Marble', 'White with grey veins'],
  ['linen', 'Linen', 'Woven cloth'],
  ['black-suede', 'Black suede', 'Matte hide'],
  ['speckled-grey', 'Speckled grey', 'Terrazzo'],
  ['cork', 'Cork', 'Warm and soft'],
  ['bronze-patina', 'Bronze patina', 'Old cast metal'],
  ['charcoal-twill', 'Charcoal twill', 'Woven dark cloth'],
  ['pale-concrete', 'Pale concrete', 'Cast panel'],
  ['brushed-metal', 'Brushed metal', 'Fine horizontal grain'],
  ['grass', 'Grass', 'Cut lawn'],
  ['rusted-metal', 'Rusted metal', 'Corroded steel'],
  ['sand', 'Sand', 'Wind-rippled'],
  ['water', 'Water', 'Sunlit chop'],
]);

// Each texture's tone (pale, mid or dark) and accent colour (null for none).
const TEXTURE_TONES = {
  'tan-leather': ['mid', null],
  'marble': ['pale', null],
  'linen': ['pale', null],
  'black-suede': ['dark', null],
  'speckled-grey': ['pale', null],
  'cork': ['mid', '#C08040'],
  'bronze-patina': ['dark', '#B08A4A'],
  'charcoal-twill': ['dark', null],
  'pale-concrete': ['pale', null],
  'brushed-metal': ['pale', null],
  'grass': ['dark', '#7FB84A'],
  'rusted-metal': ['mid', '#C0663A'],
  'sand': ['pale', '#C9A96A'],
  'water': ['pale', '#2FA8C8'],
};

// What a texture's tone gives its plate: edges, text and the painted knob's face.
const TONES = {
  pale: { groupBorder: 'rgba(20,24,28,0.45)', border: 'rgba(20,24,28,0.22)',
    hi: 'rgba(255,255,255,0.75)', lo: 'rgba(0,0,0,0.30)', fg: '#161A1F', fgDim: 'rgba(22,26,31,0.66)',
    shadow: '0 1px 0 rgba(255,255,255,0.65)' },
  mid: { groupBorder: 'rgba(255,255,255,0.20)', border: 'rgba(255,255,255,0.14)',
    hi: 'rgba(255,255,255,0.34)', lo: 'rgba(0,0,0,0.55)', fg: '#F4F0E8', fgDim: 'rgba(244,240,232,0.70)',
    shadow: '0 1px 2px rgba(0,0,0,0.75)' },
  dark: { groupBorder: 'rgba(255,255,255,0.20)', border: 'rgba(255,255,255,0.14)',
    hi: 'rgba(255,255,255,0.16)', lo: 'rgba(0,0,0,0.78)', fg: '#F2EFE9', fgDim: 'rgba(232,228,220,0.62)',
    shadow: '0 1px 2px rgba(0,0,0,0.75)' },
};

// The tile of a texture under web/materials/: its id, but for one texture whose picture has
// a file name of its own.
const TILE_FILES = { 'speckled-grey': 'terrazzo' };
export const textureFile = (id) => `/materials/${TILE_FILES[id] ?? id}.jpg`;

// The one rule every texture follows, from its five values.
function textureMaterial(id, name, note, tone, accent) {
  const t = TONES[tone];
  const vars = {
    'group-bg': `url("${textureFile(id)}") 0 0 / 256px 256px repeat`,
    'group-border': t.groupBorder,
    'border': t.border,
    'plate-hi': t.hi,
    'plate-lo': t.lo,
    'plate-shadow': 'rgba(0,0,0,0.55)',
    'fg': t.fg,
    'fg-dim': t.fgDim,
    'knob-top': tone === 'dark' ? '#eef2f6' : '#f6f8fa',
    'knob-bot': tone === 'dark' ? '#7c848d' : '#98a1aa',
  };
  if (accent) {
    vars.accent = accent;
    vars['arc-glow'] = `${accent}88`;
  }
  const css = `.group { text-shadow: ${t.shadow}; }\n`
    + '.env-tab.active { background: color-mix(in srgb, var(--panel-alt) 74%, var(--accent) 26%); }\n';
  return { id, name, note, tone, vars, css };
}

function panelStyle(id, name, note) {
  const col = PANEL_STYLE_IDS.indexOf(id);
  const look = PANEL_STYLE_LOOK[id];
  const vars = { 'group-bg': look.layers.join(', ') };
  for (const [key, values] of Object.entries(PANEL_STYLE_VARS)) {
    if (values[col] !== null) vars[key] = values[col];
  }
  return { id, name, note, vars, css: look.css };
}

export const MATERIALS = Object.freeze([
  { id: 'original', name: NAMES[0][1], note: NAMES[0][2], vars: {} },
  ...NAMES.slice(1).map(([id, name, note]) => panelStyle(id, name, note)),
  ...TEXTURE_NAMES.map(([id, name, note]) => textureMaterial(id, name, note, ...TEXTURE_TONES[id])),
]);

// Ids of earlier versions, read as the material that took their place.
const ALIASES = { metallic: 'brushed-metal', wooden: 'original', 'metal-wood': 'original' };

export function findMaterial(id) {
  const wanted = typeof id === 'string' && Object.hasOwn(ALIASES, id) ? ALIASES[id] : id;
  return MATERIALS.find((m) => m.id === wanted) || MATERIALS[0];
}

export function currentMaterial() {
  return findMaterial(readSetting('material', 'original'));
}

export function applyMaterial(material) {
  const root = document.documentElement;
  for (const [key, value] of Object.entries(material?.vars || {})) {
    root.style.setProperty(key.startsWith('--') ? key : `--${key}`, String(value));
  }
  document.getElementById('material-extra')?.remove();
  if (material?.css) {
    const style = document.createElement('style');
    style.id = 'material-extra';
    style.textContent = material.css;
    document.head.append(style);
  }
}

export function storeMaterial(id) {
  return writeSetting('material', findMaterial(id).id);
}

// The swatch of a material in the Skins dialog: its plate, scaled to cover, with the
// plate's edge light where the material sets one. `original` has no plate of its own,
// so it shows the current one with a band of the accent.
export function materialChip(material) {
  const chip = document.createElement('span');
  chip.className = 'material-chip';
  const vars = material?.vars || {};
  if (!vars['group-bg']) {
    chip.style.background = 'linear-gradient(180deg, transparent 74%, var(--accent) 74%), var(--group-bg, var(--panel))';
  } else {
    chip.style.background = vars['group-bg'];
    chip.style.backgroundSize = 'cover';
  }
  if (vars['plate-hi']) {
    chip.style.boxShadow = `inset 1px 1px 0 ${vars['plate-hi']}, inset -1px -1px 0 ${vars['plate-lo'] || 'rgba(0,0,0,.4)'}`;
  }
  return chip;
}
