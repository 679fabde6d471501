// regfit in WebAssembly: loads regfit.wasm, packs the three blocks from
// typed arrays into the module's memory, calls regfit and unpacks the
// results.  An ES module with no dependencies; it runs in Node and in a
// browser.
//
//   import { Regfit, simdSupported } from "./regfit.mjs";
//   const file = simdSupported() ? "regfit.wasm" : "regfit_scalar.wasm";
//   const rf = await Regfit.load(new URL(file, import.meta.url));
//   const fit = rf.fit({ y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] });
//   fit.coef      // Float64Array [0.75, -1.75]
//   fit.multR     // 0.9856107831001282 (the float result, widened)
//
// The module imports nothing and allocates nothing during a call: the blocks
// live above __heap_base, in memory grown (never shrunk) to hold the largest
// call so far.  Calls never overlap (JavaScript runs one at a time
// per module instance), as the library's static work areas require.

// Layout of the blocks (include/regfit.h).
export const MAX_VARS = 19;
/** The largest ncase of releases before 1.1.0; no longer a limit. */
export const MAX_CASES = 65536;
export const RESULT_WORDS = 440;
const VAR_FLAG0 = 10;   // word of the flag of variable k: VAR_FLAG0 + k
const CASE_FLAG0 = 30;  // word of the flag of case c: CASE_FLAG0 + c
const STD_COEF0 = 20;
const MULT_R = 39;
const PCORR0 = 40;

// The smallest module with a SIMD instruction (a function returning a v128
// constant): it validates only where the engine has 128-bit SIMD.
const SIMD_PROBE = Uint8Array.of(
  0x00, 0x61, 0x73, 0x6d, 0x01, 0x00, 0x00, 0x00,  // "\0asm", version 1
  0x01, 0x05, 0x01, 0x60, 0x00, 0x01, 0x7b,        // type: () -> v128
  0x03, 0x02, 0x01, 0x00,                          // one function of that type
  0x0a, 0x16, 0x01, 0x14, 0x00, 0xfd, 0x0c,        // its body: v128.const ...
  ...new Array(16).fill(0), 0x0b);                 // ... 0, end

/**
 * Whether this engine runs 128-bit SIMD, and so regfit.wasm; without it,
 * load regfit_scalar.wasm (the same results, bit for bit).
 */
export const simdSupported = () => WebAssembly.validate(SIMD_PROBE);

/** Result words a call writes at most, for ncol analysed columns. */
export const resultWordsFor = (ncol) => PCORR0 + ncol * ncol;

const PAGE = 65536;
const MEMORY_LIMIT = 2 ** 32;  // bytes a 32-bit module can address

/** Whether the library accepts the counts (else it writes three NaNs only). */
function inContract(nvar) {
  return nvar >= 0 && nvar <= MAX_VARS;
}

/** Words of param, data and result that a call with these blocks may touch. */
export function blockExtent(param) {
  if (param.length < 2) throw new RangeError("param needs at least 2 words (nvar, ncase)");
  const nvar = param[0] | 0, ncase = param[1] | 0;
  if (!inContract(nvar)) return { param: 2, data: 0, result: resultWordsFor(1) };
  const paramWords = ncase >= 1 ? CASE_FLAG0 + ncase : nvar >= 1 ? VAR_FLAG0 + 1 + nvar : 2;
  if (param.length < paramWords)
    throw new RangeError(`param has ${param.length} words; nvar=${nvar} ncase=${ncase} needs ${paramWords}`);
  let nsel = 0;
  for (let k = 1; k <= nvar; ++k) nsel += param[VAR_FLAG0 + k] === 1 ? 1 : 0;
  return {
    param: paramWords,
    data: ncase >= 1 ? (nvar + 1) * ncase : 0,
    result: resultWordsFor(nsel + 1),
  };
}

