// Logical and physical sizes and positions: logical = physical / scale factor.
export function toLogical({ width, height, x, y }, scale) {
  const s = scale > 0 ? scale : 1;
  const out = {};
  if (width !== undefined) out.width = width / s;
  if (height !== undefined) out.height = height / s;
  if (x !== undefined) out.x = x / s;
  if (y !== undefined) out.y = y / s;
  return out;
}

export function toPhysical(logical, scale) {
  return toLogical(logical, scale > 0 ? 1 / scale : 1);
}
