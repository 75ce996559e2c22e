# Sourced by scripts/test and scripts/bench: a throw-away PostgreSQL 15
# cluster on a Unix socket in a temporary folder, for this run only.
# pgcluster_start starts it, exports CASHIER_TEST_PG naming it and stops and
# removes it when the calling script exits.

pgcluster_bin=/usr/lib/postgresql/15/bin
pgcluster_dir=
pgcluster_as=()

pgcluster_stop() {
  [ -n "$pgcluster_dir" ] || return 0
  "${pgcluster_as[@]}" "$pgcluster_bin/pg_ctl" -D "$pgcluster_dir/data" -m immediate stop >/dev/null 2>&1 || true
  rm -rf "$pgcluster_dir"
  pgcluster_dir=
}

pgcluster_start() {
  pgcluster_dir=$(mktemp -d /tmp/cashier-pg.XXXXXX)
  chmod 755 "$pgcluster_dir"
  pgcluster_as=()
  if [ "$(id -u)" -eq 0 ]; then
    chown postgres "$pgcluster_dir"
    pgcluster_as=(runuser -u postgres --)
  fi
  trap pgcluster_stop EXIT
  "${pgcluster_as[@]}" "$pgcluster_bin/initdb" -D "$pgcluster_dir/data" -U postgres -A trust -E UTF8 --no-sync \
    >"$pgcluster_dir/initdb.log" 2>&1 || { cat "$pgcluster_dir/initdb.log"; return 1; }
  "${pgcluster_as[@]}" "$pgcluster_bin/pg_ctl" -D "$pgcluster_dir/data" -l "$pgcluster_dir/server.log" -w \
    -o "-k $pgcluster_dir -c listen_addresses='' -c fsync=off -c synchronous_commit=off -c full_page_writes=off -c max_connections=200" \
    start >/dev/null || { cat "$pgcluster_dir/server.log"; return 1; }
  export CASHIER_TEST_PG="host=$pgcluster_dir port=5432 user=postgres dbname=postgres"
}
