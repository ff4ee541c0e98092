#!/bin/bash
# The NeTEx export judged by the official schema (Debian's xmllint with
# NeTEx_publication.xsd and its key constraints) and by an independent reader
# (tests/netex/check_netex.py) against the database and the GTFS feed of the
# same run; mutations show that both judge. Arguments: the vetrix binary and
# the source directory.
set -u
source "$(dirname "$0")/common.sh"
build=$(cd "$(dirname "$bin")" && pwd)
# The official schema lives beside the checkout (../shared/netex, or one
# level further up for a worktree), unless VETRIX_NETEX_XSD names it.
xsd=${VETRIX_NETEX_XSD:-}
if [ -z "$xsd" ]; then
  for up in "$src/.." "$src/../.."; do
    if [ -f "$up/shared/netex/xsd/NeTEx_publication.xsd" ]; then
      xsd="$up/shared/netex/xsd/NeTEx_publication.xsd"
      break
    fi
  done
fi
for tool in xmllint "$build/bench/orxgen"; do
  if ! command -v "$tool" >/dev/null; then
    echo "missing test tool: $tool (scripts/install-deps.sh --tests installs it)" >&2
    exit 1
  fi
done
if [ ! -f "$xsd" ]; then
  echo "missing the NeTEx schema (../shared/netex/xsd/NeTEx_publication.xsd, or set VETRIX_NETEX_XSD)" >&2
  exit 1
fi
find_python "import zoneinfo, sqlite3; zoneinfo.ZoneInfo('Europe/Rome')"
"$python" "$src/tests/netex/run_checks.py" --vetrix "$bin" --src "$src" --work "$tmp" \
  --orxgen "$build/bench/orxgen" --xsd "$xsd"
