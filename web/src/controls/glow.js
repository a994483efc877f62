// The glow around lit controls: in the value's colour or the skin's, soft or small. The
// settings live on the root element, where the style sheets read them.
import { readSetting, writeSetting } from '../settings.js';

const glow = {
  colored: readSetting('coloredGlow', true) !== false,
  size: readSetting('glowSize', 'soft') === 'small' ? 'small' : 'soft',
};

export function applyGlowSettings() {
  const root = document.documentElement;
  root.setAttribute('data-glow', glow.colored ? 'colored' : 'skin');
  root.setAttribute('data-glow-size', glow.size);
  const small = glow.size === 'small';
  root.style.setProperty('--glow-blur', small ? '0px' : '6px');
  root.style.setProperty('--glow-skin-min', small ? '0px' : '2px');
  root.style.setProperty('--glow-skin-span', small ? '0px' : '5px');
}

export function previewColoredGlow(on) { glow.colored = on !== false; applyGlowSettings(); }
export function chooseColoredGlow(on) { writeSetting('coloredGlow', on !== false); previewColoredGlow(on); }
export function previewGlowSize(size) { glow.size = size === 'small' ? 'small' : 'soft'; applyGlowSettings(); }
export function chooseGlowSize(size) { writeSetting('glowSize', size === 'small' ? 'small' : 'soft'); previewGlowSize(size); }
export const glowSettings = () => ({ ...glow });
