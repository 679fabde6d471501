// Every JavaScript snippet of the package's README (docs/javascript.md), as
// written: the Node ones in a fresh project made by npm init -y with the
// tarball installed (as index.js, CommonJS, or index.mjs), beside the file
// they read; the bundler's one bundled by esbuild.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync, spawnSync } from 'node:child_process';
import { copyFileSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { tmpdir } from 'node:os';
import path from 'node:path';

const require = createRequire(import.meta.url);
const readme = readFileSync(path.join(path.dirname(require.resolve('regfit/package.json')),
  'README.md'), 'utf8');
const snippets = [...readme.matchAll(/```js\n([\s\S]*?)```/g)].map((m) => m[1]);
const mtcars = path.join(process.env.REGFIT_SOURCE ?? '', 'engine/tests/fixtures/mtcars.csv');
const tools = process.env.REGFIT_TOOLS ?? '';

function project() {
  const dir = mkdtempSync(path.join(tmpdir(), 'regfit-docs-'));
  execFileSync('npm', ['init', '-y'], { cwd: dir, stdio: 'ignore' });
  execFileSync('npm', ['install', '--offline', '--no-audit', '--no-fund', '--loglevel=error',
    process.env.REGFIT_TARBALL], { cwd: dir, stdio: 'inherit' });
  copyFileSync(mtcars, path.join(dir, 'mtcars.csv'));
  return dir;
}

test('the README has its three snippets', () => {
  assert.equal(snippets.length, 3, snippets.join('\n---\n'));
});

for (const [i, code] of snippets.entries()) {
  const bundled = code.startsWith('// app.js');
  const file = bundled ? 'app.js' : code.includes('require(') ? 'index.js' : 'index.mjs';
  test(`snippet ${i + 1} (${file})`, () => {
    const dir = project();
    try {
      writeFileSync(path.join(dir, file), code);
      const run = bundled
        ? spawnSync(path.join(tools, '.bin', 'esbuild'), [file, '--bundle', '--format=esm',
          '--outfile=site/app.js', '--log-level=warning'], { cwd: dir })
        : spawnSync(process.execPath, [file], { cwd: dir });
      assert.equal(run.status, 0, `${run.stdout}\n${run.stderr}`);
      assert.equal(run.stderr.toString(), '');
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}
