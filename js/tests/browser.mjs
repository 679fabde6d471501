// The browser side of browser.test.mjs: the package, bundled by esbuild,
// as a page's script uses it.
import { analyse, loadLibrary } from 'regfit';

window.regfit = {
  analyse: async (bytes, options) => {
    try {
      return { result: await analyse(Uint8Array.from(bytes), options) };
    } catch (e) {
      return { error: `${e.name}: ${e.message}` };
    }
  },
  simd: async () => (await loadLibrary()).simd,
};
document.body.dataset.state = 'ready';
