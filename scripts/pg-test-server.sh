#!/usr/bin/env bash
# A throwaway PostgreSQL server for the tests and benchmarks: a cluster in DIR/data that listens
# on the Unix socket in DIR, with password logins for every role.
#
#   pg-test-server.sh init  DIR PASSWORDFILE     makes the cluster; the superuser is "admin"
#   pg-test-server.sh start DIR [PID [PORT]]     with PID (or "-"): stopped, and DIR removed, once
#                                                PID ends; with PORT: also on 127.0.0.1:PORT
#   pg-test-server.sh stop  DIR
#
# A test that wants TLS puts server.crt and server.key (made by itself) into DIR/tls before the
# start: the server then offers TLS on its TCP port. A DIR/tls/pg_hba.conf replaces the cluster's
# access rules at each start.
#
# The server refuses to run as root: as root, DIR is handed to the user "nobody" and the server
# runs as that user. Exits 3 (with the reason) when no server can be run here.
set -euo pipefail
cmd=${1:-}
dir=${2:-}
[[ -n "$cmd" && -n "$dir" ]] || { echo "usage: $0 init|start|stop DIR [PASSWORDFILE]" >&2; exit 2; }

bindir=$(pg_config --bindir 2>/dev/null || true)
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
    bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n1 || true)
fi
if [[ -z "$bindir" || ! -x "$bindir/initdb" ]]; then
    echo "no PostgreSQL server programs (initdb) found" >&2
    exit 3
fi

as_owner() {
    if [[ $(id -u) -eq 0 ]]; then
        command -v runuser >/dev/null || { echo "runuser is missing" >&2; exit 3; }
        runuser -u nobody -- "$@"
    else
        "$@"
    fi
}

case "$cmd" in
    init)
        pwfile=${3:?password file}
        mkdir -p "$dir/data"
        if [[ $(id -u) -eq 0 ]]; then
            id nobody >/dev/null 2>&1 || { echo "no user 'nobody' to run the server as" >&2; exit 3; }
            chown -R nobody "$dir"
            chown nobody "$pwfile"
        fi
        as_owner "$bindir/initdb" -D "$dir/data" -U admin --pwfile="$pwfile" -E UTF8 \
            --locale=C.UTF-8 --auth=scram-sha-256 -N >"$dir/initdb.log" 2>&1 ||
            { cat "$dir/initdb.log" >&2; exit 1; }
        ;;
    start)
        owner=${3:-}
        [[ "$owner" == "-" ]] && owner=
        port=${4:-}
        listen="-c listen_addresses=''"
        if [[ -n "$port" ]]; then
            [[ "$port" =~ ^[0-9]+$ ]] || { echo "PORT must be a number" >&2; exit 2; }
            listen="-c listen_addresses=127.0.0.1 -p $port"
        fi
        tls=""
        if [[ -f "$dir/tls/server.crt" && -f "$dir/tls/server.key" ]]; then
            # The server reads its key only when the key belongs to it and no one else may read it.
            install -m 600 "$dir/tls/server.crt" "$dir/data/server.crt"
            install -m 600 "$dir/tls/server.key" "$dir/data/server.key"
            [[ $(id -u) -eq 0 ]] && chown nobody "$dir/data/server.crt" "$dir/data/server.key"
            tls="-c ssl=on"
        fi
        if [[ -f "$dir/tls/pg_hba.conf" ]]; then
            install -m 600 "$dir/tls/pg_hba.conf" "$dir/data/pg_hba.conf"
            [[ $(id -u) -eq 0 ]] && chown nobody "$dir/data/pg_hba.conf"
        fi
        # fsync off: a throwaway cluster need not survive a power cut, and tests stay fast.
        as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 30 \
            -o "$listen -k '$dir' $tls -c fsync=off -c full_page_writes=off -c max_connections=60" \
            start >/dev/null ||
            { cat "$dir/server.log" >&2; exit 1; }
        if [[ -n "$owner" ]]; then
            # A test killed or crashed never stops its server itself: a watcher does, detached
            # from every pipe of the test so that nobody waits for it.
            setsid bash -c 'while kill -0 "$1" 2>/dev/null; do sleep 2; done
                bash "$0" stop "$2"; rm -rf "$2"' "$0" "$owner" "$dir" </dev/null >/dev/null 2>&1 &
        fi
        ;;
    stop)
        as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
        ;;
    *)
        echo "usage: $0 init|start|stop DIR [PASSWORDFILE]" >&2
        exit 2
        ;;
esac
