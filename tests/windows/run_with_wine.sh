#!/usr/bin/env bash
# CTest's emulator for the Windows test programs (CMAKE_CROSSCOMPILING_EMULATOR):
#
#   run_with_wine.sh <prefix folder> <DLL folder>… -- <program.exe> [arguments…]
#
# Runs the program under wine in the build's own prefix, made once (its
# first start takes a while; a lock keeps parallel tests from making it
# twice), headless with wine's null display driver, with the libraries'
# DLL folders on wine's search path. The program's exit code is the
# script's.
set -euo pipefail
WINE=/usr/lib/wine/wine64
WINESERVER=/usr/lib/wine/wineserver
PREFIX=$1
shift
dll_path=""
while [ "$1" != "--" ]; do
  dll_path="${dll_path:+$dll_path;}Z:$1"
  shift
done
shift

export WINEPREFIX="$PREFIX" WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
mkdir -p "$(dirname "$PREFIX")"
(
  flock 9
  if [ ! -f "$PREFIX/.zarvi-ready" ]; then
    rm -rf "$PREFIX"
    "$WINE" wineboot --init >/dev/null 2>&1 || { echo "run_with_wine: the prefix could not be made" >&2; exit 1; }
    "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null 2>&1
    "$WINESERVER" -w
    touch "$PREFIX/.zarvi-ready"
  fi
) 9>"$PREFIX.lock"
export WINEPATH="$dll_path"
exec "$WINE" "$@"
