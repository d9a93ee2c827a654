#!/usr/bin/env bash
# Runs the quick start program of docs/library.md on the sample pictures (an 8-bit and a
# 24-bit one) and checks its frame against ImageMagick's composite of the picture, drawn where
# the program says it drew it, over the frame's background; and that the sprite and palette it
# saved are what the picopak tool extracts back to the picture.
#
# Usage: library_quick_start_run.sh QUICK_START PICOPAK EXAMPLES_DIR OUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/run_support.sh"

program=$1
picopak=$2
examples=$3
enter_fresh_dir "$4" extracted
for picture in ship8 coin24; do
  "$program" "$examples/$picture.bmp" "$picture.spr" "$picture.frame.bmp" >"$picture.txt" ||
    fail "$picture: the program failed"
  line=$(cat "$picture.txt")
  [[ $line =~ sprite\ drawn\ at\ \((-?[0-9]+),\ 8\)\ and\ \((-?[0-9]+),\ 8\)\ onto\ a\ ([0-9]+)\ x\ ([0-9]+)\ frame ]] ||
    fail "$picture: unexpected output: $line"
  first=${BASH_REMATCH[1]} second=${BASH_REMATCH[2]}
  size="${BASH_REMATCH[3]}x${BASH_REMATCH[4]}"
  # The key is the top-left pixel's color (magenta in the samples).
  convert -size "$size" 'xc:rgb(16,48,96)' \
    \( "$examples/$picture.bmp" -transparent '#FF00FF' \) -geometry "+$first+8" -composite \
    \( "$examples/$picture.bmp" -transparent '#FF00FF' \) -geometry "$(printf '%+d' "$second")+8" \
    -composite -type TrueColor "$picture.expected.png" || fail "$picture: cannot composite"
  wrong=$(compare -metric AE "$picture.frame.bmp" "$picture.expected.png" null: 2>&1)
  [[ $wrong == 0 ]] || fail "$picture: $wrong pixels of the frame differ from the expectation"
  # The saved sprite (and palette) extract back to the picture.
  "$picopak" --quiet -x -o extracted "$picture.spr" || fail "$picture: picopak -x failed"
  wrong=$(compare -metric AE "extracted/$picture.bmp" "$examples/$picture.bmp" null: 2>&1)
  [[ $wrong == 0 ]] || fail "$picture: the saved sprite extracts with $wrong pixels changed"
  echo "$picture: frame and saved sprite as expected"
done
