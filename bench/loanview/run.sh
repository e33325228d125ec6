#!/usr/bin/env bash
# Generates one account with 5,000 transactions in a private server of its
# own and runs bench_loanview on it.
#   bench/loanview/run.sh [DIR]    (DIR: the server's folder, default /tmp/qvbench-loanview)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
dir=${1:-/tmp/qvbench-loanview}
export QUORVANE_DB_HOST=$dir QUORVANE_DB_NAME=qvbench QUORVANE_DB_USER=quorvane
"$root/scripts/dbctl" start "$dir" >/dev/null
if [ "$(psql -X -At -h "$dir" -U quorvane -d postgres -c "select 1 from pg_database where datname = 'qvbench'")" != 1 ] \
   || [ "$(psql -X -At -h "$dir" -U quorvane -d qvbench -c "select coalesce(max(n), 0) >= 5000 from (select count(*) n from tblLoansTransactions group by idLoan) c")" != t ]; then
  psql -X -q -h "$dir" -U quorvane -d postgres -c "drop database if exists qvbench" >/dev/null
  "$root/scripts/dbsetup"
  "$root/scripts/genbook" --borrowers 1 --accounts 2 --transactions 5000
else
  "$root/scripts/dbsetup" >/dev/null  # a book kept from an earlier run takes the migrations added since
fi
cmake --build "${QUORVANE_BUILD_DIR:-$root/build}" --target bench_loanview >/dev/null
"${QUORVANE_BUILD_DIR:-$root/build}/bench/loanview/bench_loanview"
