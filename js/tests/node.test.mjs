// The installed package in Node: the host's JSON, report, residuals,
// warnings and errors for the same file, the library's bits, and the
// documented errors for bad arguments.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';

import {
  analyse, report, fit, loadLibrary, simdSupported, RegfitError, MAX_VARS,
} from 'regfit';
import { BAD, CASES, requireHost, runHost } from './cases.mjs';

requireHost();

test('the package is the installed one, with the project version', () => {
  const require = createRequire(import.meta.url);
  const where = require.resolve('regfit');
  assert.ok(where.includes(`${path.sep}node_modules${path.sep}regfit${path.sep}`), where);
  assert.equal(require('regfit/package.json').version, process.env.REGFIT_VERSION);
});

for (const c of CASES) {
  test(`${c.name}: the host's outputs`, async () => {
    const host = runHost(c, '--json');
    assert.equal(host.status, 0, host.stderr);
    assert.equal((await report(c.bytes(), c.options)).json, host.stdout);
    assert.deepEqual(await analyse(c.bytes(), c.options), JSON.parse(host.stdout));

    const dir = mkdtempSync(path.join(tmpdir(), 'regfit-npm-'));
    try {
      const out = path.join(dir, 'residuals.csv');
      const text = runHost(c, '--residuals', out);
      const r = await report(c.bytes(), c.options);
      assert.equal(r.text, text.stdout);
      assert.equal(r.residuals, readFileSync(out, 'utf8'));
      assert.deepEqual(r.warnings.map((w) => `regfit: warning: ${c.file}: ${w}`),
        text.stderr.split('\n').filter(Boolean));
    } finally {
      rmSync(dir, { recursive: true, force: true });
    }
  });
}

test('bad data: RegfitError with the host\'s message', async () => {
  const c = BAD;
  const host = runHost(c);
  assert.equal(host.status, 2);
  await assert.rejects(analyse(c.bytes(), c.options),
    (e) => e instanceof RegfitError && `regfit: error: ${e.message}\n` === host.stderr);
  const wide = ['y', ...Array.from({ length: 20 }, (_, i) => `x${i + 1}`)];
  const rows = Array.from({ length: 25 }, (_, r) => wide.map((_, k) => ((r * 7 + k * 3) % 11) + 0.5));
  const csv = [wide, ...rows].map((row) => row.join(',')).join('\n');
  await assert.rejects(analyse(csv), (e) => e instanceof RegfitError && /19/.test(e.message));
  await assert.rejects(analyse('y,x\n1,2\n', { level: 1.5 }), /between 0 and 1/);
});

test('predict: the host\'s predictions for a second file', async () => {
  const c = CASES.find((k) => k.file === 'mtcars.csv');
  const newFile = path.join(path.dirname(new URL(import.meta.url).pathname), 'mtcars_new.csv');
  const options = { y: 'mpg', x: ['wt', 'hp'], predict: readFileSync(newFile), file: c.file };
  const host = runHost({ ...c, args: ['--y', 'mpg', '--x', 'wt,hp', '--predict', newFile] }, '--json');
  assert.equal(host.status, 0, host.stderr);
  assert.equal((await report(c.bytes(), options)).json, host.stdout);
});

test('wrong argument types: TypeError', async () => {
  const csv = 'y,x\n1.5,2.25\n2.75,3.5\n4.125,3.75\n';
  for (const options of [{ x: 'x' }, { x: [1] }, { y: 1 }, { center: 'yes' }, { level: '0.9' },
    { sep: '|' }, { decimal: ';' }, { file: 3 }, { colour: 'red' }, { robust: 'HC4' },
    { subset: 1 }, { factor: 'x' }, { ref: { x: 1 } }, { predict: 5 }, null]) {
    await assert.rejects(analyse(csv, options), TypeError, JSON.stringify(options));
  }
  await assert.rejects(analyse(42), TypeError);
  assert.equal((await analyse(csv)).file, 'data.csv');
});

