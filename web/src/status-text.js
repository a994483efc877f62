// The persistent status line made from an audio status reply.
import { translate } from './i18n.js';

export function audioStatusLine(s) {
  if (!s || s.running !== true) return translate('No audio device \u2014 the controls are not connected');
  const parts = [];
  const rate = Number(s.sampleRate) || 0;
  parts.push(`${s.device ?? ''} \u00b7 ${(rate / 1000).toFixed(1)} kHz`);
  const frames = Number(s.bufferFrames) || 0;
  if (frames > 0) {
    const ms = rate > 0 ? ((frames / rate) * 1000).toFixed(1) : '0.0';
    parts.push(`${frames} ${translate('samples')} (${ms} ms)`);
  }
  if (Number(s.frames) > 0) {
    const peak = Number(s.peak) || 0;
    const db = peak > 1e-6 ? 20 * Math.log10(peak) : -Infinity;
    parts.push(db > -60 ? `out ${db.toFixed(1)} dB` : 'out: silent');
  } else {
    parts.push('out: callback idle');
  }
  const midi = s.midi?.device;
  parts.push(`MIDI: ${typeof midi === 'string' && midi ? midi : 'none'}`);
  return parts.join(' \u00b7 ');
}
