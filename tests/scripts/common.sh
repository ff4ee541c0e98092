# Shared start of the script tests, sourced with the script's arguments (the
# vetrix binary and the source directory). Sets $bin, $src, a temporary $tmp
# removed at exit, a failure counter with fail(), and find_python().
bin=$1
src=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# Sets $python to the first Python 3 that can run CODE (the system one first,
# which has Debian's GDAL bindings); exits when there is none.
find_python() {
  python=""
  for p in /usr/bin/python3 python3; do
    if "$p" -c "$1" >/dev/null 2>&1; then
      python=$p
      return
    fi
  done
  echo "no Python 3 that can run: $1" >&2
  exit 1
}
