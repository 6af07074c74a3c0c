#!/usr/bin/env bash
# Runs every benchmark program of a build once: scripts/run-bench.sh <build dir> [benchmark options]
# Fails if any of them fails.
set -euo pipefail
build=${1:?usage: run-bench.sh <build dir> [benchmark options]}
shift
status=0
found=0
for program in "$build"/bin/bench_*; do
  [ -x "$program" ] || continue
  found=1
  echo "== $(basename "$program")"
  "$program" "$@" || status=1
done
[ "$found" -eq 1 ] || { echo "no benchmark programs in $build/bin" >&2; exit 1; }
exit $status
