// The page in headless Chromium (the system's browser), served from the build
// folder on a loopback port, against the native command-line host: the same
// JSON and residuals bytes, the same warnings and errors, one plotted point per used case,
// and no request beyond the page's own files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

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

const { chromium } = createRequire(path.join(env('REGFIT_NODE_MODULES'), 'x.js'))('playwright-core');

// The host as a person runs it, from the file's folder so that it names the
// file as the page does.
function runHost(cwd, args) {
  const r = spawnSync(host, args, { cwd });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr.toString() };
}

// ------------------------------------------------------------ server
const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.csv': 'text/csv', '.txt': 'text/plain',
};
const served = [];
const server = createServer((req, res) => {
  served.push(req.url);
  const file = path.join(site, path.normalize(decodeURIComponent(req.url.split('?')[0])));
  if (!file.startsWith(site) || !existsSync(file) || !statSync(file).isFile()) {
    res.writeHead(404).end();
    return;
  }
  res.writeHead(200, { 'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream' });
  res.end(readFileSync(file));
});

let origin;
let profile;
let context;
let page;
const requests = [];
const consoleErrors = [];

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'regfit-web-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    acceptDownloads: true,
    viewport: { width: 1280, height: 900 },
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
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
  server.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

// ------------------------------------------------------------ page helpers
const runs = () => page.evaluate(() => Number(document.body.dataset.runs ?? 0));

// Does what act() does on the page and waits for the analysis it starts.
async function analysed(act) {
  const before = await runs();
  await act();
  await page.waitForFunction((n) => Number(document.body.dataset.runs ?? 0) > n, before,
    { timeout: 10000 });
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
    cwd: fixtures, args: ['--json', 'semicolon_blank_line.csv'], succeeds: true, plots: true,
    todo: 'until the separator detection skips blank lines (the reader\'s rewrite)' },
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
    await t.test(step.what, { todo: step.todo }, async () => {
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

test('the page asks for nothing beyond its own files', () => {
  const foreign = requests.filter((u) => !u.startsWith(`${origin}/`)
    && !u.startsWith('blob:') && !u.startsWith('data:'));
  assert.deepEqual(foreign, []);
  assert.ok(served.includes('/regfit_web.wasm'), `served: ${served.join(' ')}`);
  assert.deepEqual(consoleErrors, []);
});
