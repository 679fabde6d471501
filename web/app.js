// The page: reads a file, lets the user pick among the column names the
// engine reports, runs the engine (compiled with the library into the
// analysis module) and shows what it returns.
import createRegfit from './regfit_web.js';
import { drawPlots } from './plots.js';

const $ = (id) => document.getElementById(id);

let regfit = null;
let input = null;        // { bytes, name, bundled }
let header = [];         // column names of the current file
let selection = { y: null, x: null };  // null: the host's default
let output = null;       // what the last analysis returned
let runs = 0;

function setState(state, message) {
  document.body.dataset.state = state;
  $('status').textContent = message;
}

// ------------------------------------------------------------ input
async function openFile(file) {
  input = { bytes: new Uint8Array(await file.arrayBuffer()), name: file.name, bundled: false };
  startFile();
}

async function openExample() {
  const response = await fetch('longley.csv');
  input = { bytes: new Uint8Array(await response.arrayBuffer()), name: 'longley.csv', bundled: true };
  startFile();
}

function startFile() {
  selection = { y: null, x: null };
  $('sep').value = '';      // each file's own format
  $('decimal').value = '';
  header = [];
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
  if (!regfit || !input) return;
  const options = {};
  if (input.bundled) options.bundled = true;
  if (selection.y !== null) options.y = selection.y;
  if (selection.x !== null) options.x = selection.x;
  if ($('center').checked) options.center = true;
  const level = Number($('level').value);
  if (level !== 0.95) options.level = level;
  if ($('sep').value) options.sep = $('sep').value;
  if ($('decimal').value) options.decimal = $('decimal').value;
  output = regfit.analyse(input.bytes, input.name, JSON.stringify(options));
  const names = output.header ?? [];
  if (names.join('\u0000') !== header.join('\u0000')) header = names;
  showOptions();
  show(output);
  runs += 1;
  document.body.dataset.runs = String(runs);
}

function show(out) {
  $('error').hidden = !out.error;
  $('error').textContent = out.error ?? '';
  const warnings = out.warnings ?? [];
  $('warnings').hidden = warnings.length === 0;
  $('warnings').replaceChildren(...warnings.map((w) => {
    const li = document.createElement('li');
    li.textContent = w;
    return li;
  }));
  $('report').hidden = !out.ok;
  if (!out.ok) {
    setState('error', `${input.name}: not analysed.`);
    return;
  }
  const report = JSON.parse(new TextDecoder().decode(out.json));
  tables(report);
  $('text').textContent = out.text;
  drawPlots(out.plot);
  $('download-residuals').hidden = !out.residuals_csv;
  setState('done', `${input.name}: ${report.cases_used} of ${report.cases_read} cases used.`);
}

// ------------------------------------------------------------ tables
// Numbers as the JSON holds them (the fewest digits that read back as the
// same value); null stands for NaN or an infinity.
const number = (v) => (v === null || v === undefined ? 'not finite' : String(v));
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
      number(e.p), number(e.ci_lower), number(e.ci_upper),
      number(r.standardized_coefficients[k]), number(e.vif)]));
  });
  const e = inf.intercept;
  coefficients.push(row(['Intercept', number(r.intercept), number(e.std_error), number(e.t),
    number(e.p), number(e.ci_lower), number(e.ci_upper), '', '']));
  fill('coefficients', coefficients);

  const m = r.model;
  const model = [
    row(['Multiple R', number(r.r)]),
    row(['R squared', number(r.r_squared)]),
    row(['Adjusted R squared', number(m.adjusted_r_squared)]),
    row(['Residual std. error', `${number(m.residual_std_error)} on ${m.df_residual} degrees of freedom`]),
    row(['F statistic', `${number(m.f)} on ${m.df_model} and ${m.df_residual} DF, p-value ${number(m.f_p)}`]),
    row(['Condition number', number(m.condition_number)]),
  ];
  if (m.aliased.length) model.push(row(['Aliased', m.aliased.join(', ')]));
  fill('model', model);

  const a = r.anova;
  fill('anova', [
    row(['Source', 'Df', 'Sum of squares', 'Mean square', 'F', 'p'], true),
    row(['Regression', String(a.regression.df), number(a.regression.ss), number(a.regression.ms),
      number(m.f), number(m.f_p)]),
    row(['Residual', String(a.residual.df), number(a.residual.ss), number(a.residual.ms), '', '']),
    row(['Total', String(a.total.df), number(a.total.ss), '', '', '']),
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

createRegfit().then((module) => {
  regfit = module;
  setState('ready', 'Ready: choose or drop a CSV file.');
  analyse();
}, (err) => setState('failed', `The analysis module did not load: ${err}`));
