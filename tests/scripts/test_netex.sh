#!/bin/bash
# The NeTEx export judged by the official schema (Debian's xmllint with
# NeTEx_publication.xsd and its key constraints) and by an independent reader
# (tests/netex/check_netex.py) against the database and the GTFS feed of the
# same run; mutations show that both judge. Arguments: the vetrix binary and
# the source directory.
set -u
source "$(dirname "$0")/common.sh"
build=$(cd "$(dirname "$bin")" && pwd)
xsd="$src/../shared/netex/xsd/NeTEx_publication.xsd"
[ -f "$xsd" ] || xsd=/work/shared/netex/xsd/NeTEx_publication.xsd
for tool in xmllint "$build/bench/orxgen"; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing test tool: $tool (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  fi
done
if [ ! -f "$xsd" ]; then
  echo "missing the NeTEx schema: $xsd" >&2
  exit 1
fi
find_python "import zoneinfo, sqlite3; zoneinfo.ZoneInfo('Europe/Rome')"
"$python" "$src/tests/netex/run_checks.py" --vetrix "$bin" --src "$src" --work "$tmp" \
  --orxgen "$build/bench/orxgen" --xsd "$xsd"
