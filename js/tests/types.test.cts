// The declarations of the CommonJS entry, as a TypeScript project that
// compiles to CommonJS meets them (tsc --strict, no output).
import regfit = require('regfit');

export async function use(bytes: Uint8Array): Promise<number> {
  const result: regfit.Analysis = await regfit.analyse(bytes, { y: 'mpg' });
  const f: regfit.Fit = await regfit.fit({ y: [1, 3, 2, 5], x: [[1, 2, 3, 4]] });
  return result.cases_used + f.coef[0] + regfit.MAX_VARS;
}
