// The page: reads a file, lets the user pick among the column names the
// engine reports, has the analysis worker run the engine (compiled with the
// library into the analysis module) and shows what it returns.  The main
// thread only moves files and options out and tables and plots in, so the
// page answers while a big file is analysed.
import { drawPlots, cancelPlots, warmUpPlots } from './plots.js';
import longley from '../examples/longley.csv';

const $ = (id) => document.getElementById(id);

let input = null;        // { key, file | bytes, name, bundled }
let header = [];         // column names of the current file
let selection = { y: null, x: null };  // null: the host's default
let output = null;       // what the last analysis returned
let runs = 0;
let files = 0;

function setState(state, message) {
  document.body.dataset.state = state;
  $('status').textContent = message;
}

// ------------------------------------------------------------ the worker
// The module is compiled once, and the worker's script kept, so that a
// worker started after a file replaced a running one needs no network.
let engine = null;       // { module, script }
let worker = null;
let busy = null;         // the request the worker runs: { id, started }
let requests = 0;
let ticker = 0;

let warmed = false;      // the module's hot code compiled: once a page

function startWorker() {
  worker = new Worker(engine.script, { type: 'module', name: 'regfit analysis' });
  worker.onmessage = ({ data }) => received(data);
  worker.onerror = (e) => {
    e.preventDefault();
    failed(`the analysis stopped: ${e.message || 'the worker failed'}`);
  };
  document.body.dataset.worker = 'starting';
  worker.postMessage({ type: 'start', module: engine.module, base: location.href, warm: !warmed });
  warmed = true;
}

// Sends a request; one still running is abandoned with its worker.
function request(message) {
  if (busy) {
    worker.terminate();
    startWorker();
  }
  requests += 1;
  busy = { id: requests, started: performance.now(), stage: 'analysing', done: 0, total: 0 };
  worker.postMessage({ ...message, type: 'analyse', id: busy.id });
  $('report').classList.add('stale');
  showProgress();
  clearInterval(ticker);
  ticker = setInterval(showProgress, 250);
}

function finished() {
  busy = null;
  clearInterval(ticker);
  $('progress').classList.add('idle');
  $('report').classList.remove('stale');
}

const MB = (bytes) => (bytes / 1e6).toFixed(bytes < 1e7 ? 1 : 0);

function showProgress() {
  if (!busy) return;
  const seconds = ((performance.now() - busy.started) / 1000).toFixed(1);
  const bar = $('progress');
  bar.classList.remove('idle');
  let what;
  if (busy.stage === 'reading') {
    bar.max = busy.total;
    bar.value = busy.done;
    what = `reading, ${MB(busy.done)} of ${MB(busy.total)} MB`;
  } else {
    bar.removeAttribute('value');   // under way, no fraction known
    what = busy.stage === 'plotting' ? 'preparing the plots' : 'analysing';
  }
  setState('running', `${input.name}: ${what} (${seconds} s)\u2026`);
}

function failed(message) {
  finished();
  cancelPlots();
  $('report').hidden = true;
  $('error').hidden = false;
  $('error').textContent = `regfit: error: ${message}`;
  setState('error', `${input?.name ?? 'The page'}: not analysed.`);
}

function received(data) {
  if (data.type === 'ready') {
    document.body.dataset.worker = 'ready';
    return;
  }
  if (data.id !== null && data.id !== busy?.id) return;   // from an abandoned request
  if (data.type === 'progress') {
    Object.assign(busy, { stage: data.stage, done: data.done, total: data.total });
    showProgress();
  } else if (data.type === 'failed') {
    failed(data.message);
  } else if (data.type === 'result') {
    finished();
    output = data.out;
    const names = output.header;
    if (names.join('\u0000') !== header.join('\u0000')) header = names;
    showOptions();
    show(output);
  }
}

// ------------------------------------------------------------ input
function openFile(file) {
  files += 1;
  input = { key: files, file, name: file.name, bundled: false };
  startFile();
}

function openExample() {
  files += 1;
  input = { key: files, bytes: longley, name: 'longley.csv', bundled: true };
  startFile();
}

function startFile() {
  selection = { y: null, x: null };
  $('sep').value = '';      // each file's own format
  $('decimal').value = '';
  header = [];
  showOptions();
  $('report').hidden = true;
  $('error').hidden = true;
  $('warnings').hidden = true;
  cancelPlots();
  analyse();
}

// ------------------------------------------------------------ options
function dependent() { return selection.y ?? header[0]; }

function independent() {
  return selection.x ?? header.filter((name) => name !== dependent());
}

