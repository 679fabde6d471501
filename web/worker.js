// The analysis, off the page's main thread.  The page starts one worker at a
// time and sends it the compiled module once, then files and options; a new
// request while one runs makes the page end this worker and start another.
//
// Messages in:   {type: 'start', module: WebAssembly.Module, base: URL of the page,
//                 warm: whether to warm the module up first}
//                {type: 'analyse', id, source: {key, file | bytes, name, bundled}, options}
// Messages out:  {type: 'ready'}
//                {type: 'progress', id, stage: 'reading' | 'analysing' | 'plotting', done, total}
//                {type: 'result', id, out}   what the module returned, its plot
//                                            data as panels ready to draw
//                {type: 'failed', id, message}
import createRegfit from '@regfit/module';
import { buffersOf, drawable } from './panels.js';

let regfit = null;
const waiting = [];
let cached = { key: null, bytes: null };   // the last file's bytes

function post(message, transfer = []) { self.postMessage(message, transfer); }

// A file's bytes, read in pieces so that the page can show how far it got.
async function bytesOf(source, id) {
  if (source.bytes) return source.bytes;
  if (cached.key === source.key) return cached.bytes;
  const file = source.file;
  const bytes = new Uint8Array(file.size);
  const reader = file.stream().getReader();
  let done = 0;
  let shown = 0;
  for (;;) {
    const piece = await reader.read();
    if (piece.done) break;
    bytes.set(piece.value, done);
    done += piece.value.length;
    if (done - shown >= (8 << 20)) {
      post({ type: 'progress', id, stage: 'reading', done, total: file.size });
      shown = done;
    }
  }
  cached = { key: source.key, bytes };
  return bytes;
}

async function analyse({ id, source, options }) {
  const bytes = await bytesOf(source, id);
  post({ type: 'progress', id, stage: 'analysing', done: 0, total: bytes.length });
  const out = regfit.analyse(bytes, source.name, JSON.stringify(options));
  const result = {
    ok: out.ok, error: out.error, header: out.header ?? [], warnings: out.warnings ?? [],
    json: out.json, residuals_csv: out.residuals_csv, text: out.text,
  };
  const transfer = [];
  if (out.ok) {
    post({ type: 'progress', id, stage: 'plotting', done: 0, total: bytes.length });
    // The report for the page's tables, parsed here (the JSON holds no
    // per-case array).  Each number keeps its JSON spelling.
    result.report = JSON.parse(new TextDecoder().decode(out.json), (key, value, context) => (
      typeof value === 'number' ? { spelled: context.source } : value));
    const { plot } = out;
    result.plotTitle = plot.title;
    result.panels = plot.panels.map(drawable);
    transfer.push(...buffersOf(result.panels), out.json.buffer, out.residuals_csv.buffer);
  }
  post({ type: 'result', id, out: result }, transfer);
}

// The engine cannot optimise a call that is running: a function's first
// call runs its baseline code to the end, and for one big file that is a
// loop over every cell.  A few thousand generated cases before the first
// file make the engine compile its hot functions fully, so that the first
// big file runs as fast as the second.
function warmUp() {
  const columns = 12;
  let state = 12345;
  const next = () => {
    state = (Math.imul(state, 1103515245) + 12345) >>> 0;
    return state / 4294967296;
  };
  const lines = [Array.from({ length: columns }, (_, j) => `v${j}`).join(',')];
  for (let i = 0; i < 20000; i += 1) {
    lines.push(Array.from({ length: columns }, () => (next() * 2000 - 1000).toFixed(3)).join(','));
  }
  regfit.analyse(new TextEncoder().encode(`${lines.join('\n')}\n`), 'warm-up.csv', '{}');
}

async function handle(message) {
  try {
    await analyse(message);
  } catch (err) {
    post({ type: 'failed', id: message.id, message: String(err?.message ?? err) });
  }
}

self.onmessage = ({ data }) => {
  if (data.type === 'start') {
    createRegfit({
      // The page compiled the module once; every worker instantiates it, so
      // a restarted worker fetches nothing.
      instantiateWasm(imports, receive) {
        WebAssembly.instantiate(data.module, imports).then((instance) => receive(instance, data.module));
        return {};
      },
      locateFile: (file) => new URL(file, data.base).href,
    }).then((module) => {
      regfit = module;
      if (data.warm) warmUp();
      post({ type: 'ready' });
      for (const m of waiting.splice(0)) handle(m);
    }, (err) => post({ type: 'failed', id: null, message: `the analysis module did not start: ${err}` }));
  } else if (data.type === 'analyse') {
    if (regfit) handle(data);
    else waiting.push(data);
  }
};
