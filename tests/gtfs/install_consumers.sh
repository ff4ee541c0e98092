#!/bin/bash
# Installs, under DEST (in the build tree), the pinned Node.js runtime (with
# the node-gyp that builds native modules for it) and the two GTFS consumers
# from the committed lock files, and prints the directory of that Node.js. Reuses an install whose package files match; concurrent
# callers wait for each other.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
dest=$(realpath -m "$1")
mkdir -p "$dest"
exec 9>"$dest/.lock"
flock 9

install_one() {  # install_one NAME [NPM_CI_OPTION...] [-- BUILD_COMMAND...]: npm ci of tests/gtfs/NAME into DEST/NAME
  local name=$1 dir=$dest/$1
  shift
  local options=() build=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do options+=("$1"); shift; done
  [ $# -gt 0 ] && shift && build=("$@")
  # The stamp is a copy of this script: a changed install procedure reinstalls.
  if cmp -s "$here/install_consumers.sh" "$dir/.installed" && cmp -s "$here/$name/package.json" "$dir/package.json" &&
    cmp -s "$here/$name/package-lock.json" "$dir/package-lock.json"; then
    return 0
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  cp "$here/$name/package.json" "$here/$name/package-lock.json" "$dir/"
  if ! (cd "$dir" && npm ci --no-audit --no-fund --loglevel=error "${options[@]}" &&
    if [ ${#build[@]} -gt 0 ]; then "${build[@]}"; fi) >"$dest/$name.log" 2>&1; then
    cat "$dest/$name.log" >&2
    echo "npm ci of $name failed" >&2
    return 1
  fi
  cp "$here/install_consumers.sh" "$dir/.installed"
}

# The runtime first: the consumers' native parts are built for, and run on, it.
install_one runtime
node_dir=$(ls -d "$dest"/runtime/node_modules/node/node_modules/node-linux-*/ 2>/dev/null | head -1)
node_dir=${node_dir%/}
if [ -z "$node_dir" ] || [ ! -x "$node_dir/bin/node" ]; then
  echo "the Node.js runtime package did not install its binary" >&2
  exit 1
fi
# The consumers' one native module (better-sqlite3) is built by the
# runtime's own node-gyp against the runtime's headers: the install scripts
# are skipped, since a distribution's npm runs its own node-gyp, which may
# link the module to that distribution's libnode (Debian's does), and the
# prebuilt binaries they would fetch come from outside the registry. The
# other install script (protobufjs) only prints version warnings.
gyp=$dest/runtime/node_modules/node-gyp/bin/node-gyp.js
build_native() {
  (cd node_modules/better-sqlite3 && "$node_dir/bin/node" "$gyp" rebuild --release --nodedir="$node_dir")
}
PATH="$node_dir/bin:$PATH" install_one consumers --ignore-scripts -- build_native
echo "$node_dir/bin"
