// The shell's window operations the page is allowed: read the geometry, set size and
// position in logical pixels, maximize, and follow resizes and moves.
import { shellCall, listenEvent } from '../bridge.js';
import { toLogical } from './dpi.js';

export async function readGeometry() {
  const [size, pos, maximized, scale] = await Promise.all([
    shellCall('window.innerSize'), shellCall('window.outerPosition'),
    shellCall('window.isMaximized'), shellCall('window.scaleFactor'),
  ]);
  const l = toLogical({ width: size.width, height: size.height, x: pos.x, y: pos.y }, scale);
  return { ...l, maximized: maximized === true };
}

export const setSize = (width, height) => shellCall('window.setSize', { width, height });
export const setPosition = (x, y) => shellCall('window.setPosition', { x, y });
export const maximize = () => shellCall('window.maximize');
// {positionable, areas: [{x, y, width, height}]}: the monitors' work areas in logical pixels,
// and whether the display server lets the program place its window.
export const workAreas = () => shellCall('window.workAreas');

export async function onGeometryChange(callback) {
  await listenEvent('window-resized', () => callback());
  await listenEvent('window-moved', () => callback());
}
