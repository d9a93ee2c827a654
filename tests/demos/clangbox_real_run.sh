#!/usr/bin/env bash
# Real runs of Clangbox inside an X server (the test starts it under with_xvfb.sh).
#
# play: with SDL's disk audio driver, checks that the window shows eight buttons, clicks three of
#   them quickly, checks that the captured audio holds the three sounds overlapping, then closes
#   the window as a window manager's close box does and expects exit code 0.
# no-audio: with an audio driver that cannot open, expects the "Clangbox Error" message box,
#   answers OK and expects exit code 0.
#
# Usage: clangbox_real_run.sh play|no-audio CLANGBOX RUN_DIR CLOSE_TOOL AUDIO_CHECK OUT_DIR
set -uo pipefail

mode=$1
program=$2
run_dir=$3
close_tool=$4
audio_check=$5
out_dir=$6
pid=""

fail() {
  echo "FAIL: $*" >&2
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  exit 1
}

# Waits up to 10 s for the program to end and checks its exit code.
expect_exit_code() {
  for _ in $(seq 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && fail "Clangbox still running 10 s after $2"
  wait "$pid"
  local status=$?
  pid=""
  [[ $status == "$1" ]] || fail "Clangbox ended with exit code $status after $2, not $1"
  echo "Clangbox: exit code $status after $2"
}

mkdir -p "$out_dir" || fail "cannot make $out_dir"
cd "$run_dir" || fail "no working directory $run_dir"
export SDL_VIDEODRIVER=x11

if [[ $mode == no-audio ]]; then
  export SDL_AUDIODRIVER=no-such-driver
  "$program" &
  pid=$!
  box=""
  for _ in $(seq 100); do
    box=$(xwininfo -name "Clangbox Error" 2>/dev/null | awk '/Window id:/ {print $4}')
    [[ -n $box ]] && break
    kill -0 "$pid" 2>/dev/null || fail "Clangbox ended without showing its message box"
    sleep 0.1
  done
  [[ -n $box ]] || fail "no window named \"Clangbox Error\""
  sleep 0.5
  import -window "$box" "$out_dir/no_audio_box.png" || fail "screenshot of the message box"
  xdotool key --window "$box" Return || fail "cannot answer the message box"
  expect_exit_code 0 "answering OK"
  exit 0
fi

[[ $mode == play ]] || fail "unknown mode $mode"
capture="$out_dir/clangbox_audio.raw"
rm -f "$capture" "$out_dir"/*.png
export SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE="$capture"
"$program" &
pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Clangbox$' 2>/dev/null | head -n 1)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || fail "Clangbox ended before showing its window"
  sleep 0.1
done
[[ -n $window ]] || fail "no window titled \"Clangbox\""
sleep 0.5

geometry=$(xwininfo -id "$window")
win_w=$(awk '/^ *Width:/ {print $NF}' <<<"$geometry")
win_h=$(awk '/^ *Height:/ {print $NF}' <<<"$geometry")
[[ $win_w == 480 ]] || fail "client area is $win_w wide, not 480"
import -window "$window" "$out_dir/buttons.png" || fail "screenshot of the window"

# Eight buttons, 60 pixels wide: each shows a caption (more than one color inside its frame),
# and no two captions look the same.
tiles=$(convert "$out_dir/buttons.png" -crop "60x$win_h" +repage -shave 6x4 -format '%k %#\n' info:) ||
  fail "cannot cut the screenshot into buttons"
echo "$tiles" | awk '{print "button " NR ": " $1 " colors"}'
[[ $(wc -l <<<"$tiles") == 8 ]] || fail "the window is not eight buttons wide"
awk '$1 < 2 {exit 1}' <<<"$tiles" || fail "a button shows no caption"
[[ $(awk '{print $2}' <<<"$tiles" | sort -u | wc -l) == 8 ]] || fail "two buttons look the same"

# Three buttons, quickly: Play 1, Play 6 and Play 8 (sounds of 0.6, 1.0 and 1.2 seconds).
y=$((win_h / 2))
for x in 30 330 450; do
  xdotool mousemove --window "$window" "$x" "$y" click 1 || fail "cannot click at $x"
  sleep 0.15
done
sleep 3
kill -0 "$pid" 2>/dev/null || fail "Clangbox ended while playing"

"$close_tool" "$window" || fail "cannot send the close request"
expect_exit_code 0 "the close request"

"$audio_check" "$capture" 22050 hcomet.wav hrocket.wav hplane.wav ||
  fail "the captured audio does not hold the three sounds overlapping"
