#!/bin/sh
# Whole runs of picopak against the least any program must do: generates its own pictures (a
# 4096 x 4096 sprite sheet and photo, 300 small sprites, 1,000 photos of 32 x 32; 24-bit BMP; and
# the sheet as a 32-bit BMP with transparency), times picopak -e, -x, -s and -8 on the big ones
# (-e alone on the 32-bit sheet) beside a plain C program that only reads the input and writes
# as many bytes as picopak's output (the floor), -8 beside -e over the small
# photos, and a batch of sprites (beside the batch's floor on 1 and 2 threads: the same reads and
# outputs put in place, no encoding) and one big -s with --jobs 1 and --jobs 2; and the most memory
# of every run (/usr/bin/time, Debian package `time`) as a multiple of the picture's bytes.
# Prints the times (best of REPEAT runs, default 3; runs that are compared are made in turns)
# and the ratios, with the aims:
#   -e and -x of a big picture faster than the floor; memory at most 2 x the picture's bytes;
#   -8 over the small photos within 3 x -e; with two cores a batch and a big -s at least
#   1.7 x faster on --jobs 2 than on --jobs 1; -8 of a big picture faster than Pillow's fast
#   octree quantizer alone on the picture already in memory (when /usr/bin/python3 has Pillow,
#   Debian package python3-pil).
#
# Usage: bench/whole_run.sh [path/to/picopak] [work directory]
#        (defaults: build/bin/picopak; a new temporary directory, removed at the end)
set -eu

HERE=$(cd "$(dirname "$0")" && pwd)
PICOPAK=${1:-$HERE/../build/bin/picopak}
REPEAT=${REPEAT:-3}
if [ ! -x "$PICOPAK" ]; then
  echo "whole_run.sh: $PICOPAK not found; build picopak first" >&2
  exit 1
fi
if [ ! -x /usr/bin/time ]; then
  echo "whole_run.sh: /usr/bin/time is missing (apt-get install time)" >&2
  exit 1
