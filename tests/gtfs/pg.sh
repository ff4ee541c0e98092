# A throw-away PostgreSQL cluster with PostGIS, on a Unix socket in a private
# world-readable directory, for the tests. Source it, call pg_start, and
# pg_stop at exit. pg_start exports PGHOST, PGPORT and PGUSER for the clients.
pg_dir=""
pg_user=""
pg_as() {  # runs a server command as the cluster's owner
  # From the cluster's directory: the owner may not be able to enter the
  # caller's (a checkout in root's 0700 home), and pg_ctl and initdb change
  # back to the directory they were started in.
  if [ "$(id -u)" = 0 ]; then (cd "$pg_dir" && runuser -u "$pg_user" -- "$@"); else (cd "$pg_dir" && "$@"); fi
}
# A cluster that is thrown away needs no durability; the queries of the
# consumers' views sort and hash more than the default memory allows.
pg_fast="-c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_wal_size=4GB -c work_mem=64MB"
pg_start() {
  local bin
  bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
  if [ -z "$bin" ] || [ ! -x "$bin/initdb" ]; then
    echo "PostgreSQL server binaries not found" >&2
    return 1
  fi
  pg_bin=$bin
  # The server refuses to run as root: it runs as postgres (or nobody).
  pg_user=$(id -un)
  if [ "$(id -u)" = 0 ]; then
    if id postgres >/dev/null 2>&1; then pg_user=postgres; else pg_user=nobody; fi
  fi
  pg_dir=$(mktemp -d /tmp/vetrix-pg.XXXXXX)
  chmod 755 "$pg_dir"
  mkdir "$pg_dir/data" "$pg_dir/socket"
  [ "$(id -u)" = 0 ] && chown "$pg_user" "$pg_dir/data" "$pg_dir/socket"
  pg_as "$pg_bin/initdb" -D "$pg_dir/data" -A trust -U vetrix -E UTF8 --no-sync >"$pg_dir/initdb.log" 2>&1 ||
    { cat "$pg_dir/initdb.log" >&2; return 1; }
  pg_as "$pg_bin/pg_ctl" -D "$pg_dir/data" -l "$pg_dir/data/server.log" -w -t 60 \
    -o "-c listen_addresses= -k $pg_dir/socket -c timezone=UTC $pg_fast" start >/dev/null ||
    { cat "$pg_dir/data/server.log" >&2; return 1; }
  export PGHOST=$pg_dir/socket PGPORT=5432 PGUSER=vetrix
}
pg_stop() {
  if [ -n "$pg_dir" ] && [ -d "$pg_dir/data" ]; then
    pg_as "$pg_bin/pg_ctl" -D "$pg_dir/data" -m fast -w stop >/dev/null 2>&1
    rm -rf "$pg_dir"
  fi
  pg_dir=""
}