function showOptions() {
  const form = $('options');
  form.hidden = header.length === 0;
  const y = $('y');
  y.replaceChildren(...header.map((name) => new Option(name, name)));
  y.value = dependent();
  const chosen = new Set(independent());
  $('x').replaceChildren(...header.map((name) => {
    const label = document.createElement('label');
    const box = document.createElement('input');
    box.type = 'checkbox';
    box.value = name;
    box.checked = chosen.has(name);
    box.disabled = name === dependent();
    label.append(box, ` ${name}`);
    return label;
  }));
}

$('y').addEventListener('change', (e) => {
  selection.y = e.target.value;
  if (selection.x) selection.x = selection.x.filter((name) => name !== selection.y);
  analyse();
});

$('x').addEventListener('change', () => {
  selection.x = [...$('x').querySelectorAll('input:checked')].map((box) => box.value);
  analyse();
});

for (const id of ['center', 'level', 'sep', 'decimal']) $(id).addEventListener('change', analyse);

$('x-default').addEventListener('click', () => {
  selection.x = null;
  analyse();
});

// ------------------------------------------------------------ analysis
function analyse() {
  if (!engine || !input) return;
  const options = {};
  if (input.bundled) options.bundled = true;
  if (selection.y !== null) options.y = selection.y;
  if (selection.x !== null) options.x = selection.x;
  if ($('center').checked) options.center = true;
  const level = Number($('level').value);
  if (level !== 0.95) options.level = level;
  if ($('sep').value) options.sep = $('sep').value;
  if ($('decimal').value) options.decimal = $('decimal').value;
  const { key, file, bytes, name, bundled } = input;
  request({ source: { key, file, bytes, name, bundled }, options });
}

function shown() {
  runs += 1;
  document.body.dataset.runs = String(runs);
}

function show(out) {
  $('error').hidden = !out.error;
  $('error').textContent = out.error ?? '';
  const warnings = out.warnings;
  $('warnings').hidden = warnings.length === 0;
  $('warnings').replaceChildren(...warnings.map((w) => {
    const li = document.createElement('li');
    li.textContent = w;
    return li;
  }));
  $('report').hidden = !out.ok;
  if (!out.ok) {
    cancelPlots();
    setState('error', `${input.name}: not analysed.`);
    shown();
    return;
  }
  const report = spelledOf(out.report);
  tables(report);
  $('text').textContent = out.text;
  $('download-residuals').hidden = !out.residuals_csv;
  const done = `${input.name}: ${report.cases_used} of ${report.cases_read} cases used.`;
  setState('plotting', `${done} Drawing the plots\u2026`);
  const mine = requests;
  drawPlots(out.plotTitle, out.panels).then(() => {
    if (mine !== requests) return;
    setState('done', done);
    shown();
  }, (err) => {
    if (mine !== requests) return;
    cancelPlots();
    $('error').hidden = false;
    $('error').textContent = `The plots could not be drawn: ${err?.message ?? err}`;
    setState('done', `${done} The plots could not be drawn.`);
    shown();
  });
}

// ------------------------------------------------------------ tables
// Numbers spelled as the JSON spells them (the fewest digits that read back
// as the same float, 8.7374574e-05 rather than 0.000087374574): each number
// keeps its source text beside its value.
class Spelled {
  constructor(value, text) { this.value = value; this.text = text; }
  valueOf() { return this.value; }
  toString() { return this.text; }
}

// The worker's report: each number as {spelled: its JSON text}.
function spelledOf(v) {
  if (Array.isArray(v)) return v.map(spelledOf);
  if (v === null || typeof v !== 'object') return v;
  if (typeof v.spelled === 'string') return new Spelled(Number(v.spelled), v.spelled);
  return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, spelledOf(x)]));
}

// null stands for NaN or an infinity.
const number = (v) => (v === null || v === undefined ? 'not finite' : String(v));
// p-values as the host's report prints them.
const pValue = (v) => (v !== null && v !== undefined && v < 1e-16 ? '<1e-16' : number(v));
const SEPARATORS = { ',': 'comma', ';': 'semicolon', '\t': 'tab' };

function row(cells, head = false) {
  const tr = document.createElement('tr');
  cells.forEach((text, i) => {
    const cell = document.createElement(head || i === 0 ? 'th' : 'td');
    cell.textContent = text;
    tr.append(cell);
  });
  return tr;
}

function fill(id, rows) { $(id).replaceChildren(...rows); }

