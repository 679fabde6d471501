// The installed package through require(), as a CommonJS project uses it:
// the same results as through import, and no code made from text (eval,
// new Function) in any of its files, so that it runs under a
// Content-Security-Policy without 'unsafe-eval'.
const { test } = require('node:test');
const assert = require('node:assert/strict');
const { readdirSync, readFileSync, statSync } = require('node:fs');
const path = require('node:path');

const regfit = require('regfit');

test('require() gives the package\'s CommonJS entry with every export', () => {
  assert.match(require.resolve('regfit'), /node_modules[\\/]regfit[\\/]index\.cjs$/);
  for (const name of ['analyse', 'report', 'fit', 'loadLibrary', 'simdSupported', 'Regfit',
    'RegfitError'])
    assert.equal(typeof regfit[name], 'function', name);
  assert.equal(regfit.MAX_VARS, 19);
});

test('analyse, report and fit through require() are those of import', async () => {
  const esm = await import('regfit');
  const csv = 'y,x1,x2\n1.5,2.25,0.5\n2.75,3.5,1.25\n4.125,3.75,0.75\n5.5,6.25,2\n3.25,4,1.5\n';
  const options = { y: 'y', level: 0.9, file: 'small.csv' };
  assert.deepEqual(await regfit.analyse(csv, options), await esm.analyse(csv, options));
  assert.equal((await regfit.report(csv, options)).text, (await esm.report(csv, options)).text);
  const args = { y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] };
  assert.deepEqual(await regfit.fit(args), await esm.fit(args));
  await assert.rejects(regfit.analyse('y,x\n1,a\n2,3\n'), regfit.RegfitError);
});

test('no eval or new Function in any file of the package', () => {
  const root = path.dirname(require.resolve('regfit/package.json'));
  const files = [];
  const walk = (dir) => {
    for (const name of readdirSync(dir)) {
      const p = path.join(dir, name);
      if (statSync(p).isDirectory()) walk(p);
      else if (/\.(c|m)?js$/.test(name)) files.push(p);
    }
  };
  walk(root);
  assert.ok(files.length >= 5, files.join(', '));
  for (const file of files) {
    const text = readFileSync(file, 'utf8');
    assert.doesNotMatch(text, /\beval\s*\(|new\s+Function\s*\(|\bFunction\s*\(\s*["'`]/,
      path.relative(root, file));
  }
});
