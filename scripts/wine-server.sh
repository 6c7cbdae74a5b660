#!/bin/sh
# Keeps one wineserver running for a whole test run in <prefix-dir> (start), and ends it (stop).
# Without it every Wine program starts or joins a server that exits a few seconds after its last
# client; a program starting as that server shuts down fails with "recvmsg: Connection reset by
# peer" before it runs a line of its own.
#
# The server's system processes (services, the desktop) live as long as the server and keep the
# standard streams of the program that started them: start launches them here with none, or the
# first test's output pipe would stay open and its runner would wait for it until its timeout.
set -eu
if [ $# -ne 2 ]; then
  echo "usage: $0 start|stop <prefix-dir>" >&2
  exit 2
fi
WINEPREFIX=$(cd "$2" && pwd)
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES='mscoree,mshtml=;winemenubuilder.exe=d'
case $1 in
  start)
    # The server detaches; its output must not hold the caller's pipes open. Exit code 2 means a
    # server of this prefix is already running.
    status=0
    wineserver -p </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 2 ]
    wine wineboot </dev/null >/dev/null 2>&1
    ;;
  stop)
    # Exit code 1: no server was running.
    status=0
    wineserver -k </dev/null >/dev/null 2>&1 || status=$?
    [ "$status" -eq 0 ] || [ "$status" -eq 1 ]
    ;;
  *)
    echo "usage: $0 start|stop <prefix-dir>" >&2
    exit 2
    ;;
esac
