// The declarations as a TypeScript user meets them (tsc --strict, no output).
import {
  analyse, report, fit, loadLibrary, RegfitError, MAX_VARS,
  type AnalyseOptions, type Analysis, type Fit, type Report,
} from 'regfit';

const options: AnalyseOptions = { y: 'mpg', x: ['wt', 'hp'], center: false, level: 0.9,
  sep: 'tab', decimal: '.', file: 'mtcars.csv', robust: 'HC3', subset: 'cyl > 4',
  factor: ['cyl'], ref: { cyl: '6' }, predict: new Uint8Array(0), predictFile: 'new.csv' };

export async function use(bytes: Uint8Array): Promise<number> {
  const result: Analysis = await analyse(bytes, options);
  const slope: number | null = result.coefficients[0];
  const p: number | null = result.inference.intercept.p;
  const fitted: (number | null)[] = result.cases?.fitted ?? [];
  const all: Report = await report('y,x\n1,2\n2,3\n3,5\n', { file: 'small.csv' });
  const f: Fit = await fit({ y: [1, 3, 2, 5], x: [Float64Array.of(1, 2, 3, 4)] });
  const rf = await loadLibrary({ simd: false });
  const again: Fit = rf.fit({ y: new Float32Array(4), useCase: [true, true, false, true] });
  try {
    await analyse(new ArrayBuffer(0));
  } catch (e) {
    if (e instanceof RegfitError) return e.message.length;
  }
  return (slope ?? 0) + (p ?? 0) + fitted.length + all.warnings.length + f.coef[0] + again.multR
    + MAX_VARS;
}

// @ts-expect-error: x is an array of names
analyse('', { x: 'wt' });
// @ts-expect-error: no such option
analyse('', { colour: 'red' });
// @ts-expect-error: level is a number
analyse('', { level: '0.9' });
// @ts-expect-error: no such covariance type
analyse('', { robust: 'HC4' });
// @ts-expect-error: the result is an object, not the JSON text
analyse('').then((r) => r.length);
