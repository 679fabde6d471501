// The page in headless Chromium (the system's browser), served from the build
// folder on a loopback port, against the native command-line host: the same
// JSON and residuals bytes, the same warnings and errors, one plotted point per used case,
// and no request beyond the page's own files.  Then what a person meets
// beyond one small file: a big file analysed in the worker and plotted as
// counts, a file that replaces one still running, the chooser by keyboard,
// the example with the network gone, the JSON's number spelling, a narrow
// screen with many variables.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BROWSER_ARGS, chromiumOf, dropFetched, serve, writeCsv } from './harness.mjs';

const SKIP = 77;
const env = (name) => process.env[name] ?? '';
const site = env('REGFIT_SITE');
const host = env('REGFIT_HOST');
const fixtures = env('REGFIT_FIXTURES');
const examples = env('REGFIT_EXAMPLES');
const browserPath = process.env.REGFIT_CHROMIUM ?? '/usr/bin/chromium';

if (!host || !existsSync(host)) {
  console.log(`SKIP: no native host at "${host}" to compare with (build the linux preset first)`);
  process.exit(SKIP);
}
if (!existsSync(browserPath)) {
  console.log(`SKIP: no browser at ${browserPath} (Debian package chromium)`);
  process.exit(SKIP);
}

const chromium = chromiumOf(env('REGFIT_NODE_MODULES'));

// The host as a person runs it, from the file's folder so that it names the
// file as the page does.
function runHost(cwd, args) {
  const r = spawnSync(host, args, { cwd, maxBuffer: 1 << 30 });
  assert.ok(r.error === undefined, `the host did not run: ${r.error}`);
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// ------------------------------------------------------------ browser
let origin;
let server;
let served;
let profile;
let context;
let page;
const requests = [];
const consoleErrors = [];

before(async () => {
  profile = mkdtempSync(path.join(tmpdir(), 'regfit-web-'));
  ({ server, served, origin } = await serve(site, profile));
  context = await chromium.launchPersistentContext(path.join(profile, 'browser'), {
    executablePath: browserPath,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
    args: BROWSER_ARGS,
  });
  context.on('request', (r) => requests.push(r.url()));
  page = context.pages()[0] ?? await context.newPage();
  page.on('console', (m) => { if (m.type() === 'error') consoleErrors.push(m.text()); });
  page.on('pageerror', (e) => consoleErrors.push(String(e)));
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-state="ready"]');
});

