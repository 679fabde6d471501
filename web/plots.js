// The diagnostic plots, drawn with Chart.js from the engine's panels as the
// analysis worker prepared them (panels.js): one chart per panel, in the
// engine's order, with its title, axis labels, reference lines and curves;
// the cases as points, or, for many cases, the counts of a grid of cells
// drawn as shaded squares; a caption that says which.  Each panel is drawn
// in a task of its own, so that the page answers between panels.
import {
  Chart, ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title,
} from 'chart.js';

Chart.register(ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title);

const INK = [47, 109, 181];
const charts = {};
// For the page's tests: the live charts by panel.
window.regfitPlots = charts;

// Every case in a translucent point: opaque for a few, faint for thousands,
// so that overlaps show as darker ink.
function opacity(n) { return Math.min(0.75, Math.max(0.12, 12 / Math.sqrt(Math.max(n, 1)))); }

function pointsOf({ x, y }) {
  const data = new Array(x.length);
  for (let i = 0; i < x.length; i += 1) data[i] = { x: x[i], y: y[i] };
  return data;
}

// Draws a grid of counts under the data sets, one square per cell, shaded
// by the logarithm of its count.
function cellsImage({ nx, ny, counts, max }) {
  const image = new ImageData(nx, ny);
  const scale = 1 / Math.log1p(max);
  for (let iy = 0; iy < ny; iy += 1) {
    for (let ix = 0; ix < nx; ix += 1) {
      const c = counts[iy * nx + ix];
      if (!c) continue;
      const at = ((ny - 1 - iy) * nx + ix) * 4;   // row 0 of the image is the top
      image.data.set(INK, at);
      image.data[at + 3] = Math.round(255 * (0.18 + 0.82 * Math.log1p(c) * scale));
    }
  }
  const cells = new OffscreenCanvas(nx, ny);
  cells.getContext('2d').putImageData(image, 0, 0);
  return cells;
}

const cellsPlugin = (bins) => {
  const cells = bins && cellsImage(bins);
  return {
    id: 'regfitCells',
    beforeDatasetsDraw(chart) {
      if (!cells) return;
      const { ctx, chartArea: a } = chart;
      ctx.save();
      ctx.imageSmoothingEnabled = false;
      ctx.drawImage(cells, a.left, a.top, a.right - a.left, a.bottom - a.top);
      ctx.restore();
    },
  };
};

const REFERENCE = { showLine: true, pointRadius: 0, borderColor: '#c0392b', borderDash: [6, 4],
  borderWidth: 1 };
const OTHER = [90, 90, 90];   // the ink of any series after the cases

// A figure for a panel: its chart's box, a canvas named for screen readers
// by what it shows, and the caption.
function figureOf(p) {
  const figure = document.createElement('figure');
  const box = document.createElement('div');
  box.className = 'chart';
  const canvas = document.createElement('canvas');
  canvas.id = `plot-${p.id}`;
  canvas.setAttribute('role', 'img');
  canvas.setAttribute('aria-label', `${p.title}: ${p.caption}`);
  box.append(canvas);
  const caption = document.createElement('figcaption');
  caption.textContent = p.caption;
  figure.append(box, caption);
  return figure;
}

function draw(p, canvas) {
  const datasets = p.series.map((s, k) => {
    // The engine fades a series where many points merge; the page fades
    // by the count as well, and draws whichever is fainter.
    const alpha = s.points ? Math.min(opacity(s.n), s.opacity) : 1;
    const ink = `rgba(${(k ? OTHER : INK).join(', ')}, ${alpha})`;
    return {
      label: s.name, data: s.points ? pointsOf(s.points) : [],
      pointRadius: s.n > 1000 ? 2 : 3, pointHoverRadius: 5, borderWidth: 0,
      backgroundColor: ink, borderColor: ink,
    };
  });
  for (const l of [...p.lines, ...p.curves]) datasets.push({ ...REFERENCE, label: l.name, data: l.points });
  const axis = (text, lo, hi) => ({
    title: { display: true, text }, ...(p.range ? { min: lo, max: hi } : {}),
  });
  const r = p.range ?? {};
  const shown = p.series.length;
  charts[p.id] = new Chart(canvas, {
    type: 'scatter',
    data: { datasets },
    plugins: p.series.filter((s) => s.bins).map((s) => cellsPlugin(s.bins)),
    options: {
      animation: false,
      maintainAspectRatio: false,
      plugins: {
        title: { display: true, text: p.title },
        tooltip: { filter: (item) => item.datasetIndex < shown && Boolean(p.series[item.datasetIndex].points) },
      },
      scales: { x: axis(p.xlabel, r.x0, r.x1), y: axis(p.ylabel, r.y0, r.y1) },
    },
  });
  charts[p.id].regfitCaption = p.caption;
}

// Removes every panel, so that none can show another file's points.
export function clearPlots() {
  for (const id of Object.keys(charts)) {
    charts[id].destroy();
    delete charts[id];
  }
  document.getElementById('plots').replaceChildren();
  document.getElementById('plot-title').textContent = '';
}

// Draws the panels one task apart; resolves when all are drawn, rejects on
// the first that fails.  A later call (or cancelPlots) supersedes this one.
let generation = 0;
export function drawPlots(title, panels) {
  clearPlots();
  generation += 1;
  const mine = generation;
  document.getElementById('plot-title').textContent = title;
  const figures = panels.map(figureOf);
  document.getElementById('plots').replaceChildren(...figures);
  return panels.reduce((previous, p, i) => previous.then(() => new Promise((resolve, reject) => {
    setTimeout(() => {
      if (mine !== generation) { resolve(); return; }
      try {
        draw(p, figures[i].querySelector('canvas'));
        resolve();
      } catch (err) { reject(err); }
    }, 0);
  })), Promise.resolve());
}

// Draws a small panel off the page and drops it, so that the charting
// code and the fonts the panels use are ready before the first file's
// panels: the first chart of a page costs several times any later one.
export function warmUpPlots() {
  const canvas = document.createElement('canvas');
  canvas.width = 320;
  canvas.height = 200;
  const chart = new Chart(canvas, {
    type: 'scatter',
    data: { datasets: [{ data: [{ x: 0, y: 1 }, { x: 1, y: 0 }] },
      { ...REFERENCE, data: [{ x: 0, y: 0 }, { x: 1, y: 1 }] }] },
    options: {
      animation: false, responsive: false,
      plugins: { title: { display: true, text: 'Q-Q \u221a \u00d7' } },
      scales: { x: { title: { display: true, text: 'x' } }, y: { title: { display: true, text: 'y' } } },
    },
  });
  chart.destroy();
}

export function cancelPlots() {
  generation += 1;
  clearPlots();
}
