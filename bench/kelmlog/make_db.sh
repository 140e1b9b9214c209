# Sourced by kelmlog's benchmarks, with stage and work set.
# An event database of N events: the library makes the file (its schema and
# indexes) with one write, the shell adds the rest, two parameters each, a
# second apart, the sources and types of the sample installation.
make_db() {  # make_db FILE N
  local db=$1 n=$2
  rm -f "$db"
  "$stage/kelmlog" --db "$db" --ini "$work/kelmwin.ini" write -s 1 -t 1 -a 1 -m 1 seed >/dev/null
  sqlite3 "$db" <<SQL
delete from Events; delete from Params;
insert into Types (SourceId, Name) select s, 1 from (select 2 s union select 3 union select 4 union select 5);
with recursive n(i) as (select 1 union all select i + 1 from n where i < $n)
insert into Events (EventsId, SourceId, TypeId, Type, Date, Msg)
  select i, 1 + i % 5, 1 + i % 5, 1 + i % 3, 1700000000 + i, 1 from n;
insert into Params (EventId, SortNumber, Value) select EventsId, 0, 'C:\\Users\\demo\\file' || EventsId from Events;
SQL
}