// The 32-bit words of a typed array, so that NaN payloads are copied as they
// are (a float read into a JavaScript number may lose them).
function wordsOf(a, name) {
  if (a instanceof Float32Array || a instanceof Int32Array || a instanceof Uint32Array)
    return new Uint32Array(a.buffer, a.byteOffset, a.length);
  throw new TypeError(`${name} must be an Int32Array, Float32Array or Uint32Array`);
}

export class Regfit {
  /**
   * Instantiates the module.  source: the bytes of regfit.wasm (a
   * BufferSource), a compiled WebAssembly.Module, a Response, or a URL or
   * string to fetch.
   */
  static async load(source) {
    let module;
    if (source instanceof WebAssembly.Module) module = source;
    else if (source instanceof ArrayBuffer || ArrayBuffer.isView(source))
      module = await WebAssembly.compile(source);
    else {
      const response = source instanceof Response ? source : await fetch(source);
      if (!response.ok) throw new Error(`cannot load ${response.url}: ${response.status}`);
      module = await WebAssembly.compile(await response.arrayBuffer());
    }
    return new Regfit(await WebAssembly.instantiate(module, {}));
  }

  constructor(instance) {
    const { memory, regfit, __heap_base: heapBase } = instance.exports;
    if (!(memory instanceof WebAssembly.Memory) || typeof regfit !== "function" || !heapBase)
      throw new TypeError("not a regfit module: needs memory, regfit and __heap_base");
    this._regfit = regfit;
    this._memory = memory;
    // result, param and data blocks, one after the other above the heap
    // base; param and data grow with the call (see _reserve).
    this._result = (heapBase.value + 15) & ~15;
    this._param = this._result + 4 * RESULT_WORDS;
    this._words = new Uint32Array(memory.buffer);
  }

  // Grows the memory to hold a call's param and data words; returns where
  // data begins.  Throws a RangeError when they do not fit in 4 GiB.
  _reserve(paramWords, dataWords) {
    const data = this._param + 4 * paramWords;
    const end = data + 4 * dataWords;
    const have = this._memory.buffer.byteLength;
    if (end > have) {
      if (end > MEMORY_LIMIT)
        throw new RangeError(`this call needs ${end} bytes; a WebAssembly module addresses 4 GiB`);
      try {
        this._memory.grow(Math.ceil((end - have) / PAGE));
      } catch (e) {
        throw new RangeError(`cannot grow the module's memory to ${end} bytes: ${e.message}`);
      }
    }
    if (this._words.buffer !== this._memory.buffer) this._words = new Uint32Array(this._memory.buffer);
    return data;
  }

  /** Bytes of the module's memory (it grows to the largest call so far). */
  get memoryBytes() {
    return this._memory.buffer.byteLength;
  }

  /**
   * One call with the blocks as the C function takes them: param
   * (Int32Array), result (Float32Array, or Uint32Array for the bit
   * patterns; updated in place: the words the call does not write keep their
   * contents) and data (Float32Array, or null when the call reads no data).
   * Throws a RangeError when a block is shorter than the call may touch.
   */
  call(param, result, data) {
    const p = wordsOf(param, "param");
    const r = wordsOf(result, "result");
    const ext = blockExtent(p);
    if (r.length < ext.result)
      throw new RangeError(`result has ${r.length} words; this call writes up to ${ext.result}`);
    let d = null;
    if (ext.data > 0) {
      if (data == null) throw new RangeError(`data is null; this call reads ${ext.data} words`);
      d = wordsOf(data, "data");
      if (d.length < ext.data)
        throw new RangeError(`data has ${d.length} words; nvar=${p[0]} ncase=${p[1]} needs ${ext.data}`);
    }
    const dataStart = this._reserve(ext.param, ext.data);
    const w = this._words;
    w.set(p.subarray(0, ext.param), this._param / 4);
    let dataAddress = 0;  // null: the call reads no data
    if (d !== null) {
      w.set(d.subarray(0, ext.data), dataStart / 4);
      dataAddress = dataStart;
    }
    const n = Math.min(r.length, RESULT_WORDS);
    w.set(r.subarray(0, n), this._result / 4);
    this._regfit(this._param, this._result, dataAddress);
    r.set(w.subarray(this._result / 4, this._result / 4 + n));
    return result;
  }

