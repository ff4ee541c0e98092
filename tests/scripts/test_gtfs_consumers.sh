#!/bin/bash
# The GTFS feed judged by its real consumers: node-GTFS and gtfs-via-postgres
# (pinned, installed once per checkout in .test-clients/ from the committed
# lock files) on a throw-away PostgreSQL + PostGIS cluster, PROJ's cs2cs and
# GDAL's ogr2ogr; the checks are in tests/gtfs/check_gtfs.py. Arguments: the
# vetrix binary and the source directory.
# With VETRIX_GTFS_REFERENCE set to another vetrix binary (the sanitizer
# build names the normal build's, whose feeds the consumers judge in its own
# run), every feed is instead compared byte for byte with that binary's.
set -u
source "$(dirname "$0")/common.sh"
source "$src/tests/gtfs/pg.sh"
build=$(cd "$(dirname "$bin")" && pwd)
if [ -n "${VETRIX_GTFS_REFERENCE:-}" ]; then
  [ -x "$VETRIX_GTFS_REFERENCE" ] || { echo "no reference vetrix binary at $VETRIX_GTFS_REFERENCE" >&2; exit 1; }
  find_python "import sqlite3"
  "$python" "$src/tests/gtfs/check_gtfs.py" --vetrix "$bin" --src "$src" --work "$tmp" \
    --orxgen "$build/bench/orxgen" --same-as "$VETRIX_GTFS_REFERENCE"
  exit
fi
for tool in npm psql createdb dropdb cs2cs ogr2ogr sqlite3 runuser flock "$build/bench/orxgen"; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing test tool: $tool (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  fi
done
clients=$(bash "$src/tests/gtfs/install_consumers.sh" "$src/.test-clients") || exit 1
trap 'pg_stop; rm -rf "$tmp"' EXIT
pg_start || exit 1
find_python "import sqlite3; c = sqlite3.connect(':memory:'); c.enable_load_extension(True); c.load_extension('mod_spatialite')"
"$python" "$src/tests/gtfs/check_gtfs.py" --vetrix "$bin" --src "$src" --work "$tmp" --node "$clients/bin" \
  --consumers "$clients/consumers" --orxgen "$build/bench/orxgen"
