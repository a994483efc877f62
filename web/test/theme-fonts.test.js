// The theme font table merged into a list of stub theme records.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  BASE_FONT_UI, BASE_FONT_MONO, THEME_FONTS, mergeThemeFonts, plainStack, monoStack,
} from '../src/theme-fonts.js';
import { FAMILIES } from '../scripts/fonts.js';

const IDS = ['harbor', 'daylight', 'nord', 'dracula', 'solarized', 'classic', 'terminal', 'matrix', 'linux',
  'cartoon', 'highvis', 'western', 'aquamarine', 'mars', 'chocolate', 'tropical', 'rainy', 'france', 'pizza',
  'rockies', 'iceland', 'swamps', 'nude', 'sugar', 'halloween', 'christmas', 'easter', 'lightning', 'metallic',
  'underwater', 'aliens', 'bloody', 'channel', 'lightblue', 'sunny', 'purplerain', 'rainforest', 'moon',
  'america', 'pattaya', 'burgers', 'sushi', 'amiga', 'msx', 'colecovision', 'zx-spectrum', 'catlife',
  'doglife', 'mario', 'cs', 'chess', '8bit'];

const MONO_TAIL = "'JetBrains Mono', ui-monospace, monospace";

// Stub records as the theme list would hold them: base variables, some with their own text.
function stubList() {
  const base = () => ({ 'font-ui': BASE_FONT_UI, 'font-mono': BASE_FONT_MONO, 'font-size': '14px',
    radius: '10px', bg: '#000000' });
  const list = [{ id: 'tolvane', name: 'Tolvane', dark: true, vars: base() }];
  for (const id of IDS) list.push({ id, name: id, dark: true, vars: base() });
  list.push({ id: 'win95', name: 'Windows 95', dark: false, vars: { ...base(), 'font-ui': "'MS Sans Serif', Tahoma" },
    css: '.panel { border-radius: 0; }' });
  const halloween = list.find((t) => t.id === 'halloween');
  halloween.css = '.brand { color: #ff7a00; }';
  return list;
}

const byId = (list) => Object.fromEntries(list.map((t) => [t.id, t]));

test('the table has one row for each of the 52 themes', () => {
  assert.deepEqual(THEME_FONTS.map((r) => r.id), IDS);
});

test('merged stacks, sizes and style text of the themes the table names', () => {
  const themes = byId(mergeThemeFonts(stubList()));
  const cases = [
    // [theme, font-ui, font-mono, font-size]
    ['classic', `'IBM Plex Mono', ${MONO_TAIL}`, `'IBM Plex Mono', ${MONO_TAIL}`, '13px'],
    ['harbor', `'IBM Plex Sans Variable', ${BASE_FONT_UI}`, BASE_FONT_MONO, '14px'],
    ['daylight', `'Source Sans 3 Variable', ${BASE_FONT_UI}`, BASE_FONT_MONO, '14.5px'],
    ['cartoon', `'Comic Neue', 'Comic Sans MS', ${BASE_FONT_UI}`, BASE_FONT_MONO, '15.5px'],
    ['western', `'Roboto Slab Variable', 'Rockwell', ${BASE_FONT_UI}`, `'Courier Prime', 'Courier New', ${MONO_TAIL}`, '14px'],
    ['msx', `'VT323', ${MONO_TAIL}`, BASE_FONT_MONO, '18px'],
    ['8bit', `'VT323', ${MONO_TAIL}`, `'VT323', ${MONO_TAIL}`, '19px'],
  ];
  for (const [id, ui, mono, size] of cases) {
    assert.equal(themes[id].vars['font-ui'], ui, id);
    assert.equal(themes[id].vars['font-mono'], mono, id);
    assert.equal(themes[id].vars['font-size'], size, id);
  }
  assert.equal(themes.classic.vars['font-ui'], "'IBM Plex Mono', 'JetBrains Mono', ui-monospace, monospace");
  // A plain stack ends in the whole base interface stack, which begins with Inter.
  assert.ok(themes.harbor.vars['font-ui'].endsWith(BASE_FONT_UI) && BASE_FONT_UI.startsWith("'Inter',"));
  // Other variables survive.
  assert.equal(themes.harbor.vars.radius, '10px');

  assert.equal(themes['8bit'].css,
    "\n.brand, .btn { font-family: 'Press Start 2P', monospace; font-size: 10px; line-height: 1.6; }");
  assert.equal(themes.mario.css, "\n.brand { font-family: 'Press Start 2P', monospace; font-size: 11px; }");
  assert.equal(themes.halloween.css, ".brand { color: #ff7a00; }\n" +
    ".brand { font-family: 'Creepster', var(--font-ui); font-size: 19px; letter-spacing: .04em; }");
  assert.equal(themes.christmas.css,
    "\n.brand { font-family: 'Mountains of Christmas', var(--font-ui); font-size: 20px; font-weight: 700; }");
  assert.equal(themes.easter.css, '\nbody { font-weight: 500; }');
  assert.equal(themes.harbor.css, undefined, 'a theme without brand face gets no style text');
});

test('themes outside the table, and records without variables, are handled without loss', () => {
  const list = stubList();
  const before = structuredClone(list.filter((t) => t.id === 'tolvane' || t.id === 'win95'));
  const merged = mergeThemeFonts(list);
  assert.equal(merged, list);
  assert.deepEqual(merged.filter((t) => t.id === 'tolvane' || t.id === 'win95'), before);
  const bare = mergeThemeFonts([{ id: 'nord', name: 'Nord', dark: true }])[0];
  assert.deepEqual(bare.vars, { 'font-ui': plainStack(['Nunito Sans Variable']) });
});

test('every face the table names is carried by the page, except the system fonts of the stacks', () => {
  const carried = new Set(FAMILIES.map((f) => f.family));
  const system = new Set(['Comic Sans MS', 'Verdana', 'Rockwell', 'Courier Prime', 'Courier New']);
  for (const r of THEME_FONTS) {
    for (const f of [...r.ui, ...(r.mono ?? [])]) assert.ok(carried.has(f) || system.has(f), `${r.id}: ${f}`);
    for (const [, face] of (r.css ?? '').matchAll(/font-family: '([^']+)'/g)) assert.ok(carried.has(face), `${r.id}: ${face}`);
  }
  assert.equal(monoStack(['A', 'B']), `'A', 'B', ${MONO_TAIL}`);
});
