#!/bin/bash
# Installs the pinned Node.js runtime (with the node-gyp that builds native
# modules for it) and the two GTFS consumers from the committed lock files,
# once per checkout: under ROOT/gtfs-KEY, where KEY is a hash of the package
# files and of this script, so that every build tree of the checkout shares
# one install and a changed lock file (or install procedure) installs anew;
# the installs of other keys are then removed. Concurrent callers wait for
# each other. Prints the install's directory: its bin/ holds the runtime's
# node, its consumers/ the consumers.
#   install_consumers.sh ROOT
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(realpath -m "$1")
mkdir -p "$root"
exec 9>"$root/.lock"
flock 9

key=$(cat "$here/install_consumers.sh" "$here"/runtime/package{,-lock}.json "$here"/consumers/package{,-lock}.json |
  sha256sum | cut -c1-16)
dest=$root/gtfs-$key
if [ -f "$dest/.complete" ]; then
  echo "$dest"
  exit 0
fi
rm -rf "$dest"
mkdir -p "$dest"

install_one() {  # install_one NAME [-- BUILD_COMMAND...]: npm ci of tests/gtfs/NAME into DEST/NAME
  local name=$1 dir=$dest/$1
  shift
  [ $# -gt 0 ] && shift
  mkdir -p "$dir"
  cp "$here/$name/package.json" "$here/$name/package-lock.json" "$dir/"
  # No install script runs: every file comes from the registry with the lock
  # file's integrity hash (the native module is built below, from its sources).
  if ! (cd "$dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error &&
    if [ $# -gt 0 ]; then "$@"; fi) >"$dest/$name.log" 2>&1; then
    cat "$dest/$name.log" >&2
    echo "npm ci of $name failed" >&2
    return 1
  fi
}

# The runtime first: the consumers' native part is built for, and runs on, it.
# It is the official Node.js build, as the npm package of this platform.
install_one runtime
node_dir=$(ls -d "$dest"/runtime/node_modules/node-linux-*/ 2>/dev/null | head -1)
node_dir=${node_dir%/}
if [ -z "$node_dir" ] || [ ! -x "$node_dir/bin/node" ]; then
  echo "no Node.js runtime package for this platform ($(uname -s) $(uname -m)) in tests/gtfs/runtime" >&2
  exit 1
fi
ln -s "$node_dir/bin" "$dest/bin"
# The consumers' one native module (better-sqlite3) is built by the
# runtime's own node-gyp against the runtime's headers: a distribution's npm
# runs its own node-gyp, which may link the module to that distribution's
# libnode (Debian's does), and the prebuilt binaries its install script would
# fetch come from outside the registry. The other install script (protobufjs)
# only prints version warnings.
gyp=$dest/runtime/node_modules/node-gyp/bin/node-gyp.js
build_native() {
  (cd node_modules/better-sqlite3 &&
    "$node_dir/bin/node" "$gyp" rebuild --release --nodedir="$node_dir" -j "$(nproc)")
}
PATH="$node_dir/bin:$PATH" install_one consumers -- build_native
touch "$dest/.complete"
for old in "$root"/gtfs-*; do
  [ "$old" = "$dest" ] || rm -rf "$old"
done
echo "$dest"
