#!/usr/bin/env bash
# The folders of src/ include one another one way only, from the run down
# to the database, geometry and context layers, in the order the README's
# layout section gives.
#   test_include_order.sh VETRIX_BINARY SOURCE_DIR
source "$(dirname "$0")/common.sh"
python3 "$(dirname "$0")/include_order.py" "$src" >"$tmp/faults" || fail "$(cat "$tmp/faults")"
exit $((failures > 0))
