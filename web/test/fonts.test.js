// The page's web fonts: the committed files, rules and licence notice against the installed
// packages, the rules against the files, and what fontTools reads in every file.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync, readdirSync, existsSync, mkdtempSync, mkdirSync, symlinkSync, cpSync, rmSync } from 'node:fs';
import { spawnSync } from 'node:child_process';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  FAMILIES, FONTS_DIR, STYLE_FILE, LICENCE_FILE, NODE_MODULES, KNOWN_RANGES, LATIN_RANGE,
  expectedFiles, collectFonts, compareOutputs,
} from '../scripts/fonts.js';

const here = path.dirname(fileURLToPath(import.meta.url));

// The files each family brings, as the table of typefaces counts them.
const FILES_PER_FAMILY = {
  'alegreya-sans': 28, 'atkinson-hyperlegible': 8, 'baloo-2': 2, barlow: 36, cabin: 2, 'comic-neue': 6,
  creepster: 1, 'dm-sans': 2, 'exo-2': 2, figtree: 2, 'fira-sans': 36, fredoka: 2, 'ibm-plex-mono': 28,
  'ibm-plex-sans': 2, inter: 4, 'jetbrains-mono': 1, jost: 2, lexend: 2, 'libre-franklin': 2, manrope: 2,
  'merriweather-sans': 2, montserrat: 2, 'mountains-of-christmas': 2, nosifer: 2, 'nunito-sans': 2,
  nunito: 2, orbitron: 1, outfit: 2, 'playfair-display': 2, poppins: 36, 'press-start-2p': 2,
  quicksand: 2, 'roboto-slab': 2, rubik: 2, rye: 2, saira: 2, 'share-tech-mono': 1, signika: 2,
  'source-sans-3': 2, 'space-grotesk': 2, 'titillium-web': 22, 'ubuntu-mono': 8, vt323: 2, 'work-sans': 2,
};

// The committed style sheet, read back into rules.
function sheetRules() {
  const text = readFileSync(STYLE_FILE, 'utf8');
  return [...text.matchAll(/@font-face\s*\{([^}]*)\}/g)].map((m) => {
    const props = {};
    for (const decl of m[1].split(';')) {
      const i = decl.indexOf(':');
      if (i > 0) props[decl.slice(0, i).trim()] = decl.slice(i + 1).trim();
    }
    return props;
  });
}

const NAME = /^([a-z0-9-]+?)-(latin|latin-ext)-(\d+|wght)-(normal|italic)\.woff2$/;

test('the family table gives 44 families and 276 distinct files, as counted per family', () => {
  assert.equal(FAMILIES.length, 44);
  const counts = Object.fromEntries(FAMILIES.map((f) => [f.slug, expectedFiles(f).length]));
  assert.deepEqual(counts, FILES_PER_FAMILY);
  const all = FAMILIES.flatMap(expectedFiles).map((f) => f.file);
  assert.equal(all.length, 276);
  assert.equal(new Set(all).size, 276);
  for (const name of all) assert.match(name, NAME);
  // Titillium Web has no italic at 900; a variable family never has a weight in its names.
  assert.ok(all.includes('titillium-web-latin-900-normal.woff2'));
  assert.ok(!all.includes('titillium-web-latin-900-italic.woff2'));
  assert.ok(all.includes('nunito-latin-ext-wght-normal.woff2'));
});

test('the committed fonts, rules and notice are exactly what the installed packages give', () => {
  assert.deepEqual(compareOutputs(), []);
});

test('276 rules and 276 files, each rule naming one file and each file having one rule', () => {
  const rules = sheetRules();
  assert.equal(rules.length, 276);
  const files = readdirSync(FONTS_DIR).filter((n) => n.endsWith('.woff2'));
  assert.equal(files.length, 276);
  const named = rules.map((r) => /^url\(\/fonts\/([^)]+)\) format\('woff2'\)$/.exec(r.src)?.[1]);
  assert.ok(named.every(Boolean), 'every rule has one woff2 source under /fonts/');
  assert.deepEqual([...named].sort(), [...files].sort());
  const byFamily = new Map(FAMILIES.map((f) => [f.slug, f]));
  for (const [i, rule] of rules.entries()) {
    const [, slug, subset, weight, style] = NAME.exec(named[i]);
    const fam = byFamily.get(slug);
    assert.equal(rule['font-family'], `'${fam.family}'`, named[i]);
    assert.equal(rule['font-display'], 'swap', named[i]);
    assert.equal(rule['font-style'], style, named[i]);
    assert.equal(rule['font-weight'], weight === 'wght' ? fam.range.join(' ') : weight, named[i]);
    assert.ok(KNOWN_RANGES[subset].includes(rule['unicode-range']), `${named[i]}: ${rule['unicode-range']}`);
  }
  // The style sheet the page loads pulls the rules in.
  assert.match(readFileSync(path.join(here, '..', 'style', 'page.css'), 'utf8'), /@import url\("\.\/fonts\.css"\)/);
});

