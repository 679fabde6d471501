#!/usr/bin/env python3
"""The packages' speed and memory beside their peers, on seeded data:

  python  regfit.ols on an n x (k + 1) DataFrame beside statsmodels'
          OLS(y, add_constant(X)).fit(), each in a fresh interpreter; time
          of the call, and the peak memory it adds over the frame's own
          (ru_maxrss after minus before), as a multiple of the frame's bytes
  npm     analyse() of an n-row CSV file in Node beside the command-line
          host's --json on the same file; Node's memory (RSS) after three
          calls, each result released and collected, against before them
          (the engine compiled and loaded), and its growth from the first
          call's to the third's

Each figure is the median of --runs runs, with their range, every process
pinned to one CPU (taskset -c CPU).  Note the load average beside them.

  bench/packages/packages.py --python venv/bin/python --rows 1e5,1e6 --cols 19
  bench/packages/packages.py --node-project build/packages/js/consumer \\
      --host build/linux/regfit --rows 5e5
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile

PYTHON_RUN = r"""
import gc, json, resource, sys, time
import numpy as np, pandas as pd
n, k, tool = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
rng = np.random.default_rng(1)
X = rng.normal(10, 3, size=(n, k))
df = pd.DataFrame(X, columns=[f"x{j}" for j in range(k)])
df.insert(0, "y", X @ rng.normal(size=k) + rng.normal(size=n))
if tool == "regfit":
    import regfit, warnings
    warnings.simplefilter("ignore")
    run = lambda: regfit.ols(df, "y")
else:
    import statsmodels.api as sm
    run = lambda: sm.OLS(df["y"], sm.add_constant(df.iloc[:, 1:])).fit()
gc.collect()
before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
t = time.perf_counter()
res = run()
elapsed = time.perf_counter() - t
peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
print(json.dumps({"time": elapsed, "extra": peak - before,
                  "frame": int(df.memory_usage(index=True).sum())}))
"""

NODE_RUN = r"""
const { readFileSync } = require('node:fs');
const { analyse } = require('regfit');
const settle = async () => {
  for (let i = 0; i < 3; ++i) {
    await new Promise((r) => setTimeout(r, 50));
    global.gc();
  }
  return process.memoryUsage().rss;
};
(async () => {
  const bytes = readFileSync(process.argv[2]);
  await analyse('y,x\n1,2\n2,3.5\n3,3\n');  // the engine compiled and loaded
  const before = await settle();
  const times = [], after = [];
  for (let i = 0; i < 3; ++i) {
    const t = process.hrtime.bigint();
    let result = await analyse(bytes, { file: 'big.csv' });
    times.push(Number(process.hrtime.bigint() - t) / 1e9);
    result = null;
    after.push(await settle());
  }
  console.log(JSON.stringify({ time: Math.min(...times), kept: after[2] - before,
    growth: after[2] - after[0] }));
})();
"""


def median_range(values):
    return statistics.median(values), min(values), max(values)


def pinned(cpu, cmd, **kw):
    return subprocess.run(["taskset", "-c", str(cpu)] + cmd, capture_output=True, text=True,
                          check=True, **kw)


def bench_python(args, rows):
    print(f"python: ols on an n x {args.cols + 1} DataFrame (float64), statsmodels OLS fit beside")
    for n in rows:
        figures = {}
        for tool in ["regfit", "statsmodels"]:
            runs = [json.loads(pinned(args.cpu, [args.python, "-c", PYTHON_RUN, str(n),
                                                 str(args.cols), tool]).stdout)
                    for _ in range(args.runs)]
            figures[tool] = runs
        frame = figures["regfit"][0]["frame"]
        for tool, runs in figures.items():
            t = median_range([r["time"] for r in runs])
            m = median_range([r["extra"] / frame for r in runs])
            print(f"  n={n:>9,} {tool:12s} {t[0]:8.3f} s ({t[1]:.3f}-{t[2]:.3f})"
                  f"   extra memory {m[0]:5.2f}x the frame ({m[1]:.2f}-{m[2]:.2f})")
        ratio = statistics.median(r["time"] for r in figures["regfit"]) / statistics.median(
            r["time"] for r in figures["statsmodels"])
        print(f"  n={n:>9,} regfit / statsmodels time: {ratio:.2f}")


def bench_npm(args, rows):
    import numpy as np

    print(f"npm: analyse() of an n-row CSV file ({args.cols} columns) beside the host's --json")
    for n in rows:
        with tempfile.TemporaryDirectory() as tmp:
            rng = np.random.default_rng(1)
            X = rng.normal(10, 3, size=(n, args.cols)).astype(np.float32)
            y = (X @ rng.normal(size=args.cols) + rng.normal(size=n)).astype(np.float32)
            path = os.path.join(tmp, "big.csv")
            with open(path, "w") as f:
                f.write(",".join(["y"] + [f"x{j}" for j in range(args.cols)]) + "\n")
                np.savetxt(f, np.column_stack([y, X]), delimiter=",", fmt="%.7g")
            script = os.path.join(os.path.abspath(args.node_project), "bench-analyse.cjs")
            with open(script, "w") as f:
                f.write(NODE_RUN)
            node, host = [], []
            for _ in range(args.runs):
                node.append(json.loads(pinned(args.cpu, ["node", "--expose-gc", script, path],
                                              cwd=args.node_project).stdout))
                out = pinned(args.cpu, ["/usr/bin/time", "-f", "%e", args.host, path, "--json",
                                        "--threads", "1"] if args.host_threads_option else
                             ["/usr/bin/time", "-f", "%e", args.host, path, "--json"])
                host.append(float(out.stderr.strip().splitlines()[-1]))
            os.remove(script)
            t = median_range([r["time"] for r in node])
            h = median_range(host)
            k = median_range([r["kept"] / 2**20 for r in node])
            g = median_range([r["growth"] / 2**20 for r in node])
            print(f"  n={n:>9,} npm analyse {t[0]:7.3f} s ({t[1]:.3f}-{t[2]:.3f})   host "
                  f"{h[0]:7.3f} s ({h[1]:.3f}-{h[2]:.3f})   ratio {t[0] / h[0]:.2f}")
            print(f"  n={n:>9,} after release: {k[0]:+.1f} MiB ({k[1]:+.1f} to {k[2]:+.1f}), "
                  f"growth from call 1 to 3 {g[0]:+.1f} MiB ({g[1]:+.1f} to {g[2]:+.1f})")


def main():
    p = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    p.add_argument("--python", help="an interpreter with regfit, pandas and statsmodels")
    p.add_argument("--node-project", help="a folder whose node_modules holds regfit")
    p.add_argument("--host", help="the command-line host, for the npm comparison")
    p.add_argument("--host-threads-option", action="store_true",
                   help="pass --threads 1 to the host")
    p.add_argument("--rows", default="1e5", help="comma-separated row counts")
    p.add_argument("--cols", type=int, default=19, help="independent variables")
    p.add_argument("--runs", type=int, default=3)
    p.add_argument("--cpu", type=int, default=2)
    args = p.parse_args()
    rows = [int(float(r)) for r in args.rows.split(",")]
    print(f"load average: {os.getloadavg()}")
    if args.python:
        bench_python(args, rows)
    if args.node_project:
        if not args.host:
            p.error("--node-project needs --host")
        bench_npm(args, rows)
    print(f"load average: {os.getloadavg()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
