#!/usr/bin/env bash
# Runs a command inside a private X server. The server picks a free display number itself
# (-displayfd), so tests running in parallel never race for the same display, and it reports
# the number only once it accepts connections. -noreset keeps the server from resetting when its
# last client leaves: a program that opens the display, closes it and opens it again (as SDL
# does when it probes for X) would otherwise meet a server in the middle of a reset.
# Usage: with_xvfb.sh COMMAND [ARG...]
set -uo pipefail

dir=$(mktemp -d) || exit 1
xvfb=""
cleanup() {
  [[ -n $xvfb ]] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM INT

mkfifo "$dir/display" || exit 1
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$dir/display" 2>"$dir/xvfb.log" &
xvfb=$!
number=""
read -r -t 30 number <"$dir/display"
if [[ -z $number ]]; then
  echo "FAIL: the X server did not start" >&2
  cat "$dir/xvfb.log" >&2
  exit 1
fi

DISPLAY=":$number" "$@"
