#!/bin/sh
# A throwaway PostgreSQL cluster for the tests and the benchmark, in a folder of its own, listening on 127.0.0.1
# only (and on a socket inside the folder). Nothing else on the machine is touched: no service, no system cluster.
#
#   pg_cluster.sh start DIR PORT PASSWORD [OWNER_PID]
#       initdb into DIR/data, start on PORT, create the role and database "brenoda_test" (password PASSWORD).
#       When OWNER_PID is given, a watcher stops the cluster and deletes DIR as soon as that process is gone, so a
#       test that crashes leaves nothing running.
#   pg_cluster.sh stop DIR
#       stops the cluster at once and deletes DIR.
#   pg_cluster.sh psql DIR PORT [psql arguments]
#       psql as the cluster's administrator over the socket in DIR.
#
# initdb refuses to run as root: as root, the cluster belongs to an unprivileged user (BRENODA_PG_OS_USER, by
# default "nobody"), who owns DIR.
set -eu

bindir="${BRENODA_PG_BINDIR:-}"
if [ -z "$bindir" ]; then
    for candidate in /usr/lib/postgresql/15/bin "$(pg_config --bindir 2>/dev/null || true)"; do
        if [ -n "$candidate" ] && [ -x "$candidate/initdb" ]; then
            bindir="$candidate"
            break
        fi
    done
fi
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || { echo "initdb not found (postgresql-15)" >&2; exit 3; }

os_user="${BRENODA_PG_OS_USER:-nobody}"
as_owner() {
    if [ "$(id -u)" -eq 0 ]; then
        runuser -u "$os_user" -- "$@"
    else
        "$@"
    fi
}

admin=brenoda_admin
command="${1:-}"
dir="${2:-}"
[ -n "$command" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|psql DIR ..." >&2; exit 2; }
case "$dir" in
/*) ;;
*) echo "DIR must be an absolute path" >&2; exit 2 ;;
esac
case "$0" in
/*) self="$0" ;;
*) self="$(pwd)/$0" ;;
esac
# The cluster's owner may not be allowed into the caller's working folder.
cd /

case "$command" in
start)
    port="$3"
    password="$4"
    owner_pid="${5:-}"
    # Clusters left by earlier runs whose program is gone (and whose watcher did not get to them) are removed
    # first; a cluster whose program still runs belongs to a test running now and is left alone.
    for old in "$(dirname "$dir")"/brenoda-pg-*; do
        [ -f "$old/owner.pid" ] && [ "$old" != "$dir" ] || continue
        [ -d "/proc/$(cat "$old/owner.pid")" ] || sh "$self" stop "$old"
    done
    mkdir -p "$dir/sock"
    [ -z "$owner_pid" ] || echo "$owner_pid" >"$dir/owner.pid"
    if [ "$(id -u)" -eq 0 ]; then
        chown -R "$os_user" "$dir"
    fi
    chmod 700 "$dir"
    as_owner "$bindir/initdb" -D "$dir/data" -U "$admin" --auth-local=trust --auth-host=scram-sha-256 \
        -E UTF8 --locale=C.UTF-8 --no-instructions >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
    # Durability is not wanted from a cluster that is deleted after the run.
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
        -o "-c listen_addresses=127.0.0.1 -p $port -k $dir/sock -c fsync=off -c synchronous_commit=off -c full_page_writes=off" \
        start >/dev/null || { cat "$dir/server.log" >&2; exit 1; }
    if [ -n "$owner_pid" ]; then
        setsid sh -c '
            while [ -d "/proc/$1" ] && [ -d "$2/data" ]; do sleep 1; done
            if [ -d "$2/data" ]; then
                sh "$0" stop "$2"
            fi' "$self" "$owner_pid" "$dir" </dev/null >/dev/null 2>&1 &
    fi
    # The password reaches the server through a psql variable, quoted by psql itself.
    as_owner "$bindir/psql" -X -q -v ON_ERROR_STOP=1 -v pw="$password" -h "$dir/sock" -p "$port" -U "$admin" \
        -d postgres >/dev/null <<'EOF' || exit 1
CREATE ROLE brenoda_test LOGIN PASSWORD :'pw';
CREATE DATABASE brenoda_test OWNER brenoda_test;
EOF
    ;;
stop)
    if [ -d "$dir/data" ]; then
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w -t 30 stop >/dev/null 2>&1 || true
    fi
    rm -rf "$dir"
    ;;
psql)
    port="$3"
    shift 3
    as_owner "$bindir/psql" -X -h "$dir/sock" -p "$port" -U "$admin" "$@"
    ;;
*)
    echo "unknown command: $command" >&2
    exit 2
    ;;
esac
