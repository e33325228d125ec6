#!/usr/bin/env bash
# Generates the benchmark book in a private server of its own and runs
# bench_statements on it: statements of 60 transactions (two pages each)
# written as PDFs by the batch routine, against the same layout drawn by
# ReportLab from the same rows (peer_reportlab.py).
#   bench/statements/run.sh [--accounts N] [DIR]
#   (N: statements each side writes, default 1000; DIR: the server's folder,
#    default /tmp/qvbench-statements)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
accounts=1000
if [ "${1:-}" = --accounts ]; then accounts=$2; shift 2; fi
dir=${1:-/tmp/qvbench-statements}
export QUORVANE_DB_HOST=$dir QUORVANE_DB_NAME=qvbench_statements QUORVANE_DB_USER=quorvane
"$root/scripts/dbctl" start "$dir" >/dev/null
if [ "$(psql -X -At -h "$dir" -U quorvane -d postgres -c "select 1 from pg_database where datname = 'qvbench_statements'")" != 1 ] \
   || [ "$(psql -X -At -h "$dir" -U quorvane -d qvbench_statements -c "select count(*) >= 1000 from tblLoans")" != t ]; then
  psql -X -q -h "$dir" -U quorvane -d postgres -c "drop database if exists qvbench_statements" >/dev/null
  "$root/scripts/dbsetup"
  "$root/scripts/genbook" --borrowers 100 --accounts 1000 --transactions 60
else
  "$root/scripts/dbsetup" >/dev/null  # a book kept from an earlier run takes the migrations added since
fi
cmake --build "${QUORVANE_BUILD_DIR:-$root/build}" --target bench_statements >/dev/null
QT_QPA_PLATFORM=offscreen "${QUORVANE_BUILD_DIR:-$root/build}/bench/statements/bench_statements" --accounts "$accounts"
