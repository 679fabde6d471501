#!/usr/bin/env python3
"""End-to-end speed of the main job: a CSV file in, a regression with its
inference out.  The command-line host (--json) side by side with R read.csv +
lm + summary, R data.table::fread + lm + summary and pandas read_csv +
statsmodels OLS fit().summary(), on seeded files, pinned to one CPU and on
all CPUs, with peak memory from /usr/bin/time -v.  Before timing a file it
checks that every tool found the same coefficients (to 1e-5, relative).

  bench/e2e/e2e.py --host build/linux/regfit                  # 1e4..1e6 rows
  bench/e2e/e2e.py --host build/linux/regfit --rows 1e7       # the biggest, on request
  bench/e2e/e2e.py --host build/linux/regfit --check          # agreement only

Exit status: 0, 1 when a tool disagrees or fails, 77 (--check) when no peer
is installed.
"""
import argparse
import datetime
import json
import os
import platform
import random
import re
import shutil
import subprocess
import sys
import tempfile

R_READ_CSV = """
f <- commandArgs(TRUE)[1]
t <- system.time({ d <- read.csv(f); m <- lm(y ~ ., data = d); s <- summary(m) })
cat(coef(m), sep = "\\n"); cat("time", t[["elapsed"]], "\\n")
"""
R_FREAD = """
suppressMessages(library(data.table))
args <- commandArgs(TRUE); setDTthreads(as.integer(args[2]))
t <- system.time({ d <- fread(args[1]); m <- lm(y ~ ., data = d); s <- summary(m) })
cat(coef(m), sep = "\\n"); cat("time", t[["elapsed"]], "\\n")
"""
PANDAS = """
import sys, time
t0 = time.perf_counter()
import pandas as pd, statsmodels.api as sm
d = pd.read_csv(sys.argv[1])
r = sm.OLS(d["y"], sm.add_constant(d.iloc[:, 1:])).fit()
r.summary()
t = time.perf_counter() - t0
print("\\n".join(repr(float(v)) for v in r.params)); print("time", t)
"""


def write_csv(path, rows, cols, seed):
    """y, x1..x{cols-1}: independent normal x, y a combination plus noise,
    four decimals (every value exact to float precision)."""
    rng = random.Random(seed)
    beta = [round(rng.uniform(-3, 3), 3) for _ in range(cols - 1)]
    with open(path + ".tmp", "w") as f:
        f.write(",".join(["y"] + [f"x{k}" for k in range(1, cols)]) + "\n")
        lines = []
        for _ in range(rows):
            x = [round(rng.gauss(0, 10), 4) for _ in range(cols - 1)]
            y = 2.5 + sum(b * v for b, v in zip(beta, x)) + rng.gauss(0, 1)
            lines.append(",".join([f"{y:.4f}"] + [f"{v:.4f}" for v in x]))
            if len(lines) == 10000:
                f.write("\n".join(lines) + "\n")
                lines = []
        if lines:
            f.write("\n".join(lines) + "\n")
    os.replace(path + ".tmp", path)


def python_with(modules):
    for exe in [sys.executable, shutil.which("python3"), "/usr/bin/python3"]:
        if exe and os.path.exists(exe):
            probe = subprocess.run([exe, "-c", "import " + ", ".join(modules)],
                                   capture_output=True)
            if probe.returncode == 0:
                return exe
    return None


def r_with(package):
    r = shutil.which("Rscript")
    if not r:
        return None
    if package and subprocess.run([r, "-e", f"library({package})"],
                                  capture_output=True).returncode != 0:
        return None
    return r


def tools(host, threads):
    """name -> argv builder (file, cpus) for every tool present; and why the
    others are missing."""
    found, missing = {}, []
    found["regfit"] = lambda f, n: [host, f, "--json", "--quiet"]
    r = r_with(None)
    if r:
        found["R read.csv"] = lambda f, n: [r, "-e", R_READ_CSV, f]
    else:
        missing.append("R (Debian r-base-core)")
    rf = r_with("data.table")
    if rf:
        found["R fread"] = lambda f, n: [rf, "-e", R_FREAD, f, str(n)]
    else:
        missing.append("R data.table (Debian r-cran-data.table)")
    py = python_with(["pandas", "statsmodels"])
    if py:
        found["pandas"] = lambda f, n: [py, "-c", PANDAS, f]
    else:
        missing.append("pandas and statsmodels (Debian python3-pandas python3-statsmodels)")
    return found, missing


