#!/bin/sh
# rsyslog as a receiver of kelmlog forward's tests: a process of its own with
# its own configuration and spool folder, on loopback ports that the system
# picks (TCP: written to FOLDER/tcp.port), each message
# written to FOLDER/received.log as its fields apart. Never the system's
# service, and nothing of the system's configuration.
#   rsyslog_receiver.sh start FOLDER [RSYSLOGD]   nothing but a note without RSYSLOGD
#   rsyslog_receiver.sh stop FOLDER
set -eu
command=$1
folder=$2

stop() {
  if [ -f "$folder/rsyslogd.pid" ]; then
    pid=$(cat "$folder/rsyslogd.pid")
    kill "$pid" 2>/dev/null || true
    i=0
    while kill -0 "$pid" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i + 1)); done
    rm -f "$folder/rsyslogd.pid"
  fi
}

case $command in
stop) stop ;;
start)
  rsyslogd=${3:-}
  stop
  rm -rf "$folder"
  mkdir -p "$folder/spool"
  if [ -z "$rsyslogd" ] || [ ! -x "$rsyslogd" ]; then
    echo "rsyslogd is not installed: the cases that use it skip (scripts/setup.sh installs it)"
    exit 0
  fi
  cat >"$folder/rsyslog.conf" <<CONF
global(workDirectory="$folder/spool")
module(load="imtcp")
input(type="imtcp" address="127.0.0.1" port="0" listenPortFileName="$folder/tcp.port")
template(name="fields" type="list") {
  property(name="pri") constant(value="\t")
  property(name="timereported" dateFormat="rfc3339") constant(value="\t")
  property(name="hostname") constant(value="\t")
  property(name="app-name") constant(value="\t")
  property(name="procid") constant(value="\t")
  property(name="msgid") constant(value="\t")
  property(name="structured-data") constant(value="\t")
  property(name="msg") constant(value="\n")
}
action(type="omfile" file="$folder/received.log" template="fields")
CONF
  "$rsyslogd" -n -f "$folder/rsyslog.conf" -i "$folder/spool/rsyslogd.pid" >"$folder/rsyslogd.log" 2>&1 &
  echo $! >"$folder/rsyslogd.pid"
  i=0
  while [ ! -s "$folder/tcp.port" ] && [ $i -lt 200 ]; do
    sleep 0.05
    i=$((i + 1))
  done
  if [ ! -s "$folder/tcp.port" ]; then
    cat "$folder/rsyslogd.log" >&2
    stop
    exit 1
  fi
  echo "rsyslogd on 127.0.0.1, TCP port $(cat "$folder/tcp.port")"
  ;;
*) echo "usage: $0 start|stop FOLDER [RSYSLOGD]" >&2; exit 64 ;;
esac
