#!/usr/bin/env bash
# Runs a Windows program under wine in a prefix of its own, headless:
#
#   run_under_wine.sh <wine64> <program.exe> [arguments…]
#
# The prefix is made in a temporary folder (its first start takes a while),
# set to wine's null display driver, so windows exist without an X server,
# and removed afterwards, together with the folder wine's server makes for
# its socket under TMPDIR. The program's exit code is the script's.
set -euo pipefail
WINE=$1
shift
WINESERVER="$(dirname "$WINE")/wineserver"
[ -x "$WINESERVER" ] || WINESERVER=wineserver

WORK=$(mktemp -d -t zarvi-wine-XXXXXX)
WINEPREFIX="$WORK/prefix"
TMPDIR="$WORK/tmp"
mkdir -m 700 "$WINEPREFIX" "$TMPDIR"
export WINEPREFIX TMPDIR WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko installation prompts while the prefix is made.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
cleanup() {
  "$WINESERVER" -k >/dev/null 2>&1 || true
  "$WINESERVER" -w >/dev/null 2>&1 || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# wineboot makes the prefix and returns when it is complete. Its services
# run with the default driver; the null driver applies to processes of the
# next wine server, so wait for this one to end before the program starts.
if ! "$WINE" wineboot --init >/dev/null; then
  echo "run_under_wine: the wine prefix could not be made in $WINEPREFIX" >&2
  exit 1
fi
if ! "$WINE" reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >/dev/null; then
  echo "run_under_wine: the null display driver could not be set" >&2
  exit 1
fi
"$WINESERVER" -w

status=0
"$WINE" "$@" || status=$?
[ "$status" -eq 0 ] || echo "run_under_wine: $1 ended with exit code $status" >&2
exit "$status"
