#!/usr/bin/env python3
"""The Windows command-line host (regfit.exe under Wine) against the Linux
one on the same machine: a seeded file (bench/e2e/e2e.py's, default
1,000,000 rows x 20 columns) analysed by both, first checked to give the
same bytes (report, --json and the residuals file), then timed side by side,
alternating, each pinned to the same CPUs, several runs; the times are the
whole process, Wine's start-up included.  Prints one Markdown row per
output with the best and the spread of the runs and the load average.

  bench/e2e/windows.py --linux build/linux/regfit --windows build/win64/regfit.exe

Wine runs in the prefix named by WINEPREFIX (default: build/win64/wineprefix
beside regfit.exe, which the win64 tests make).
"""
import argparse
import filecmp
import os
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from e2e import write_csv  # noqa: E402

RUNNER = os.path.join(HERE, "..", "..", "tests", "windows", "wine64-run.sh")


def timed(argv, cpus, out_path):
    t0 = time.perf_counter()
    with open(out_path, "wb") as out:
        p = subprocess.run(["taskset", "-c", cpus] + argv, stdout=out, stderr=subprocess.PIPE)
    t = time.perf_counter() - t0
    if p.returncode != 0:
        raise RuntimeError(f"{argv} failed ({p.returncode}): {p.stderr[-2000:]!r}")
    return t


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--linux", required=True, help="the Linux regfit")
    ap.add_argument("--windows", required=True, help="regfit.exe, beside its regfit.dll")
    ap.add_argument("--rows", type=float, default=1e6)
    ap.add_argument("--cols", type=int, default=20)
    ap.add_argument("--repeat", type=int, default=5)
    ap.add_argument("--cpus", default=f"0-{os.cpu_count() - 1}", help="taskset CPU list")
    ap.add_argument("--data", default=os.path.join(tempfile.gettempdir(), "regfit-e2e"))
    a = ap.parse_args()
    os.environ.setdefault("WINEPREFIX", os.path.join(os.path.dirname(os.path.abspath(a.windows)),
                                                     "wineprefix"))
    rows = int(a.rows)
    os.makedirs(a.data, exist_ok=True)
    path = os.path.join(a.data, f"data_{rows}_{a.cols}.csv")
    if not os.path.exists(path):
        write_csv(path, rows, a.cols, seed=rows * 100 + a.cols)
    subprocess.run(["sh", RUNNER, "--init"], check=True)
    hosts = {"linux": [os.path.abspath(a.linux)],
             "windows": ["sh", RUNNER, os.path.abspath(a.windows)]}
    work = tempfile.mkdtemp(prefix="regfit-win-")
    print(f"{rows} x {a.cols}, {os.path.getsize(path) / 1e6:.1f} MB, CPUs {a.cpus}, "
          f"{a.repeat} runs each, alternating")
    print("| output | Linux s (best, spread) | Windows under Wine s (best, spread) | ratio | load |")
    print("|---|---|---|---|---|")
    for label, extra in (("report", []), ("--json", ["--json"]),
                         ("--residuals", ["--quiet", "--residuals", "RES"])):
        outs = {}
        times = {h: [] for h in hosts}
        loads = []
        for r in range(a.repeat):
            for h, argv in hosts.items():
                res = os.path.join(work, f"{h}-res.csv")
                outs[h] = os.path.join(work, f"{h}.out")
                args = [res if x == "RES" else x for x in extra]
                times[h].append(timed(argv + [path] + args, a.cpus, outs[h]))
                loads.append(os.getloadavg()[0])
            if r == 0:
                same = filecmp.cmp(outs["linux"], outs["windows"], shallow=False)
                if "RES" in extra:
                    same = same and filecmp.cmp(os.path.join(work, "linux-res.csv"),
                                                os.path.join(work, "windows-res.csv"),
                                                shallow=False)
                if not same:
                    sys.exit(f"{label}: the Windows host's bytes differ from the Linux host's")
        lt, wt = times["linux"], times["windows"]
        print(f"| {label} (same bytes) | {min(lt):.2f} ({min(lt):.2f}-{max(lt):.2f}) | "
              f"{min(wt):.2f} ({min(wt):.2f}-{max(wt):.2f}) | {min(wt) / min(lt):.2f} | "
              f"{min(loads):.0f}-{max(loads):.0f} |")
    # Wine's own cost: starting a process that does nothing else.
    st = [timed(hosts["windows"] + ["--version"], a.cpus, os.path.join(work, "v")) for _ in range(3)]
    print(f"\nregfit.exe --version under Wine (start-up alone): {min(st):.2f} s")


if __name__ == "__main__":
    main()
