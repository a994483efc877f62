import { test } from 'node:test';
import assert from 'node:assert/strict';
import { audioStatusLine } from '../src/status-text.js';

test('the audio status line', () => {
  const base = { running: true, device: 'Default', sampleRate: 48000, bufferFrames: 512, frames: 9, peak: 0.123,
    error: '', midi: {} };
  const cases = [
    [base, 'Default · 48.0 kHz · 512 samples (10.7 ms) · out -18.2 dB · MIDI: none'],
    [{ ...base, running: false }, 'No audio device — the controls are not connected'],
    [null, 'No audio device — the controls are not connected'],
    [{ ...base, bufferFrames: 0, sampleRate: 44100 }, 'Default · 44.1 kHz · out -18.2 dB · MIDI: none'],
    [{ ...base, bufferFrames: undefined }, 'Default · 48.0 kHz · out -18.2 dB · MIDI: none'],
    [{ ...base, frames: 0 }, 'Default · 48.0 kHz · 512 samples (10.7 ms) · out: callback idle · MIDI: none'],
    [{ ...base, peak: 0.0009 }, 'Default · 48.0 kHz · 512 samples (10.7 ms) · out: silent · MIDI: none'],
    [{ ...base, peak: 0 }, 'Default · 48.0 kHz · 512 samples (10.7 ms) · out: silent · MIDI: none'],
    [{ ...base, midi: { device: 'KeyStep:KeyStep MIDI 1 24:0' } },
      'Default · 48.0 kHz · 512 samples (10.7 ms) · out -18.2 dB · MIDI: KeyStep:KeyStep MIDI 1 24:0'],
  ];
  for (const [status, line] of cases) assert.equal(audioStatusLine(status), line);
});
