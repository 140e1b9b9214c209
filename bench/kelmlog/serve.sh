#!/usr/bin/env bash
# kelmlog serve on an event database of each size: the time of the first
# view's answers (/api/events, /api/timeline, /api/sources, /api/types, as
# the page asks for them when it opens) and of a few more, then the
# server's peak resident memory beside show's over the whole database (GNU
# time, which reads the child's getrusage).
#   bench/kelmlog/serve.sh STAGE_DIR WORK_DIR [SIZE...]   (default 1000000)
set -euo pipefail
stage=$(cd "$1" && pwd)
work=$2
shift 2
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000000)
mkdir -p "$work/locks"
work=$(cd "$work" && pwd)
export KELMEVTLOG_LOCK_DIR=$work/locks KELMEVTLOG_REGISTRY=$work/registry.reg
: >"$work/kelmwin.ini"
for tool in sqlite3 curl /usr/bin/time; do
  command -v "$tool" >/dev/null || { echo "bench-serve: $tool is needed" >&2; exit 1; }
done
# shellcheck source=bench/kelmlog/make_db.sh
. "$(dirname "$0")/make_db.sh"

k=("$stage/kelmlog" --ini "$work/kelmwin.ini")
echo "| events | request | status | time (s) | bytes |"
echo "|---|---|---|---|---|"
for n in "${sizes[@]}"; do
  db=$work/events-$n.db
  make_db "$db" "$n"
  /usr/bin/time -f "%M" -o "$work/serve.mem" "${k[@]}" --db "$db" serve >"$work/url.txt" 2>"$work/serve.err" &
  server=$!
  for _ in $(seq 100); do [ -s "$work/url.txt" ] && break; sleep 0.1; done
  url=$(head -1 "$work/url.txt")
  base=${url%/?token=*} token=${url#*token=}
  first_start=$(date +%s%N)
  for path in api/events api/timeline api/sources api/types \
              "api/events?before=$((n / 2))" "api/events?source=3&type=warning" "api/timeline?source=3" \
              "api/timeline?since=@1700500000&until=@1700503600" "api/events?grep=no-such-text"; do
    sep='?'; [[ $path == *\?* ]] && sep='&'
    curl -s -o /dev/null -w "| $n | /$path | %{http_code} | %{time_total} | %{size_download} |\n" "$base/$path${sep}token=$token"
    [ "$path" = api/types ] && first_end=$(date +%s%N)
  done
  kill -TERM "$(pgrep -P "$server" kelmlog || echo "$server")" 2>/dev/null || true
  wait "$server" || true
  /usr/bin/time -f "%M" -o "$work/show.mem" "${k[@]}" --db "$db" show >/dev/null
  echo
  echo "$n events: the first view's four answers in $(awk "BEGIN{printf \"%.3f\", ($first_end - $first_start) / 1e9}") s;" \
       "peak memory: serve $(cat "$work/serve.mem") KB, show $(cat "$work/show.mem") KB"
  echo
done
