#!/bin/bash
# The GTFS feed judged by its real consumers: node-GTFS and gtfs-via-postgres
# (pinned, installed under the build tree from the committed lock files) on a
# throw-away PostgreSQL + PostGIS cluster, PROJ's cs2cs and GDAL's ogr2ogr;
# the checks are in tests/gtfs/check_gtfs.py. Arguments: the vetrix binary
# and the source directory.
set -u
source "$(dirname "$0")/common.sh"
source "$src/tests/gtfs/pg.sh"
build=$(cd "$(dirname "$bin")" && pwd)
for tool in npm psql createdb dropdb cs2cs ogr2ogr sqlite3 runuser flock "$build/bench/orxgen"; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing test tool: $tool (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  fi
done
node_bin=$(bash "$src/tests/gtfs/install_consumers.sh" "$build/gtfs-consumers") || exit 1
trap 'pg_stop; rm -rf "$tmp"' EXIT
pg_start || exit 1
find_python "import sqlite3; c = sqlite3.connect(':memory:'); c.enable_load_extension(True); c.load_extension('mod_spatialite')"
"$python" "$src/tests/gtfs/check_gtfs.py" --vetrix "$bin" --src "$src" --work "$tmp" --node "$node_bin" \
  --consumers "$build/gtfs-consumers/consumers" --orxgen "$build/bench/orxgen"
