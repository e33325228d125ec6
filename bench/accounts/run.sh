#!/usr/bin/env bash
# Generates a borrower with 5,000 accounts in a private server of its own and
# runs bench_accounts on it.
#   bench/accounts/run.sh [DIR]    (DIR: the server's folder, default /tmp/qvbench-accounts)
# QV_BENCH_REGISTER_ACCOUNTS gives the borrower more accounts (at least 5,000).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-/tmp/qvbench-accounts}
accounts=${QV_BENCH_REGISTER_ACCOUNTS:-5000}
export QUORVANE_DB_HOST=$dir QUORVANE_DB_NAME=qvbench QUORVANE_DB_USER=quorvane
"$root/scripts/dbctl" start "$dir" >/dev/null
if [ "$(psql -X -At -h "$dir" -U quorvane -d postgres -c "select 1 from pg_database where datname = 'qvbench'")" != 1 ] \
   || [ "$(psql -X -At -h "$dir" -U quorvane -d qvbench -c "select count(*) >= $accounts from tblLoans")" != t ]; then
  psql -X -q -h "$dir" -U quorvane -d postgres -c "drop database if exists qvbench" >/dev/null
  "$root/scripts/dbsetup"
  "$root/scripts/genbook" --borrowers 1 --accounts "$accounts" --transactions 3
else
  "$root/scripts/dbsetup" >/dev/null  # a book kept from an earlier run takes the migrations added since
fi
cmake --build "${QUORVANE_BUILD_DIR:-$root/build}" --target bench_accounts >/dev/null
"${QUORVANE_BUILD_DIR:-$root/build}/bench/accounts/bench_accounts"
