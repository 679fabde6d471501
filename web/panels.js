// The engine's plot panels as the page draws them, made in the analysis
// worker: a series of up to POINTS_MAX points keeps every point; a bigger
// one becomes the counts of a grid of cells, so that a million cases cost
// the page as little as a thousand.  No array is ever spread into an
// argument list: a call takes at most some 10^5 arguments.
//
// In:  a panel of the engine's plot data: {id, title, xlabel, ylabel,
//      series: [{name, x, y, opacity}], lines: [{name, intercept, slope}],
//      curves: [{name, x, y}], note}, every coordinate finite.
// Out: {id, title, xlabel, ylabel, series: [{name, n, points: {x, y}} or
//      {name, n, bins}], lines and curves as [{name, points: [{x, y}, ...]}],
//      range (of the binned panel's axes, else null), caption}.

export const POINTS_MAX = 5000;
export const GRID = { nx: 240, ny: 150 };
const CURVE_MAX = 2000;   // vertices of a reference curve

// [min, max] of the values of some arrays, or null when they are empty.
function span(arrays) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const a of arrays) {
    for (let i = 0; i < a.length; i += 1) {
      const v = a[i];
      if (v < lo) lo = v;
      if (v > hi) hi = v;
    }
  }
  return lo <= hi ? [lo, hi] : null;
}

// The axis range of a binned panel: the data with a margin, never empty.
function widened([lo, hi]) {
  const d = hi > lo ? (hi - lo) * 0.04 : Math.abs(lo) * 0.1 || 1;
  return [lo - d, hi + d];
}

// Counts of the points in the cells of GRID over the range.
function binned(xs, ys, { x0, x1, y0, y1 }) {
  const { nx, ny } = GRID;
  const counts = new Uint32Array(nx * ny);
  const fx = nx / (x1 - x0);
  const fy = ny / (y1 - y0);
  let max = 0;
  for (let i = 0; i < xs.length; i += 1) {
    const ix = Math.min(nx - 1, Math.max(0, Math.floor((xs[i] - x0) * fx)));
    const iy = Math.min(ny - 1, Math.max(0, Math.floor((ys[i] - y0) * fy)));
    const c = (counts[iy * nx + ix] += 1);
    if (c > max) max = c;
  }
  return { nx, ny, counts, max };
}

const pairs = (xs, ys, step = 1) => {
  const out = [];
  for (let i = 0; i < xs.length; i += step) out.push({ x: xs[i], y: ys[i] });
  if (xs.length && (xs.length - 1) % step) out.push({ x: xs[xs.length - 1], y: ys[ys.length - 1] });
  return out;
};

export function drawable(panel) {
  const numbers = (a) => (a instanceof Float64Array ? a : Float64Array.from(a));
  const series = panel.series.map((s) => ({ name: s.name, x: numbers(s.x), y: numbers(s.y),
    opacity: s.opacity ?? 1 }));
  const binning = series.some((s) => s.x.length > POINTS_MAX);
  const xs = [...series.map((s) => s.x), ...panel.curves.map((c) => c.x)];
  const sx = span(xs);
  let range = null;
  if (binning) {
    const sy = span([...series.map((s) => s.y), ...panel.curves.map((c) => c.y)]);
    const [x0, x1] = widened(sx);
    const [y0, y1] = widened(sy);
    range = { x0, x1, y0, y1 };
  }
  const [a, b] = range ? [range.x0, range.x1] : sx ?? [0, 1];
  const n = series[0]?.x.length ?? 0;
  let caption;
  if (binning) {
    caption = `${n} cases counted in the cells of a ${GRID.nx} \u00d7 ${GRID.ny} grid, `
      + 'one square per cell that holds any: the darker, the more cases (log scale).';
  } else {
    caption = n > 200 ? `${n} cases, one translucent point each: darker where they overlap.`
      : `${n} cases, one point each.`;
  }
  if (panel.note) caption += ` ${panel.note}`;
  return {
    id: panel.id, title: panel.title, xlabel: panel.xlabel, ylabel: panel.ylabel, range, caption,
    series: series.map((s) => (range && s.x.length > POINTS_MAX
      ? { name: s.name, n: s.x.length, bins: binned(s.x, s.y, range) }
      : { name: s.name, n: s.x.length, opacity: s.opacity, points: { x: s.x, y: s.y } })),
    lines: panel.lines.map((l) => ({ name: l.name, points: [
      { x: a, y: l.intercept + l.slope * a }, { x: b, y: l.intercept + l.slope * b }] })),
    curves: panel.curves.map((c) => ({ name: c.name,
      points: pairs(c.x, c.y, Math.ceil(c.x.length / CURVE_MAX)) })),
  };
}

// The typed arrays of drawable panels, to move rather than copy them.
export function buffersOf(panels) {
  const out = [];
  for (const p of panels) {
    for (const s of p.series) {
      if (s.points) out.push(s.points.x.buffer, s.points.y.buffer);
      else out.push(s.bins.counts.buffer);
    }
  }
  return out;
}
