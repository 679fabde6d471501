// The four diagnostic plots, drawn with Chart.js from the points the analysis
// module computed.  Each chart's first data set holds one point per used case.
import {
  Chart, ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title,
} from 'chart.js';

Chart.register(ScatterController, PointElement, LineElement, LinearScale, Tooltip, Title);

const charts = {};
// For the page's tests: the live charts by panel.
window.regfitPlots = charts;

const pairs = (xs, ys) => xs.map((x, i) => ({ x, y: ys[i] }));
const finite = (v) => v.filter(Number.isFinite);

function span(values) {
  const v = finite(values);
  return v.length ? [Math.min(...v), Math.max(...v)] : [0, 1];
}

function draw(id, title, xTitle, yTitle, points, reference) {
  const datasets = [{
    label: 'cases', data: points, pointRadius: 3, pointHoverRadius: 5,
    backgroundColor: 'rgba(47, 109, 181, 0.75)', borderColor: 'rgba(47, 109, 181, 1)',
  }];
  if (reference) {
    datasets.push({
      label: 'reference', data: reference, showLine: true, pointRadius: 0,
      borderColor: '#c0392b', borderDash: [6, 4], borderWidth: 1,
    });
  }
  charts[id]?.destroy();
  charts[id] = new Chart(document.getElementById(`plot-${id}`), {
    type: 'scatter',
    data: { datasets },
    options: {
      animation: false,
      maintainAspectRatio: false,
      plugins: {
        title: { display: true, text: title },
        tooltip: { filter: (item) => item.datasetIndex === 0 },
      },
      scales: {
        x: { title: { display: true, text: xTitle } },
        y: { title: { display: true, text: yTitle } },
      },
    },
  });
}

export function drawPlots(p, dependent) {
  const [f0, f1] = span(p.fitted);
  draw('residuals', 'Residuals vs fitted', 'Fitted values', 'Residuals',
    pairs(p.fitted, p.residual), [{ x: f0, y: 0 }, { x: f1, y: 0 }]);
  const [q0, q1] = span(p.theoretical);
  draw('qq', 'Normal Q-Q', 'Theoretical quantiles', 'Standardized residuals',
    pairs(p.theoretical, p.sorted_standardized), [{ x: q0, y: q0 }, { x: q1, y: q1 }]);
  draw('scale', 'Scale-location', 'Fitted values', '\u221a|standardized residuals|',
    pairs(p.fitted, p.root_abs_standardized));
  const [o0, o1] = span(p.observed.concat(p.fitted));
  draw('observed', 'Observed vs fitted', 'Fitted values', `Observed ${dependent}`,
    pairs(p.fitted, p.observed), [{ x: o0, y: o0 }, { x: o1, y: o1 }]);
}