function tables(r) {
  const summary = [row(['File', r.file])];
  if (r.bundled_example) summary.push(row(['Bundled example', r.bundled_example]));
  summary.push(
    row(['Format', `${SEPARATORS[r.separator] ?? r.separator}-separated, decimal ${r.decimal === ',' ? 'comma' : 'point'}`]),
    row(['Dependent', r.dependent]),
    row(['Cases', `${r.cases_read} read, ${r.cases_used} used`]),
    row(['Centered', r.centered ? 'yes' : 'no']));
  fill('summary', summary);

  const pct = `${+(r.level * 100).toPrecision(6)}%`;
  const coefficients = [row(['Variable', 'Coefficient', 'Std. error', 't', 'p', `${pct} CI lower`,
    'upper', 'Standardized', 'VIF'], true)];
  const inf = r.inference;
  r.independent.forEach((name, k) => {
    const e = inf.independent[k];
    coefficients.push(row([name, number(r.coefficients[k]), number(e.std_error), number(e.t),
      pValue(e.p), number(e.ci_lower), number(e.ci_upper),
      number(r.standardized_coefficients[k]), number(e.vif)]));
  });
  const e = inf.intercept;
  coefficients.push(row(['Intercept', number(r.intercept), number(e.std_error), number(e.t),
    pValue(e.p), number(e.ci_lower), number(e.ci_upper), '', '']));
  fill('coefficients', coefficients);

  const m = r.model;
  const model = [
    row(['Multiple R (library)', number(r.r)]),
    row(['R squared', number(m.r_squared)]),
    row(['Adjusted R squared', number(m.adjusted_r_squared)]),
    row(['Residual std. error', `${number(m.residual_std_error)} on ${m.df_residual} degrees of freedom`]),
    row(['F statistic', `${number(m.f)} on ${m.df_model} and ${m.df_residual} DF, p-value ${pValue(m.f_p)}`]),
    row(['Log-likelihood', `${number(m.log_likelihood)} (df ${m.log_likelihood_df}); AIC ${number(m.aic)}, BIC ${number(m.bic)}`]),
    row(['Condition number', number(m.condition_number)]),
  ];
  if (m.aliased.length) model.push(row(['Aliased', m.aliased.join(', ')]));
  fill('model', model);

  const a = r.anova;
  fill('anova', [
    row(['Source', 'Df', 'Sum of squares', 'Mean square', 'F', 'p'], true),
    row(['Regression', number(a.regression.df), number(a.regression.ss), number(a.regression.ms),
      number(m.f), pValue(m.f_p)]),
    row(['Residual', number(a.residual.df), number(a.residual.ss), number(a.residual.ms), '', '']),
    row(['Total', number(a.total.df), number(a.total.ss), '', '', '']),
  ]);

  const pc = r.partial_correlations;
  fill('pcorr', [row(['', ...pc.columns], true),
    ...pc.matrix.map((values, v) => row([pc.columns[v], ...values.map(number)]))]);
}

// ------------------------------------------------------------ downloads
function download(bytes, name, type) {
  const url = URL.createObjectURL(new Blob([bytes], { type }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name;
  a.click();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

const stem = () => input.name.replace(/\.[^.]*$/, '') || 'regfit';
$('download-json').addEventListener('click',
  () => download(output.json, `${stem()}.json`, 'application/json'));
$('download-residuals').addEventListener('click',
  () => download(output.residuals_csv, `${stem()}-residuals.csv`, 'text/csv'));

// ------------------------------------------------------------ files in
$('file').addEventListener('change', (e) => {
  if (e.target.files.length) openFile(e.target.files[0]);
  e.target.value = '';
});
$('example').addEventListener('click', openExample);
const drop = $('drop');
drop.addEventListener('dragover', (e) => { e.preventDefault(); drop.classList.add('over'); });
drop.addEventListener('dragleave', () => drop.classList.remove('over'));
drop.addEventListener('drop', (e) => {
  e.preventDefault();
  drop.classList.remove('over');
  if (e.dataTransfer.files.length) openFile(e.dataTransfer.files[0]);
});

async function compiled() {
  const response = fetch('regfit_web.wasm');
  try {
    return await WebAssembly.compileStreaming(response);
  } catch {
    // A server that does not send application/wasm.
    return WebAssembly.compile(await (await fetch('regfit_web.wasm')).arrayBuffer());
  }
}

Promise.all([compiled(), fetch('worker.js').then((r) => {
  if (!r.ok) throw new Error(`worker.js: ${r.status}`);
  return r.blob();
})]).then(([module, script]) => {
  engine = { module, script: URL.createObjectURL(new Blob([script], { type: 'text/javascript' })) };
  startWorker();
  setState('ready', 'Ready: choose or drop a CSV file.');
  analyse();
  setTimeout(warmUpPlots, 0);
}, (err) => setState('failed', `The analysis module did not load: ${err}`));
