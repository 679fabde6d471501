// Measures the page on a generated file, beside the command-line host on
// one CPU: the time from the drop to the tables and to the plots, and the
// main thread's long tasks (PerformanceObserver 'longtask', every task over
// 50 ms).  Not a test: it asserts nothing.
//
//   node web/tests/measure.mjs ROWS [COLUMNS]        (from the source folder,
//   after the web and linux presets are built; COLUMNS defaults to 20)
import { spawnSync } from 'node:child_process';
import { existsSync, mkdtempSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { BROWSER_ARGS, chromiumOf, dropFetched, serve, writeCsv } from './harness.mjs';

const rows = Number(process.argv[2] ?? 65536);
const columns = Number(process.argv[3] ?? 20);
const root = path.resolve(path.dirname(new URL(import.meta.url).pathname), '../..');
const site = path.join(root, 'build/web/site');
const host = path.join(root, 'build/linux/regfit');
const browserPath = process.env.REGFIT_CHROMIUM ?? '/usr/bin/chromium';

const folder = mkdtempSync(path.join(tmpdir(), 'regfit-measure-'));
const name = `${rows}x${columns}.csv`;
const file = path.join(folder, name);
writeCsv(file, rows, columns);
const mb = statSync(file).size / 1e6;

let hostSeconds = null;
if (existsSync(host)) {
  const best = [];
  for (let i = 0; i < 3; i += 1) {
    const t0 = process.hrtime.bigint();
    const r = spawnSync('taskset', ['-c', '0', host, '--json', name],
      { cwd: folder, stdio: ['ignore', 'ignore', 'pipe'] });
    best.push(Number(process.hrtime.bigint() - t0) / 1e9);
    if (r.status !== 0) { console.log(`host: ${r.stderr.toString().trim()}`); break; }
  }
  hostSeconds = Math.min(...best);
}

const { server, origin } = await serve(site, folder);
const browser = await chromiumOf(path.join(root, 'build/web/web/npm/node_modules'))
  .launch({ executablePath: browserPath, args: BROWSER_ARGS });
const page = await browser.newPage({ viewport: { width: 1280, height: 900 } });
await page.addInitScript(() => {
  window.longTasks = [];
  new PerformanceObserver((list) => {
    for (const e of list.getEntries()) window.longTasks.push([e.startTime, e.duration]);
  }).observe({ type: 'longtask', buffered: true });
  window.states = [];
  new MutationObserver(() => window.states.push([performance.now(), document.body.dataset.state]))
    .observe(document, { subtree: true, attributeFilter: ['data-state'] });
});
await page.goto(`${origin}/index.html`);
await page.waitForSelector('body[data-state="ready"]');
// As a person takes a moment to choose a file: the worker has started and
// warmed its module up.
await page.waitForSelector('body[data-worker="ready"]');
await page.waitForTimeout(Number(process.env.REGFIT_MEASURE_PAUSE ?? 2000));
// The file is fetched into the page first; the clock starts at the drop.
// Twice: the first drop also pays what a page pays once (compiling the
// page's code, finding fonts).
const loading = await page.evaluate(() => window.longTasks.map(([, d]) => d));
const rounds = [];
for (let round = 0; round < 2; round += 1) {
  await page.evaluate(() => { window.longTasks.length = 0; window.states.length = 0; });
  await dropFetched(page, `/generated/${name}`, name);
  await page.waitForFunction(() => ['done', 'error'].includes(document.body.dataset.state)
    && document.body.dataset.runs !== window.regfitRunsBefore, null, { timeout: 600000 });
  rounds.push(await page.evaluate(() => ({
    t0: window.regfitDroppedAt,
    status: document.getElementById('status').textContent,
    error: document.getElementById('error').hidden ? '' : document.getElementById('error').textContent,
    longTasks: window.longTasks.filter(([start]) => start >= window.regfitDroppedAt),
    states: window.states.filter(([t]) => t >= window.regfitDroppedAt),
  })));
  await page.evaluate(() => { window.regfitRunsBefore = document.body.dataset.runs; });
}
await browser.close();
server.close();
rmSync(folder, { recursive: true, force: true });

const s = (ms) => (ms / 1000).toFixed(2);
console.log(`file: ${rows} x ${columns}, ${mb.toFixed(1)} MB`);
if (hostSeconds !== null) console.log(`host (--json, one CPU, best of 3): ${hostSeconds.toFixed(2)} s`);
console.log(`page, loading: ${loading.length} tasks over 50 ms, the longest `
  + `${loading.reduce((m, d) => Math.max(m, d), 0).toFixed(0)} ms`);
rounds.forEach((r, i) => {
  const when = (state) => r.states.find(([, st]) => st === state)?.[0];
  const tables = when('plotting') ?? when('error');
  const plots = when('done') ?? tables;
  const longest = r.longTasks.reduce((m, [, d]) => Math.max(m, d), 0);
  console.log(`page, drop ${i + 1}: ${r.status}${r.error ? ` ${r.error}` : ''}`);
  console.log(`  tables after ${s(tables - r.t0)} s, plots after ${s(plots - r.t0)} s`
    + (hostSeconds ? `; page/host ${((tables - r.t0) / 1000 / hostSeconds).toFixed(2)} (tables), `
      + `${((plots - r.t0) / 1000 / hostSeconds).toFixed(2)} (plots)` : ''));
  console.log(`  main thread: ${r.longTasks.length} tasks over 50 ms, the longest ${longest.toFixed(0)} ms`);
  if (process.env.REGFIT_MEASURE_VERBOSE) {
    const at = (t) => ((t - r.t0) / 1000).toFixed(3);
    let last = null;
    for (const [t, state] of r.states) {
      if (state !== last) console.log(`    ${at(t)} s: ${state}`);
      last = state;
    }
    for (const [t, d] of r.longTasks) console.log(`    ${at(t)} s: a task of ${d.toFixed(0)} ms`);
  }
});
