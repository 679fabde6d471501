#!/usr/bin/env bash
# The Windows zips as a user takes them: each is unpacked into an empty
# folder and its regfit.exe run from there, beside the zip's own regfit.dll,
# under Wine in a fresh prefix: --version, the bundled example, and a CSV
# file analysed to JSON with a residuals file, each the same bytes as the
# Linux archive's bin/regfit gives.  The 32-bit zip is run where 32-bit Wine
# runs (tests/windows/wine32-run.sh says why it cannot).
# Usage: check_windows_cli.sh DIST_DIR VERSION SOURCE_DIR WORK_DIR
set -euo pipefail
dist=$1 version=$2 src=$3 work=$4
rm -rf "$work"
mkdir -p "$work"
cd "$work"

tar xzf "$dist/regfit-$version-linux-x86_64.tar.gz"
linux=$work/regfit-$version-linux-x86_64/bin/regfit
cp "$src/engine/tests/fixtures/mtcars.csv" data.csv

# A 32-bit static program that exits 0 tells whether this kernel runs
# 32-bit x86 code (wine32-run.sh needs it).
probe=$work/i386_probe
echo 'int main(void) { return 0; }' >probe.c
cc -m32 -static probe.c -o "$probe" 2>/dev/null || cp "$(command -v false)" "$probe"
export REGFIT_I386_PROBE=$probe

failures=0
checked=0
for target in win64 win32; do
  mkdir "$target"
  (cd "$target" && cmake -E tar xf "$dist/regfit-$version-$target.zip")
  folder=$work/$target/regfit-$version-$target
  runner=$src/tests/windows/wine64-run.sh
  [ "$target" = win32 ] && runner=$src/tests/windows/wine32-run.sh
  export WINEPREFIX=$work/$target/wineprefix
  set +e
  init=$(sh "$runner" --init 2>&1)
  status=$?
  set -e
  if [ $status -eq 77 ]; then
    echo "$target: ${init#skipped: }"
    continue
  fi
  [ $status -eq 0 ] || { echo "$init"; echo "$target: cannot make a Wine prefix" >&2; exit 1; }
  for args in "--version" "" "data.csv --json --x wt,hp,cyl --residuals OUT"; do
    # shellcheck disable=SC2086 # the arguments are words
    expected=$(cd "$work" && "$linux" ${args//OUT/linux-residuals.csv} 2>&1; echo "exit $?")
    # shellcheck disable=SC2086
    found=$(cd "$work" && sh "$runner" "$folder/regfit.exe" ${args//OUT/$target-residuals.csv} 2>&1; echo "exit $?")
    if [ "$found" == "$expected" ]; then
      printf 'ok        %s regfit.exe %s\n' "$target" "$args"
    else
      printf 'DIFFERENT %s regfit.exe %s\n--- Linux:\n%s\n--- Windows:\n%s\n' \
        "$target" "$args" "$expected" "$found"
      failures=$((failures + 1))
    fi
  done
  if cmp -s linux-residuals.csv "$target-residuals.csv"; then
    echo "ok        $target residuals file"
  else
    echo "DIFFERENT $target residuals file"
    failures=$((failures + 1))
  fi
  checked=$((checked + 1))
done

[ "$failures" -eq 0 ] || { echo "$failures difference(s) from the Linux host" >&2; exit 1; }
[ "$checked" -gt 0 ] || { echo "skipped: no Wine here runs either zip's regfit.exe"; exit 77; }
