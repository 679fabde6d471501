#!/usr/bin/env bash
# Runs every test: installs what a fresh machine lacks, then each stage in
# tools/stages/ in name order (native build and tests first).
set -euo pipefail
cd "$(dirname "$0")/.."
source tools/lib.sh

need_base_packages
for stage in tools/stages/*.sh; do
  echo "== stage ${stage##*/}"
  bash "$stage"
done
echo "== all stages passed"
