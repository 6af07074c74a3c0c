#!/usr/bin/env bash
# Runs every fuzz target of a build for its share of the time:
#   scripts/run-fuzz.sh <build dir> <seconds>
# Each target starts from the seeds make_fuzz_seeds writes and from the corpus
# of earlier runs (<build dir>/fuzz-corpus/<target>). Any crash, sanitizer
# report, leak or timeout fails the run; the input that caused it is kept in
# <build dir>/fuzz-artifacts/<target>/.
set -euo pipefail
build=${1:?usage: run-fuzz.sh <build dir> <seconds>}
seconds=${2:?usage: run-fuzz.sh <build dir> <seconds>}
root=$(cd "$(dirname "$0")/.." && pwd)
bin="$build/bin"

targets=()
for program in "$bin"/fuzz_*; do
  [ -x "$program" ] && targets+=("$program")
done
[ ${#targets[@]} -gt 0 ] || { echo "no fuzz targets in $bin (configure with CC=clang CXX=clang++ -DCINERUN_FUZZ=ON)" >&2; exit 1; }

seeds="$build/fuzz-seeds"
rm -rf "$seeds"
"$bin/make_fuzz_seeds" "$seeds"

share=$(( seconds / ${#targets[@]} ))
[ "$share" -ge 1 ] || share=1
export CINERUN_VIDEO=none CINERUN_AUDIO=none CINERUN_CLOCK=fast
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
for program in "${targets[@]}"; do
  name=$(basename "$program")
  corpus="$build/fuzz-corpus/$name"
  artifacts="$build/fuzz-artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  dirs=("$corpus")
  [ -d "$seeds/$name" ] && dirs+=("$seeds/$name")
  echo "== $name: $share s"
  # -timeout: one input running this long is a hang.
  if ! "$program" -max_total_time="$share" -timeout=10 -rss_limit_mb=2048 -max_len=16384 \
      -print_final_stats=1 -artifact_prefix="$artifacts" "${dirs[@]}"; then
    echo "== $name FAILED; inputs in $artifacts" >&2
    status=1
  fi
done
exit $status
