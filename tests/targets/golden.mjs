// Reads a golden vector file (format: tests/golden/vectors.h) into records
// of 32-bit word arrays.
import { readFileSync } from "node:fs";

const MAGIC = 0x56464752;  // "RGFV"
const VERSION = 1;

export function readVectors(path) {
  const bytes = readFileSync(path);
  if (bytes.length < 16 || bytes.length % 4 !== 0) throw new Error(`${path}: not a vector file`);
  // A copy, aligned for the word view (and independent of Node's buffer pool).
  const words = new Uint32Array(new Uint8Array(bytes).buffer);
  if (words[0] !== MAGIC || words[1] !== VERSION) throw new Error(`${path}: bad magic or version`);
  const count = words[2];
  const records = [];
  let at = 4;
  while (at < words.length) {
    if (words.length - at < 4) throw new Error(`${path}: cut short`);
    const [nparam, ndata, nresult] = words.subarray(at, at + 3);
    const need = 4 + nparam + ndata + 2 * nresult;
    if (words.length - at < need) throw new Error(`${path}: cut short`);
    let w = at + 4;
    const take = (n) => words.subarray(w, (w += n));
    records.push({ param: take(nparam), data: take(ndata), before: take(nresult), after: take(nresult) });
    at += need;
  }
  if (records.length !== count) throw new Error(`${path}: ${records.length} records, header says ${count}`);
  return records;
}

export const hex = (w) => "0x" + (w >>> 0).toString(16).toUpperCase().padStart(8, "0");
