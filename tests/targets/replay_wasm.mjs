// Replays the golden vectors against regfit.wasm through the JavaScript
// module, in file order: every result word must equal the recording.  Also
// checks that the module imports nothing and that, once its memory has room
// for the largest call (the module grows it to fit), a second replay grows
// nothing: the calls themselves allocate nothing.
//
//   node replay_wasm.mjs MODULE.mjs REGFIT.wasm VECTORS
import { readFileSync } from "node:fs";
import { pathToFileURL } from "node:url";
import { readVectors, hex } from "./golden.mjs";

const [modulePath, wasmPath, vectorsPath] = process.argv.slice(2);
if (!vectorsPath) {
  console.error("usage: node replay_wasm.mjs MODULE.mjs REGFIT.wasm VECTORS");
  process.exit(2);
}
const { Regfit } = await import(pathToFileURL(modulePath).href);

const bytes = readFileSync(wasmPath);
const imports = WebAssembly.Module.imports(new WebAssembly.Module(bytes));
if (imports.length !== 0) {
  console.error(`regfit.wasm imports ${imports.map((i) => `${i.module}.${i.name}`).join(", ")}`);
  process.exit(1);
}

const rf = await Regfit.load(bytes);
const records = readVectors(vectorsPath);
let bad = 0, badRecords = 0;
const replay = () => records.forEach((rec, index) => {
  const result = Uint32Array.from(rec.before);
  rf.call(new Int32Array(rec.param), result,
          rec.data.length ? new Float32Array(rec.data.slice().buffer) : null);
  let diff = 0;
  for (let i = 0; i < result.length; ++i) {
    if (result[i] === rec.after[i]) continue;
    if (diff < 4)
      console.error(`wasm: vector ${index} (nvar=${rec.param[0] | 0} ncase=${rec.param[1] | 0}) ` +
                    `word ${i}: got ${hex(result[i])}, want ${hex(rec.after[i])}`);
    ++diff;
  }
  bad += diff;
  badRecords += diff !== 0;
});
replay();
const memoryBytes = rf.memoryBytes;
replay();
if (rf.memoryBytes !== memoryBytes) {
  console.error(`memory grew during the second replay: ${memoryBytes} -> ${rf.memoryBytes} bytes`);
  process.exit(1);
}
if (bad) {
  console.error(`${bad} result words differ in ${badRecords} of ${records.length} vectors`);
  process.exit(1);
}
console.log(`${records.length} vectors replayed in Node ${process.version}: every result word identical`);
