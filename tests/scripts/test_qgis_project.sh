#!/bin/bash
# The QGIS project of --qgis-project as QGIS opens it (PyQGIS, headless):
# every layer valid with the database's rows, the relations of the foreign
# keys, the pinned datum shift, a map that shows the network; the database
# named relative to the project, so that both can be moved together.
# Arguments: the vetrix binary and the source directory.
set -u
source "$(dirname "$0")/common.sh"
find_python "import qgis.core"

# The project in a directory beside the database's, and one beside the database.
mkdir -p "$tmp/run/db" "$tmp/run/qgis"
"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/run/db/valdora.sqlite" -g "$tmp/run/gtfs" \
  --gtfs-url https://www.example.org/orari --qgis-project "$tmp/run/qgis/valdora.qgz" >"$tmp/out" 2>"$tmp/err"
[ $? -eq 0 ] && [ ! -s "$tmp/err" ] || fail "the conversion with --qgis-project exits 0 without errors"
grep -qx 'Generazione progetto QGIS terminata' "$tmp/out" || fail "the project stage closes"
# The level-1 example (no sections) with a .qgs project beside its database.
"$bin" -x "$src/examples/valdora-level1.xml" -d "$tmp/run/db/again.sqlite" -g "$tmp/run/gtfs1" \
  --gtfs-url https://www.example.org/orari --qgis-project "$tmp/run/db/again.qgs" >/dev/null 2>&1 ||
  fail "the conversion with a .qgs project"
unzip -l "$tmp/run/qgis/valdora.qgz" | grep -q ' valdora\.qgs$' || fail "the .qgz holds valdora.qgs"
grep -q '^<!DOCTYPE qgis' "$tmp/run/db/again.qgs" || fail "a .qgs path gets the project document itself"
grep -q "$tmp" "$tmp/run/db/again.qgs" && fail "the .qgs names the database by an absolute path"

# Both moved elsewhere together: the project finds the database there.
mv "$tmp/run" "$tmp/moved"
check_project() {  # check_project PROJECT DATABASE GTFS_DIR
  if (cd "$src/tests/qgis" && QT_QPA_PLATFORM=offscreen HOME="$tmp" "$python" check_project.py "$1" "$2" \
      "$3/stops.txt" "$tmp/map.png") >"$tmp/check.log" 2>&1; then
    echo "ok: QGIS opens $(basename "$1") as expected"
  else
    grep -E '^(FAIL|Traceback)' -A3 "$tmp/check.log" >&2
    fail "QGIS and $(basename "$1")"
  fi
}
check_project "$tmp/moved/qgis/valdora.qgz" "$tmp/moved/db/valdora.sqlite" "$tmp/moved/gtfs"
check_project "$tmp/moved/db/again.qgs" "$tmp/moved/db/again.sqlite" "$tmp/moved/gtfs1"

# A path the project cannot take is a failed stage, after the database is complete.
mkdir "$tmp/moved/dir.qgz"
"$bin" -x "$src/examples/valdora-level2.xml" -d "$tmp/moved/third.sqlite" \
  --qgis-project "$tmp/moved/dir.qgz" >"$tmp/out" 2>"$tmp/err"
status=$?
[ $status -eq 1 ] || fail "a directory at the project's path ends the run with status 1 (got $status)"
grep -qx "impossibile aprire '$tmp/moved/dir.qgz'" "$tmp/err" || fail "a directory at the project's path is named"
grep -qx 'Generazione DB SpatiaLite terminata' "$tmp/out" || fail "the database is complete before the project"

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed" >&2
  exit 1
fi
echo "all QGIS project checks passed"
