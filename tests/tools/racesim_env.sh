# Sourced by the racesim test scripts: a fresh home folder removed on exit,
# the build's own data, and fail() counting what went wrong in $failures.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME=$tmp VELK_LOGFILE=$tmp/log.txt
unset ZV_HOME
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}
