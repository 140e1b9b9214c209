#!/bin/sh
# Starts the Wine server and services of the build's prefix before the tests
# that run under Wine: wine-start.sh PREFIX. Their output goes nowhere, so
# that they never hold open the output of the test that would otherwise
# start them (CTest waits for it to close, and that test's time would be the
# whole run's). The server stays 60 s after its last program has ended.
prefix=$1
export WINEPREFIX="$prefix" WINEARCH=win32 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
wineserver -p60 </dev/null >/dev/null 2>&1
wine wineboot </dev/null >/dev/null 2>&1 || true
