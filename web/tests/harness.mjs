// What the page's test and its measurement share: a loopback server for the
// site (and for generated files, under /generated/), headless Chromium
// through playwright-core, and a seeded CSV generator.
import { createServer } from 'node:http';
import { createRequire } from 'node:module';
import { closeSync, createReadStream, existsSync, openSync, statSync, writeSync } from 'node:fs';
import path from 'node:path';

const TYPES = {
  '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css',
  '.wasm': 'application/wasm', '.csv': 'text/csv', '.txt': 'text/plain',
};

// Serves `site`, and the files of `generated` under /generated/; `served`
// collects every path asked for.
export async function serve(site, generated = null) {
  const served = [];
  const server = createServer((req, res) => {
    const url = decodeURIComponent(req.url.split('?')[0]);
    served.push(url);
    const [root, rest] = url.startsWith('/generated/') && generated
      ? [generated, url.slice('/generated'.length)] : [site, url];
    const file = path.join(root, path.normalize(rest));
    if (!file.startsWith(root) || !existsSync(file) || !statSync(file).isFile()) {
      res.writeHead(404).end();
      return;
    }
    res.writeHead(200, {
      'Content-Type': TYPES[path.extname(file)] ?? 'application/octet-stream',
      'Content-Length': statSync(file).size,
    });
    createReadStream(file).pipe(res);
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { server, served, origin: `http://127.0.0.1:${server.address().port}` };
}

export function chromiumOf(nodeModules) {
  return createRequire(path.join(nodeModules, 'x.js'))('playwright-core').chromium;
}

export const BROWSER_ARGS = ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic',
  '--no-first-run', '--disable-background-networking', '--disable-component-update',
  '--disable-sync'];

// Drops the file the page fetches from `url` on the drop zone, as a person
// drags it from a file manager; window.regfitDroppedAt is the time of the
// drop, after the fetch.
export function dropFetched(page, url, name) {
  return page.evaluate(async ([u, n]) => {
    const blob = await (await fetch(u)).blob();
    const transfer = new DataTransfer();
    transfer.items.add(new File([blob], n, { type: 'text/csv' }));
    window.regfitDroppedAt = performance.now();
    document.getElementById('drop').dispatchEvent(
      new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
  }, [url, name]);
}

// A CSV file of `rows` cases: y, then `columns` - 1 independent variables,
// y a linear function of them plus noise; values with up to 9 significant
// digits, as measurements are.  The same seed gives the same bytes.
export function writeCsv(file, rows, columns, seed = 20) {
  let state = seed >>> 0;
  // mulberry32: uniform in [0, 1) with 32 bits.
  const uniform = () => {
    state = (state + 0x6D2B79F5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  const fd = openSync(file, 'w');
  const names = ['y'];
  for (let j = 1; j < columns; j += 1) names.push(`x${j}`);
  let chunk = `${names.join(',')}\n`;
  const x = new Float64Array(columns);
  for (let i = 0; i < rows; i += 1) {
    let y = 3.25;
    for (let j = 1; j < columns; j += 1) {
      x[j] = Math.round((uniform() * 200 - 100) * 1e4) / 1e4;
      y += x[j] * (j % 3 === 0 ? -0.75 : 1.5 / j);
    }
    y += (uniform() - 0.5) * 8;
    chunk += `${y.toPrecision(9)}`;
    for (let j = 1; j < columns; j += 1) chunk += `,${x[j]}`;
    chunk += '\n';
    if (chunk.length > (1 << 20)) {
      writeSync(fd, chunk);
      chunk = '';
    }
  }
  writeSync(fd, chunk);
  closeSync(fd);
}