  /**
   * One regression from columns of numbers:
   *   y        the dependent variable, one value per case
   *   x        the candidate independent variables: an array of columns
   *            (at most 19), each as long as y
   *   useVar   optional, one flag per variable (true or 1 selects it)
   *   useCase  optional, one flag per case (true or 1 selects it)
   * Values are rounded to float as the library reads them.  Returns the
   * results, each a float widened to a JavaScript number:
   *   variables  indexes into x of the selected variables, in order
   *   coef       regression coefficient of each selected variable
   *   intercept
   *   stdCoef    standardized coefficient of each selected variable
   *   multR      multiple correlation coefficient
   *   pcorr      partial correlations among the dependent variable (row and
   *              column 0) and the selected variables: an array of rows
   * Throws a RangeError for more than 19 variables, a column as long as y,
   * a NaN, an infinity or a value beyond the float range in a case that
   * enters, no case entering, or fewer cases entering than coefficients.
   * Collinear or constant columns show as NaN, as in the C library.
   */
  fit({ y, x = [], useVar, useCase }) {
    const nvar = x.length, ncase = y.length;
    if (nvar > MAX_VARS) throw new RangeError(`${nvar} variables; at most ${MAX_VARS}`);
    if (ncase < 1) throw new RangeError("y has no cases");
    const flag = (flags, i) => (flags === undefined ? 1 : Number(flags[i]) | 0);
    const param = new Int32Array(CASE_FLAG0 + ncase);
    param[0] = nvar;
    param[1] = ncase;
    const variables = [];
    for (let k = 1; k <= nvar; ++k) {
      param[VAR_FLAG0 + k] = flag(useVar, k - 1);
      if (param[VAR_FLAG0 + k] === 1) variables.push(k - 1);
    }
    for (let c = 0; c < ncase; ++c) param[CASE_FLAG0 + c] = flag(useCase, c);
    const data = new Float32Array((nvar + 1) * ncase);
    data.set(y);
    x.forEach((column, k) => {
      if (column.length !== ncase)
        throw new RangeError(`x[${k}] has ${column.length} values; y has ${ncase}`);
      data.set(column, (k + 1) * ncase);
    });
    // The cases that enter must hold finite floats: a NaN, an infinity or a
    // value beyond the float range would make every result NaN.
    let used = 0;
    for (let c = 0; c < ncase; ++c) {
      if (param[CASE_FLAG0 + c] !== 1) continue;
      ++used;
      for (let v = 0; v <= nvar; ++v) {
        if (v > 0 && param[VAR_FLAG0 + v] !== 1) continue;
        if (!Number.isFinite(data[v * ncase + c]))
          throw new RangeError(`${v === 0 ? "y" : `x[${v - 1}]`}: case ${c} is NaN, infinite `
            + "or beyond the float range; leave it out with useCase");
      }
    }
    if (used === 0) throw new RangeError("no case enters the regression (no useCase flag is 1)");
    if (used < variables.length + 1)
      throw new RangeError(`${used} case${used > 1 ? "s" : ""} enter the regression; its `
        + `${variables.length + 1} coefficients need at least ${variables.length + 1}`);
    const result = new Float32Array(RESULT_WORDS);
    this.call(param, result, data);

    const nsel = variables.length, ncol = nsel + 1;
    const pcorr = [];
    for (let v = 0; v < ncol; ++v)
      pcorr.push(Float64Array.from(result.subarray(PCORR0 + v * ncol, PCORR0 + (v + 1) * ncol)));
    return {
      variables,
      coef: Float64Array.from(result.subarray(0, nsel)),
      intercept: result[nsel],
      stdCoef: Float64Array.from(result.subarray(STD_COEF0, STD_COEF0 + nsel)),
      multR: result[MULT_R],
      pcorr,
    };
  }
}
