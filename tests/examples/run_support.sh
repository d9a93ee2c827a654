# Shared by the example runs (sourced): failing with a message, and a fresh folder to work in.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# enter_fresh_dir DIR [SUBDIR...]: DIR emptied (made when missing) with the SUBDIRs in it, and
# made the working directory.
enter_fresh_dir() {
  local dir=$1 sub
  shift
  rm -rf "$dir"
  mkdir -p "$dir" || fail "cannot make $dir"
  cd "$dir" || fail "cannot enter $dir"
  for sub in "$@"; do
    mkdir -p "$sub" || fail "cannot make $dir/$sub"
  done
}
