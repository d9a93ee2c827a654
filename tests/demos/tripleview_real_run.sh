#!/usr/bin/env bash
# Real run of tripleview inside an X server (the test starts it under with_xvfb.sh).
#
# Starts the program from its working directory, takes two screenshots of the screen a second
# apart and checks the window: outside the three clip rectangles it shows "space.bmp" unchanged,
# inside each rectangle (placed from the clip's size as the program places it) the picture
# differs from the background and changes between the shots. Then closes the window as a
# window manager's close box does and expects exit code 0.
#
# Usage: tripleview_real_run.sh TRIPLEVIEW RUN_DIR CLOSE_TOOL OUT_DIR
set -uo pipefail

program=$1
run_dir=$2
close_tool=$3
out_dir=$4
pid=""

fail() {
  echo "FAIL: $*" >&2
  [[ -n $pid ]] && kill "$pid" 2>/dev/null
  exit 1
}

# Number of pixels that differ between two images of the same size.
pixels_differing() {
  compare -metric AE -fuzz 1% "$1" "$2" null: 2>&1 | awk '{print int($1)}'
}

mkdir -p "$out_dir" || fail "cannot make $out_dir"
rm -f "$out_dir"/*.png
cd "$run_dir" || fail "no working directory $run_dir"
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy

"$program" &
pid=$!

window=""
for _ in $(seq 100); do
  window=$(xdotool search --name '^Triple Video Demo$' 2>/dev/null | head -n 1)
  [[ -n $window ]] && break
  kill -0 "$pid" 2>/dev/null || fail "tripleview ended before showing its window"
  sleep 0.1
done
[[ -n $window ]] || fail "no window titled \"Triple Video Demo\""

geometry=$(xwininfo -id "$window")
win_x=$(awk '/Absolute upper-left X/ {print $NF}' <<<"$geometry")
win_y=$(awk '/Absolute upper-left Y/ {print $NF}' <<<"$geometry")
win_w=$(awk '/^ *Width:/ {print $NF}' <<<"$geometry")
win_h=$(awk '/^ *Height:/ {print $NF}' <<<"$geometry")
[[ $win_w == 640 && $win_h == 480 ]] || fail "client area is ${win_w}x${win_h}, not 640x480"

sleep 1.5
import -window root "$out_dir/screen_1.png" || fail "first screenshot"
sleep 1
import -window root "$out_dir/screen_2.png" || fail "second screenshot"
kill -0 "$pid" 2>/dev/null || fail "tripleview ended while playing"

for n in 1 2; do
  convert "$out_dir/screen_$n.png" -crop "640x480+$win_x+$win_y" +repage "$out_dir/window_$n.png" ||
    fail "cropping screenshot $n"
done
convert space.bmp -type TrueColor "$out_dir/background.png" || fail "reading space.bmp"

# The clip rectangles, from each clip's size, as the program places them.
mask_draw=()
rects=()
for clip in dolphin dizzy detect1; do
  size=$(ffprobe -v error -select_streams v:0 -show_entries stream=width,height -of csv=p=0 \
    "../avifiles/$clip.avi") || fail "cannot read the size of $clip.avi"
  w=${size%,*}
  h=${size#*,}
  case $clip in
    dolphin) x=120 y=$(((240 - h) / 2 + 120)) ;;
    dizzy) x=360 y=$(((240 - h) / 2 + 120)) ;;
    detect1) x=$(((640 - w) / 2)) y=$((480 - h)) ;;
  esac
  echo "$clip: ${w}x${h} at ($x, $y)"
  rects+=("$clip $x $y $w $h")
  mask_draw+=(-draw "rectangle $x,$y $((x + w - 1)),$((y + h - 1))")
done

# Outside the clips: the background bitmap, the same in both shots.
for n in 1 2; do
  convert "$out_dir/window_$n.png" -fill black "${mask_draw[@]}" "$out_dir/outside_$n.png"
done
convert "$out_dir/background.png" -fill black "${mask_draw[@]}" "$out_dir/outside_bg.png"
changed=$(pixels_differing "$out_dir/outside_1.png" "$out_dir/outside_2.png")
[[ $changed == 0 ]] || fail "$changed background pixels changed between the shots"
wrong=$(pixels_differing "$out_dir/outside_1.png" "$out_dir/outside_bg.png")
[[ $wrong == 0 ]] || fail "$wrong pixels outside the clips differ from space.bmp"
bright=$(convert "$out_dir/outside_bg.png" -colorspace Gray -threshold 50% -format '%[fx:mean]' info:)
awk -v b="$bright" 'BEGIN { exit !(b > 0.0005 && b < 0.2) }' ||
  fail "the background does not look like a starfield (bright fraction $bright)"

# Inside each clip: video, not background, and moving.
for rect in "${rects[@]}"; do
  read -r clip x y w h <<<"$rect"
  for n in 1 2; do
    convert "$out_dir/window_$n.png" -crop "${w}x${h}+$x+$y" +repage "$out_dir/${clip}_$n.png"
  done
  convert "$out_dir/background.png" -crop "${w}x${h}+$x+$y" +repage "$out_dir/${clip}_bg.png"
  area=$((w * h))
  covered=$(pixels_differing "$out_dir/${clip}_1.png" "$out_dir/${clip}_bg.png")
  ((covered * 2 > area)) || fail "$clip: only $covered of $area pixels differ from the background"
  moved=$(pixels_differing "$out_dir/${clip}_1.png" "$out_dir/${clip}_2.png")
  ((moved * 100 > area)) || fail "$clip: only $moved of $area pixels changed between the shots"
  echo "$clip: $covered pixels over the background, $moved changed in a second"
done

"$close_tool" "$window" || fail "cannot send the close request"
for _ in $(seq 100); do
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && fail "tripleview still running 10 s after the close request"
wait "$pid"
status=$?
pid=""
[[ $status == 0 ]] || fail "tripleview ended with exit code $status"
echo "tripleview: closed with exit code 0"
