// The language flags: small inline SVG drawings on a 30 by 20 canvas, shown 21 by 14
// pixels with the aspect ratio not kept, and hidden from assistive technology. Built
// element by element, never from markup text.
import { svg as node } from '../dom.js';

const W = 30;
const H = 20;
// Neighbouring stripes overlap by this much so that no hairline of the field shows.
const OVERLAP = 0.05;
const VERTICAL_STEP = 10;
const STAR_POINTS = 10;
const STAR_INNER = 0.4;

// Horizontal stripes stacked from the top, heights in proportion to the weights.
export function horizontalStripes(colours, weights = colours.map(() => 1)) {
  const total = weights.reduce((a, b) => a + b, 0);
  let y = 0;
  return colours.map((fill, i) => {
    const h = (H * weights[i]) / total;
    const stripe = { x: 0, y, width: W, height: h + OVERLAP, fill };
    y += h;
    return stripe;
  });
}

export function verticalStripes(colours) {
  return colours.map((fill, i) => ({ x: i * VERTICAL_STEP, y: 0, width: VERTICAL_STEP + OVERLAP, height: H, fill }));
}

// Ten points, alternately at the full radius and at 0.4 of it, from straight up, a tenth
// of a turn apart, each coordinate with two decimals.
export function starPoints(cx, cy, r) {
  const pts = [];
  for (let i = 0; i < STAR_POINTS; i++) {
    const radius = i % 2 === 0 ? r : r * STAR_INNER;
    const angle = (i * 2 * Math.PI) / STAR_POINTS;
    pts.push(`${(cx + radius * Math.sin(angle)).toFixed(2)},${(cy - radius * Math.cos(angle)).toFixed(2)}`);
  }
  return pts.join(' ');
}

function unionFlag(svg) {
  svg.append(node('rect', { x: 0, y: 0, width: W, height: H, fill: '#012169' }));
  for (const [stroke, width] of [['#FFFFFF', 4], ['#C8102E', 1.6]]) {
    svg.append(node('path', { d: `M0,0 L${W},${H} M0,${H} L${W},0`, stroke, 'stroke-width': width }));
  }
  for (const [stroke, width] of [['#FFFFFF', 6], ['#C8102E', 3.4]]) {
    svg.append(node('path', { d: `M${W / 2},0 V${H} M0,${H / 2} H${W}`, stroke, 'stroke-width': width }));
  }
}

export function buildFlag(language, extraClass = '') {
  const svg = node('svg', { viewBox: `0 0 ${W} ${H}`, width: 21, height: 14, preserveAspectRatio: 'none',
    'aria-hidden': 'true', focusable: 'false', class: extraClass ? `flag ${extraClass}` : 'flag' });
  const f = language.flag;
  if (f.union) unionFlag(svg);
  if (f.field) svg.append(node('rect', { x: 0, y: 0, width: W, height: H, fill: f.field }));
  const stripes = f.horizontal ? horizontalStripes(f.horizontal, f.weights)
    : f.vertical ? verticalStripes(f.vertical) : [];
  for (const s of stripes) svg.append(node('rect', s));
  if (f.rhombus) svg.append(node('polygon', { points: f.rhombus.points.map((p) => p.join(',')).join(' '), fill: f.rhombus.fill }));
  if (f.disc) svg.append(node('circle', { cx: W / 2, cy: H / 2, r: f.disc.r, fill: f.disc.fill }));
  if (f.stars) {
    for (const [cx, cy, r] of f.stars.list) svg.append(node('polygon', { points: starPoints(cx, cy, r), fill: f.stars.fill }));
  }
  return svg;
}
