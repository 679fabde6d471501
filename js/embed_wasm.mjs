// node embed_wasm.mjs IN.wasm OUT.mjs: a WebAssembly module as an ES module
// whose default export is its bytes in base64, so that Node and bundlers
// load it like any other module, with no file to locate or fetch.
import { readFileSync, writeFileSync } from 'node:fs';

const [input, output] = process.argv.slice(2);
const base64 = readFileSync(input).toString('base64');
writeFileSync(output, `// ${input.split('/').pop()}, in base64.\nexport default "${base64}";\n`);
