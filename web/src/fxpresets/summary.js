// The effect summary: one line for each unit an effects section switches on, in a fixed
// order. The lines are the same in every language (they read like the panel's own
// abbreviations), so nothing here goes through the translation function.

const num = (v) => { const n = Number(v); return Number.isFinite(n) ? n : 0; };
// Rounded to a whole number, never "-0".
const whole = (v) => { const r = Math.round(num(v)); return String(r === 0 ? 0 : r); };
// Exactly `d` decimals, never "-0.00".
const fixed = (v, d) => { const s = num(v).toFixed(d); return Number(s) === 0 ? (0).toFixed(d) : s; };
const pct = (v) => `${whole(v)} %`;
const signed = (v) => { const w = whole(v); return Number(w) >= 0 ? `+${w}` : w; };
const word = (v) => (v === undefined || v === null ? '' : String(v));

// The particle layer counts only above this mix, compared in single precision as the
// backend's listing does.
const PARTICLE_FLOOR = Math.fround(0.001);
export const particleSounds = (p) => !!p && p.on === true && Math.fround(num(p.mix)) > PARTICLE_FLOOR;

// [switch, line] in the order the summary lists them.
const RULES = [
  ['chorusOn', (f) => `Chorus: ${word(f.chorusMode)}, ${pct(f.chorusMix)}`],
  ['flangerOn', (f) => `Flanger: ${fixed(f.flangerRate, 2)} Hz, ${pct(f.flangerMix)}`],
  ['phaserOn', (f) => `Phaser: ${whole(f.phaserStages)} stages, ${fixed(f.phaserRate, 2)} Hz`],
  ['distOn', (f) => `Distortion: drive ${whole(f.distDrive)}, ${pct(f.distMix)}`],
  ['lofiOn', (f) => `Lo-Fi: ${whole(f.lofiBits)} bit, ${fixed(num(f.lofiRate) / 1000, 1)} kHz`],
  ['wahOn', (f) => `Wah: ${word(f.wahMode)}, ${whole(f.wahCutoff)} Hz`],
  ['rotaryOn', (f) => `Rotary: ${f.rotaryMode === 'leslie122' ? 'Leslie 122' : 'cabinet'}, speed ${whole(f.rotarySpeed)}`],
  ['tremoloOn', (f) => `Tremolo: ${fixed(f.tremoloRate, 1)} Hz, depth ${whole(f.tremoloDepth)}`],
  ['vibratoOn', (f) => `Vibrato: ${fixed(f.vibratoRate, 1)} Hz, depth ${whole(f.vibratoDepth)}`],
  ['eqOn', (f) => `EQ: low ${signed(f.eqLowGain)} dB, high ${signed(f.eqHighGain)} dB`],
  ['delayOn', (f) => {
    const time = f.delaySync === true ? 'synced' : `${fixed(f.delayTime, 2)} s`;
    const taps = f.delayPattern === true
      ? `${whole(f.delayLeftCount)}-${whole(f.delayRightCount)} figure` : `${whole(f.delayTaps)} tap(s)`;
    return `Delay: ${time}, ${taps}, ${pct(f.delayMix)}`;
  }],
  ['bbdOn', (f) => `BBD: ${whole(f.bbdTime)} ms, ${whole(f.bbdStages)} stages, ${pct(f.bbdMix)}`],
  ['reverbOn', (f) => `Reverb: ${word(f.reverbType)}, ${fixed(f.reverbTime, 1)} s, ${pct(f.reverbMix)}`],
  ['drumboxEnabled', (f) => `Vovizozer: ${whole(num(f.drumboxVolume) * 100)} %, drift ${fixed(f.drumboxDrift, 2)}`
    + (f.drumboxMidiGm === true ? ', GM keys' : '')],
  ['ampOn', (f) => `Rig: ${f.ampPedal !== 'off' ? `${word(f.ampPedal)}, then ` : ''}${word(f.ampModel)} / ${word(f.ampCab)}`
    + `, drive ${whole(f.ampDrive)}`],
];

// The lines for an effects section `fx` and a particle block (either may be missing).
export function effectSummary(fx, particle) {
  const f = fx && typeof fx === 'object' ? fx : {};
  const lines = [];
  for (const [key, line] of RULES) if (f[key] === true) lines.push(line(f));
  if (particleSounds(particle)) lines.push(`Particle: ${pct(num(particle.mix) * 100)} mix, size ${fixed(particle.size, 2)}`);
  return lines;
}
