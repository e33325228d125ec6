#!/usr/bin/env bash
# Generates the benchmark book (20,000 open accounts of 250 transactions,
# 5,000,000 rows) in a private server of its own, adds 2,000 mandate
# contracts with 5 traces each, and runs bench_mandates on it.
#   bench/mandates/run.sh [DIR]    (DIR: the server's folder, default /tmp/qvbench-mandates)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-/tmp/qvbench-mandates}
# QV_BENCH_ACCOUNTS and QV_BENCH_TRANSACTIONS size a smaller (or larger) book.
accounts=${QV_BENCH_ACCOUNTS:-20000}
transactions=${QV_BENCH_TRANSACTIONS:-250}
export QUORVANE_DB_HOST=$dir QUORVANE_DB_NAME=qvbench QUORVANE_DB_USER=quorvane
"$root/scripts/dbctl" start "$dir" >/dev/null
if [ "$(psql -X -At -h "$dir" -U quorvane -d postgres -c "select 1 from pg_database where datname = 'qvbench'")" != 1 ] \
   || [ "$(psql -X -At -h "$dir" -U quorvane -d qvbench -c "select count(*) >= $accounts from tblLoans")" != t ]; then
  psql -X -q -h "$dir" -U quorvane -d postgres -c "drop database if exists qvbench" >/dev/null
  "$root/scripts/dbsetup"
  "$root/scripts/genbook" --borrowers 2000 --accounts "$accounts" --transactions "$transactions"
else
  "$root/scripts/dbsetup" >/dev/null  # a book kept from an earlier run takes the migrations added since
fi
psql -X -q -v ON_ERROR_STOP=1 -h "$dir" -U quorvane -d qvbench -f "$root/bench/mandates/contracts.sql"
cmake --build "${QUORVANE_BUILD_DIR:-$root/build}" --target bench_mandates >/dev/null
QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} "${QUORVANE_BUILD_DIR:-$root/build}/bench/mandates/bench_mandates"
