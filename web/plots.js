// The diagnostic plots, drawn with Chart.js from the engine's plot data: one
// chart per panel, in the engine's order, with its title, axis labels,
// points, reference lines and curves and note.  Each chart's first data set
// holds the panel's first series (one point per case shown).
import {
  Chart, ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title,
} from 'chart.js';

Chart.register(ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title);

const charts = {};
// For the page's tests: the live charts by panel id.
window.regfitPlots = charts;

const pairs = (xs, ys) => xs.map((x, i) => ({ x, y: ys[i] }));
const COLOURS = ['47, 109, 181', '90, 90, 90'];
const REFERENCE = { showLine: true, pointRadius: 0, borderColor: '#c0392b', borderDash: [6, 4],
  borderWidth: 1 };

// The x range of what the panel plots, which its reference lines span.
function span(panel) {
  const xs = [...panel.series, ...panel.curves].flatMap((s) => s.x);
  return xs.length ? [Math.min(...xs), Math.max(...xs)] : [0, 1];
}

function datasets(panel) {
  const sets = panel.series.map((s, k) => ({
    label: s.name, data: pairs(s.x, s.y), pointRadius: 3, pointHoverRadius: 5,
    backgroundColor: `rgba(${COLOURS[Math.min(k, 1)]}, ${0.75 * (s.opacity ?? 1)})`,
    borderColor: `rgba(${COLOURS[Math.min(k, 1)]}, ${s.opacity ?? 1})`,
  }));
  const [x0, x1] = span(panel);
  for (const l of panel.lines) {
    sets.push({ ...REFERENCE, label: l.name,
      data: [{ x: x0, y: l.intercept + l.slope * x0 }, { x: x1, y: l.intercept + l.slope * x1 }] });
  }
  for (const c of panel.curves) sets.push({ ...REFERENCE, label: c.name, data: pairs(c.x, c.y) });
  return sets;
}

export function drawPlots(plot) {
  for (const chart of Object.values(charts)) chart.destroy();
  for (const id of Object.keys(charts)) delete charts[id];
  document.getElementById('plot-title').textContent = plot.title;
  const figures = plot.panels.map((panel) => {
    const figure = document.createElement('figure');
    const box = document.createElement('div');
    box.className = 'chart';
    const canvas = document.createElement('canvas');
    canvas.id = `plot-${panel.id}`;
    box.append(canvas);
    figure.append(box);
    if (panel.note) {
      const note = document.createElement('figcaption');
      note.textContent = panel.note;
      figure.append(note);
    }
    return [panel, figure, canvas];
  });
  document.getElementById('plots').replaceChildren(...figures.map(([, figure]) => figure));
  for (const [panel, , canvas] of figures) {
    const series = panel.series.length;
    charts[panel.id] = new Chart(canvas, {
      type: 'scatter',
      data: { datasets: datasets(panel) },
      options: {
        animation: false,
        maintainAspectRatio: false,
        plugins: {
          title: { display: true, text: panel.title },
          tooltip: { filter: (item) => item.datasetIndex < series },
        },
        scales: {
          x: { title: { display: true, text: panel.xlabel } },
          y: { title: { display: true, text: panel.ylabel } },
        },
      },
    });
  }
}
