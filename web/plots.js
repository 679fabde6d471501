// The diagnostic panels, drawn with Chart.js from what the analysis worker
// made of the module's plot data (panels.js): every case as a point, or, for
// many cases, the counts of a grid of cells drawn as shaded squares.  Each
// panel is drawn in a task of its own, so the page answers between panels.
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

function draw(p) {
  const canvas = document.getElementById(`plot-${p.id}`);
  const ink = `rgba(${INK.join(', ')}, ${p.points ? opacity(p.n) : 1})`;
  const datasets = [{
    label: 'cases', data: p.points ? pointsOf(p.points) : [],
    pointRadius: p.n > 1000 ? 2 : 3, pointHoverRadius: 5, borderWidth: 0,
    backgroundColor: ink, borderColor: ink,
  }];
  for (const line of p.lines) {
    datasets.push({
      label: 'reference', data: line, showLine: true, pointRadius: 0,
      borderColor: '#c0392b', borderDash: [6, 4], borderWidth: 1,
    });
  }
  const axis = (text, range) => ({
    title: { display: true, text }, ...(range ? { min: range[0], max: range[1] } : {}),
  });
  const b = p.bins;
  charts[p.id] = new Chart(canvas, {
    type: 'scatter',
    data: { datasets },
    plugins: [cellsPlugin(p.bins)],
    options: {
      animation: false,
      maintainAspectRatio: false,
      plugins: {
        title: { display: true, text: p.title },
        tooltip: { enabled: Boolean(p.points), filter: (item) => item.datasetIndex === 0 },
      },
      scales: {
        x: axis(p.xTitle, b && [b.x0, b.x1]),
        y: axis(p.yTitle, b && [b.y0, b.y1]),
      },
    },
  });
  charts[p.id].regfitCaption = p.caption;
  canvas.setAttribute('aria-label', `${p.title}: ${p.caption}.`);
  canvas.closest('figure').querySelector('figcaption').textContent = p.caption;
}

// Removes every panel, so that none can show another file's points.
export function clearPlots() {
  for (const id of Object.keys(charts)) {
    charts[id].destroy();
    delete charts[id];
  }
  for (const figure of document.querySelectorAll('#plots figure')) {
    figure.querySelector('canvas').setAttribute('aria-label', 'not drawn');
    figure.querySelector('figcaption').textContent = '';
  }
}

// Draws the panels one task apart; resolves when all are drawn, rejects on
// the first that fails.  A later call (or clearPlots) supersedes this one.
let generation = 0;
export function drawPlots(panels) {
  clearPlots();
  generation += 1;
  const mine = generation;
  return panels.reduce((previous, p) => previous.then(() => new Promise((resolve, reject) => {
    setTimeout(() => {
      if (mine !== generation) { resolve(); return; }
      try { draw(p); resolve(); } catch (err) { reject(err); }
    }, 0);
  })), Promise.resolve());
}

export function cancelPlots() {
  generation += 1;
  clearPlots();
}
