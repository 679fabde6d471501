// The diagnostic panels as the page draws them, made in the analysis worker
// from the module's plot data: up to POINTS_MAX cases a panel keeps every
// point; above, it keeps the counts of a grid of cells instead, so that a
// million cases cost the page as little as a thousand.  No array is ever
// spread into an argument list: a call takes at most some 10^5 arguments.

export const POINTS_MAX = 5000;
export const GRID = { nx: 240, ny: 150 };

// [min, max] of the finite values, or null when there are none.
function span(...arrays) {
  let lo = Infinity;
  let hi = -Infinity;
  for (const a of arrays) {
    for (let i = 0; i < a.length; i += 1) {
      const v = a[i];
      if (!Number.isFinite(v)) continue;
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

function finitePairs(xs, ys) {
  let n = 0;
  for (let i = 0; i < xs.length; i += 1) if (Number.isFinite(xs[i]) && Number.isFinite(ys[i])) n += 1;
  return n;
}

function binned(xs, ys) {
  const sx = span(xs);
  const sy = span(ys);
  if (!sx || !sy) return null;
  const [x0, x1] = widened(sx);
  const [y0, y1] = widened(sy);
  const { nx, ny } = GRID;
  const counts = new Uint32Array(nx * ny);
  const fx = nx / (x1 - x0);
  const fy = ny / (y1 - y0);
  let max = 0;
  for (let i = 0; i < xs.length; i += 1) {
    const x = xs[i];
    const y = ys[i];
    if (!Number.isFinite(x) || !Number.isFinite(y)) continue;
    const ix = Math.min(nx - 1, Math.floor((x - x0) * fx));
    const iy = Math.min(ny - 1, Math.floor((y - y0) * fy));
    const c = (counts[iy * nx + ix] += 1);
    if (c > max) max = c;
  }
  return { nx, ny, x0, x1, y0, y1, counts, max };
}

// A panel: titles, its cases as points or as a grid of counts, reference
// lines as pairs of points, and a caption that says what is drawn.
function panel(id, title, xTitle, yTitle, xs, ys, lines) {
  const x = Float64Array.from(xs);
  const y = Float64Array.from(ys);
  const n = finitePairs(x, y);
  const left = x.length - n;
  const p = { id, title, xTitle, yTitle, n, lines };
  let caption;
  if (n <= POINTS_MAX) {
    p.points = { x, y };
    caption = n > 200 ? `${n} cases, one translucent point each: darker where they overlap`
      : `${n} cases, one point each`;
  } else {
    p.bins = binned(x, y);
    caption = `${n} cases counted in the cells of a ${GRID.nx} \u00d7 ${GRID.ny} grid, `
      + 'one square per cell that holds any: the darker, the more cases (log scale)';
  }
  if (left) caption += `; ${left} not finite, not drawn`;
  p.caption = caption;
  return p;
}

// A line across a span: y = slope x + intercept.
const across = (s, slope, intercept) => (s
  ? [[{ x: s[0], y: slope * s[0] + intercept }, { x: s[1], y: slope * s[1] + intercept }]] : []);

export function panelsOf(plot, dependent) {
  return [
    panel('residuals', 'Residuals vs fitted', 'Fitted values', 'Residuals',
      plot.fitted, plot.residual, across(span(plot.fitted), 0, 0)),
    panel('qq', 'Normal Q-Q', 'Theoretical quantiles', 'Standardized residuals',
      plot.theoretical, plot.sorted_standardized, across(span(plot.theoretical), 1, 0)),
    panel('scale', 'Scale-location', 'Fitted values', '\u221a|standardized residuals|',
      plot.fitted, plot.root_abs_standardized, []),
    panel('observed', 'Observed vs fitted', 'Fitted values', `Observed ${dependent}`,
      plot.fitted, plot.observed, across(span(plot.observed, plot.fitted), 1, 0)),
  ];
}
