#!/usr/bin/env bash
# The README's picture of the bundled example network is what the drawing
# script makes of the converted level-1 and level-2 examples (both levels give
# the same lines), so it is redrawn whenever the examples change:
#   /usr/bin/python3 scripts/draw_network.py DB docs/valdora-network.svg
#   test_network_picture.sh VETRIX_BINARY SOURCE_DIR
source "$(dirname "$0")/common.sh"
find_python "from osgeo import ogr"
for level in 1 2; do
  "$bin" -x "$src/examples/valdora-level$level.xml" -d "$tmp/l$level.sqlite" >/dev/null || fail "level $level: conversion failed"
  "$python" "$src/scripts/draw_network.py" "$tmp/l$level.sqlite" "$tmp/l$level.svg" || fail "level $level: drawing failed"
  cmp -s "$tmp/l$level.svg" "$src/docs/valdora-network.svg" || fail "level $level: docs/valdora-network.svg is not the picture of the example"
done
[ "$(grep -c 'class="stop"' "$tmp/l2.svg")" = 32 ] || fail "the picture does not show the 32 stops"
[ "$(grep -c 'class="route"' "$tmp/l2.svg")" = 9 ] || fail "the picture does not show the 9 route lines"
exit $((failures > 0))
