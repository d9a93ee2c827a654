#!/bin/sh
# Generates the media fixtures of the kit tests into OUT_DIR:
#   colors.avi  16 x 8 palettized, 10 frames a second, 8 frames: two each of red, lime, blue,
#               white; each with a yellow 4 x 2 block in its top-left corner
#   tone.wav    0.3 s of 440 Hz, 22050 Hz 16-bit stereo
#   long.wav    3 s of 330 Hz, same format
#   silent.avi  a clip with no stream that decodes: an empty file named like a clip
# make_kit_fixtures.sh OUT_DIR [FFMPEG] [SOX]
set -eu
out=$1
ffmpeg=${2:-ffmpeg}
sox=${3:-sox}
mkdir -p "$out"

colors=""
graph=""
for c in red lime blue white; do
  graph="${graph}color=c=$c:s=16x8:r=10:d=0.2,drawbox=x=0:y=0:w=4:h=2:color=yellow:t=fill[$c];"
  colors="$colors[$c]"
done
graph="$graph${colors}concat=n=4,split[x][y];[x]palettegen=max_colors=256:reserve_transparent=0[p];[y][p]paletteuse=dither=none"
"$ffmpeg" -nostdin -v error -y -filter_complex "$graph" -c:v rawvideo -pix_fmt pal8 \
  "$out/colors.tmp.avi"
mv -f "$out/colors.tmp.avi" "$out/colors.avi"

"$sox" -q -V1 -n -r 22050 -c 2 -b 16 "$out/tone.tmp.wav" synth 0.3 sine 440 vol 0.5
mv -f "$out/tone.tmp.wav" "$out/tone.wav"
"$sox" -q -V1 -n -r 22050 -c 2 -b 16 "$out/long.tmp.wav" synth 3 sine 330 vol 0.5
mv -f "$out/long.tmp.wav" "$out/long.wav"
: > "$out/silent.avi"
