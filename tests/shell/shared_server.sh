#!/usr/bin/env bash
# A throwaway "shared" PostgreSQL server for the tests, as a firm runs one:
# TCP on 127.0.0.1 only, TLS with a certificate of a CA made here (127.0.0.1
# as its IP subject-alternative name), scram-sha-256 passwords for every
# connection, the owner and application roles, migrated by scripts/dbsetup.
#   shared_server.sh start DIR OWNER_PASSWORD APP_PASSWORD   prints the port
#   shared_server.sh stop DIR
set -euo pipefail
source "$(dirname "$0")/../../scripts/lib.sh"

cmd=$1 dir=$2
bindir=$(qv_pg_bindir)
as_owner() { if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi; }

case $cmd in
  start)
    owner_pw=$3 app_pw=$4
    mkdir -p "$dir"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
    chmod 700 "$dir"
    # the CA and the server's certificate
    openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=QuorVane test CA" \
      -keyout "$dir/ca.key" -out "$dir/ca.crt" 2>/dev/null
    openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
      -keyout "$dir/server.key" -out "$dir/server.csr" 2>/dev/null
    printf 'subjectAltName=IP:127.0.0.1\n' >"$dir/san.ext"
    openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.crt" -CAkey "$dir/ca.key" -CAcreateserial \
      -days 2 -extfile "$dir/san.ext" -out "$dir/server.crt" 2>/dev/null
    chmod 600 "$dir/server.key"
    printf '%s\n' "$owner_pw" >"$dir/pwfile"
    [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"/*
    # the server's superuser is the DBA's, not the program's owner
    as_owner "$bindir/initdb" -D "$dir/data" -U dba -A scram-sha-256 --pwfile="$dir/pwfile" -E UTF8 \
      --locale=C.UTF-8 >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
    rm -f "$dir/pwfile"
    port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
    cat >"$dir/data/pg_hba.conf" <<HBA
hostssl all all 127.0.0.1/32 scram-sha-256
HBA
    cat >>"$dir/data/postgresql.conf" <<CONF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir'
ssl = on
ssl_cert_file = '$dir/server.crt'
ssl_key_file = '$dir/server.key'
password_encryption = 'scram-sha-256'
fsync = off
CONF
    as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null \
      || { tail -n 20 "$dir/server.log" >&2; exit 1; }
    export PGSSLMODE=verify-full PGSSLROOTCERT=$dir/ca.crt PGPASSWORD=$owner_pw
    # what a DBA does once (README, "A shared PostgreSQL server")
    psql -X -q -v ON_ERROR_STOP=1 -h 127.0.0.1 -p "$port" -U dba -d postgres -v pw="$app_pw" \
      -v ownerpw="$owner_pw" <<'SQL'
create role quorvane login password :'ownerpw';
create role quorvane_app login password :'pw';
grant quorvane_app to quorvane;
create database quorvane owner quorvane encoding 'UTF8' template template0;
revoke all on database quorvane from public;
grant connect on database quorvane to quorvane_app;
SQL
    QUORVANE_DB_HOST=127.0.0.1 QUORVANE_DB_PORT=$port QUORVANE_DB_NAME=quorvane \
      QUORVANE_DB_SSLMODE=verify-full QUORVANE_DB_SSLROOTCERT=$dir/ca.crt \
      QUORVANE_DB_OWNER_PASSWORD=$owner_pw QUORVANE_SETTINGS=$dir/none.conf \
      "$QV_ROOT/scripts/dbsetup" --demo >/dev/null
    echo "$port"
    ;;
  stop)
    [ -d "$dir/data" ] && as_owner "$bindir/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
    ;;
esac
