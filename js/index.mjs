// regfit for JavaScript: the library's call (fit) and the command-line
// host's whole analysis of a CSV file (analyse), each a WebAssembly module
// carried inside this package and loaded on first use.  Runs in Node and,
// bundled, in browsers and workers.  index.cjs, for require(), is this file
// and regfit.mjs bundled by esbuild (js/CMakeLists.txt).
//
//   import { analyse, fit } from 'regfit';
//   const result = await analyse(bytes, { y: 'mpg', x: ['wt', 'hp'], file: 'mtcars.csv' });
//   const { coef, intercept } = await fit({ y: [1, 3, 2, 5], x: [[1, 2, 3, 4], [1, 0, 1, 0]] });
//
// Each module instance runs one call at a time (JavaScript does); a worker
// that imports this package has instances of its own.
import { Regfit, simdSupported } from './regfit.mjs';

export { Regfit, simdSupported, MAX_VARS, MAX_CASES, RESULT_WORDS } from './regfit.mjs';

/** An error of the analysis, in the command-line host's words. */
export class RegfitError extends Error {
  constructor(message) {
    super(message);
    this.name = 'RegfitError';
  }
}

function decodeBase64(text) {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

const libraries = new Map();

/**
 * The library's module: regfit.wasm where the engine runs 128-bit SIMD, else
 * regfit_scalar.wasm (the same result bits); { simd: false } asks for the
 * scalar one.  Each is loaded once.
 */
export function loadLibrary({ simd = simdSupported() } = {}) {
  check(typeof simd === 'boolean', 'simd must be true or false');
  if (!libraries.has(simd)) {
    libraries.set(simd, (async () => {
      const { default: base64 } = simd
        ? await import('./wasm/regfit_simd.mjs')
        : await import('./wasm/regfit_scalar.mjs');
      const rf = await Regfit.load(decodeBase64(base64));
      rf.simd = simd;
      return rf;
    })());
  }
  return libraries.get(simd);
}

/** One library call on columns of numbers; see Regfit.fit in regfit.mjs. */
export async function fit(args) {
  return (await loadLibrary()).fit(args);
}

let engine = null;

// The engine's factory and its WebAssembly, compiled once.
function loadEngine() {
  engine ??= Promise.all([import('./wasm/engine.mjs'), import('./wasm/engine_wasm.mjs')])
    .then(async ([{ default: createEngine }, { default: base64 }]) =>
      [createEngine, await WebAssembly.compile(decodeBase64(base64))]);
  return engine;
}

// An instance of the engine for one analysis: its memory grows with the
// data and a WebAssembly memory never shrinks, so each analysis has an
// instance of its own, and the memory goes with it once the result is
// returned.  The instance comes from the compiled module (instantiateWasm):
// nothing is fetched or compiled again.
async function newEngine() {
  const [createEngine, module] = await loadEngine();
  return createEngine({
    instantiateWasm(imports, receive) {
      WebAssembly.instantiate(module, imports).then((instance) => receive(instance, module));
      return {};
    },
  });
}

const SEPARATORS = { ',': ',', ';': ';', tab: '\t', '\t': '\t' };
const DECIMALS = { '.': '.', ',': ',' };
const ROBUST = ['HC0', 'HC1', 'HC2', 'HC3'];

function check(ok, what) {
  if (!ok) throw new TypeError(what);
}

// The options as the engine takes them: the host's long option names, each
// checked for its type.
function engineOptions(options) {
  check(options !== null && typeof options === 'object', 'options must be an object');
  const known = ['y', 'x', 'center', 'level', 'sep', 'decimal', 'robust', 'subset', 'factor',
    'ref', 'predict', 'predictFile', 'file'];
  for (const key of Object.keys(options))
    check(known.includes(key), `unknown option "${key}" (known: ${known.join(', ')})`);
  const o = {};
  const { y, x, center, level, sep, decimal } = options;
  if (y !== undefined) {
    check(typeof y === 'string', 'y must be a column name (string)');
    o.y = y;
  }
  if (x !== undefined) {
    check(Array.isArray(x) && x.every((n) => typeof n === 'string'),
      'x must be an array of column names (strings)');
    o.x = [...x];
  }
  if (center !== undefined) {
    check(typeof center === 'boolean', 'center must be true or false');
    o.center = center;
  }
  if (level !== undefined) {
    check(typeof level === 'number', 'level must be a number');
    o.level = level;
  }
  const { robust, subset, factor, ref, predict, predictFile } = options;
  if (robust !== undefined) {
    check(ROBUST.includes(robust), `robust must be one of ${ROBUST.join(', ')}`);
    o.robust = robust;
  }
  if (subset !== undefined) {
    check(typeof subset === 'string', 'subset must be an expression (string)');
    o.subset = subset;
  }
  if (factor !== undefined) {
    check(Array.isArray(factor) && factor.every((n) => typeof n === 'string'),
      'factor must be an array of column names (strings)');
    o.factor = [...factor];
  }
  if (ref !== undefined) {
    check(ref !== null && typeof ref === 'object'
      && Object.values(ref).every((l) => typeof l === 'string'),
    'ref must be an object of factor names and reference levels (strings)');
    o.ref = Object.entries(ref).flat();
  }
  if (predict !== undefined) {
    o.predict = bytesOf(predict);
    o.predictFile = predictFile ?? 'new.csv';
    check(typeof o.predictFile === 'string', 'predictFile must be a string');
  }
  if (sep !== undefined) {
    check(Object.hasOwn(SEPARATORS, sep), "sep must be ',', ';' or 'tab'");
    o.sep = SEPARATORS[sep];
  }
  if (decimal !== undefined) {
    check(Object.hasOwn(DECIMALS, decimal), "decimal must be '.' or ','");
    o.decimal = DECIMALS[decimal];
  }
  return o;
}

function bytesOf(bytes) {
  if (typeof bytes === 'string') return new TextEncoder().encode(bytes);
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes);
  if (ArrayBuffer.isView(bytes))
    return new Uint8Array(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  throw new TypeError('bytes must be a Uint8Array, an ArrayBuffer, a typed array or a string');
}

/**
 * The command-line host's analysis of a CSV file's bytes: all its outputs.
 * Throws RegfitError with the host's message for bad data, TypeError for
 * options of the wrong type.
 */
export async function report(bytes, options = {}) {
  return run(bytes, options, ['text', 'json', 'residuals']);
}

// The engine's analysis, building only the outputs named.
async function run(bytes, options, outputs) {
  const data = bytesOf(bytes);
  const opts = { ...engineOptions(options), outputs };
  const file = options.file ?? 'data.csv';
  check(typeof file === 'string', 'file must be a string');
  const e = await newEngine();
  const out = e.analyse(data, file, opts);
  if (!out.ok) throw new RegfitError(out.error.replace(/^regfit: error: /, ''));
  return { json: out.json, text: out.text, residuals: out.residuals, warnings: out.warnings };
}

/**
 * The command-line host's JSON (its --json output) for a CSV file's bytes,
 * parsed into an object (report() gives the text itself); options carry the
 * host's long option names, plus file, the name the JSON reports.
 */
export async function analyse(bytes, options = {}) {
  return JSON.parse((await run(bytes, options, ['json'])).json);
}