def run(argv, cpus):
    """Runs argv under /usr/bin/time -v, on CPU 0 alone when cpus == 1."""
    pre = ["/usr/bin/time", "-v"]
    if cpus == 1:
        pre += ["taskset", "-c", "0"]
    p = subprocess.run(pre + argv, capture_output=True, text=True)
    if p.returncode != 0:
        raise RuntimeError(f"{argv[0]} failed ({p.returncode}): {p.stderr[-2000:]}")
    wall = re.search(r"Elapsed \(wall clock\) time \(h:mm:ss or m:ss\): (\S+)", p.stderr).group(1)
    seconds = 0.0
    for part in wall.split(":"):
        seconds = seconds * 60 + float(part)
    rss = int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", p.stderr).group(1))
    return p.stdout, seconds, rss * 1024


def coefficients(name, out):
    """Intercept first, then the slopes."""
    if name == "regfit":
        j = json.loads(out)
        return [j["intercept"]] + list(j["coefficients"])
    return [float(v) for v in out.split("\n") if v and not v.startswith("time")]


def agree(found, path, cols):
    want = None
    for name, argv in found.items():
        out, _, _ = run(argv(path, os.cpu_count()), 0)
        got = coefficients(name, out)
        if len(got) != cols:
            raise RuntimeError(f"{name}: {len(got)} coefficients, want {cols}")
        if want is None:
            want = got
            continue
        for k, (a, b) in enumerate(zip(want, got)):
            if abs(a - b) > 1e-5 * max(1.0, abs(b)):
                raise RuntimeError(f"{name} disagrees with regfit on coefficient {k} of "
                                   f"{path}: {b!r} against {a!r}")


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--host", required=True, help="the built regfit executable")
    ap.add_argument("--rows", default="1e4,1e5,1e6", help="comma-separated row counts")
    ap.add_argument("--cols", default="3,11,20", help="comma-separated column counts")
    ap.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "regfit-e2e"),
                    help="where the generated files are kept")
    ap.add_argument("--repeat", type=int, default=3, help="runs per cell; the fastest counts")
    ap.add_argument("--skip", default="", help="tools to leave out, comma-separated")
    ap.add_argument("--check", action="store_true", help="check agreement only")
    a = ap.parse_args()

    found, missing = tools(os.path.abspath(a.host), os.cpu_count())
    for s in filter(None, a.skip.split(",")):
        found.pop(s, None)
    for m in missing:
        print(f"missing: {m}", file=sys.stderr)
    if a.check:
        if len(found) < 2:
            print("skipped: no peer to compare with: " + "; ".join(missing))
            return 77
        os.makedirs(a.data, exist_ok=True)
        for cols in (3, 11, 20):
            path = os.path.join(a.data, f"check_{cols}.csv")
            if not os.path.exists(path):
                write_csv(path, 2000, cols, seed=cols)
            agree(found, path, cols)
        print("agree: " + ", ".join(found))
        return 0

    os.makedirs(a.data, exist_ok=True)
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), platform.processor())
    print(f"# {datetime.date.today()}, {cpu}, {os.cpu_count()} CPUs")
    print("| rows | cols | MB | CPUs | " + " | ".join(f"{n} s (MB peak)" for n in found) +
          " | regfit MB/s | " + " | ".join(f"{n} / regfit" for n in found if n != "regfit") + " |")
    for rows in [int(float(r)) for r in a.rows.split(",")]:
        for cols in [int(c) for c in a.cols.split(",")]:
            path = os.path.join(a.data, f"e2e_{rows}x{cols}.csv")
            if not os.path.exists(path):
                write_csv(path, rows, cols, seed=rows * 100 + cols)
            agree(found, path, cols)
            mb = os.path.getsize(path) / 1e6
            for cpus in (1, os.cpu_count()):
                best = {}
                for name, argv in found.items():
                    runs = [run(argv(path, cpus), cpus) for _ in range(a.repeat)]
                    best[name] = min(runs, key=lambda r: r[1])
                cells = [f"{best[n][1]:.3f} ({best[n][2] / 1e6:.0f})" for n in found]
                ratios = [f"{best[n][1] / best['regfit'][1]:.1f}" for n in found if n != "regfit"]
                print(f"| {rows} | {cols} | {mb:.1f} | {cpus} | " + " | ".join(cells) +
                      f" | {mb / best['regfit'][1]:.0f} | " + " | ".join(ratios) + " |",
                      flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
