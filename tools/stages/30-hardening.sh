# Hardening: the whole test suite under AddressSanitizer + UndefinedBehavior-
# Sanitizer (gcc and clang), the library's test programs under valgrind, and
# a bounded run of the libFuzzer target.
set -euo pipefail
cd "$(dirname "$0")/../.."
source tools/lib.sh
need_base_packages
need_packages libgsl-dev libcli11-dev nlohmann-json3-dev  # as the linux stage
need_packages clang-14 libclang-rt-14-dev valgrind

# The sanitizer presets leave the parallelism to these variables.
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
export CTEST_PARALLEL_LEVEL="${CTEST_PARALLEL_LEVEL:-$(nproc)}"

echo "== sanitizers: gcc"
cmake --workflow --preset asan-gcc
echo "== sanitizers: clang"
cmake --workflow --preset asan-clang

echo "== valgrind"
# The plain release build of the linux preset (built already by the linux
# stage; configured and built here when it is missing).
[ -f build/linux/CMakeCache.txt ] || cmake --preset linux >/dev/null
cmake --build --preset linux --target regfit_tests regfit_hardening_tests >/dev/null
for t in build/linux/tests/regfit_tests build/linux/tests/hardening/regfit_hardening_tests; do
  echo "-- valgrind ${t#build/linux/}"
  valgrind -q --tool=memcheck --error-exitcode=1 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect "$t" --gtest_brief=1
done

echo "== fuzzing: bounded run"
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz >/dev/null
root="$(pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir "$work/corpus"
# New inputs go to a scratch corpus; the committed seeds are only read.  A
# fixed seed and count make the run repeatable; a failing input is saved as
# build/fuzz/crash-<sha1>.
if ! (cd "$work" && "$root/build/fuzz/tests/fuzz/regfit_fuzz" -seed=1 -runs=80000 \
        -print_final_stats=1 -artifact_prefix="$root/build/fuzz/" \
        corpus "$root/tests/fuzz/corpus" >"$work/fuzz.log" 2>&1); then
  tail -n 60 "$work/fuzz.log"
  echo "fuzzing failed; reproduce with build/fuzz/tests/fuzz/regfit_fuzz build/fuzz/crash-*" >&2
  exit 1
fi
grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss)' "$work/fuzz.log"
echo "== hardening passed"
