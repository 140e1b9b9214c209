#!/bin/sh
# Runs one libFuzzer target from its committed seeds. Findings go to the
# working folder's artifacts/, the fuzzer's output to last-run.log; one line
# of figures is printed (and the whole log when the fuzzer found something).
#   run_fuzzer.sh FUZZER SEEDS WORK RUNS
# By default (the test command) the run is repeatable: a fixed seed, RUNS
# inputs (KELM_FUZZ_RUNS overrides), and a fresh working corpus each time, so
# that the same build always tries the same inputs. With KELM_FUZZ_SECONDS set
# (the long run) it runs for that long with a working corpus that grows from
# run to run.
set -u
fuzzer=$1 seeds=$2 work=$3
mkdir -p "$work/corpus" "$work/artifacts"
if [ -n "${KELM_FUZZ_SECONDS:-}" ]; then
  bound="-max_total_time=$KELM_FUZZ_SECONDS" what="in $KELM_FUZZ_SECONDS s"
else
  rm -rf "$work/corpus" && mkdir -p "$work/corpus"
  bound="-runs=${KELM_FUZZ_RUNS:-$4} -seed=1" what="(seed 1)"
fi
log=$work/last-run.log
status=0
"$fuzzer" $bound -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$(basename "$fuzzer"): ${runs:-?} executions $what, corpus $(ls "$work/corpus" | wc -l) inputs, exit $status"
[ "$status" -eq 0 ] || cat "$log"
exit "$status"
