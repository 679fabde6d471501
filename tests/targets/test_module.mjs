// The JavaScript module (js/regfit.mjs) on regfit.wasm: how it packs the
// blocks, keeps the caller's words and bit patterns, and rejects blocks too
// short for a call.  Run by `node --test` with REGFIT_WASM and
// REGFIT_WASM_SCALAR set to the two modules.
import { test } from "node:test";
import assert from "node:assert/strict";
import { readFileSync } from "node:fs";
import { Regfit, RESULT_WORDS, MAX_VARS, simdSupported } from "../../js/regfit.mjs";
import { hex } from "./golden.mjs";

const rf = await Regfit.load(readFileSync(process.env.REGFIT_WASM));  // built for SIMD
const rfScalar = await Regfit.load(readFileSync(process.env.REGFIT_WASM_SCALAR));
const NAN = 0x7fc00000;
const bitsOf = (x) => new Uint32Array(new Float32Array([x]).buffer)[0];

// Float results compared as bit patterns, mismatches shown in hex.
function assertFloats(got, want, what) {
  const g = Array.from(got, bitsOf), w = Array.from(want, bitsOf);
  assert.deepEqual(g.map(hex), w.map(hex), what);
}

test("typical call: named results at their places, on both modules", () => {
  assert.ok(simdSupported(), "Node's engine has had 128-bit SIMD since Node 16.4");
  for (const [name, module] of [["regfit.wasm", rf], ["regfit_scalar.wasm", rfScalar]]) {
    const fit = module.fit({ y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] });
    assert.deepEqual(fit.variables, [0, 1], name);
    // Nine significant digits name one float exactly.
    const f = Math.fround;
    assertFloats(fit.coef, [0.75, -1.75], `${name} coef`);
    assertFloats([fit.intercept], [1.75], `${name} intercept`);
    assertFloats(fit.stdCoef, [f(0.566946685), f(-0.591607988)], `${name} stdCoef`);
    assertFloats([fit.multR], [f(0.985610783)], `${name} multR`);
    const [a, b, c] = [f(0.948683321), f(-0.952579319), f(0.860662937)];
    const want = [[-1, a, b], [a, -1, c], [b, c, -1]];
    fit.pcorr.forEach((row, v) => assertFloats(row, want[v], `${name} pcorr row ${v}`));
  }
});

test("left-out variables and cases: the same bits as the problem without them", () => {
  const y = [2.385, -1.25, 7.5, 3.125, 0.875, 4.5];
  const x = [[10.5, 11.25, 12.75, 9.5, 13, 8.25], [-4, -3.5, 1, 6.25, 2, 0.5],
             [0.125, 0.5, 0.75, 0.25, 0.375, 0.0625]];
  const keep = [true, false, true, true, false, true];
  const drop = (col) => col.filter((_, c) => keep[c]);
  // Cases 1 and 4 hold NaN and are left out: the call must never read them.
  const withNaN = (col, c) => col.map((v, i) => (i === c ? NaN : v));
  const full = rf.fit({ y: withNaN(y, 4), x: x.map((col) => withNaN(col, 1)),
                        useVar: [1, 0, true], useCase: keep.map(Number) });
  const reduced = rf.fit({ y: drop(y), x: [drop(x[0]), drop(x[2])] });
  assert.deepEqual(full.variables, [0, 2]);
  for (const name of ["coef", "stdCoef"]) assertFloats(full[name], reduced[name], name);
  assertFloats([full.intercept, full.multR], [reduced.intercept, reduced.multR], "intercept, multR");
  full.pcorr.forEach((row, v) => assertFloats(row, reduced.pcorr[v], `pcorr row ${v}`));
  // A flag selects only when it is 1: 2 and -1 leave the variable out.
  assert.deepEqual(rf.fit({ y, x, useVar: [2, -1, 1] }).variables, [2]);
});

test("raw call: unwritten words and NaN payloads kept, NaN written as 0x7FC00000", () => {
  const before = Uint32Array.from({ length: RESULT_WORDS }, (_, i) => (i % 3 ? 0x7fa00001 + i : 0xdead0000 + i));
  const cases = [
    // y = 1, 2, 3, 4 and no variable: intercept 2.5, R NaN, pcorr -1.
    { name: "no variable", param: [0, 4, ...Array(28).fill(0), 1, 1, 1, 1], data: [1, 2, 3, 4],
      written: { 0: bitsOf(2.5), 39: NAN, 40: bitsOf(-1) } },
    // Outside the contract: three NaNs, nothing read beyond words 0 and 1.
    { name: "nvar 20", param: [MAX_VARS + 1, 4], data: null, written: { 0: NAN, 39: NAN, 40: NAN } },
  ];
  for (const { name, param, data, written } of cases) {
    const result = before.slice();
    rf.call(Int32Array.from(param), result, data && Float32Array.from(data));
    const want = before.slice();
    for (const [i, w] of Object.entries(written)) want[i] = w;
    assert.deepEqual(Array.from(result, hex), Array.from(want, hex), name);
  }
});

test("blocks too short for the call are refused before the call", () => {
  const param = new Int32Array(34).fill(1);
  param[0] = 2;
  param[1] = 4;  // reads 34 param words, 12 data words, writes up to 49 result words
  const data = new Float32Array(12), result = new Float32Array(RESULT_WORDS);
  const refused = [
    ["param of 1 word", () => rf.call(new Int32Array([2]), result, data), /at least 2/],
    ["param without the last case flag", () => rf.call(param.subarray(0, 33), result, data), /needs 34/],
    ["null data", () => rf.call(param, result, null), /null/],
    ["data without the last value", () => rf.call(param, result, data.subarray(0, 11)), /needs 12/],
    ["result shorter than 40 + 3 * 3", () => rf.call(param, result.subarray(0, 48), data), /up to 49/],
    ["plain array", () => rf.call(Array.from(param), result, data), TypeError],
    ["20 variables", () => rf.fit({ y: [1, 2], x: Array(MAX_VARS + 1).fill([1, 2]) }), /at most 19/],
    ["column of another length", () => rf.fit({ y: [1, 2, 3], x: [[1, 2]] }), /x\[0\] has 2/],
    ["no case", () => rf.fit({ y: [] }), /no cases/],
  ];
  for (const [name, call, error] of refused) assert.throws(call, error, name);
  // Exactly long enough is enough.
  rf.call(param, result.subarray(0, 49), data);
});
