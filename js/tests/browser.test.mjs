// The installed package bundled for the browser (esbuild) and run in
// headless Chromium, the system's browser, under a Content-Security-Policy
// without 'unsafe-eval': the host's JSON for each case, the SIMD module
// chosen, and no request beyond the page's own files.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import { BAD, CASES, SKIP, requireHost, runHost } from './cases.mjs';

requireHost();
const browserPath = process.env.REGFIT_CHROMIUM ?? '/usr/bin/chromium';
if (!existsSync(browserPath)) {
  console.log(`SKIP: no browser at ${browserPath} (Debian package chromium)`);
  process.exit(SKIP);
}
const tools = process.env.REGFIT_TOOLS ?? '';
const { chromium } = createRequire(path.join(tools, 'x.js'))('playwright-core');
const here = path.dirname(new URL(import.meta.url).pathname);

// The bundle: what a web developer's build makes of the package.
const site = path.join(here, 'site');
rmSync(site, { recursive: true, force: true });
mkdirSync(site);
execFileSync(path.join(tools, '.bin', 'esbuild'), [path.join(here, 'browser.mjs'), '--bundle',
  '--format=esm', '--platform=browser', '--minify', `--outfile=${path.join(site, 'bundle.js')}`,
  '--log-level=warning'], { cwd: here, stdio: 'inherit' });
writeFileSync(path.join(site, 'index.html'),
  '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><title>regfit</title>'
  + '<script type="module" src="bundle.js"></script>\n');

// A strict policy: scripts from the page's origin only, WebAssembly allowed,
// no eval or new Function ('unsafe-eval').
const CSP = "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; img-src 'self' data:; "
  + "object-src 'none'";
writeFileSync(path.join(site, 'probe.html'),
  '<!doctype html><meta charset="utf-8"><link rel="icon" href="data:,"><title>probe</title>'
  + '<body><script src="probe.js"></script>\n');
writeFileSync(path.join(site, 'probe.js'), `let refused = false;
try { new Function('return 1'); } catch (e) { refused = e instanceof EvalError; }
document.body.dataset.eval = refused ? 'refused' : 'allowed';
`);

const served = [];
const server = createServer((req, res) => {
  served.push(req.url);
  const file = path.join(site, path.normalize(decodeURIComponent(req.url.split('?')[0])));
  if (!file.startsWith(site) || !existsSync(file)) {
    res.writeHead(404).end();
    return;
  }
  const type = file.endsWith('.js') ? 'text/javascript' : 'text/html';
  res.writeHead(200, { 'Content-Type': type, 'Content-Security-Policy': CSP })
    .end(readFileSync(file));
});

let origin;
let profile;
let context;
let page;
const requests = [];
const errors = [];

before(async () => {
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  origin = `http://127.0.0.1:${server.address().port}`;
  profile = mkdtempSync(path.join(tmpdir(), 'regfit-npm-browser-'));
  context = await chromium.launchPersistentContext(profile, {
    executablePath: browserPath,
    headless: true,
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
      '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  context.on('request', (r) => requests.push(r.url()));
  page = context.pages()[0] ?? await context.newPage();
  page.on('pageerror', (e) => errors.push(String(e)));
  page.on('console', (m) => { if (m.type() === 'error') errors.push(m.text()); });
  await page.goto(`${origin}/index.html`);
  await page.waitForSelector('body[data-state="ready"]', { state: 'attached' });
});

after(async () => {
  await context?.close();
  server.close();
  if (profile) rmSync(profile, { recursive: true, force: true });
});

for (const c of CASES) {
  test(`${c.name}: the host's JSON`, async () => {
    const got = await page.evaluate(([bytes, options]) => window.regfit.analyse(bytes, options),
      [[...c.bytes()], c.options]);
    const host = runHost(c, '--json');
    assert.equal(host.status, 0, host.stderr);
    assert.deepEqual(got.result, JSON.parse(host.stdout), got.error);
  });
}

test('a bad file: the host\'s message', async () => {
  const got = await page.evaluate(([bytes, options]) => window.regfit.analyse(bytes, options),
    [[...BAD.bytes()], BAD.options]);
  assert.equal(`regfit: error: ${got.error.replace(/^RegfitError: /, '')}\n`,
    runHost(BAD).stderr);
});

test('Chromium runs the SIMD module; nothing is fetched but the page', async () => {
  assert.equal(await page.evaluate(() => window.regfit.simd()), true);
  assert.deepEqual([...new Set(requests)].sort(),
    [`${origin}/bundle.js`, `${origin}/index.html`]);
  assert.deepEqual(errors, []);
});

// Last, on a page of its own (a refused eval logs an error): the policy
// is in force, code made from text is refused.
test('the policy holds: a page may not eval', async () => {
  const probe = await context.newPage();
  try {
    await probe.goto(`${origin}/probe.html`);
    await probe.waitForSelector('body[data-eval]', { state: 'attached' });
    assert.equal(await probe.evaluate(() => document.body.dataset.eval), 'refused');
  } finally {
    await probe.close();
  }
});
