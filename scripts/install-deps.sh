#!/usr/bin/env bash
# Installs the Debian 12 packages that are missing for building (and, with
# --tests, for testing) vetrix. Does nothing when everything is present.
set -euo pipefail
packages=(g++ cmake make pkg-config libsqlite3-dev libspatialite-dev libproj-dev libshp-dev libexpat1-dev libzip-dev)
if [ "${1:-}" = "--tests" ]; then
  # GoogleTest; SQLite's shell and SpatiaLite's module, GDAL's tools and
  # Python bindings as independent clients of the output; clang for the fuzzer.
  packages+=(libgtest-dev sqlite3 libsqlite3-mod-spatialite gdal-bin python3 python3-gdal clang libclang-rt-14-dev valgrind)
  # The GTFS feed's judges: PROJ's cs2cs, PostgreSQL + PostGIS for
  # gtfs-via-postgres and ogr2ogr (the GTFS consumers' native part is built
  # by node-gyp, which needs python3, make and g++).
  packages+=(proj-bin postgresql postgresql-15-postgis-3 postgis util-linux)
  packages+=(python3-qgis)  # PyQGIS with QGIS's data providers: opens the database and the project headless
  # npm installs the pinned npm shapefile (a reader of the exported
  # shapefiles), and the pinned Node.js runtime with both GTFS consumers,
  # under the build tree. A machine with another distribution of Node.js
  # keeps it; Debian's nodejs and npm come only where there is no npm.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
