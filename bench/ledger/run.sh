#!/usr/bin/env bash
# Generates the benchmark book in a private server of its own and runs
# bench_ledger on it: 20,000 open accounts of 250 transactions (5,000,000
# rows), plus one account of 5,000 rows and one borrower with 500 accounts.
#   bench/ledger/run.sh [DIR]    (DIR: the server's folder, default /tmp/qvbench-ledger)
# QV_BENCH_ACCOUNTS and QV_BENCH_TRANSACTIONS make the main book smaller (or
# larger) on a machine that cannot hold or build the full one in reasonable time.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-/tmp/qvbench-ledger}
accounts=${QV_BENCH_ACCOUNTS:-20000}
transactions=${QV_BENCH_TRANSACTIONS:-250}
export QUORVANE_DB_HOST=$dir QUORVANE_DB_NAME=qvbench QUORVANE_DB_USER=quorvane
"$root/scripts/dbctl" start "$dir" >/dev/null
if [ "$(psql -X -At -h "$dir" -U quorvane -d postgres -c "select 1 from pg_database where datname = 'qvbench'")" != 1 ] \
   || [ "$(psql -X -At -h "$dir" -U quorvane -d qvbench -c "select count(*) >= $accounts from tblLoans")" != t ]; then
  psql -X -q -h "$dir" -U quorvane -d postgres -c "drop database if exists qvbench" >/dev/null
  "$root/scripts/dbsetup"
  "$root/scripts/genbook" --borrowers 200 --accounts "$accounts" --transactions "$transactions"
  "$root/scripts/genbook" --borrowers 1 --accounts 1 --transactions 5000
  "$root/scripts/genbook" --borrowers 1 --accounts 500 --transactions 10
else
  "$root/scripts/dbsetup" >/dev/null  # a book kept from an earlier run takes the migrations added since
fi
cmake --build "${QUORVANE_BUILD_DIR:-$root/build}" --target bench_ledger >/dev/null
"${QUORVANE_BUILD_DIR:-$root/build}/bench/ledger/bench_ledger"