after(async () => {
  await context?.close();
  server?.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// ------------------------------------------------------------ page helpers
const runs = () => page.evaluate(() => Number(document.body.dataset.runs ?? 0));

// Does what act() does on the page and waits for the analysis it starts.
async function analysed(act) {
  const before = await runs();
  await act();
  await page.waitForFunction((n) => Number(document.body.dataset.runs ?? 0) > n, before,
    { timeout: 120000 });
}

async function download(button) {
  const [file] = await Promise.all([page.waitForEvent('download'), page.click(button)]);
  return readFileSync(await file.path());
}

// A file dropped on the drop zone, as a person drags it from a file manager.
function dropFile(file) {
  const bytes = [...readFileSync(file)];
  return page.evaluate(([name, data]) => {
    const transfer = new DataTransfer();
    transfer.items.add(new File([new Uint8Array(data)], name, { type: 'text/csv' }));
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [path.basename(file), bytes]);
}

const texts = (selector) => page.$$eval(selector, (els) => els.map((e) => e.textContent));

// Points drawn inside each panel's plotting area, from the first data set.
const plottedPoints = () => page.evaluate(() => Object.fromEntries(
  Object.entries(window.regfitPlots).map(([panel, chart]) => {
    const a = chart.chartArea;
    const inside = chart.getDatasetMeta(0).data.filter((p) => !p.skip
      && Number.isFinite(p.x) && Number.isFinite(p.y)
      && p.x >= a.left - 1 && p.x <= a.right + 1 && p.y >= a.top - 1 && p.y <= a.bottom + 1);
    return [panel, inside.length];
  })));

// Each panel's title, caption and its canvas's accessible name, by panel.
const namedPanels = () => page.evaluate(() => Object.fromEntries(
  Object.entries(window.regfitPlots).map(([id, chart]) => [id, {
    title: chart.options.plugins.title.text, caption: chart.regfitCaption,
    label: chart.canvas.getAttribute('aria-label') }])));

// The points of a panel's first data set, as [x, y] pairs.
const chartPoints = (id) => page.evaluate((panel) => window.regfitPlots[panel].data.datasets[0]
  .data.map((p) => [p.x, p.y]), id);

// Observed, fitted value and residual of each used case, from a residuals
// CSV (the fields from "observed" on never hold a comma: counted from the
// end, as a label may hold one).
function usedCases(csv) {
  const [header, ...rows] = csv.toString().trim().split('\n');
  const names = header.split(',');
  const from = names.length - names.indexOf('observed');
  return rows.map((l) => l.split(',').slice(-from))
    .filter(([, fitted]) => fitted !== '')
    .map(([observed, fitted, residual]) => [Number(observed), Number(fitted), Number(residual)]);
}

// Equal bytes, or the first line that differs.
function assertSameBytes(actual, expected, what) {
  if (Buffer.from(actual).equals(expected)) return;
  const a = actual.toString().split('\n');
  const b = expected.toString().split('\n');
  let i = 0;
  while (i < a.length && a[i] === b[i]) i += 1;
  assert.fail(`${what}: the page's bytes differ from the host's from line ${i + 1}\n`
    + ` page: ${a[i]}\n host: ${b[i]}`);
}

// ------------------------------------------------------------ tests
// Each step: what the person does on the page, and the host's arguments for
// the same analysis.  Steps run in order on one page, as a person would.
const steps = [
  { what: 'Longley example button', act: () => page.click('#example'),
    cwd: examples, args: ['--json'], plots: true },
  { what: 'numbers.csv: a text column among the defaults is an error',
    act: () => page.setInputFiles('#file', path.join(fixtures, 'numbers.csv')),
    cwd: fixtures, args: ['--json', 'numbers.csv'] },
  { what: 'numbers.csv without the text column (odd spellings, subnormals)',
    act: () => page.uncheck('#x input[value="site"]'),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--x', 'labour hours,capital,tiny'] },
  { what: 'numbers.csv, two independent variables',
    act: () => page.uncheck('#x input[value="tiny"]'),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--x', 'labour hours,capital'], plots: true },
  { what: 'numbers.csv, another dependent variable',
    act: () => page.selectOption('#y', 'capital'),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--y', 'capital', '--x', 'labour hours'],
    plots: true },
  { what: 'numbers.csv, centered',
    act: () => page.check('#center'),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--y', 'capital', '--x', 'labour hours',
      '--center'], plots: true },
  { what: 'numbers.csv, centered, 90% intervals',
    act: () => page.fill('#level', '0.9').then(() => page.dispatchEvent('#level', 'change')),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--y', 'capital', '--x', 'labour hours',
      '--center', '--level', '0.9'] },
  { what: 'numbers.csv, the first column (after a byte order mark) chosen by the name offered',
    act: () => page.check('#x input[value="output"]'),
    cwd: fixtures, args: ['--json', 'numbers.csv', '--y', 'capital', '--x', 'output,labour hours',
      '--center', '--level', '0.9'], succeeds: true, plots: true,
    header: ['output', 'labour hours', 'capital', 'tiny', 'site'] },
  { what: 'semicolon.csv: separator and decimal comma detected',
    act: async () => {
      await page.uncheck('#center');
      await page.fill('#level', '0.95');
      await page.setInputFiles('#file', path.join(fixtures, 'semicolon.csv'));
    },
    cwd: fixtures, args: ['--json', 'semicolon.csv'], plots: true },
  { what: 'semicolon.csv read with a decimal point: the host\'s error',
    act: () => page.selectOption('#decimal', '.'),
    cwd: fixtures, args: ['--json', 'semicolon.csv', '--decimal', '.'] },
  { what: 'semicolon_blank_line.csv, dropped: a blank first line, the separator still detected',
    act: () => dropFile(path.join(fixtures, 'semicolon_blank_line.csv')),
    cwd: fixtures, args: ['--json', 'semicolon_blank_line.csv'], succeeds: true, plots: true },
  { what: 'constant.csv, dropped on the page: the host\'s warnings',
    act: () => dropFile(path.join(fixtures, 'constant.csv')),
    cwd: fixtures, args: ['--json', 'constant.csv'] },
  { what: 'labels.csv, dropped: case labels and a Windows-1252 name',
    act: () => dropFile(path.join(fixtures, 'labels.csv')),
    cwd: fixtures, args: ['--json', 'labels.csv'], plots: true,
    // The first column holds labels, not a variable.
    header: ['Gr\u00f6\u00dfe', 'weight', 'age'] },
  { what: 'labels.csv, the Windows-1252 name chosen alone',
    act: async () => {
      await page.selectOption('#y', 'age');
      await page.uncheck('#x input[value="weight"]');
    },
    cwd: fixtures, args: ['--json', 'labels.csv', '--y', 'age', '--x', 'Gr\u00f6\u00dfe'],
    plots: true },
  { what: 'bad.csv: the host\'s error, file, line and column',
    act: () => page.setInputFiles('#file', path.join(fixtures, 'bad.csv')),
    cwd: fixtures, args: ['--json', 'bad.csv'] },
  { what: 'Longley again after an error: the page keeps working',
    act: () => page.click('#example'), cwd: examples, args: ['--json'], plots: true,
    screenshot: true },
];

test('the page gives the host\'s JSON, warnings, errors and plots', async (t) => {
  for (const step of steps) {
    await t.test(step.what, async () => {
      await analysed(step.act);
      const residuals = path.join(profile, 'residuals.csv');
      const expected = runHost(step.cwd, [...step.args, '--residuals', residuals]);
      const hostLines = expected.stderr.split('\n').filter(Boolean);
      if (step.succeeds) assert.equal(expected.status, 0, expected.stderr);
      if (expected.status !== 0) {
        assert.equal(expected.status, 2);
        assert.equal(await page.textContent('#error'), hostLines.join('\n'));
        assert.equal(await page.isVisible('#report'), false);
        return;
      }
      assert.equal(await page.isVisible('#error'), false);
      if (step.header) {
        assert.deepEqual(await page.$$eval('#y option', (os) => os.map((o) => o.value)),
          step.header);
      }
      assertSameBytes(await download('#download-json'), expected.stdout, step.what);
      assertSameBytes(await download('#download-residuals'), readFileSync(residuals),
        `${step.what}, residuals`);
      assert.deepEqual(await texts('#warnings li'), hostLines);
      if (step.plots) {
        const n = JSON.parse(expected.stdout).cases_used;
        // Every panel the engine gives, one point per used case.
        const counts = await plottedPoints();
        assert.deepEqual(counts, Object.fromEntries(Object.keys(counts).map((id) => [id, n])));
        for (const id of ['residuals', 'qq', 'scale', 'observed']) assert.ok(id in counts, id);
        // The points are the host's own values, case by case, to the last bit.
        const cases = usedCases(readFileSync(residuals));
        assert.deepEqual(await chartPoints('residuals'), cases.map(([, f, r]) => [f, r]));
        // Observed values print as the floats read, or with --center as doubles.
        const analysed = step.args.includes('--center') ? (v) => v : Math.fround;
        assert.deepEqual(await chartPoints('observed'), cases.map(([o, f]) => [f, analysed(o)]));
      }
      if (step.screenshot && env('REGFIT_SCREENSHOT')) {
        await page.screenshot({ path: env('REGFIT_SCREENSHOT'), fullPage: true });
      }
    });
  }
});

// The page's result for what the host does with the same file and options:
// equal JSON and residuals bytes, or the host's error line.
async function assertLikeHost(cwd, args) {
  const residuals = path.join(profile, 'residuals.csv');
  const expected = runHost(cwd, [...args, '--residuals', residuals]);
  if (expected.status !== 0) {
    assert.equal(await page.textContent('#error'), expected.stderr.trim());
    return null;
  }
  assertSameBytes(await download('#download-json'), expected.stdout, args.join(' '));
  assertSameBytes(await download('#download-residuals'), readFileSync(residuals),
    `${args.join(' ')}, residuals`);
  return JSON.parse(expected.stdout);
}

const status = () => page.textContent('#status');

// 200,000 cases: well past the 62,518 at which spreading an array into
// Math.min's arguments overflows the stack, and past the 5,000 from which
// the panels count cases in cells.
const BIG_ROWS = 200000;
const big = 'big.csv';
let bigReady = null;
const bigFile = () => {
  bigReady ??= Promise.resolve().then(() => writeCsv(path.join(profile, big), BIG_ROWS, 20));
  return bigReady;
};

// The panels of a file of `rows` cases, each of them drawn as counts in
// cells, with a caption and an accessible name that say so.
async function assertBinned(rows) {
  const panels = await namedPanels();
  for (const id of ['residuals', 'qq', 'scale', 'observed']) assert.ok(id in panels, id);
  for (const [id, { title, caption, label }] of Object.entries(panels)) {
    assert.match(caption, new RegExp(`^${rows} cases counted in the cells of a `), id);
    assert.equal(label, `${title}: ${caption}`);
  }
  assert.equal(await page.isVisible('#error'), false);
}

test('a big file is analysed in the worker as the host analyses it', async () => {
  await bigFile();
  const workers = page.workers();
  assert.equal(workers.length, 1, 'one analysis worker');
  assert.ok(workers[0].url().startsWith('blob:'), workers[0].url());
  await analysed(() => dropFetched(page, `/generated/${big}`, big));
  const report = await assertLikeHost(profile, ['--json', big]);
  if (report) {
    assert.equal(await status(), `${big}: ${BIG_ROWS} of ${BIG_ROWS} cases used.`);
    await assertBinned(BIG_ROWS);
  }
});

test('65,536 cases: past where spreading arrays overflowed, plotted as counts in cells', async () => {
  const rows = 65536;
  writeCsv(path.join(profile, 'many.csv'), rows, 20, 7);
  await analysed(() => dropFetched(page, '/generated/many.csv', 'many.csv'));
  await assertLikeHost(profile, ['--json', 'many.csv']);
  assert.equal(await status(), `many.csv: ${rows} of ${rows} cases used.`);
  await assertBinned(rows);
});

test('a file dropped while another is analysed replaces it', async () => {
  await bigFile();
  const [first] = page.workers();
  const ended = new Promise((resolve) => first.once('close', resolve));
  await dropFetched(page, `/generated/${big}`, big);
  await page.waitForSelector('body[data-state="running"]');
  await analysed(() => dropFile(path.join(fixtures, 'labels.csv')));
  await ended;   // the abandoned analysis went with its worker
  assert.equal(page.workers().length, 1);
  const report = await assertLikeHost(fixtures, ['--json', 'labels.csv']);
  const n = report.cases_used;
  assert.equal(await status(), `labels.csv: ${n} of ${report.cases_read} cases used.`);
  // Every panel the engine gives holds this file's cases, no other file's.
  const counts = await plottedPoints();
  assert.deepEqual(counts, Object.fromEntries(Object.keys(counts).map((id) => [id, n])));
});

test('the file chooser is reached and opened by keyboard', async () => {
  await page.evaluate(() => document.activeElement?.blur());
  let focused = null;
  for (let i = 0; i < 10 && focused !== 'file'; i += 1) {
    await page.keyboard.press('Tab');
    focused = await page.evaluate(() => document.activeElement?.id);
  }
  assert.equal(focused, 'file', 'Tab reaches the file input');
  await analysed(async () => {
    const [chooser] = await Promise.all([page.waitForEvent('filechooser'),
      page.keyboard.press('Space')]);
    await chooser.setFiles(path.join(fixtures, 'semicolon.csv'));
  });
  await assertLikeHost(fixtures, ['--json', 'semicolon.csv']);
});

test('the Longley example works with the network gone, even replacing a running file', async () => {
  await bigFile();
  await dropFetched(page, `/generated/${big}`, big);
  await page.waitForSelector('body[data-state="running"]');
  await context.setOffline(true);
  try {
    await analysed(() => page.click('#example'));
    const report = await assertLikeHost(examples, ['--json']);
    assert.equal(report.file, 'examples/longley.csv');
  } finally {
    await context.setOffline(false);
  }
});

test('numbers are spelled as in the JSON, p-values as in the host\'s report', async () => {
  await analysed(() => page.setInputFiles('#file', path.join(fixtures, 'spelling.csv')));
  const json = (await download('#download-json')).toString();
  // The JSON's own spelling of the coefficients, from its text.
  const spelled = json.match(/"coefficients":\[([^\]]*)\]/)[1].split(',');
  assert.deepEqual(spelled, ['8.683374e-05', '4.125007']);
  const cells = await page.$$eval('#coefficients tr', (trs) => trs.slice(1).map(
    (tr) => [...tr.children].map((c) => c.textContent)));
  assert.deepEqual(cells.map((c) => c[1]).slice(0, 2), spelled);
  // p: 1.38217e-40 and 0.0 in the JSON, both below what the report tells apart.
  assert.deepEqual(cells.map((c) => c[4]), ['<1e-16', '<1e-16', '<1e-16']);
  assert.match(await page.textContent('#model'), /p-value <1e-16/);
});

test('at 390 pixels with 19 variables, only the tables and plots scroll', async () => {
  const wide = path.join(profile, 'nineteen.csv');
  writeCsv(wide, 60, 20);
  await page.setViewportSize({ width: 390, height: 844 });
  try {
    await analysed(() => dropFile(wide));
    await assertLikeHost(profile, ['--json', 'nineteen.csv']);
    const widths = await page.evaluate(() => ({
      page: document.documentElement.scrollWidth,
      tables: [...document.querySelectorAll('.scroll')].map((box) => [box.scrollWidth,
        box.clientWidth]),
      plots: [...document.querySelectorAll('#plots canvas')].map((c) => c.clientWidth),
    }));
    assert.ok(widths.page <= 390, `the page is ${widths.page} px wide`);
    assert.ok(widths.tables.some(([scroll, client]) => scroll > client),
      'the wide tables scroll in their boxes');
    for (const w of widths.plots) assert.ok(w > 0 && w <= 390, `a plot ${w} px wide`);
  } finally {
    await page.setViewportSize({ width: 1280, height: 900 });
  }
});

test('each plot has an accessible name that says what it shows', async () => {
  await analysed(() => page.click('#example'));
  const panels = Object.values(await namedPanels());
  assert.ok(panels.length >= 4);
  for (const { title, caption } of panels) {
    assert.match(caption, /^16 cases, one point each\./);
    assert.equal(await page.getByRole('img', { name: `${title}: ${caption}` }).count(), 1, title);
  }
  assert.deepEqual(await texts('#plots figcaption'), panels.map((p) => p.caption));
});

test('the page asks for nothing beyond its own files', () => {
  const foreign = requests.filter((u) => !u.startsWith(`${origin}/`)
    && !u.startsWith('blob:') && !u.startsWith('data:'));
  assert.deepEqual(foreign, []);
  assert.ok(served.includes('/regfit_web.wasm'), `served: ${served.join(' ')}`);
  assert.deepEqual(consoleErrors, []);
});