test('the notice names every family with its package, version, licence and full licence text', () => {
  const notice = readFileSync(LICENCE_FILE, 'utf8');
  for (const fam of FAMILIES) {
    const dir = path.join(NODE_MODULES, ...fam.pkg.split('/'));
    const manifest = JSON.parse(readFileSync(path.join(dir, 'package.json'), 'utf8'));
    const entry = `${fam.family}\nPackage: ${fam.pkg} ${manifest.version}\nLicence: ${manifest.license}\n`;
    const at = notice.indexOf(entry);
    assert.ok(at >= 0, `entry of ${fam.family}`);
    const licence = readFileSync(path.join(dir, 'LICENSE'), 'utf8').trimEnd();
    assert.ok(licence.length > 1000, `${fam.pkg} ships a licence text`);
    assert.ok(notice.indexOf(licence, at) > at, `licence text of ${fam.family} follows its entry`);
  }
  assert.equal(notice.match(/^Package: /gm).length, 44);
});

test('a package that lacks a file makes the build step fail naming that file', () => {
  const fake = mkdtempSync(path.join(os.tmpdir(), 'fonts-'));
  try {
    for (const scope of ['@fontsource', '@fontsource-variable']) {
      mkdirSync(path.join(fake, scope));
      for (const name of readdirSync(path.join(NODE_MODULES, scope))) {
        if (scope === '@fontsource' && name === 'inter') continue;
        symlinkSync(path.join(NODE_MODULES, scope, name), path.join(fake, scope, name));
      }
    }
    cpSync(path.join(NODE_MODULES, '@fontsource', 'inter'), path.join(fake, '@fontsource', 'inter'), {
      recursive: true, filter: (src) => !src.endsWith('inter-latin-600-normal.woff2'),
    });
    assert.throws(() => collectFonts(fake), /missing @fontsource\/inter\/files\/inter-latin-600-normal\.woff2/);
  } finally {
    rmSync(fake, { recursive: true, force: true });
  }
});

// Debian's fontTools; the shell's python3 may be another one without it.
const python = existsSync('/usr/bin/python3') ? '/usr/bin/python3' : 'python3';

// Legacy weight classes some fonts keep for their thinnest faces.
const LEGACY_WEIGHT = { 100: [250], 200: [275] };

test('fontTools reads every file as the family, weight, style and subset its rule says', () => {
  const rules = sheetRules();
  const items = rules.map((r) => ({
    path: path.join(FONTS_DIR, /\/fonts\/([^)]+)\)/.exec(r.src)[1]), range: r['unicode-range'],
  }));
  const run = spawnSync(python, [path.join(here, 'support', 'font-facts.py')],
    { input: JSON.stringify(items), encoding: 'utf8', maxBuffer: 1 << 24 });
  assert.equal(run.status, 0, run.stderr);
  const facts = JSON.parse(run.stdout);
  assert.equal(facts.length, 276);
  for (const [i, fact] of facts.entries()) {
    const name = path.basename(items[i].path);
    const [, , subset, weight, style] = NAME.exec(name);
    const rule = rules[i];
    assert.equal(fact.flavor, 'woff2', name);
    assert.equal(fact.family, rule['font-family'].slice(1, -1).replace(/ Variable$/, ''), name);
    if (weight === 'wght') {
      const [lo, hi] = rule['font-weight'].split(' ').map(Number);
      assert.ok(fact.wght && fact.wght[0] <= lo && fact.wght[1] >= hi, `${name}: axis ${fact.wght} spans ${lo}-${hi}`);
    } else {
      const w = Number(weight);
      assert.ok(fact.weightClass === w || LEGACY_WEIGHT[w]?.includes(fact.weightClass),
        `${name}: weight class ${fact.weightClass}`);
      assert.equal(fact.wght, null, name);
    }
    assert.equal(fact.italic, style === 'italic', name);
    if (subset === 'latin') {
      assert.ok(fact.letters, `${name} maps A-Z and a-z`);
      assert.equal(rule['unicode-range'], LATIN_RANGE);
    } else {
      assert.ok(fact.inRange > 0, `${name} maps code points of its range`);
      assert.ok(!fact.letters, `${name} is not a Latin file under another name`);
      assert.ok(KNOWN_RANGES['latin-ext'].includes(rule['unicode-range']));
    }
  }
});
