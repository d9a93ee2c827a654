#!/usr/bin/env bash
# Real run of the sprite viewer inside an X server (the test starts it under with_xvfb.sh).
#
# Encodes sprites with the picopak tool (24-bit and 8-bit ones, every encoder, a row wider than
# a record holds), lets the viewer draw them over a solid background and save a screenshot, and
# compares the screenshot with the same pictures composited by ImageMagick at the places the
# viewer printed: every pixel must match, so opaque pixels show their colors and transparent
# ones the background. Then: one palette for all 8-bit sprites (-u), and the refusals of a
# sprite without its palette and of a damaged sprite.
#
# Usage: sprite_viewer_real_run.sh PICOPAK VIEWER EXAMPLES_DIR OUT_DIR
set -uo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/run_support.sh"

picopak=$1
viewer=$2
examples=$3
enter_fresh_dir "$4" pictures fast small decode quantized common
export SDL_VIDEODRIVER=x11 SDL_AUDIODRIVER=dummy
key='#FF00FF'
background='rgb(20,40,60)'

# A banner wider than a record's 255 pixels: long stretches of every kind, single holes.
convert -size 300x12 "xc:$key" +antialias \
  -fill '#3060C0' -draw 'rectangle 0,0 279,3' \
  -fill '#20A040' -draw 'rectangle 30,4 299,7' \
  -fill "$key" -draw 'point 100,5' -draw 'point 101,5' -draw 'point 200,1' \
  -fill '#E0C020' -draw 'rectangle 0,8 140,11' -draw 'rectangle 150,8 299,11' \
  -type TrueColor BMP3:pictures/banner.bmp || fail "cannot make banner.bmp"
cp "$examples"/coin24.bmp "$examples"/gem24.bmp "$examples"/ship8.bmp pictures/ ||
  fail "no sample pictures in $examples"

encode() {  # DIR SWITCH... PICTURE...
  local dir=$1
  shift
  "$picopak" --quiet -c 255 0 255 -o "$dir" "$@" || fail "picopak $* failed"
}
encode fast -e pictures/coin24.bmp pictures/banner.bmp
encode small -s -p pictures/ship8.bmp
encode decode -d pictures/gem24.bmp
encode quantized -8 -p pictures/gem24.bmp

# The viewer's screenshot against the pictures composited where it says it drew them.
# check NAME VIEWER_ARG...: the sprite NAME.spr shows pictures/NAME.bmp.
check() {
  local name=$1
  shift
  "$viewer" --background 20,40,60 --screenshot "$name.bmp" "$@" >"$name.txt" 2>"$name.err" ||
    fail "$name: the viewer failed: $(cat "$name.err")"
  [[ -s $name.bmp ]] || fail "$name: no screenshot"
  local size
  size=$(identify -format '%wx%h' "$name.bmp") || fail "$name: unreadable screenshot"
  local layers=()
  local count=0
  while IFS= read -r line; do
    [[ $line =~ ^(.*)\.spr:\ ([0-9]+)\ x\ ([0-9]+),\ (8|24)-bit,\ at\ \(([0-9]+),\ ([0-9]+)\)$ ]] ||
      fail "$name: unexpected line: $line"
    local base
    base=$(basename "${BASH_REMATCH[1]}")
    layers+=(\( "pictures/$base.bmp" -transparent "$key" \) -geometry "+${BASH_REMATCH[5]}+${BASH_REMATCH[6]}" -composite)
    count=$((count + 1))
  done <"$name.txt"
  local named=0 arg
  for arg in "$@"; do [[ $arg == *.spr ]] && named=$((named + 1)); done
  ((count == named)) || fail "$name: the viewer placed $count of $named sprites"
  convert -size "$size" "xc:$background" "${layers[@]}" -type TrueColor "$name.expected.png" ||
    fail "$name: cannot composite the expectation"
  local wrong
  wrong=$(compare -metric AE "$name.bmp" "$name.expected.png" "$name.diff.png" 2>&1)
  [[ $wrong == 0 ]] || fail "$name: $wrong pixels differ from the pictures over the background"
  # Not a blank frame that happens to match: the sprites cover pixels of the background.
  local covered
  convert -size "$size" "xc:$background" -type TrueColor "$name.bare.png" ||
    fail "$name: cannot make the bare background"
  covered=$(compare -metric AE "$name.bmp" "$name.bare.png" null: 2>&1)
  [[ $covered =~ ^[0-9]+$ ]] && ((covered > 100)) || fail "$name: only $covered pixels differ from the bare background"
  echo "$name: $count sprites, $covered pixels drawn, screenshot matches"
}

# gem24 appears twice, as a 24-bit sprite and quantized to 8 bits with its own palette; the
# pictures hold few enough colors that quantizing keeps them exactly.
mv quantized/gem24.spr quantized/gem8.spr && mv quantized/gem24.pal quantized/gem8.pal &&
  cp pictures/gem24.bmp pictures/gem8.bmp || fail "cannot rename the quantized gem"
check all fast/coin24.spr fast/banner.spr small/ship8.spr decode/gem24.spr quantized/gem8.spr

# One palette for every 8-bit sprite: the palette beside the sprite is not needed then.
cp small/ship8.spr common/ && cp small/ship8.pal common/palette.pal || fail "cannot copy"
check common -u common/palette.pal common/ship8.spr

# An 8-bit sprite without its palette, and a damaged sprite: refused, nothing shown.
if "$viewer" --screenshot none.bmp common/ship8.spr >none.txt 2>none.err; then
  fail "an 8-bit sprite without a palette was shown"
fi
grep -q 'common/ship8.pal' none.err || fail "the missing palette is not named: $(cat none.err)"
cp fast/coin24.spr damaged.spr || fail "cannot copy"
printf '\x09' | dd of=damaged.spr bs=1 seek=44 conv=notrunc status=none || fail "cannot damage"
if "$viewer" --screenshot none.bmp damaged.spr >none.txt 2>none.err; then
  fail "a damaged sprite was shown"
fi
grep -q 'invalid data' none.err || fail "the damage is not reported: $(cat none.err)"
[[ ! -e none.bmp ]] || fail "a screenshot was saved for sprites that were refused"
echo "refusals: $(head -c 200 none.err)"
