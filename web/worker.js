// The analysis, off the page's main thread.  The page starts one worker at a
// time and sends it the compiled module once, then files and options; a new
// request while one runs makes the page end this worker and start another.
//
// Messages in:   {type: 'start', module: WebAssembly.Module, base: URL of the page}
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
    const { plot } = out;
    result.plotTitle = plot.title;
    result.panels = plot.panels.map(drawable);
    transfer.push(...buffersOf(result.panels), out.json.buffer, out.residuals_csv.buffer);
  }
  post({ type: 'result', id, out: result }, transfer);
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
      post({ type: 'ready' });
      for (const m of waiting.splice(0)) handle(m);
    }, (err) => post({ type: 'failed', id: null, message: `the analysis module did not start: ${err}` }));
  } else if (data.type === 'analyse') {
    if (regfit) handle(data);
    else waiting.push(data);
  }
};
