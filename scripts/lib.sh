# Shared helpers for the project's shell scripts. Source it; do not run it.
# shellcheck shell=bash

QV_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
QV_BUILD=${QUORVANE_BUILD_DIR:-$QV_ROOT/build}

qv_die() { echo "error: $*" >&2; exit 1; }
qv_log() { echo "==> $*" >&2; }

# Debian packages the project needs to build and run the program, and the
# ones only its tests need.
QV_PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev
  libpq-dev postgresql postgresql-client postgresql-contrib
  libzip-dev libcurl4-openssl-dev libxlsxwriter-dev libsodium-dev
  fonts-liberation2
)
QV_TEST_PACKAGES=(
  libgtest-dev googletest
  poppler-utils python3-reportlab python3-psycopg2
  python3-pyftpdlib python3-openssl openssl
)

# qv_install_deps [test]: the program's packages, and with "test" the tests' too.
qv_install_deps() {
  local wanted=("${QV_PACKAGES[@]}")
  [ "${1:-}" = test ] && wanted+=("${QV_TEST_PACKAGES[@]}")
  local missing=() p
  for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  qv_log "installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || qv_die "missing packages (${missing[*]}) and no sudo to install them"
    sudo=(sudo)
  fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -qq || qv_die "apt-get update failed"
  "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null \
    || qv_die "apt-get install failed"
}

# qv_build [target]: configure once, then build the target (default: all,
# the tests and benchmarks included).
qv_build() {
  local target=${1:-all}
  if [ ! -f "$QV_BUILD/build.ninja" ]; then
    cmake -S "$QV_ROOT" -B "$QV_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null \
      || qv_die "cmake configure failed"
  elif [ "$target" = all ] && [ ! -f "$QV_BUILD/tests/CTestTestfile.cmake" ]; then
    # configured by the run command before GoogleTest was installed
    cmake "$QV_BUILD" >/dev/null || qv_die "cmake configure failed"
  fi
  cmake --build "$QV_BUILD" --target "$target" || qv_die "build failed"
}

# The newest installed PostgreSQL server binaries.
qv_pg_bindir() {
  local d
  d=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
  [ -n "$d" ] && [ -x "$d/pg_ctl" ] || qv_die "no PostgreSQL server found (is the postgresql package installed?)"
  echo "$d"
}

# Read a key from the [Database] group of the settings file (an INI file).
qv_setting() {
  local key=$1 file=${QUORVANE_SETTINGS:-${XDG_CONFIG_HOME:-$HOME/.config}/Tandrel/QuorVane.conf}
  [ -f "$file" ] || return 0
  awk -F= -v key="$key" '
    /^\[/ { insec = ($0 == "[Database]"); next }
    insec && $1 == key { sub(/^[^=]*=/, ""); print; exit }' "$file"
}

# The folder of the private server when nothing else is configured.
qv_default_dbdir() {
  if [ "$(id -u)" -eq 0 ]; then
    # root's home is closed to the postgres user that runs the server
    echo "/var/lib/quorvane/db"
  else
    echo "${XDG_DATA_HOME:-$HOME/.local/share}/Tandrel/QuorVane/db"
  fi
}

# Resolve the connection: where the database is from the environment first,
# then the settings file, then the private server; who connects is the owner
# of the database's objects (QUORVANE_DB_OWNER, default quorvane, with
# QUORVANE_DB_OWNER_PASSWORD or libpq's password file), never the program's
# own login of the settings file. Exports the libpq variables for psql.
qv_resolve_connection() {
  QV_DB_HOST=${QUORVANE_DB_HOST:-$(qv_setting Host)}
  QV_DB_PORT=${QUORVANE_DB_PORT:-$(qv_setting Port)}
  QV_DB_NAME=${QUORVANE_DB_NAME:-$(qv_setting Name)}
  QV_DB_SSLMODE=${QUORVANE_DB_SSLMODE:-$(qv_setting SslMode)}
  QV_DB_SSLROOTCERT=${QUORVANE_DB_SSLROOTCERT:-$(qv_setting SslRootCert)}
  QV_DB_OWNER=${QUORVANE_DB_OWNER:-quorvane}
  QV_PRIVATE=0
  if [ -z "$QV_DB_HOST" ]; then
    QV_PRIVATE=1
    QV_DB_HOST=$(qv_default_dbdir)
  fi
  : "${QV_DB_PORT:=5432}" "${QV_DB_NAME:=quorvane}"
  export PGHOST=$QV_DB_HOST PGPORT=$QV_DB_PORT PGDATABASE=$QV_DB_NAME PGUSER=$QV_DB_OWNER
  if [ -n "${QUORVANE_DB_OWNER_PASSWORD:-}" ]; then export PGPASSWORD=$QUORVANE_DB_OWNER_PASSWORD; else unset PGPASSWORD; fi
  if [ -n "$QV_DB_SSLMODE" ]; then export PGSSLMODE=$QV_DB_SSLMODE; fi
  if [ -n "$QV_DB_SSLROOTCERT" ]; then export PGSSLROOTCERT=$QV_DB_SSLROOTCERT; fi
}
