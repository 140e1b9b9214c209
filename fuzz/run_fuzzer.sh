#!/bin/sh
# Runs one libFuzzer target for a bounded time from its committed seeds and
# its working corpus, which grows from run to run. Findings go to the working
# folder's artifacts/, the fuzzer's output to last-run.log; one line of
# figures is printed (and the whole log when the fuzzer found something).
#   run_fuzzer.sh FUZZER SEEDS WORK SECONDS     (KELM_FUZZ_SECONDS overrides)
set -u
fuzzer=$1 seeds=$2 work=$3
seconds=${KELM_FUZZ_SECONDS:-$4}
mkdir -p "$work/corpus" "$work/artifacts"
log=$work/last-run.log
status=0
"$fuzzer" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=2048 -max_len=4096 \
  -print_final_stats=1 -artifact_prefix="$work/artifacts/" "$work/corpus" "$seeds" >"$log" 2>&1 || status=$?
runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
echo "$(basename "$fuzzer"): ${runs:-?} executions in $seconds s, corpus $(ls "$work/corpus" | wc -l) inputs, exit $status"
[ "$status" -eq 0 ] || cat "$log"
exit "$status"
