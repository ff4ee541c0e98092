#!/usr/bin/env bash
# Installs the Debian 12 packages vetrix is built with and, with --tests,
# those its test suite uses.
#   bash scripts/install-deps.sh           installs what is missing (nothing
#                                          is done when everything is present)
#   bash scripts/install-deps.sh --tests   updates the package lists and
#                                          installs every package named below,
#                                          which also brings those already
#                                          present to the current Debian 12
#                                          version: the suite meets the
#                                          libraries and tools a fresh machine
#                                          gets (Debian's security updates
#                                          change what Expat and psql do)
# A package is added by naming it in the list of its purpose.
set -euo pipefail
# The build: compiler, CMake, the libraries the program links (each -dev
# package brings its library at the same version; libxlsxwriter and GDAL
# write the report's spreadsheet and map layer). SQLite's shell, to look
# into a converted database.
packages=(g++ cmake make pkg-config libsqlite3-dev libspatialite-dev libproj-dev libshp-dev libexpat1-dev libzip-dev
  libxlsxwriter-dev libgdal-dev sqlite3)
tests=0
if [ "${1:-}" = "--tests" ]; then
  tests=1
  # GoogleTest; SpatiaLite's module, GDAL's tools and Python bindings as
  # independent clients of the output; clang for the fuzzer; valgrind.
  packages+=(libgtest-dev libsqlite3-mod-spatialite gdal-bin python3 python3-gdal clang libclang-rt-14-dev valgrind)
  # The GTFS feed's judges: PROJ's cs2cs; PostgreSQL (server and psql) with
  # PostGIS for gtfs-via-postgres and ogr2ogr; runuser and flock. The
  # consumers' native part is built by node-gyp, which needs python3, make
  # and g++.
  packages+=(proj-bin postgresql postgresql-15 postgresql-client-15 postgresql-15-postgis-3 postgis util-linux)
  packages+=(python3-qgis)  # PyQGIS with QGIS's data providers: opens the database and the project headless
  packages+=(libxml2-utils)  # xmllint: the NeTEx document against the official schema
  packages+=(strace unzip)  # the system calls of a run (syncs, renames, injected faults); a QGIS project's archive
  packages+=(python3-openpyxl chromium)  # the report's spreadsheet read back; its page opened headless
  # npm installs the pinned test clients from their lock files (npm
  # shapefile, the pinned Node.js runtime of the GTFS consumers, the
  # consumers). A machine with another distribution of Node.js keeps it;
  # Debian's nodejs and npm come only where there is no npm.
  command -v npm >/dev/null 2>&1 || packages+=(nodejs npm)
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$tests" = 1 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
  # What the suite ran against, for its log.
  echo "test packages: $(dpkg-query -W -f='${Package} ${Version}\n' libexpat1 libsqlite3-0 libspatialite7 libproj25 \
    libgeos-c1v5 libshp2 libzip4 gdal-bin proj-bin postgresql-15 postgresql-client-15 postgresql-15-postgis-3 \
    nodejs npm valgrind clang libgdal32 libxlsxwriter-dev python3-openpyxl chromium 2>/dev/null | paste -sd, | sed 's/,/, /g')"
  exit 0
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
