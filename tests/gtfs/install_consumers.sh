#!/bin/bash
# Installs, under DEST (in the build tree), the pinned Node.js runtime and the
# two GTFS consumers from the committed lock files, and prints the directory
# of that Node.js. Reuses an install whose package files match; concurrent
# callers wait for each other.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$(realpath -m "$1")
mkdir -p "$dest"
exec 9>"$dest/.lock"
flock 9

install_one() {  # install_one NAME: npm ci of tests/gtfs/NAME into DEST/NAME
  local name=$1 dir=$dest/$1
  if [ -f "$dir/.installed" ] && cmp -s "$here/$name/package.json" "$dir/package.json" &&
    cmp -s "$here/$name/package-lock.json" "$dir/package-lock.json"; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$here/$name/package.json" "$here/$name/package-lock.json" "$dir/"
  if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error) >"$dest/$name.log" 2>&1; then
    cat "$dest/$name.log" >&2
    echo "npm ci of $name failed" >&2
    return 1
  fi
  touch "$dir/.installed"
}

# The runtime first: the consumers' native parts are built for, and run on, it.
install_one runtime
node_dir=$(ls -d "$dest"/runtime/node_modules/node/node_modules/node-linux-*/ 2>/dev/null | head -1)
node_dir=${node_dir%/}
if [ -z "$node_dir" ] || [ ! -x "$node_dir/bin/node" ]; then
  echo "the Node.js runtime package did not install its binary" >&2
  exit 1
fi
PATH="$node_dir/bin:$PATH" npm_config_nodedir=$node_dir install_one consumers
echo "$node_dir/bin"
