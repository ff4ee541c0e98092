#!/bin/bash
# The database as a GIS analyst opens it in QGIS through its SpatiaLite data
# source (PyQGIS, headless): a read-only file opens, with every row, and no
# file is ever written by opening it. Arguments: the vetrix binary and the
# source directory.
set -u
source "$(dirname "$0")/common.sh"
find_python "import qgis.core"

"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/db.sqlite" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 0 ] && [ ! -s "$tmp/err" ] || fail "the conversion of the example"

# The checks and a copy of the database, where any user can read them; the
# read-only copy in a directory nobody may write.
mkdir -p "$tmp/checks" "$tmp/ro" "$tmp/rw" "$tmp/home"
cp "$src/tests/qgis/"*.py "$tmp/checks/"
cp "$tmp/db.sqlite" "$tmp/ro/db.sqlite"
cp "$tmp/db.sqlite" "$tmp/rw/db.sqlite"
cp "$tmp/db.sqlite" "$tmp/checks/sql.sqlite"
chmod 444 "$tmp/ro/db.sqlite"
chmod 555 "$tmp/ro"
chmod 755 "$tmp" "$tmp/checks"
chmod 644 "$tmp/checks/"*
chmod 777 "$tmp/home" "$tmp/rw"
chmod 666 "$tmp/rw/db.sqlite"

# Run as user nobody when the tests run as root, so that the read-only file
# is read-only for QGIS too.
as_user() {
  if [ "$(id -u)" = 0 ]; then runuser -u nobody -- "$@"; else "$@"; fi
}
for copy in ro rw; do
  if as_user env HOME="$tmp/home" QT_QPA_PLATFORM=offscreen "$python" "$tmp/checks/check_database.py" \
      "$tmp/$copy/db.sqlite" "$tmp/checks/sql.sqlite" >"$tmp/$copy.log" 2>&1; then
    echo "ok: the $copy copy opens in QGIS unchanged, with every row"
  else
    grep -E '^(FAIL|Traceback)' -A3 "$tmp/$copy.log" >&2
    fail "the $copy copy in QGIS"
  fi
  cmp -s "$tmp/db.sqlite" "$tmp/$copy/db.sqlite" || fail "the $copy copy was changed"
done

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all QGIS database checks passed"
