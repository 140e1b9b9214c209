#!/usr/bin/env bash
# kelmlog beside the sqlite3 shell doing the same selection: show, show -n 20,
# show -o json, stats and windows of 1, 5 and 11 days (--since, -r --until) on
# event databases of each size, with the time and the peak resident memory of
# each child (GNU time, which reads the child's getrusage). Prints a table of
# ratios (target: both <= 1.5x the shell).
#   bench/kelmlog/bench.sh STAGE_DIR WORK_DIR [SIZE...]   (default 100000 1000000)
set -euo pipefail
stage=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(100000 1000000)
mkdir -p "$work/locks"
work=$(cd "$work" && pwd)
export KELMEVTLOG_LOCK_DIR=$work/locks KELMEVTLOG_REGISTRY=$work/registry.reg
: >"$work/kelmwin.ini"
for tool in sqlite3 /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-kelmlog: $tool is needed" >&2; exit 1; }
done

# shellcheck source=bench/kelmlog/make_db.sh
. "$(dirname "$0")/make_db.sh"

# The statements that show and stats run, as the shell would run them.
joined="select e.EventsId, e.Date, e.SourceId, e.Type, t.Name, e.Msg, p.SortNumber, p.Value from (select * from Events
  ORDER_LIMIT) e left join Types t on t.TypeId = e.TypeId left join Params p on p.EventId = e.EventsId
  order by e.Date, e.EventsId, p.SortNumber;"
# The same, newest first (show -r).
joined_desc=${joined/order by e.Date, e.EventsId, p.SortNumber/order by e.Date desc, e.EventsId desc, p.SortNumber}
stats_sql="pragma page_count; pragma page_size; select count(*), min(Date), max(Date) from Events;
  select count(*) from Params; select SourceId, count(*), min(Date), max(Date) from Events group by SourceId;
  select Type, count(*) from Events group by Type;"

# Runs a command three times, eleven where a run takes under 0.1 s (the
# start of a process varies by more than such a run's work on a shared
# machine); prints the best time (s, to the millisecond: GNU time's own
# reading has hundredths only) and that run's peak memory (KB). The clock is
# read around GNU time, whose own start is in both sides' times alike.
measure() {
  local best="" mem="" t m start end runs=3 i=0
  while [ "$i" -lt "$runs" ]; do
    i=$((i + 1))
    [ -z "${prep:-}" ] || "$prep"
    start=$(date +%s%N)
    /usr/bin/time -f "%M" -o "$work/time.txt" "$@" >/dev/null 2>"$work/err.txt" || {
      echo "bench-kelmlog: failed: $*" >&2; cat "$work/err.txt" >&2; exit 1; }
    end=$(date +%s%N)
    t=$(awk "BEGIN{printf \"%.3f\", ($end - $start) / 1e9}")
    read -r m <"$work/time.txt"
    if [ "$i" -eq 1 ] && awk "BEGIN{exit !($t < 0.1)}"; then runs=11; fi
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t mem=$m; fi
  done
  echo "$best $mem"
}

# row NAME SHELL_MODE SQL KELMLOG_ARGS...: one line of the table.
row() {
  local name=$1 mode=$2 sql=$3 kt km st sm tr mr met
  shift 3
  read -r kt km < <(measure "${k[@]}" "$@")
  read -r st sm < <(measure sqlite3 "$mode" "$db" "$sql")
  tr=$(awk "BEGIN{printf \"%.2f\", ($st > 0 ? $kt / $st : 0)}")
  mr=$(awk "BEGIN{printf \"%.2f\", $km / $sm}")
  met=$(awk "BEGIN{print ($tr <= 1.5 && $mr <= 1.5) ? \"met\" : \"missed\"}")
  printf '| %s | %s | %s | %s | %s | %.1f | %.1f | %s | %s |\n' "$name" "$n" "$kt" "$st" "$tr" \
    "$(awk "BEGIN{print $km / 1024}")" "$(awk "BEGIN{print $sm / 1024}")" "$mr" "$met"
}

# remove --before of the oldest tenth beside the shell's delete and vacuum,
# each run on a fresh copy of the file (made outside the time); target:
# time <= 2x the shell.
fresh_copy() { cp "$db" "$work/removal.db"; rm -f "$work/removal.db-journal"; }
remove_row() {
  local before=@$((1700000001 + n / 10)) kt km st sm tr mr met prep=fresh_copy
  read -r kt km < <(measure "$stage/kelmlog" --db "$work/removal.db" --ini "$work/kelmwin.ini" remove --before "$before")
  read -r st sm < <(measure sqlite3 "$work/removal.db" "delete from Events where Date < ${before#@}; vacuum;")
  tr=$(awk "BEGIN{printf \"%.2f\", ($st > 0 ? $kt / $st : 0)}")
  mr=$(awk "BEGIN{printf \"%.2f\", $km / $sm}")
  met=$(awk "BEGIN{print ($tr <= 2) ? \"met (<= 2x)\" : \"missed (<= 2x)\"}")
  printf '| %s | %s | %s | %s | %s | %.1f | %.1f | %s | %s |\n' "remove --before (a tenth)" "$n" "$kt" "$st" "$tr" \
    "$(awk "BEGIN{print $km / 1024}")" "$(awk "BEGIN{print $sm / 1024}")" "$mr" "$met"
}

printf '| case | events | kelmlog s | shell s | time ratio | kelmlog MB | shell MB | memory ratio | both <= 1.5x |\n'
printf '|---|---|---|---|---|---|---|---|---|\n'
for n in "${sizes[@]}"; do
  db=$work/events-$n.db
  make_db "$db" "$n"
  k=("$stage/kelmlog" --db "$db" --ini "$work/kelmwin.ini")
  row "show" -list "${joined/ORDER_LIMIT/}" show
  row "show -n 20" -list "${joined/ORDER_LIMIT/order by Date desc, EventsId desc limit 20}" show -n 20
  row "show -o json" -json "${joined/ORDER_LIMIT/}" show -o json
  row "stats" -list "$stats_sql" stats
  # Windows of days (the events are a second apart): the newest days with
  # --since, the oldest, newest first, with -r --until.
  for days in 1 5 11; do
    span=$((days * 86400))
    [ "$span" -lt "$n" ] || continue
    since=$((1700000000 + n - span)) until=$((1700000000 + span))
    row "show --since ($days d)" -list "${joined/ORDER_LIMIT/where Date >= $since}" show --since "@$since"
    row "show -r --until ($days d)" -list "${joined_desc/ORDER_LIMIT/where Date <= $until}" show -r --until "@$until"
  done
  remove_row
done
