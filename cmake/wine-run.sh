#!/bin/sh
# Runs a Windows program under Wine for the tests: quietly (Wine's own
# diagnostics would land on the standard error that the tests compare) and
# without offering to install its .NET and HTML engines into a new prefix.
#
# The Wine server's helper processes, when the program's start brings them
# up, inherit its standard streams and hold them open until the server quits,
# so whoever waits for the end of the program's output waits for the server.
# They are brought up here first, detached from the streams.
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
prefix="${WINEPREFIX:-$HOME/.wine}"
if [ ! -d "$prefix" ]; then
  wineboot --init </dev/null >/dev/null 2>&1
fi
# Succeeds only when no server was running: a new one, which stays up 30 s
# after its last client, has just been started and is booted here.
if wineserver -p30 </dev/null >/dev/null 2>&1; then
  wineboot </dev/null >/dev/null 2>&1
fi
exec wine "$@"
