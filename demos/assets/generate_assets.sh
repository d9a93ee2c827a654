#!/bin/sh
# Generates the demos' assets with ffmpeg and sox.
#   generate_assets.sh RUN_DIR AVI_DIR [FFMPEG] [SOX]
# RUN_DIR receives space.bmp (8-bit 640 x 480 starfield) and the eight button sounds; AVI_DIR
# the three palettized clips. Every file is written beside its target and renamed over it
# when complete, so an interrupted run leaves no half-written asset.
set -eu

run_dir=$1
avi_dir=$2
ffmpeg=${3:-ffmpeg}
sox=${4:-sox}

mkdir -p "$run_dir" "$avi_dir"

# ffmpeg OUTPUT_PATH ARGS...: runs ffmpeg into a temporary file, then renames it.
make_with_ffmpeg() {
  out=$1
  shift
  tmp="$out.tmp.$$.${out##*.}"
  "$ffmpeg" -nostdin -v error -y "$@" "$tmp"
  mv -f "$tmp" "$out"
}

# 256-color palette from the whole clip, then the clip mapped onto it.
palette='split[a][b];[a]palettegen=max_colors=256:reserve_transparent=0[p];[b][p]paletteuse=dither=bayer'

# Stars where a per-pixel hash is high: bright ones of varying brightness, dim bluish ones,
# over a dark blue gradient.
hash='st(0,abs(mod(sin(X*12.9898+Y*78.233)*43758.5453,1)))'
bright='150+105*abs(mod(ld(0)*977,1))'
red="$hash;if(gt(ld(0),0.996),$bright,if(gt(ld(0),0.988),70,0))"
blue="$hash;if(gt(ld(0),0.996),200+55*abs(mod(ld(0)*977,1)),if(gt(ld(0),0.988),110,8+24*Y/H))"
make_with_ffmpeg "$run_dir/space.bmp" -f lavfi \
  -i "color=black:s=640x480:d=1:r=1,format=rgb24,geq=r='$red':g='$red':b='$blue',$palette" \
  -frames:v 1 -pix_fmt pal8

make_with_ffmpeg "$avi_dir/dolphin.avi" -f lavfi \
  -i "mandelbrot=s=160x120:r=15:start_scale=1.5:end_scale=0.05,trim=duration=4,$palette" \
  -c:v rawvideo -pix_fmt pal8
make_with_ffmpeg "$avi_dir/dizzy.avi" -f lavfi \
  -i "life=s=200x150:r=15:ratio=0.15:mold=8:life_color=#40ff80:death_color=#202060:mold_color=#a03030,trim=duration=4,$palette" \
  -c:v rawvideo -pix_fmt pal8
make_with_ffmpeg "$avi_dir/detect1.avi" -f lavfi \
  -i "testsrc=s=240x180:r=15,trim=duration=4,$palette" \
  -c:v rawvideo -pix_fmt pal8

# make_sound NAME EFFECTS...: a 22050 Hz 16-bit stereo sound.
make_sound() {
  out="$run_dir/$1"
  shift
  tmp="$out.tmp.$$.wav"
  "$sox" -q -V1 -n -r 22050 -c 2 -b 16 "$tmp" "$@"
  mv -f "$tmp" "$out"
}

make_sound hcomet.wav synth 0.6 sine 1500-200 fade 0 0.6 0.3 vol 0.6
make_sound hzip.wav synth 0.3 square 300-3000 vol 0.4
make_sound hgun.wav synth 0.25 whitenoise fade 0 0.25 0.22 vol 0.7
make_sound hcrash.wav synth 0.9 brownnoise fade 0 0.9 0.8 vol 0.9
make_sound hzap.wav synth 0.4 sawtooth 2400-120 vol 0.4
make_sound hrocket.wav synth 1.0 pinknoise vol 0.8 lowpass 700 fade 0.2 1.0 0.3
make_sound hscream.wav synth 0.7 triangle 700-1600 tremolo 12 60 vol 0.5
make_sound hplane.wav synth 1.2 sawtooth 110 tremolo 7 40 vol 0.5 lowpass 1500
