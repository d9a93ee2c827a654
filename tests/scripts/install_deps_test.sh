#!/usr/bin/env bash
# scripts/install-deps on machines made up of a folder of commands: the system's own tools it
# uses, and stand-ins for apt-get (which records what it was asked to install), dpkg-query
# (which knows a given list of installed packages), id (root, so no sudo), cmake and g++.
# Usage: install_deps_test.sh path/to/install-deps work-directory
set -u
script=$1
work=$2
rm -rf "$work" && mkdir -p "$work" || exit 1
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# machine NAME [apt] [cmake] [g++] [installed=PKG,PKG...]: a folder of commands for one case.
machine() {
  local name=$1
  shift
  local bin=$work/$name/bin
  mkdir -p "$bin"
  local tool
  for tool in bash env sort grep cat; do
    ln -s "$(type -P "$tool")" "$bin/$tool"
  done
  printf '#!/bin/sh\necho 0\n' >"$bin/id"
  : >"$work/$name/installed"
  local part
  for part in "$@"; do
    case "$part" in
      apt)
        printf '#!/bin/sh\necho "$*" >>"%s"\n' "$work/$name/apt.log" >"$bin/apt-get"
        printf '#!/bin/sh\n# dpkg-query -W -f=FORMAT PACKAGE\nfor p; do :; done\n' >"$bin/dpkg-query"
        printf 'grep -qx "$p" "%s" && echo "install ok installed"\nexit 0\n' \
          "$work/$name/installed" >>"$bin/dpkg-query"
        ;;
      cmake | g++) printf '#!/bin/sh\nexit 0\n' >"$bin/$part" ;;
      installed=*) printf '%s\n' ${part#installed=} | tr , '\n' >"$work/$name/installed" ;;
    esac
  done
  chmod +x "$bin"/*
}

# run NAME PURPOSE...: runs the script on machine NAME; sets status, out and err.
run() {
  local name=$1
  shift
  PATH=$work/$name/bin "$work/$name/bin/bash" "$script" "$@" >"$work/$name/out" 2>"$work/$name/err"
  status=$?
  out=$(cat "$work/$name/out")
  err=$(cat "$work/$name/err")
}

expect_status() { [ "$status" -eq "$1" ] || fail "$2: exit $status, expected $1 (stderr: $err)"; }

# Without apt-get, a compiler and CMake are enough for the tool, and nothing is said.
machine bare cmake g++
run bare tool
expect_status 0 "tool with a compiler and CMake"
[ -z "$out$err" ] || fail "tool with a compiler and CMake printed: $out$err"

# Without apt-get and without CMake the tool's needs are named.
machine nocmake g++
run nocmake tool
expect_status 1 "tool without CMake"
case $err in *"needs a C++20 compiler and CMake"*) ;; *) fail "tool without CMake said: $err" ;; esac

# Without apt-get the tests' packages are listed and nothing else happens.
machine bare-test cmake g++
run bare-test test
expect_status 1 "test without apt-get"
for package in libgtest-dev libspng-dev xvfb; do
  grep -qx "  $package" "$work/bare-test/err" || fail "test without apt-get does not list $package"
done

# With apt-get on an empty machine, the tool asks for the compiler, make and CMake, then for
# libspng as an option; never for the packages of the tests, demos, benchmarks or fuzzers.
machine empty apt
run empty tool
expect_status 0 "tool on an empty machine"
installs=$(grep '^install' "$work/empty/apt.log" | tr ' ' '\n' | grep -v '^-' | grep -v '^install$' |
  sort | tr '\n' ' ')
[ "$installs" = "cmake g++ libspng-dev make pkg-config " ] ||
  fail "tool on an empty machine installed: $installs"

# With everything the tool needs present, apt-get is not run at all.
machine ready apt installed=g++,make,cmake,pkg-config,libspng-dev
run ready tool
expect_status 0 "tool on a ready machine"
[ ! -e "$work/ready/apt.log" ] || fail "tool on a ready machine ran apt-get: $(cat "$work/ready/apt.log")"

# The demos' packages come only with their purpose.
machine demos apt installed=g++,make,cmake
run demos demos
expect_status 0 "demos"
grep -q 'libsdl2-dev' "$work/demos/apt.log" || fail "demos did not install SDL2"
run ready bench
grep -q 'libsdl2-dev' "$work/ready/apt.log" || fail "bench did not install SDL2"
grep -q 'xvfb\|clang' "$work/ready/apt.log" && fail "bench installed the demos' or fuzzers' packages"

# An unknown purpose is refused.
run bare nonsense
expect_status 2 "unknown purpose"

if [ "$failures" -ne 0 ]; then
  echo "$failures failure(s)" >&2
  exit 1
fi
echo "install-deps: every case passed"
