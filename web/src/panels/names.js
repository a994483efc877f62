// Every parameter the panels send, with the values its control can send: the list the
// backend's parameter names are checked against (tests/data/web/panel_params.json).
import { flatName, sendsText } from './kit.js';
import * as osc from './osc.js';
import * as fm from './fm.js';
import * as ring from './ring.js';
import * as mixer from './mixer.js';
import * as analog from './analog.js';
import * as vcf from './vcf.js';
import * as vca from './vca.js';
import * as modulation from './modulation.js';
import * as arp from './arp.js';
import * as sequencer from './sequencer.js';
import * as finalMixer from './final-mixer.js';
import * as effects from './effects.js';

import { initialPatch } from '../initial-patch.js';

const PANELS = [osc, fm, ring, mixer, analog, vcf, vca, modulation, arp, sequencer, finalMixer, effects];

function valuesOf(r) {
  switch (r.kind) {
    case 'knob': return [r.min, r.max];
    case 'switch': return [0, 1];
    case 'toggle': return ['on', 'off'];
    case 'word': return r.choices.map((c) => (Array.isArray(c) ? c[0] : c));
    case 'choice': return r.choices.map((c) => Number(Array.isArray(c) ? c[0] : c));
    case 'pan': return [0, 1];
    case 'text': return [r.sample ?? '1,2,3'];
    default: return [];
  }
}

// [{name, send: "param" | "text", values}] in panel order, each name once.
export function panelParams(patch) {
  const out = new Map();
  for (const panel of PANELS) {
    for (const [prefix, rows] of panel.paramSections(patch)) {
      for (const r of rows) {
        const name = flatName(prefix, r);
        const send = sendsText(r) ? 'text' : 'param';
        const seen = out.get(`${send}:${name}`);
        const values = valuesOf(r);
        if (seen) { for (const v of values) if (!seen.values.includes(v)) seen.values.push(v); }
        else out.set(`${send}:${name}`, { name, send, values });
      }
    }
  }
  return [...out.values()];
}

// The list as the JSON file holds it: one parameter a line.
export function panelParamsText() {
  const lines = panelParams(initialPatch).map((p) => `  ${JSON.stringify(p)}`);
  return `{"params": [\n${lines.join(',\n')}\n]}\n`;
}
