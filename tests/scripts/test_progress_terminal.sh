#!/usr/bin/env bash
# The status line under a pseudo-terminal (see progress_terminal.py).
#   test_progress_terminal.sh VETRIX_BINARY SOURCE_DIR
source "$(dirname "$0")/common.sh"
find_python "import pty"
"$python" "$src/tests/scripts/progress_terminal.py" "$bin" "$src"
