#!/usr/bin/env bash
# Runs every GoogleTest program of a build tree (BUILD_DIR/tests/*_test), each
# split into JOBS shards run side by side: scripts/run_gtest.sh BUILD_DIR [JOBS]
# One process per shard instead of one per test keeps instrumented runs cheap;
# ctest --test-dir BUILD_DIR runs the same tests one process each.
# A failing shard's whole output is printed; the exit status is 1 if any failed.
set -euo pipefail
dir=${1:?usage: scripts/run_gtest.sh BUILD_DIR [JOBS]}
shards=${2:-$(nproc 2>/dev/null || echo 2)}
logs="$dir/Testing/gtest-shards"
rm -rf "$logs" && mkdir -p "$logs"
programs=("$dir"/tests/*_test)
[ -x "${programs[0]}" ] || { echo "run_gtest: no test programs in $dir/tests" >&2; exit 1; }

run_shard() {  # PROGRAM INDEX: prints "ok" or "FAILED" with the log path
  local log="$logs/$(basename "$1").$2.log"
  if GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$2 "$1" --gtest_brief=1 >"$log" 2>&1; then
    echo "ok $log"
  else
    echo "FAILED $log"
  fi
}
export -f run_shard
export logs shards

results=$(for p in "${programs[@]}"; do for ((i = 0; i < shards; i++)); do echo "$p $i"; done; done |
  xargs -P "$shards" -L 1 bash -c 'run_shard "$0" "$1"')
status=0
while read -r verdict log; do
  if [ "$verdict" != ok ]; then
    status=1
    echo "---- $log"
    cat "$log"
  fi
done <<<"$results"
passed=$(cat "$logs"/*.log | grep -ho '\[  PASSED  \] [0-9]* test' | awk '{s += $4} END {print s + 0}')
echo "run_gtest: ${#programs[@]} programs, $passed tests passed$([ $status -ne 0 ] && echo ', some shards FAILED')"
exit $status
