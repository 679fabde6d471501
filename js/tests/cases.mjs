// The analyses both the Node and the browser tests run, each with the
// command-line host's arguments for the same analysis, and the host itself.
import { spawnSync } from 'node:child_process';
import { existsSync, readFileSync } from 'node:fs';
import path from 'node:path';

export const SKIP = 77;
const source = process.env.REGFIT_SOURCE ?? '';
export const host = process.env.REGFIT_HOST ?? '';
const strd = path.join(source, 'tests/data/strd');
const engine = path.join(source, 'engine/tests/fixtures');
const web = path.join(source, 'web/tests/fixtures');

export function requireHost() {
  if (!host || !existsSync(host)) {
    console.log(`SKIP: no command-line host at "${host}" to compare with`);
    process.exit(SKIP);
  }
}

// dir, file, the package's options, the host's arguments
export const CASES = [
  [strd, 'Longley.csv', {}, []],
  [strd, 'Norris.csv', { level: 0.9 }, ['--level', '0.9']],
  [engine, 'mtcars.csv', { y: 'mpg', x: ['wt', 'hp', 'qsec'] }, ['--y', 'mpg', '--x', 'wt,hp,qsec']],
  [engine, 'airquality.csv', { y: 'Ozone' }, ['--y', 'Ozone']],
  [engine, 'missing.csv', { x: ['x1', 'x2', 'x3'] }, ['--x', 'x1,x2,x3']],
  [engine, 'offset.csv', { center: true }, ['--center']],
  [engine, 'constant.csv', {}, []],
  [engine, 'mtcars.csv', { y: 'mpg', x: ['wt', 'hp'], robust: 'HC3', subset: 'cyl > 4' },
    ['--y', 'mpg', '--x', 'wt,hp', '--robust', 'HC3', '--subset', 'cyl > 4']],
  [web, 'semicolon.csv', { sep: ';', decimal: ',' }, ['--sep', ';', '--decimal', ',']],
].map(([dir, file, options, args]) => ({
  name: `${file} ${args.join(' ')}`.trim(),
  dir, file, options: { ...options, file }, args,
  bytes: () => readFileSync(path.join(dir, file)),
}));

// A file the host refuses: a text cell among numbers.
export const BAD = {
  dir: web, file: 'bad.csv', options: { file: 'bad.csv' }, args: [],
  bytes: () => readFileSync(path.join(web, 'bad.csv')),
};

// The host run from the file's folder, so that it names the file as the
// package is told to.
export function runHost(c, ...extra) {
  const r = spawnSync(host, [c.file, ...c.args, ...extra], { cwd: c.dir });
  return { status: r.status, stdout: r.stdout.toString(), stderr: r.stderr.toString() };
}
