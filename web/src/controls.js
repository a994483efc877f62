// The kit every panel is built from, one control a file under controls/: knobs (or their
// slider form), faders, pan bars, step bars, level meters, switches, keys, selects, lamp
// buttons and layout boxes. Panels import the kit from here.
export { formatValue, defaultOf, makeCoalescer } from './values.js';
export { controlRegistry, learnRanges, registerLearnRange } from './controls/value-control.js';
export { controlStyle, setControlStyle, buildStyleToggle } from './controls/control-style.js';
export {
  applyGlowSettings, previewColoredGlow, chooseColoredGlow, previewGlowSize, chooseGlowSize, glowSettings,
} from './controls/glow.js';
export { parseTyped } from './controls/typed-value.js';
export { buildKnob } from './controls/knob.js';
export { buildFader } from './controls/fader.js';
export { panText, buildPan } from './controls/pan.js';
export { buildStepBar } from './controls/step-bar.js';
export { meterLitCount, buildVuMeter } from './controls/vu-meter.js';
export { buildSectionKey } from './controls/section-key.js';
export { buildSquareSwitch } from './controls/square-switch.js';
export { buildHardwareKey } from './controls/hardware-key.js';
export { buildSelectField } from './controls/select-field.js';
export { buildLampButton } from './controls/lamp-button.js';
export {
  buildCluster, buildBox, buildRow, buildPowerSlot, buildSectionHead, addMidiTag,
} from './controls/boxes.js';
