"""Checks the code blocks of docs/hosts.md against what runs.

    check_doc_snippets.py HOSTS_MD SOURCE_DIR LIBRARY WORK_DIR

- A declaration block (c, csharp, pascal, python) must be copied from its
  example: each of its lines is a line of one of the language's example
  files (leading and trailing blanks aside), so the example's test runs it.
- A command block (sh) runs as written, one line after another, in a folder
  laid out as the page says (the examples, and lib/ and include/ as in the
  Linux archive), with no LD_LIBRARY_PATH of the caller's: a compiler line
  must succeed, any other line must print the examples' expected output.
  A block whose tool is missing is skipped, saying so.
- The vb block is reviewed by hand (the page says so) and not checked.
Exit status 0, 1 on a failure, 77 when every command block was skipped.
"""
import os
import re
import shutil
import subprocess
import sys

doc, src, library, work = sys.argv[1:5]
hosts = os.path.join(src, "examples", "hosts")
examples = {
    "c": [os.path.join(hosts, "regfit_host.c"), os.path.join(src, "examples", "typical_call.c")],
    "csharp": [os.path.join(hosts, "RegFit.cs")],
    "pascal": [os.path.join(hosts, "regfit_host.pas")],
    "python": [os.path.join(hosts, "regfit_host.py")],
}
COMPILERS = {"cc", "mcs", "fpc"}
with open(os.path.join(hosts, "regfit_host.expected")) as f:
    expected = f.read()

blocks = re.findall(r"^```(\w+)\n(.*?)^```$", open(doc).read(), re.S | re.M)
failures, ran, skipped = [], 0, 0


def copied(lang, text):
    lines = set()
    for path in examples[lang]:
        with open(path) as f:
            lines.update(line.strip() for line in f)
    for line in text.splitlines():
        if line.strip() and line.strip() not in lines:
            failures.append(f"{lang} line not in {', '.join(map(os.path.basename, examples[lang]))}: "
                            f"{line.strip()}")


def folder(n):
    """A fresh folder as the page describes it."""
    d = os.path.join(work, f"block{n}")
    shutil.rmtree(d, ignore_errors=True)
    os.makedirs(os.path.join(d, "lib"))
    os.makedirs(os.path.join(d, "include"))
    for paths in examples.values():
        for p in paths:
            shutil.copy(p, d)
    shutil.copy(os.path.join(src, "include", "regfit.h"), os.path.join(d, "include"))
    real = os.path.realpath(library)
    shutil.copy(real, os.path.join(d, "lib", "libregfit.so.1"))
    os.symlink("libregfit.so.1", os.path.join(d, "lib", "libregfit.so"))
    return d


def tool(line):
    words = [w for w in line.split() if "=" not in w]
    return words[0] if words else ""


def run(n, text):
    global ran, skipped
    lines = [line for line in text.splitlines() if line.strip()]
    missing = sorted(t for t in {tool(line) for line in lines}
                     if not t.startswith("./") and not shutil.which(t))
    if missing:
        print(f"skipped: block {n} needs {', '.join(missing)}")
        skipped += 1
        return
    d = folder(n)
    env = {k: v for k, v in os.environ.items() if k not in ("LD_LIBRARY_PATH", "LD_PRELOAD")}
    for line in lines:
        p = subprocess.run(["sh", "-c", line], cwd=d, env=env, capture_output=True, text=True)
        out = p.stdout.replace("\r", "")
        if tool(line) in COMPILERS:
            if p.returncode != 0:
                failures.append(f"block {n}: `{line}` failed:\n{p.stdout}{p.stderr}")
                return
        elif p.returncode != 0 or out != expected:
            failures.append(f"block {n}: `{line}` exit {p.returncode}, printed:\n{out}{p.stderr}")
            return
        print(f"ran: {line}")
    ran += 1


for n, (lang, text) in enumerate(blocks):
    if lang in examples:
        copied(lang, text)
    elif lang == "sh":
        run(n, text)
    elif lang != "vb":
        failures.append(f"block {n}: no check for a block of {lang}")

for f in failures:
    print("FAILED:", f)
if failures:
    sys.exit(1)
print(f"{len(blocks)} blocks: declarations copied from their examples, "
      f"{ran} command blocks run, {skipped} skipped")
sys.exit(77 if ran == 0 and skipped else 0)