test('fit: the host\'s result bits, SIMD and scalar alike', async () => {
  const c = CASES.find((k) => k.file === 'Longley.csv');
  const out = JSON.parse(runHost(c, '--json').stdout);
  const [header, ...rows] = c.bytes().toString().trim().split('\n').map((l) => l.split(','));
  const column = (k) => rows.map((r) => Number(r[k]));
  const args = { y: column(0), x: header.slice(1).map((_, k) => column(k + 1)) };
  const want = Float32Array.from([...out.coefficients, out.intercept, out.r]);
  for (const simd of [true, false]) {
    if (simd && !simdSupported()) continue;
    const rf = await loadLibrary({ simd });
    assert.equal(rf.simd, simd);
    const f = rf.fit(args);
    const got = Float32Array.from([...f.coef, f.intercept, f.multR]);
    assert.deepEqual(new Uint32Array(got.buffer), new Uint32Array(want.buffer), `simd=${simd}`);
  }
  assert.deepEqual((await fit({ y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] })).coef,
    Float64Array.of(0.75, -1.75));
  await assert.rejects(fit({ y: [1, 2], x: Array(MAX_VARS + 1).fill([1, 2]) }), RangeError);
});

test('fit: a case that enters must hold finite floats, and there must be enough of them', async () => {
  const y = [1.5, 3.25, 2, 5.75, 4];
  const x = [[1, 2, 3, 4, 5.5], [0.5, 1, 0.25, 2, 1.5]];
  const refused = [
    [{ y: [1.5, NaN, 2, 5.75, 4], x }, /y: case 1 is NaN/],
    [{ y, x: [x[0], [0.5, 1, Infinity, 2, 1.5]] }, /x\[1\]: case 2 is NaN, infinite/],
    [{ y: [1.5, 3.25, 2, 5.75, 1e39], x }, /y: case 4 .* beyond the float range/],
    [{ y, x, useCase: [0, 0, 0, 0, 0] }, /no case enters/],
    [{ y, x, useCase: [1, 0, 1, 0, 0] }, /2 cases enter .* need at least 3/],
  ];
  for (const [args, message] of refused)
    await assert.rejects(fit(args), (e) => e instanceof RangeError && message.test(e.message),
      message.source);
  // Left out, a bad value is never read; a variable left out is not checked.
  const f = await fit({ y: [1.5, NaN, 2, 5.75, 4], x, useCase: [1, 0, 1, 1, 1] });
  assert.ok(Number.isFinite(f.coef[0]) && Number.isFinite(f.coef[1]));
  const g = await fit({ y, x: [x[0], [NaN, 1, 2, 3, 4]], useVar: [1, 0] });
  assert.deepEqual(g.variables, [0]);
  assert.ok(Number.isFinite(g.coef[0]));
});

test('fit: more cases than releases before 1.1.0 took', async () => {
  // The 4-case example repeated: 70,000 cases, the last four at the far end.
  const small = { y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] };
  const n = 70000;
  const rep = (col) => Float32Array.from({ length: n }, (_, c) => col[c % 4]);
  const big = { y: rep(small.y), x: small.x.map(rep) };
  const bits = (f) => new Uint32Array(Float32Array.from([...f.coef, f.intercept, f.multR]).buffer);
  for (const simd of [true, false]) {
    if (simd && !simdSupported()) continue;
    const rf = await loadLibrary({ simd });
    const all = rf.fit(big);
    assert.ok(Math.abs(all.coef[0] - 0.75) < 1e-5 && Math.abs(all.coef[1] + 1.75) < 1e-5,
      `simd=${simd}: ${all.coef}`);
    assert.ok(rf.memoryBytes >= 4 * 3 * n);
    // Only the last four cases selected: the same sums as the 4-case call.
    const useCase = Uint8Array.from({ length: n }, (_, c) => (c >= n - 4 ? 1 : 0));
    assert.deepEqual(bits(rf.fit({ ...big, useCase })), bits(rf.fit(small)), `simd=${simd}`);
  }
});
