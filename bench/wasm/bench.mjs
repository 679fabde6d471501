// Times regfit.wasm in Node: one call per problem size, through the
// JavaScript module (blocks copied in and out each call) and the export
// alone (blocks already in the module's memory).
//
//   node bench/wasm/bench.mjs build/wasm/regfit.wasm [OTHER.wasm ...]
import { readFileSync } from "node:fs";
import { Regfit } from "../../js/regfit.mjs";

const sizes = [[2, 100], [10, 1000], [19, 1000], [19, 10000], [19, 65536]];

// Seeded data, the same for every module.
function problem(nvar, ncase) {
  let s = 0x9e3779b9 ^ (nvar * 65537 + ncase);
  const next = () => ((s = (Math.imul(s, 1664525) + 1013904223) >>> 0) / 2 ** 32);
  const param = new Int32Array(30 + ncase);
  param[0] = nvar;
  param[1] = ncase;
  for (let k = 1; k <= nvar; ++k) param[10 + k] = 1;
  for (let c = 0; c < ncase; ++c) param[30 + c] = next() < 0.9 ? 1 : 0;
  const data = Float32Array.from({ length: (nvar + 1) * ncase }, () => next() * 200 - 100);
  return { param, data };
}

// Microseconds per call: the best of several rounds of about 100 ms (the
// machine may be busy with other work; the best round is the least disturbed).
function time(fn) {
  for (let i = 0; i < 3; ++i) fn();  // warm up
  let best = Infinity;
  for (let round = 0; round < 7; ++round) {
    let n = 0;
    const t0 = performance.now();
    let t;
    do {
      fn();
      ++n;
    } while ((t = performance.now() - t0) < 100);
    best = Math.min(best, (1000 * t) / n);
  }
  return best;
}

const modules = process.argv.slice(2);
if (!modules.length) {
  console.error("usage: node bench.mjs REGFIT.wasm [OTHER.wasm ...]");
  process.exit(2);
}
const loaded = [];
for (const path of modules) loaded.push({ path, rf: await Regfit.load(readFileSync(path)) });
console.log(`Node ${process.version}; microseconds per call (module call / export alone)`);
console.log(["nvar x ncase", ...modules.map((m) => m.split("/").pop())].map((s) => s.padEnd(24)).join(""));
for (const [nvar, ncase] of sizes) {
  const { param, data } = problem(nvar, ncase);
  const row = [`${nvar} x ${ncase}`];
  let first;
  for (const { rf } of loaded) {
    const result = new Float32Array(440);
    const viaModule = time(() => rf.call(param, result, data));
    const bits = Array.from(new Uint32Array(result.buffer));
    if (first && bits.some((w, i) => w !== first[i])) throw new Error(`results differ at ${nvar} x ${ncase}`);
    first ??= bits;
    // The blocks stay where call() put them: the export alone.
    const exportAlone = time(() => rf._regfit(rf._param, rf._result, rf._data));
    row.push(`${viaModule.toFixed(1)} / ${exportAlone.toFixed(1)}`);
  }
  console.log(row.map((s) => s.padEnd(24)).join(""));
}