fi
if [ $# -ge 2 ]; then
  WORK=$2
  mkdir -p "$WORK"
else
  WORK=$(mktemp -d "${TMPDIR:-/tmp}/whole_run.XXXXXX")
  trap 'rm -rf "$WORK"' EXIT INT TERM
fi

cc -O2 -o "$WORK/whole_run_files" "$HERE/whole_run_files.c" -lm
FILES=$WORK/whole_run_files
IN=$WORK/in
OUT=$WORK/out
mkdir -p "$IN" "$OUT"
[ -f "$IN/small/p0999.bmp" ] && [ -f "$IN/alpha.bmp" ] || "$FILES" make "$IN"
PICTURE_BYTES=$((4096 * 4096 * 3))
RESULTS=$WORK/results
: >"$RESULTS"

# run NAME COMMAND...: one run, timed (wall time, nanoseconds) with its most memory (maximum
# resident set, kilobytes); the best time and the most memory of NAME's runs so far are kept in
# $WORK/best/NAME.
mkdir -p "$WORK/best"
rm -f "$WORK"/best/*
run() {
  name=$1
  shift
  start=$(date +%s%N)
  /usr/bin/time -f %M -o "$WORK/memory" "$@" >/dev/null
  end=$(date +%s%N)
  kilobytes=$(tail -n 1 "$WORK/memory")
  elapsed=$((end - start))
  if [ -f "$WORK/best/$name" ]; then
    read -r best most <"$WORK/best/$name"
    if [ "$elapsed" -lt "$best" ]; then best=$elapsed; fi
    if [ "$kilobytes" -gt "$most" ]; then most=$kilobytes; fi
  else
    best=$elapsed
    most=$kilobytes
  fi
  echo "$best $most" >"$WORK/best/$name"
}

# report NAME...: prints each NAME's best time and most memory and keeps them as
# "NAME SECONDS BYTES".
report() {
  for name in "$@"; do
    read -r best most <"$WORK/best/$name"
    echo "$name $best $((most * 1024))" >>"$RESULTS"
    awk -v n="$name" -v t="$best" -v m="$most" -v p="$PICTURE_BYTES" \
      'BEGIN { printf "  %-22s %9.3f s  %8.1f MiB  (%.2f x a big picture)\n", n, t / 1e9, m / 1024, m * 1024 / p }'
  done
}

# Runs that are compared are made in turns (one of each, REPEAT times), so that a change in
# what the rest of the machine does weighs on both sides alike.
TURNS=$(seq "$REPEAT")

size_of() { wc -c <"$1" | tr -d ' '; }

echo "picopak: $PICOPAK ($(nproc) cores); best of $REPEAT runs"
for picture in sheet photo; do
  echo "$picture (4096 x 4096, $(size_of "$IN/$picture.bmp") bytes):"
  "$PICOPAK" --quiet -o "$OUT" "$IN/$picture.bmp"
  spr=$(size_of "$OUT/$picture.spr")
  mkdir -p "$OUT/x"
  "$PICOPAK" --quiet -x -o "$OUT/x" "$OUT/$picture.spr"
  bmp=$(size_of "$OUT/x/$picture.bmp")
  for turn in $TURNS; do
    run "$picture-floor-e" "$FILES" floor "$IN/$picture.bmp" "$OUT/floor.spr" "$spr"
    run "$picture-e" "$PICOPAK" --quiet -o "$OUT" "$IN/$picture.bmp"
    run "$picture-floor-x" "$FILES" floor "$OUT/$picture.spr" "$OUT/floor.bmp" "$bmp"
    run "$picture-x" "$PICOPAK" --quiet -x -o "$OUT/x" "$OUT/$picture.spr"
  done
  for turn in $TURNS; do
    run "$picture-s" "$PICOPAK" --quiet -s -o "$OUT" "$IN/$picture.bmp"
    run "$picture-8" "$PICOPAK" --quiet -8 -o "$OUT" "$IN/$picture.bmp"
  done
  report "$picture-floor-e" "$picture-e" "$picture-floor-x" "$picture-x" "$picture-s" "$picture-8"
  if /usr/bin/python3 -c 'import PIL' 2>/dev/null; then
    nanoseconds=$(/usr/bin/python3 "$HERE/pillow_octree.py" "$IN/$picture.bmp" "$REPEAT")
    echo "$picture-pillow-octree $nanoseconds 0" >>"$RESULTS"
    awk -v n="$picture-pillow-octree" -v t="$nanoseconds" \
      'BEGIN { printf "  %-22s %9.3f s  (quantizing alone, picture in memory)\n", n, t / 1e9 }'
  else
    echo "  (Pillow not found: no octree quantizer to set beside -8; apt-get install python3-pil)"
  fi
done
echo "alpha sheet (the sheet as a 32-bit BMP with transparency, $(size_of "$IN/alpha.bmp") bytes):"
"$PICOPAK" --quiet -o "$OUT" "$IN/alpha.bmp"
spr=$(size_of "$OUT/alpha.spr")
for turn in $TURNS; do
  run alpha-floor-e "$FILES" floor "$IN/alpha.bmp" "$OUT/floor.spr" "$spr"
  run alpha-e "$PICOPAK" --quiet -o "$OUT" "$IN/alpha.bmp"
done
report alpha-floor-e alpha-e
echo "1,000 photos of 32 x 32:"
mkdir -p "$OUT/small"
for turn in $TURNS; do
  run small-e "$PICOPAK" --quiet -o "$OUT/small" "$IN/small/*.bmp"
  run small-8 "$PICOPAK" --quiet -8 -o "$OUT/small" "$IN/small/*.bmp"
done
report small-e small-8
echo "batch of 300 sprites, and one big -s:"
mkdir -p "$OUT/sprites"
mkdir -p "$OUT/floor"
for turn in $TURNS; do
  for jobs in 1 2; do
    # The batch's floor: the same files read and outputs put in place, on as many threads.
    run "batch-floor-jobs$jobs" "$FILES" batch-floor $jobs "$OUT/floor" "$IN"/sprites/*.bmp
    run "batch-e-jobs$jobs" "$PICOPAK" --quiet --jobs $jobs -o "$OUT/sprites" "$IN/sprites/*.bmp"
    run "batch-s-jobs$jobs" "$PICOPAK" --quiet --jobs $jobs -s -o "$OUT/sprites" \
      "$IN/sprites/*.bmp"
    run "sheet-s-jobs$jobs" "$PICOPAK" --quiet --jobs $jobs -s -o "$OUT" "$IN/sheet.bmp"
  done
done
for jobs in 1 2; do
  report "batch-floor-jobs$jobs" "batch-e-jobs$jobs" "batch-s-jobs$jobs" "sheet-s-jobs$jobs"
done

awk -v p="$PICTURE_BYTES" '
  { time[$1] = $2; memory[$1] = $3 }
  function aim(text, value, goal, below) {
    printf "  %-44s %6.2f  (aim %s %.1f: %s)\n", text, value, below ? "<=" : ">=", goal,
      (below ? value <= goal : value >= goal) ? "met" : "not met"
  }
  END {
    print "ratios:"
    aim("sheet -e time / floor", time["sheet-e"] / time["sheet-floor-e"], 1, 1)
    aim("photo -e time / floor", time["photo-e"] / time["photo-floor-e"], 1, 1)
    aim("sheet -x time / floor", time["sheet-x"] / time["sheet-floor-x"], 1, 1)
    aim("photo -x time / floor", time["photo-x"] / time["photo-floor-x"], 1, 1)
    aim("alpha sheet -e time / floor", time["alpha-e"] / time["alpha-floor-e"], 1, 1)
    for (i = 1; i <= 2; ++i) {
      picture = i == 1 ? "sheet" : "photo"
      if ((picture "-pillow-octree") in time)
        aim(picture " -8 time / Pillow octree in memory",
          time[picture "-8"] / time[picture "-pillow-octree"], 1, 1)
    }
    most = 0
    for (name in memory) if (name ~ /^(sheet|photo|alpha)-/ && name !~ /floor/ && memory[name] > most) {
      most = memory[name]; which = name
    }
    aim("most memory of a big picture run / picture (" which ")", most / p, 2, 1)
    aim("-8 / -e over 1,000 small photos", time["small-8"] / time["small-e"], 3, 1)
    printf "  %-44s %6.2f  (the most a batch can gain here)\n", "batch floor: 1 thread time / 2 threads time",
      time["batch-floor-jobs1"] / time["batch-floor-jobs2"]
    aim("batch -e: --jobs 1 time / --jobs 2 time", time["batch-e-jobs1"] / time["batch-e-jobs2"], 1.7, 0)
    aim("batch -s: --jobs 1 time / --jobs 2 time", time["batch-s-jobs1"] / time["batch-s-jobs2"], 1.7, 0)
    aim("sheet -s: --jobs 1 time / --jobs 2 time", time["sheet-s-jobs1"] / time["sheet-s-jobs2"], 1.7, 0)
  }' "$RESULTS"
