// The tempo cluster and the seed cluster that both composing panels show, each bound to the
// panel's settings object and saving it on every change.
import { setHelp } from '../help.js';
import { buildCluster, buildHardwareKey, buildRow, buildSelectField } from '../controls.js';
import { h as el } from '../dom.js';
import { textKeys } from '../i18n.js';
import { clampSeed, randomSeed, SEED_MAX } from './seed.js';

// "Sync tempo" and the ratio select (`ratios` as the select takes them).
export function buildTempoCluster(s, ratios, tips, save) {
  const tempo = buildCluster('Tempo');
  const syncTempo = buildHardwareKey({ label: 'Sync tempo', led: 'cyan', title: tips.syncTempo, on: s.syncTempo,
    onClick() { s.syncTempo = !s.syncTempo; syncTempo.setOn(s.syncTempo); save(); } });
  const ratio = buildSelectField('Ratio', ratios, s.tempoRatio, (v) => { s.tempoRatio = Number(v); save(); });
  setHelp(ratio.select, tips.ratio);
  tempo.body.append(buildRow(syncTempo, ratio));
  return { tempo, syncTempo, ratio };
}

// The typed seed: clamped to 0..2^32-1 when it changes.
function buildSeedField(s, className, tip, save) {
  const seedField = el('input', `setting-input ${className}`);
  seedField.type = 'text';
  seedField.inputMode = 'numeric';
  seedField.value = String(s.seed);
  seedField.setAttribute('aria-valuemax', String(SEED_MAX));
  setHelp(seedField, tip);
  seedField.addEventListener('change', () => {
    s.seed = clampSeed(seedField.value);
    seedField.value = String(s.seed);
    save();
  });
  return seedField;
}

// The "Seed" cluster: the typed seed, "Random" and the "Every" select of the minutes after
// which a new seed is rolled (`everyMinutes`, 0 for never).
export function buildSeedCluster(s, className, tips, everyMinutes, save) {
  const seedBox = buildCluster('Seed');
  const seedField = buildSeedField(s, className, tips.seed, save);
  const random = buildHardwareKey({ label: 'Random', title: tips.random, onClick() {
    s.seed = randomSeed();
    seedField.value = String(s.seed);
    save();
  } });
  const every = buildSelectField('Every',
    everyMinutes.map((n) => [n, textKeys(n === 0 ? 'Never' : '{n} min'), { n }]), s.autoMinutes,
    (v) => { s.autoMinutes = Number(v); save(); });
  setHelp(every.select, tips.every);
  seedBox.body.append(buildRow(seedField, random, every));
  return { seedBox, seedField };
}
